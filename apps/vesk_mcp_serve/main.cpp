// vesk_mcp_serve PATCH [--port N] [--tools LIST]
//
// Serves one patch file to MCP clients over streamable HTTP on the loopback interface, with no
// window and no sound: the agent tools edit the patch in memory (the file is never written) through
// a headless document host (screenshots drawn offscreen where EGL works). Prints the endpoint once bound; stops on SIGINT or SIGTERM. `--port 0`
// lets the system pick a free port; `--tools` is the tier list ("all", or names joined by commas;
// "edit" is always on). Exits 1 on a bad command line, a patch that does not load, or a port that
// cannot be bound, with the reason on stderr.

#include <signal.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "vesk_agent/headless.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_library/patch_file.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_mcp/server/server.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/view.hpp"

namespace {

constexpr uint16_t kDefaultPort = 3927;

int usage(std::string_view why) {
  std::fprintf(stderr, "vesk_mcp_serve: %.*s\nusage: vesk_mcp_serve PATCH [--port N] [--tools LIST]\n",
               int(why.size()), why.data());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> patch;
  uint16_t port = kDefaultPort;
  std::vector<std::string> tools;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--port" || a == "--tools") {
      if (i + 1 >= argc) return usage(fmt::format("{} needs a value", a));
      const std::string_view v = argv[++i];
      if (a == "--tools") {
        tools = vesk::mcp::parse_tools(v);
        continue;
      }
      unsigned p = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), p);
      if (ec != std::errc() || end != v.data() + v.size() || p > 65535) {
        return usage(fmt::format("--port takes a number from 0 to 65535, got \"{}\"", v));
      }
      port = uint16_t(p);
    } else if (!a.empty() && a.front() == '-') {
      return usage(fmt::format("unknown option {}", a));
    } else if (patch) {
      return usage("one patch file only");
    } else {
      patch = std::filesystem::path(a);
    }
  }
  if (!patch) return usage("no patch file given");

  const vesk::Registry& registry = vesk::nodes::shared_registry();
  vesk::DiskFiles files;
  auto decoded = vesk::read_patch_file(files, *patch);
  if (!decoded) {
    std::fprintf(stderr, "vesk_mcp_serve: %s\n", decoded.error().c_str());
    return 1;
  }
  auto builder = vesk::GraphBuilder::from_document_with_history(registry, std::move(decoded->document),
                                                                std::move(decoded->history));
  if (!builder) {
    std::fprintf(stderr, "vesk_mcp_serve: %s: %s\n", patch->c_str(), builder.error().text().c_str());
    return 1;
  }
  auto host = std::make_shared<vesk::agent::HeadlessHost>(std::move(*builder),
                                                          std::filesystem::absolute(*patch).parent_path());

  // Block the stop signals before any thread starts, so that only this thread takes them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // Screenshots draw the editor offscreen where EGL works (the driver's threads start with the stop
  // signals blocked); elsewhere the tool says there is no GPU renderer.
  host->set_view_renderer(vesk::ui::offscreen_view_renderer());

  auto server = vesk::mcp::Server::spawn(
      [host](std::shared_ptr<dorvek::api::Tiers> tiers, vesk::mcp::Runtime runtime) -> dorvek::api::SessionFactory {
        auto grid = vesk::mcp::service_on(host, vesk::storage::Storage::machine(), std::move(runtime), vesk::nodes::shared_registry());
        return [grid, tiers](std::shared_ptr<dorvek::api::Peer> peer) { return vesk::mcp::mcp_server(grid, tiers, peer); };
      },
      port, tools);
  if (!server) {
    std::fprintf(stderr, "vesk_mcp_serve: cannot serve on 127.0.0.1:%u: %s\n", unsigned(port),
                 server.error().message().c_str());
    return 1;
  }
  std::printf("serving %s on %s\n", patch->c_str(), server->endpoint().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  server->shutdown();
  if (auto failed = server->failed()) return 1;
  return 0;
}
