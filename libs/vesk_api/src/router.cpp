/*
 * Turns a tool call's JSON arguments into an awaited outcome, and builds the router whose adapters
 * all end in the one coroutine here. Arguments are parsed into a Call before anything is started;
 * the Call then starts its operation with a callback, and the Answer passed to that callback
 * resumes the coroutine, which converts it to the outcome.
 */
#include "vesk_api/router.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/dispatch.hpp>
#include <asio/use_awaitable.hpp>

#include "router/routes.hpp"

namespace vesk::api {

using namespace router_detail;

namespace {

// The call, or -32602 "failed to deserialize parameters: {reader's sentence}".
dorvek::Result<std::unique_ptr<Call>, dorvek::api::RpcError> read_arguments(const nlohmann::json& arguments,
                                                                           ReadCall read) {
  const dorvek::serial::JNode node = dorvek::serial::to_node(arguments);
  try {
    return read(dorvek::serial::In{node, dorvek::serial::Source::Value});
  } catch (const dorvek::serial::Fault& f) {
    return dorvek::unexpected(dorvek::api::RpcError{
        dorvek::api::rpc::kInvalidParams,
        std::string(dorvek::api::kArgumentErrorPrefix) + dorvek::serial::Error{f.what()}.to_string()});
  }
}

}  // namespace

asio::awaitable<CallOutcome> router_detail::run_call(std::shared_ptr<VeskApi> service,
                                                     const nlohmann::json& arguments, ReadCall read) {
  // The awaitable starts lazily and holds `arguments` by reference, so the caller keeps the JSON
  // alive until this read; nothing after it uses the JSON.
  dorvek::Result<std::unique_ptr<Call>, dorvek::api::RpcError> call = read_arguments(arguments, read);
  if (!call) co_return dorvek::unexpected(std::move(call.error()));
  std::unique_ptr<Answer> answer =
      co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::unique_ptr<Answer>)>(
          [&service, &call](auto handler) {
            // std::function needs a copyable target and the handler is move-only, hence the shared
            // pointer.
            auto waiting = std::make_shared<decltype(handler)>(std::move(handler));
            VeskApi& s = *service;
            std::move(**call).start(s, [waiting, service](std::unique_ptr<Answer> a) {
              auto executor = asio::get_associated_executor(*waiting);
              // Completion may come on another thread, so the coroutine resumes through its own
              // executor.
              asio::dispatch(executor, [waiting, a = std::move(a)]() mutable { (*waiting)(std::move(a)); });
            });
          },
          asio::use_awaitable);
  co_return std::move(*answer).outcome();
}

bool routed(ToolId id) { return is_routed(id); }

bool publishes_output_schema(ToolId id) { return is_routed(id) && declares_output_schema(id); }

ToolRouter tool_router(std::shared_ptr<VeskApi> service) {
  ToolRouter router;
  add_routes(router, service);
  return router;
}

}  // namespace vesk::api
