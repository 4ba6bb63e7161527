#include "vesk_api/router.hpp"

#include "router/routes.hpp"

namespace vesk::api {

using namespace router_detail;

namespace router_detail {

asio::awaitable<CallOutcome> await_call(std::shared_ptr<VeskApi> service, VeskRequest request, StartFn start,
                                        RespondFn respond) {
  Outcome response = co_await asio::async_initiate<decltype(asio::use_awaitable), void(Outcome)>(
      [&service, &request, start](auto handler) {
        auto waiting = std::make_shared<decltype(handler)>(std::move(handler));
        VeskApi& s = *service;
        start(s, std::move(request), [waiting, service](Outcome outcome) {
          auto executor = asio::get_associated_executor(*waiting);
          asio::dispatch(executor, [waiting, outcome = std::move(outcome)]() mutable {
            (*waiting)(std::move(outcome));
          });
        });
      },
      asio::use_awaitable);
  co_return respond(std::move(response));
}

asio::awaitable<CallOutcome> refuse_arguments(std::string reason) {
  co_return dorvek::unexpected(dorvek::api::RpcError{dorvek::api::rpc::kInvalidParams,
                                                     std::string(dorvek::api::kArgumentErrorPrefix) + reason});
}

}  // namespace router_detail

bool routed(ToolId id) { return is_routed(id); }

bool publishes_output_schema(ToolId id) { return is_routed(id) && declares_output_schema(id); }

ToolRouter tool_router(std::shared_ptr<VeskApi> service) {
  static_assert(kRouteParts == 4, "every part is added");
  ToolRouter router;
  add_part_0(router, service);
  add_part_1(router, service);
  add_part_2(router, service);
  add_part_3(router, service);
  return router;
}

}  // namespace vesk::api
