// The tool router over the tests' canned service, served over MCP on stdin and stdout for the SDK
// client test (tests/sdk/client.mjs).

#include <asio/thread_pool.hpp>

#include "canned_service.hpp"
#include "dorvek_api/mcp/stdio.hpp"
#include "vesk_api/router.hpp"

int main() {
  using namespace dorvek::api;
  auto service = std::make_shared<vesk_api_canned::CannedService>();
  asio::thread_pool pool(4);
  serve_stdio(
      [&](std::shared_ptr<Peer> peer) {
        return std::make_shared<McpApiServer>(
            ServerInfo{.implementation = {"vesk-canned", "0.1.0", ""}}, vesk::api::vesk_api_tool_router(service),
            nullptr, std::move(peer));
      },
      pool.get_executor(), stdin, stdout);
  pool.join();
  return 0;
}
