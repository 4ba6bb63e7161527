#pragma once
// The server object of one MCP session over the agent tools: the tool router over the service, the
// initialisation answer and the shared tier filter.
//
// The initialisation answer names the server "vesk-mcp", version "0.7.8", titled "Dorvek Vesk grid",
// offers tools with list-changed notifications and nothing else, and carries the agent guide
// (`agent_guide`, a Markdown text: a level-one heading and fourteen level-two sections) as its
// instructions. The tier filter is made once per server over the tool table's four tiers ("edit",
// "organise", "perform", "session"; "edit" always on) and shared by every session; tiers only shape
// the tool list, a hidden tool still answers when called by name.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dorvek_api/mcp/server.hpp"
#include "dorvek_api/meta/tiers.hpp"
#include "vesk_api/api.hpp"

namespace vesk::mcp {

inline constexpr std::string_view kServerName = "vesk-mcp";
inline constexpr std::string_view kServerVersion = "0.7.8";
inline constexpr std::string_view kServerTitle = "Dorvek Vesk grid";

std::string_view agent_guide();
dorvek::api::ServerInfo server_info();

// The tier filter over the tool table with the requested names (names that are no tier ignored).
std::shared_ptr<dorvek::api::Tiers> make_tiers(std::span<const std::string> requested);

// The longest text a tool argument may be, in bytes: a path (`path`, `output_path`, `folder`,
// `save_as`, `patch`, `instance`, `subgrid`, `into`), a free text (`description`, `query`), any
// other text argument or list of texts (names, labels, node and port references); and any text
// inside a record (a document, a score, a list of commands). Far past what any patch needs: they
// keep a runaway or hostile call from filling the document, its history and the journal.
inline constexpr size_t kMaxPathArgument = 4096;
inline constexpr size_t kMaxTextArgument = 16384;
inline constexpr size_t kMaxNameArgument = 1024;
inline constexpr size_t kMaxNestedText = 65536;

// The refusal of a call whose arguments hold a text longer than its limit, naming the argument
// and the limit; nothing when every text is within its limit.
std::optional<std::string> argument_too_long(const nlohmann::json& arguments);

// The router over `service` (one route per routed tool, each call's arguments checked by
// `argument_too_long` before the tool runs): one for every session over the same service.
std::shared_ptr<const dorvek::api::ToolRouter> shared_router(const std::shared_ptr<api::VeskApi>& service);

// A session's server object: the shared router over `service`, the initialisation answer (also
// shared), the tier filter and the session's peer.
std::shared_ptr<dorvek::api::McpApiServer> mcp_server_for(std::shared_ptr<api::VeskApi> service,
                                                          std::shared_ptr<dorvek::api::Tiers> tiers,
                                                          std::shared_ptr<dorvek::api::Peer> peer);

}  // namespace vesk::mcp
