// The worked example's service over MCP on stdin and stdout, for the SDK client test. The
// arguments are the tiers to enable besides the first.

#include <string>
#include <vector>

#include <asio/thread_pool.hpp>

#include "dorvek_api/mcp/stdio.hpp"
#include "mcp_toy.hpp"

int main(int argc, char** argv) {
  using namespace dorvek::api;
  const std::vector<std::string> requested(argv + 1, argv + argc);
  const std::shared_ptr<Tiers> tiers = Tiers::create(mcp_toy::kService, mcp_toy::kTierNames, requested);
  asio::thread_pool pool(4);
  serve_stdio(
      [&](std::shared_ptr<Peer> peer) {
        return std::make_shared<McpApiServer>(mcp_toy::info(), mcp_toy::router(tiers), tiers, std::move(peer));
      },
      pool.get_executor(), stdin, stdout);
  pool.join();
  return 0;
}
