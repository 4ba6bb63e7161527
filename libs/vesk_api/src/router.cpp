#include "vesk_api/router.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/dispatch.hpp>
#include <asio/use_awaitable.hpp>

#include "router/routes.hpp"

namespace vesk::api {

using namespace router_detail;

asio::awaitable<CallOutcome> router_detail::run_call(std::shared_ptr<VeskApi> service,
                                                     const nlohmann::json& arguments, ReadCall read) {
  dorvek::Result<std::unique_ptr<Call>, dorvek::api::RpcError> call = read(arguments);
  if (!call) co_return dorvek::unexpected(std::move(call.error()));
  std::unique_ptr<Answer> answer =
      co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::unique_ptr<Answer>)>(
          [&service, &call](auto handler) {
            auto waiting = std::make_shared<decltype(handler)>(std::move(handler));
            VeskApi& s = *service;
            std::move(**call).start(s, [waiting, service](std::unique_ptr<Answer> a) {
              auto executor = asio::get_associated_executor(*waiting);
              asio::dispatch(executor, [waiting, a = std::move(a)]() mutable { (*waiting)(std::move(a)); });
            });
          },
          asio::use_awaitable);
  co_return std::move(*answer).outcome();
}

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
