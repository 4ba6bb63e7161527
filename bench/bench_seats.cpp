// The canvas's per-frame geometry and walks on 500 blocks and 1,000 cables: the active set and the
// two path walks (aim under 0.5 ms together), the seat plan and block rectangle of every block (aim
// under 0.5 ms); one ground paint over 1600 × 1000 points (aim under 0.3 ms); both ground textures
// (aim under 50 ms, once per palette).

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "vesk_editor/cables/signal.hpp"
#include "vesk_editor/layout/seats.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/paint/ground.hpp"
#include "vesk_view/paint/recording.hpp"

namespace {

using namespace vesk;

// 500 built-in blocks with an output on the top grid, 1,000 cables mostly forward.
struct BigPatch {
  // Declared before nodes, whose ids it hands out; the benchmarks look those ids up in b.doc().
  GraphBuilder b{nodes::shared_registry()};
  // Ids in the order of adding, with the audio_out at index 0; the constructor returns with
  // exactly 500 of them.
  std::vector<NodeId> nodes;
  BigPatch() {
    // The fixed seed repeats the same draws on every run, so timings from one run can be compared
    // with the next.
    std::mt19937 rng(11);
    std::vector<std::string_view> kinds;
    for (const ModuleSpec* spec : nodes::shared_registry().specs())
      if (spec->id != "audio_out" && spec->id != "subgrid") kinds.push_back(spec->id);
    nodes.push_back(*b.add_node_at(kRootId, "audio_out", Pos{0, 0}));
    // Counts accepted blocks, not attempts: a refused add is drawn again with a new kind and
    // position.
    while (nodes.size() < 500) {
      const auto added = b.add_node_at(kRootId, kinds[rng() % kinds.size()], Pos{float(rng() % 200), float(rng() % 200)});
      if (added) nodes.push_back(*added);
    }
    int made = 0;
    // Refused and skipped pairs use up a try without adding to made. The cap on tries ends the
    // loop even when the drawn blocks have too few pairs left to connect, and the patch then has
    // fewer than 1,000 cables.
    for (int tries = 0; made < 1000 && tries < 200000; ++tries) {
      const NodeId to = nodes[rng() % nodes.size()], from = nodes[rng() % nodes.size()];
      if (to == from) continue;
      // The ids come from successful adds, so both lookups find a record. The references are read
      // before the connect below changes the document, and drawn afresh on the next try.
      const NodeRecord& a = *b.doc().node(from);
      const NodeRecord& z = *b.doc().node(to);
      std::vector<PortId> outs, ins;
      for (const PortEntry& p : a.ports.entries)
        if (p.dir == PortDir::Output) outs.push_back(p.id);
      for (const PortEntry& p : z.ports.entries)
        if (p.dir == PortDir::Input) ins.push_back(p.id);
      // An empty list would make the modulo below divide by zero.
      if (outs.empty() || ins.empty()) continue;
      if (b.apply(cmd::Connect{outs[rng() % outs.size()], ins[rng() % ins.size()]}).has_value()) ++made;
    }
  }
};

const BigPatch& big() {
  // Built on the first call and shared by the benchmarks that call it. They call it ahead of their
  // timed loops, so building the patch is not measured, and const keeps one from changing what the
  // other walks.
  static const BigPatch patch;
  return patch;
}

void BM_SignalWalks(benchmark::State& state) {
  const BigPatch& p = big();
  // Index 250 is valid because the constructor does not return before 500 blocks exist.
  const std::vector<NodeId> seeds = {p.nodes[250]};
  for (auto _ : state) {
    const editor::cables::NodeSet active = editor::cables::active_nodes(p.b.doc());
    const auto path = editor::cables::path_of(seeds, p.b.doc());
    benchmark::DoNotOptimize(active.size() + path->upstream.size() + path->downstream.size());
  }
}
BENCHMARK(BM_SignalWalks)->Unit(benchmark::kMicrosecond);

void BM_SeatPlanAndRects(benchmark::State& state) {
  const BigPatch& p = big();
  const Registry& registry = nodes::shared_registry();
  for (auto _ : state) {
    // Summing seat counts and heights makes the result depend on both computations, so neither can
    // be optimised away.
    float total = 0;
    for (const NodeId n : p.nodes) {
      const NodeRecord& record = *p.b.doc().node(n);
      const editor::layout::SeatContent content = editor::layout::content_of(registry, record);
      total += static_cast<float>(editor::layout::plan(*registry.get(record.kind), content).seats.size());
      total += editor::layout::block_rect_as(registry, record, 0, Pos{}).height();
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_SeatPlanAndRects)->Unit(benchmark::kMicrosecond);

// Hands out the same id for whatever it is given and uploads nothing, so the paint can be measured
// without a GPU.
struct NoTextures final : editor::paint::ground::Textures {
  editor::paint::TextureId create_texture(std::string_view, std::span<const uint8_t>, uint32_t, uint32_t, bool,
                                          bool) override {
    return 1;
  }
};

void BM_GroundPaint(benchmark::State& state) {
  editor::paint::ground::Ground ground;
  NoTextures textures;
  double t = 0;
  {
    // One untimed paint with the same ground and textures, so whatever a first call sets up in
    // them is not counted in the loop.
    editor::paint::RecordingPainter warm;
    (void)editor::paint::ground::paint(ground, textures, warm, {0, 0, 1600, 1000}, false, {}, 0.5f, t, 0);
  }
  for (auto _ : state) {
    // A new painter for each pass keeps recorded shapes from piling up; the cost of growing its
    // list is therefore part of the timing.
    editor::paint::RecordingPainter painter;
    // Time moves on between passes, by 1.6 after 100 of them, so the paint is not repeated for one
    // frozen moment.
    t += 0.016;
    const auto painted =
        editor::paint::ground::paint(ground, textures, painter, {0, 0, 1600, 1000}, false, {30, -12}, 0.5f, t, 0);
    benchmark::DoNotOptimize(painted);
  }
}
BENCHMARK(BM_GroundPaint)->Unit(benchmark::kMicrosecond);

void BM_GroundTextures(benchmark::State& state) {
  for (auto _ : state) {
    // Nothing is kept between passes, so both textures are rasterised in full each time.
    benchmark::DoNotOptimize(editor::paint::ground::rasterize(true, 0).size() +
                             editor::paint::ground::rasterize(true, 1).size());
  }
}
BENCHMARK(BM_GroundTextures)->Unit(benchmark::kMillisecond);

}  // namespace
