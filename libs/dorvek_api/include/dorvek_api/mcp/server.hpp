#pragma once
// The server object of one MCP session, transport-free: JSON-RPC messages in, replies and
// notifications out.
//
// `McpApiServer` answers "initialize" (the client's protocol version when it is one of
// `supported_protocol_versions`, else the newest), "ping", "server/discover", "tools/list",
// "tools/call" and "subscriptions/listen", and takes the notifications "notifications/initialized"
// (the client's peer joins the tier filter's listeners) and "notifications/cancelled" (ends a
// listen). Any other request is refused with -32601 naming its method; other notifications are
// ignored; text that is no JSON gets -32700; a message that is no object, whose `jsonrpc` is not
// "2.0", or without a method gets -32600. A message nesting arrays and objects deeper than
// `kMaxMessageDepth` is refused before it is read (-32600 naming the limit), so that no hostile
// message can exhaust the stack of whatever walks it; so is one whose arrays and objects hold more
// than `kMaxMessageValues` values, so that no message can make the server hold many times its size.
//
// The tools come from a `ToolRouter` (one route per advertised tool: its declaration and its call
// adapter), never changed once built, and may be shared by every session of a server, as may the
// server information. With a `Tiers` the listing is the enabled tiers' tools (Tiers::list);
// without one it is every route by name. A call is routed by exact name whatever the tiers; an adapter's argument error (-32602 "failed to deserialize parameters: …")
// becomes a tool result flagged as an error, the tool not run.
//
// Operations are asio coroutines: `handle` may run for many messages of one session at once on a
// thread pool. The server information and the router are read without a lock.
//
//   auto server = std::make_shared<McpApiServer>(info, make_router(), tiers, peer);
//   asio::co_spawn(pool, server->handle(line), [](std::exception_ptr, std::optional<std::string> reply) {…});

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include "dorvek_api/mcp/peer.hpp"
#include "dorvek_api/mcp/result.hpp"
#include "dorvek_api/meta/tiers.hpp"
#include "dorvek_api/meta/tool.hpp"

namespace dorvek::api {

// The newest protocol version, and every version the server accepts, oldest first.
inline constexpr std::string_view kLatestProtocolVersion = "2026-07-28";
std::span<const std::string_view> supported_protocol_versions();
// Whether a session of protocol `version` may send JSON-RPC batches (only "2025-03-26" has them).
bool batches_allowed(std::string_view version);

// The deepest nesting of arrays and objects in a message.
inline constexpr size_t kMaxMessageDepth = 128;
// The most values a message's arrays and objects may hold, elements and members together.
inline constexpr size_t kMaxMessageValues = size_t{1} << 18;

// What the arrays and objects of a JSON text would take to read, found in one pass over the text
// before any parser recurses into it or holds its values (brackets and commas inside strings do
// not count): whether they nest deeper than `Limits::depth`, hold more than `Limits::values`
// values (each element and member, an empty array or object as one), or, where the text is an
// array, whether it has more than `Limits::elements` elements. The first limit passed is named.
struct JsonShape {
  struct Limits {
    size_t depth = SIZE_MAX;
    size_t values = SIZE_MAX;
    size_t elements = SIZE_MAX;
  };
  bool too_deep = false;
  bool too_many_values = false;
  bool too_many_elements = false;
};
JsonShape json_shape(std::string_view text, const JsonShape::Limits& limits);

// Reads the text of one message (or of a batch) once: its JSON value, or the error to answer
// (-32700 for text that is no JSON, -32600 for nesting deeper than `kMaxMessageDepth` or holding
// more than `kMaxMessageValues` values, both found before the text is parsed).
Result<nlohmann::json, RpcError> read_message(std::string_view text);
// Why a read message is not a JSON-RPC message: no object, or `jsonrpc` not "2.0" (-32600).
std::optional<RpcError> envelope_fault(const nlohmann::json& message);

struct Implementation {
  std::string name;
  std::string version;
  std::string title;  // left out when empty
  bool operator==(const Implementation&) const = default;
};

// What initialize answers with. The capabilities are fixed: tools, with list-changed
// notifications.
struct ServerInfo {
  std::string protocol_version = std::string(kLatestProtocolVersion);
  Implementation implementation;
  std::string instructions;  // left out when empty
  bool operator==(const ServerInfo&) const = default;
};

// Reads a call's arguments object (valid until the returned computation completes) and runs the
// tool. Argument errors are -32602 "failed to deserialize parameters: …" (route.hpp).
using CallAdapter = std::function<asio::awaitable<CallOutcome>(const nlohmann::json& arguments)>;

struct Route {
  Tool tool;
  CallAdapter call;
  std::string listed;  // the declaration as tools/list writes it, written once when routed
};

class ToolRouter {
 public:
  // Files the route under its declaration's name; a name routed twice is a programming fault.
  void add(Tool tool, CallAdapter call);
  const Route* find(std::string_view name) const;  // exact, case-sensitive
  // Every declaration, by name in byte order.
  std::vector<Tool> tools() const;
  std::vector<const Route*> routes() const;
  size_t size() const { return routes_.size(); }

 private:
  std::map<std::string, Route, std::less<>> routes_;
};

class McpApiServer {
 public:
  // `tiers` may be null: then every route is listed by name and listens are held open silently.
  McpApiServer(ServerInfo info, ToolRouter router, std::shared_ptr<Tiers> tiers,
               std::shared_ptr<Peer> peer);
  // Over an information and a router shared with other sessions.
  McpApiServer(std::shared_ptr<const ServerInfo> info, std::shared_ptr<const ToolRouter> router,
               std::shared_ptr<Tiers> tiers, std::shared_ptr<Peer> peer);

  ServerInfo get_info() const { return *info_; }
  // The protocol version "initialize" settled on; empty before it.
  std::string protocol_version() const;
  std::vector<Tool> list_tools() const;
  asio::awaitable<CallOutcome> call_tool(std::string name, const nlohmann::json& arguments);

  // One message from the client; the reply to send back, if any. A listen request completes only
  // when it is cancelled or the session ends.
  asio::awaitable<std::optional<std::string>> handle(std::string message);
  // The same, for a message already read (`read_message`).
  asio::awaitable<std::optional<std::string>> handle(nlohmann::json message);

  // The session ended: its listens end and leave the listeners at once, with its peer.
  void end();

  const std::shared_ptr<Peer>& peer() const { return peer_; }

 private:
  std::vector<const Route*> listed_routes() const;
  asio::awaitable<nlohmann::json> listen(const nlohmann::json& id, const nlohmann::json& params);
  void cancel(const std::string& id);

  const std::shared_ptr<const ServerInfo> info_;
  const std::shared_ptr<const ToolRouter> router_;
  const std::shared_ptr<Tiers> tiers_;
  const std::shared_ptr<Peer> peer_;

  mutable std::mutex requests_lock_;
  bool ended_ = false;
  std::string version_;  // negotiated by initialize
  std::map<std::string, std::shared_ptr<CancelSignal>> listens_;  // open listens by request id text
  std::set<std::string> cancelled_early_;  // cancellations that came before their listen
};

}  // namespace dorvek::api
