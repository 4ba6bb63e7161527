// The agent's graph read: a patch of 100 and of 500 blocks (oscillators, filters and gains in
// chains into one output) read as `get_graph` reads it: a snapshot, one compile for the voice
// facts, latency, the sample store, validation and the view records (aims: under 20 ms at 100
// blocks, under 100 ms at 500).

#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "vesk_agent/headless.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

void BM_GraphView(benchmark::State& state) {
  const Registry& registry = nodes::shared_registry();
  auto host = std::make_shared<agent::HeadlessHost>(registry);
  const auto home = std::filesystem::temp_directory_path() / "vesk_bench_agent_graph";
  storage::Storage storage{std::make_shared<storage::Fs>(home)};
  auto service = agent::GridService::on(host, storage, registry);
  {
    auto guard = host->document();
    GraphBuilder& b = guard->builder_mut();
    const NodeId out = *b.add_node_at(kRootId, "audio_out", Pos{0, 0});
    // Groups of four: saw_osc → svf (lp) → gain → vca → the output.
    const char* chain[] = {"vca", "saw_osc", "svf", "gain"};
    const char* from_port[] = {"out", "out", "lp", "out"};  // by the kind that feeds the next
    const auto blocks = static_cast<size_t>(state.range(0));
    std::optional<NodeId> last;
    for (size_t i = 1; i < blocks; ++i) {
      const size_t at = i % 4;
      const NodeId id = *b.add_node_at(kRootId, chain[at], Pos{float(i % 20) * 3, float(i / 20) * 3});
      if (at != 1 && last) (void)b.connect_in(kRootId, PortEnd{*last, from_port[(at + 3) % 4]}, PortEnd{id, "in"});
      if (at == 0) (void)b.connect_in(kRootId, PortEnd{id, "out"}, PortEnd{out, "in"});
      last = id;
    }
  }
  for (auto _ : state) {
    vesk::api::GraphView view = service->graph();
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_GraphView)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
