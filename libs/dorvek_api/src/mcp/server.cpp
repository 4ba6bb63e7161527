/*
 * Answers the JSON-RPC messages of one MCP session. Text passes json_shape, then the parser in
 * read_message, and handle picks the work by method name, giving back the reply text or nothing.
 * Tool calls run through the router's adapters; lists and subscriptions go through tiers_ where
 * the session has one. handle, cancel and end may run at the same time, so requests_lock_ guards
 * version_, ended_, listens_ and cancelled_early_.
 */
#include "dorvek_api/mcp/server.hpp"

// g++ 12 takes asio's coroutine frame allocator for a mismatched pair; it is not.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <array>

#include <nlohmann/json.hpp>

#include "dorvek_api/mcp/route.hpp"
#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/json_node.hpp"
#include "dorvek_serial/json_value.hpp"
#include "dorvek_serial/text.hpp"

namespace dorvek::api {

namespace {

// initialize grants a requested version only if it stands here, and server/discover sends the
// whole table in this order.
constexpr std::array<std::string_view, 5> kVersions = {"2024-11-05", "2025-03-26", "2025-06-18",
                                                       "2025-11-25", "2026-07-28"};

constexpr std::string_view kToolsListChanged = "notifications/tools/list_changed";
// Remembered cancellations of listens not yet seen; more are forgotten.
constexpr size_t kEarlyCancelLimit = 256;

nlohmann::json implementation_json(const Implementation& i) {
  nlohmann::json j = {{"name", i.name}, {"version", i.version}};
  if (!i.title.empty()) j["title"] = i.title;
  return j;
}

nlohmann::json capabilities_json() { return {{"tools", {{"listChanged", true}}}}; }

// nlohmann::json keeps object keys sorted, so replies carry id, jsonrpc, result in that order; the
// text joined by hand for tools/list follows the same order.
std::string reply(const nlohmann::json& id, nlohmann::json result) {
  return serial::value_text({{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}});
}

std::string error_reply(const nlohmann::json& id, const RpcError& e) {
  return serial::value_text(
      {{"error", {{"code", e.code}, {"message", e.message}}}, {"id", id}, {"jsonrpc", "2.0"}});
}

std::string notification(std::string_view method, nlohmann::json params) {
  return serial::value_text({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

// substr clamps the length, so a text shorter than the prefix compares unequal instead of
// throwing.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// handle holds references to this value across suspensions, so it must be a static and not a
// temporary.
const nlohmann::json& empty_object() {
  static const nlohmann::json empty = nlohmann::json::object();
  return empty;
}

}  // namespace

std::span<const std::string_view> supported_protocol_versions() { return kVersions; }

bool batches_allowed(std::string_view version) { return version == "2025-03-26"; }

// Scans the raw text once, outside strings, without building anything. Each opening bracket and
// each comma counts as one value: [1,2,{"a":3}] gives 4 values, 3 elements and depth 2. It does
// not validate; malformed text that stays within the limits is left to the parser.
JsonShape json_shape(std::string_view text, const JsonShape::Limits& limits) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  // Elements are counted only when the whole text is an array, so a single object message never
  // reaches that limit.
  const bool array = first != std::string_view::npos && text[first] == '[';
  size_t depth = 0;
  size_t values = 0;
  size_t elements = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so \" does not end the string. If the backslash is the last
        // character, the loop simply ends.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Reaching a limit is allowed, passing it is not: with a depth limit of 2, [[1]] passes and
      // the third bracket of [[[ fails.
      if (++depth > limits.depth) return {.too_deep = true};
      if (++values > limits.values) return {.too_many_values = true};
      // Elements are the commas at depth 1 plus one, so [7,8,9] counts 1 here and reaches 3 at its
      // second comma.
      if (array && depth == 1) elements = 1;
    } else if (c == ',') {
      if (++values > limits.values) return {.too_many_values = true};
      if (array && depth == 1 && ++elements > limits.elements) return {.too_many_elements = true};
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A closing bracket at depth 0 is ignored, since the unsigned depth would otherwise wrap to
      // a huge number.
      --depth;
    }
  }
  return {};
}

// The shape is checked before parsing, so a text over the limits costs one scan and no tree. Such
// a text is an invalid request; only malformed JSON is a parse error.
Result<nlohmann::json, RpcError> read_message(std::string_view text) {
  const JsonShape shape = json_shape(text, {.depth = kMaxMessageDepth, .values = kMaxMessageValues});
  if (shape.too_deep) {
    return unexpected(RpcError{rpc::kInvalidRequest, "invalid request: the message nests arrays and objects deeper "
                                                     "than " + std::to_string(kMaxMessageDepth) +
                                                     " levels, the most a message may have"});
  }
  // Read, each small value takes far more memory than its text: a body full of them would make
  // the server hold gigabytes.
  if (shape.too_many_values) {
    return unexpected(RpcError{rpc::kInvalidRequest, "invalid request: the message holds more than " +
                                                     std::to_string(kMaxMessageValues) +
                                                     " values in its arrays and objects, the most a message may "
                                                     "have \u2014 send the rest in another call"});
  }
  // With exceptions off, a failed parse returns a discarded value, which must be tested for before
  // any use.
  nlohmann::json msg = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (msg.is_discarded()) {
    // Only a failed read is read again, for the sentence that says where it failed.
    const auto parsed = serial::parse_json(text);
    // Should the second parser accept the text, there is no position to report and the general
    // wording stands.
    const std::string why = parsed ? std::string("invalid JSON") : parsed.error().to_string();
    return unexpected(RpcError{rpc::kParseError, "parse error: " + why});
  }
  return msg;
}

// Returns nothing when the envelope is good. The type is tested before get_ref, which throws on a
// mismatch, so a numeric 2.0 is refused like a missing member.
std::optional<RpcError> envelope_fault(const nlohmann::json& message) {
  if (!message.is_object()) return RpcError{rpc::kInvalidRequest, "invalid request: a message is a JSON object"};
  const auto v = message.find("jsonrpc");
  if (v == message.end() || !v->is_string() || v->get_ref<const std::string&>() != "2.0") {
    return RpcError{rpc::kInvalidRequest, R"(invalid request: a message carries "jsonrpc": "2.0")"};
  }
  return std::nullopt;
}

// Writes the declaration's JSON once, at routing, for tools/list to reuse. The name and the text
// are both taken from the tool before it is moved into the route.
void ToolRouter::add(Tool tool, CallAdapter call) {
  std::string name(tool.name);
  DORVEK_ASSERT(!routes_.contains(name), "a tool is routed once");
  std::string listed = serial::value_text(tool_json(tool));
  routes_.emplace(std::move(name), Route{std::move(tool), std::move(call), std::move(listed)});
}

// The pointer leads into routes_, so it must not outlive the router; an unknown name gives null.
const Route* ToolRouter::find(std::string_view name) const {
  const auto it = routes_.find(name);
  return it == routes_.end() ? nullptr : &it->second;
}

std::vector<const Route*> ToolRouter::routes() const {
  std::vector<const Route*> out;
  out.reserve(routes_.size());
  for (const auto& [name, route] : routes_) out.push_back(&route);
  return out;
}

std::vector<Tool> ToolRouter::tools() const {
  std::vector<Tool> out;
  out.reserve(routes_.size());
  for (const auto& [name, route] : routes_) out.push_back(route.tool);
  return out;
}

// Wraps both values in shared constant objects and delegates, so the assertions stand in one
// constructor.
McpApiServer::McpApiServer(ServerInfo info, ToolRouter router, std::shared_ptr<Tiers> tiers,
                           std::shared_ptr<Peer> peer)
    : McpApiServer(std::make_shared<const ServerInfo>(std::move(info)),
                   std::make_shared<const ToolRouter>(std::move(router)), std::move(tiers), std::move(peer)) {}

McpApiServer::McpApiServer(std::shared_ptr<const ServerInfo> info, std::shared_ptr<const ToolRouter> router,
                           std::shared_ptr<Tiers> tiers, std::shared_ptr<Peer> peer)
    : info_(std::move(info)), router_(std::move(router)), tiers_(std::move(tiers)), peer_(std::move(peer)) {
  // The members are tested because the parameters have been moved from. tiers_ may be null: then
  // all routed tools are listed and a listen just waits for its cancellation.
  DORVEK_ASSERT(info_ != nullptr && router_ != nullptr, "a session has its information and its router");
  DORVEK_ASSERT(peer_ != nullptr, "a session has a peer");
}

// Returns a copy made under the lock, because an initialize on another thread may be replacing the
// string.
std::string McpApiServer::protocol_version() const {
  std::lock_guard lk(requests_lock_);
  return version_;
}

std::vector<Tool> McpApiServer::list_tools() const {
  return tiers_ ? tiers_->list(*router_) : router_->tools();
}

// Makes the same choice as list_tools, but yields routes, whose ready-written texts tools/list
// needs.
std::vector<const Route*> McpApiServer::listed_routes() const {
  return tiers_ ? tiers_->list_routes(*router_) : router_->routes();
}

// The arguments are held by reference across the suspension, so the caller must keep them alive
// until the call completes; handle does, in its own frame.
asio::awaitable<CallOutcome> McpApiServer::call_tool(std::string name, const nlohmann::json& arguments) {
  const Route* route = router_->find(name);
  if (!route) co_return unexpected(RpcError{rpc::kInvalidParams, "tool not found"});
  CallOutcome out = co_await route->call(arguments);
  // An invalid-params error that carries the argument prefix is rebuilt through error_response;
  // other errors pass on unchanged as RPC errors.
  if (!out && out.error().code == rpc::kInvalidParams && starts_with(out.error().message, kArgumentErrorPrefix)) {
    co_return error_response(ApiError{out.error().message});
  }
  co_return out;
}

asio::awaitable<std::optional<std::string>> McpApiServer::handle(std::string message) {
  Result<nlohmann::json, RpcError> msg = read_message(message);
  // No id could be read from such a text, so the error is answered with a null id.
  if (!msg) co_return error_reply(nullptr, msg.error());
  co_return co_await handle(std::move(*msg));
}

// Takes the message by value: id_it, params and the arguments refer into it across suspensions, so
// it has to live in this coroutine's frame. An empty result means there is nothing to send.
asio::awaitable<std::optional<std::string>> McpApiServer::handle(nlohmann::json msg) {
  const auto id_it = msg.is_object() ? msg.find("id") : msg.end();
  // An id that is present but null, fractional or structured leaves has_id false while id_it is
  // still found. The two together tell a bad request from a notification, which has no id member.
  const bool has_id = id_it != msg.end() && (id_it->is_string() || id_it->is_number_integer());
  const nlohmann::json id = has_id ? *id_it : nlohmann::json(nullptr);
  if (const std::optional<RpcError> fault = envelope_fault(msg)) co_return error_reply(id, *fault);
  const auto method_it = msg.find("method");
  if (method_it == msg.end() || !method_it->is_string()) {
    // A client's answer to a request of ours: the server sends none, so there is nothing to do.
    if (has_id && (msg.contains("result") || msg.contains("error"))) co_return std::nullopt;
    co_return error_reply(id, RpcError{rpc::kInvalidRequest, "invalid request: no method"});
  }
  const std::string method = method_it->get<std::string>();
  const auto params_it = msg.find("params");
  // Missing params and params that are not an object, such as an array, both read as an empty
  // object, so the lookups below simply find nothing.
  const nlohmann::json& params = params_it != msg.end() && params_it->is_object() ? *params_it : empty_object();

  if (id_it == msg.end()) {  // a notification: never answered
    if (method == "notifications/initialized") {
      // Under the session's lock, so a peer never registers after its session ended.
      std::lock_guard lk(requests_lock_);
      if (tiers_ && !ended_) tiers_->register_peer(peer_);
    } else if (method == "notifications/cancelled") {
      // The id becomes a key through the same value_text that listen uses, so the number 1 and the
      // string "1" remain different requests.
      if (const auto r = params.find("requestId"); r != params.end()) cancel(serial::value_text(*r));
    }
    co_return std::nullopt;
  }
  if (!has_id) {
    co_return error_reply(nullptr, RpcError{rpc::kInvalidRequest, "invalid request: the id is a string or an integer"});
  }

  if (method == "initialize") {
    // Starts from the session's own version and is replaced only on an exact match: "2025-06-18"
    // is echoed, while "1.0" gets info_->protocol_version.
    std::string version = info_->protocol_version;
    if (const auto v = params.find("protocolVersion"); v != params.end() && v->is_string()) {
      for (std::string_view s : kVersions) {
        if (s == v->get_ref<const std::string&>()) version = std::string(s);
      }
    }
    {
      std::lock_guard lk(requests_lock_);
      version_ = version;
    }
    nlohmann::json r = {{"protocolVersion", version},
                        {"capabilities", capabilities_json()},
                        {"serverInfo", implementation_json(info_->implementation)}};
    if (!info_->instructions.empty()) r["instructions"] = info_->instructions;
    co_return reply(id, std::move(r));
  }
  if (method == "ping") co_return reply(id, nlohmann::json::object());
  // Unlike initialize, this leaves version_ as it is.
  if (method == "server/discover") {
    nlohmann::json versions = nlohmann::json::array();
    for (std::string_view v : kVersions) versions.push_back(v);
    nlohmann::json r = {{"supportedVersions", std::move(versions)},
                        {"capabilities", capabilities_json()},
                        {"serverInfo", implementation_json(info_->implementation)}};
    if (!info_->instructions.empty()) r["instructions"] = info_->instructions;
    co_return reply(id, std::move(r));
  }
  if (method == "tools/list") {
    // The declarations were written when routed: the answer only joins their texts.
    std::string out = R"({"id":)" + serial::value_text(id) + R"(,"jsonrpc":"2.0","result":{"tools":[)";
    const std::vector<const Route*> routes = listed_routes();
    // Room for each declaration with a comma and for the closing brackets, so the joins below need
    // no further allocation.
    size_t size = out.size() + 4;
    for (const Route* r : routes) size += r->listed.size() + 1;
    out.reserve(size);
    bool first = true;
    for (const Route* r : routes) {
      if (!first) out += ',';
      first = false;
      out += r->listed;
    }
    out += "]}}";
    co_return out;
  }
  if (method == "tools/call") {
    const auto name = params.find("name");
    if (name == params.end() || !name->is_string()) {
      co_return error_reply(id, RpcError{rpc::kInvalidParams, "invalid params: a tool call names its tool"});
    }
    const auto args_it = params.find("arguments");
    // An explicit null counts as no arguments; any other value that is not an object is refused.
    const bool given = args_it != params.end() && !args_it->is_null();
    if (given && !args_it->is_object()) {
      co_return error_reply(id, RpcError{rpc::kInvalidParams, "invalid params: the arguments are an object"});
    }
    const nlohmann::json& arguments = given ? *args_it : empty_object();
    CallOutcome out = co_await call_tool(name->get<std::string>(), arguments);
    if (!out) co_return error_reply(id, out.error());
    co_return result_reply_text(id, *out);
  }
  // listen completes only when the subscription is over, so this reply is the last word on it and
  // not its confirmation.
  if (method == "subscriptions/listen") co_return reply(id, co_await listen(id, params));
  co_return error_reply(id, RpcError{rpc::kMethodNotFound, method});
}

// Registers a cancel signal under the request's id, sends the acknowledgement, then stays
// suspended until the subscription ends. Both parameters are references into handle's frame, which
// waits for this coroutine.
asio::awaitable<nlohmann::json> McpApiServer::listen(const nlohmann::json& id, const nlohmann::json& params) {
  // The filter names notification methods; only the tool-list change is advertised.
  bool tools = true;
  if (const auto f = params.find("filter"); f != params.end() && f->is_array()) {
    // A filter array has to ask for the change: [] subscribes to nothing, while a missing filter,
    // or one that is no array, keeps the default of true.
    tools = false;
    for (const auto& m : *f) tools |= (m.is_string() && m.get_ref<const std::string&>() == kToolsListChanged);
  }
  const std::string key = serial::value_text(id);
  auto cancel = std::make_shared<CancelSignal>();
  {
    std::lock_guard lk(requests_lock_);
    // A cancellation may overtake its listen, and the session may have ended already; either way
    // the signal fires before the wait begins. Erasing also frees a place under kEarlyCancelLimit.
    if (ended_ || cancelled_early_.erase(key)) cancel->fire();
    listens_[key] = cancel;
  }
  nlohmann::json filter = nlohmann::json::array();
  if (tools) filter.push_back(kToolsListChanged);
  // (Built before any suspension: g++ 12 cannot keep a braced list alive across one.)
  nlohmann::json ack_params = nlohmann::json::object();
  ack_params["subscriptionId"] = id;
  ack_params["filter"] = std::move(filter);
  std::string ack = notification("notifications/subscriptions/acknowledged", std::move(ack_params));
  bool acknowledged = true;
  try {
    co_await peer_->send(std::move(ack));
  } catch (...) {
    // A failed send only skips the wait; the entry in listens_ must still be removed below.
    acknowledged = false;
  }
  if (acknowledged) {
    if (tiers_) {
      // (A named record: g++ 12 mishandles a braced temporary passed to a coroutine.)
      ListenSink sink;
      sink.peer = peer_;
      sink.subscription = key;
      sink.tools_list_changed = tools;
      sink.cancel = cancel;
      co_await tiers_->listen(std::move(sink));
    } else {
      co_await cancel->wait();
    }
  }
  {
    std::lock_guard lk(requests_lock_);
    // A later listen with the same id may have replaced the entry, so it is erased only if it
    // still holds this call's signal.
    if (auto it = listens_.find(key); it != listens_.end() && it->second == cancel) listens_.erase(it);
  }
  nlohmann::json done = nlohmann::json::object();
  done["serverInfo"] = implementation_json(info_->implementation);
  co_return done;
}

// Reaches listens only: an id without a live listen, a tool call's included, is merely remembered
// until the limit is full.
void McpApiServer::cancel(const std::string& id) {
  std::lock_guard lk(requests_lock_);
  if (auto it = listens_.find(id); it != listens_.end()) {
    it->second->fire();
  } else if (cancelled_early_.size() < kEarlyCancelLimit) {
    cancelled_early_.insert(id);
  }
}

// ended_ is set under the lock before the session is dropped, so a late notification cannot
// register the peer again, and a listen that starts afterwards sees the flag and fires its own
// signal.
void McpApiServer::end() {
  {
    std::lock_guard lk(requests_lock_);
    ended_ = true;
    for (auto& [id, signal] : listens_) signal->fire();
  }
  if (tiers_) tiers_->drop_session(*peer_);
}

}  // namespace dorvek::api
