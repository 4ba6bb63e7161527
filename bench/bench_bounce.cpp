// Starting a bounce runs under the editor's lock on the GUI thread: on a 300-block patch, the
// copies of the document, the sample sources and the macros and the start of the "vesk-bounce"
// thread (aim under 5 ms). The render itself runs on the worker and is cancelled outside the
// timing, so every iteration starts from the same editor.

#include <benchmark/benchmark.h>

#include <memory>

#include "scratch_home.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/overlays/bounce_worker.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

// 150 oscillator and filter pairs, cabled in pairs, and an output.
std::unique_ptr<editor::Editor> editor_with_300_blocks(const std::filesystem::path& home) {
  const Registry& reg = nodes::shared_registry();
  auto e = std::make_unique<editor::Editor>(GraphBuilder(reg), reg,
                                            storage::Storage(std::make_shared<storage::Fs>(home)));
  GraphBuilder& g = e->builder;
  const NodeId out = *g.add_node_at(kRootId, "audio_out", Pos{0, 0});
  for (int i = 0; i < 150; ++i) {
    const Pos at{static_cast<float>(8 + (i % 15) * 8), static_cast<float>((i / 15) * 6)};
    const NodeId osc = *g.add_node_at(kRootId, "sine_osc", at);
    const NodeId filt = *g.add_node_at(kRootId, "svf", Pos{at.x + 4, at.y});
    (void)g.connect_in(kRootId, {osc, "out"}, {filt, "in"});
    if (i < 4) (void)g.connect_in(kRootId, {filt, "out"}, {out, "in"});
  }
  e->renders_dir = home / "renders";
  return e;
}

void BounceStartOn300Blocks(benchmark::State& state) {
  vesk::bench::ScratchHome home;
  auto e = editor_with_300_blocks(home.root);
  for (auto _ : state) {
    benchmark::DoNotOptimize(e->bounce("take-1", 8.0f));
    state.PauseTiming();
    e->running_bounce.reset();  // cancelled at its first block, joined
    (void)e->take_outbox();
    state.ResumeTiming();
  }
}
BENCHMARK(BounceStartOn300Blocks)->Unit(benchmark::kMillisecond);

}  // namespace
