// vesk-gui's MCP host: `apply` from serving on one port to serving on another (the old server
// stopped and joined, the new one bound; aim under 300 ms), over the default patch in a scratch
// home.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "scratch_home.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_gui/mcp.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/default_patch.hpp"

namespace {

using namespace vesk;

void BM_ApplyServingToServingOnAnotherPort(benchmark::State& state) {
  bench::ScratchHome scratch;
  editor::shell::SharedEditor shared(std::make_unique<editor::Editor>(
      default_patch::empty_grid(nodes::shared_registry()), nodes::shared_registry(), storage::Storage::machine()));
  gui::mcp::McpHost host(gui::mcp::McpHandles{shared, std::make_shared<GestureDeck>(), std::make_shared<Transport>(),
                                              nullptr, nullptr},
                         gui::McpConfig{true, 0, {"edit"}}, gui::mcp::spawn_server, [](const std::string&) {});
  host.apply();
  if (host.status().state != "serving") {
    state.SkipWithError(host.status().line().c_str());
    return;
  }
  for (auto _ : state) {
    host.apply();  // port 0: each start binds a port the system picks, another than the last
    if (host.status().state != "serving") state.SkipWithError(host.status().line().c_str());
  }
}
BENCHMARK(BM_ApplyServingToServingOnAnotherPort)->Unit(benchmark::kMillisecond);

}  // namespace
