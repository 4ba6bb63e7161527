#pragma once
// Call adapters over typed argument records. Include only from .cpp files: the header is heavy.
//
//   router.add(tool_spec<MeterParams>("meter", "Read the level."),
//              typed_adapter<MeterParams>([svc](MeterParams p) -> asio::awaitable<CallOutcome> {
//                co_return json_response(co_await svc->meter(p.channel));
//              }));

#include <utility>

#include <asio/awaitable.hpp>

#include "dorvek_api/mcp/server.hpp"
#include "dorvek_serial/json_value.hpp"

namespace dorvek::api {

// The prefix of every argument error; `McpApiServer::call_tool` turns such an error into a tool
// result flagged as an error.
inline constexpr std::string_view kArgumentErrorPrefix = "failed to deserialize parameters: ";

// Reads the arguments into an `Args` record (the reader's own sentence on failure, as -32602
// "failed to deserialize parameters: {}", the tool not run), then awaits `run(Args)`, a callable
// giving asio::awaitable<CallOutcome>.
template <class Args, class Run>
CallAdapter typed_adapter(Run run) {
  return [run = std::move(run)](const nlohmann::json& arguments) -> asio::awaitable<CallOutcome> {
    serial::Res<Args> args = serial::from_json_value<Args>(arguments);
    if (!args) {
      co_return unexpected(
          RpcError{rpc::kInvalidParams, std::string(kArgumentErrorPrefix) + args.error().to_string()});
    }
    co_return co_await run(std::move(*args));
  };
}

}  // namespace dorvek::api
