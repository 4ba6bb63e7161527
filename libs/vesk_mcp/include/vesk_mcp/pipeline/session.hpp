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

// A session's server object: the router over `service` (one route per routed tool), the
// initialisation answer, the tier filter and the session's peer.
std::shared_ptr<dorvek::api::McpApiServer> mcp_server_for(std::shared_ptr<api::VeskApi> service,
                                                          std::shared_ptr<dorvek::api::Tiers> tiers,
                                                          std::shared_ptr<dorvek::api::Peer> peer);

}  // namespace vesk::mcp
