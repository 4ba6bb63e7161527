// A frame's schematic bodies: 100 blocks of every operator kind and a few glyph kinds drawn into a
// recording painter, the gates with a lit pin (aim under 0.3 ms; every visible body is redrawn
// every frame).

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "vesk_view/body/schematic.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/paint/recording.hpp"

namespace {
// Its own names, apart from those of the files compiled with it (bench/CMakeLists.txt).
namespace bench_schematic {

using namespace vesk;

constexpr const char* kKinds[] = {
    "and",   "or",    "xor",      "not",      "clock_divide", "clock_mult", "flip_flop", "gate_length", "latch",
    "ratchet", "comparator", "sample_hold", "euclid", "add", "subtract", "multiply", "divide", "mod", "abs",
    "sqrt",  "square", "reciprocal", "floor", "round", "integrator", "clamp", "lerp", "max", "min",
    "select2", "stereo_split", "dice", "port_in",
};

// One block: its kind, its node with a port entry per port, and a high reading on its "a", "in"
// and "sel" ports where it has them.
struct Block {
  const ModuleSpec* spec = nullptr;
  NodeRecord node;
  std::map<PortId, editor::shell::PortLive> live;
  editor::paint::Rect rect;
};

void BM_HundredSchematics(benchmark::State& state) {
  std::vector<Block> blocks(100);
  for (size_t i = 0; i < blocks.size(); ++i) {
    Block& b = blocks[i];
    b.spec = nodes::shared_registry().get(kKinds[i % std::size(kKinds)]);
    b.node.kind = std::string(b.spec->id);
    uint32_t next = 1;
    for (const PortSpec& p : b.spec->ports) b.node.ports.entries.push_back({PortId{next++, 0}, std::string(p.name), p.dir});
    for (const char* port : {"a", "in", "sel"})
      if (const auto id = b.node.ports.port_by_name(port)) b.live[*id].last = 1.0f;
    const float x = float(i % 10) * 80, y = float(i / 10) * 30;
    b.rect = {x, y, x + 70, y + 22};
  }
  const editor::paint::Color32 ink = editor::paint::Color32::rgb(0x3fcbb4);
  editor::paint::RecordingPainter painter;
  for (auto _ : state) {
    painter.shapes.clear();
    for (const Block& b : blocks)
      editor::body::schematic::schematic_body.draw(
          editor::body::Cx{.rect = b.rect, .painter = painter, .spec = *b.spec, .node = b.node, .live = b.live, .ink = ink});
    benchmark::DoNotOptimize(painter.shapes.data());
  }
}
BENCHMARK(BM_HundredSchematics)->Unit(benchmark::kMicrosecond);

}  // namespace bench_schematic
}  // namespace
