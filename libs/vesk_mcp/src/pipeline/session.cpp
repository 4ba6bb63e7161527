#include "vesk_mcp/pipeline/session.hpp"

#include "vesk_api/meta.hpp"
#include "vesk_api/router.hpp"

namespace vesk::mcp {

dorvek::api::ServerInfo server_info() {
  dorvek::api::ServerInfo info;
  info.implementation = {std::string(kServerName), std::string(kServerVersion), std::string(kServerTitle)};
  info.instructions = std::string(agent_guide());
  return info;
}

std::shared_ptr<dorvek::api::Tiers> make_tiers(std::span<const std::string> requested) {
  return dorvek::api::Tiers::create(api::VESK_API_META, api::VESK_API_TIERS, requested);
}

std::shared_ptr<dorvek::api::McpApiServer> mcp_server_for(std::shared_ptr<api::VeskApi> service,
                                                          std::shared_ptr<dorvek::api::Tiers> tiers,
                                                          std::shared_ptr<dorvek::api::Peer> peer) {
  return std::make_shared<dorvek::api::McpApiServer>(server_info(), api::vesk_api_tool_router(std::move(service)),
                                                     std::move(tiers), std::move(peer));
}

}  // namespace vesk::mcp
