// A frame's portraits: 100 blocks of mixed families drawn into a recording painter (aim under
// 0.5 ms; every visible portrait is redrawn every frame).

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "vesk_view/body/portrait.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/paint/recording.hpp"

namespace {

using namespace vesk;

// Prepares 100 blocks by cycling through 27 kind names, then times drawing them all in ten rows of
// ten. Specs and node records are built once, outside the timing, and share an index, so block i
// is drawn with the spec and record of the same kind. The live map stays empty throughout.
constexpr const char* kKinds[] = {
    "gain", "vca",  "pan",   "mix2",   "width", "attenuvert", "average", "bias",      "compressor", "limiter",
    "expander", "noise_gate", "delay", "comb", "allpass", "chorus", "flanger", "phaser", "mod_delay", "lag_delay",
    "clock", "walk", "chance", "transpose", "octaver", "lag", "macro_in",
};

void BM_HundredPortraits(benchmark::State& state) {
  const Registry& registry = nodes::shared_registry();
  std::vector<const ModuleSpec*> specs;
  std::vector<NodeRecord> nodes(100);
  for (size_t i = 0; i < 100; ++i) {
    // The drawing loop dereferences this pointer, so every name in kKinds has to be registered.
    specs.push_back(registry.get(kKinds[i % std::size(kKinds)]));
    nodes[i].kind = kKinds[i % std::size(kKinds)];
  }
  const std::map<PortId, editor::shell::PortLive> live;
  editor::paint::RecordingPainter painter;
  for (auto _ : state) {
    // Starts each frame with an empty recording, so shapes do not pile up across iterations.
    painter.shapes.clear();
    for (size_t i = 0; i < 100; ++i) {
      // Block 37 lands in column 7, row 3: x = 840, y = 150, leaving gaps of 10 across and 16 down
      // between the 110 by 34 rectangles.
      const float x = float(i % 10) * 120, y = float(i / 10) * 50;
      editor::paint::portrait::portrait_body.draw(editor::body::Cx{.rect = {x, y, x + 110, y + 34},
                                                                   .painter = painter,
                                                                   .spec = *specs[i],
                                                                   .node = nodes[i],
                                                                   .live = live,
                                                                   .ink = editor::paint::Color32::rgb(0x3fcbb4)});
    }
    benchmark::DoNotOptimize(painter.shapes.data());
  }
}
BENCHMARK(BM_HundredPortraits)->Unit(benchmark::kMicrosecond);

}  // namespace
