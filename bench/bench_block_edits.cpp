// The editor's block commands on a large patch: deleting 100 selected blocks of a 500-block patch
// with the cables healed over, as one undo entry (aim under 5 ms), and the drop search over 1,000
// drawn cables (aim under 1 ms; it runs while a block is dragged).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/place/insert.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

// 100 chains of five gains, each fed by the one before: 500 blocks and 400 cables, the middle of
// every chain fed and feeding.
struct Chains {
  GraphBuilder b{nodes::shared_registry()};
  std::vector<NodeId> middles;
  Chains() {
    for (int chain = 0; chain < 100; ++chain) {
      NodeId before{};
      for (int i = 0; i < 5; ++i) {
        const NodeId id = *b.add_node_at(kRootId, "gain", Pos{float(i * 3), float(chain * 3)});
        if (i > 0) {
          const auto out = b.doc().port_by_name_and_dir(before, "out", PortDir::Output);
          const auto in = b.doc().port_by_name_and_dir(id, "in", PortDir::Input);
          (void)b.apply(cmd::Connect{*out, *in});
        }
        if (i == 2) middles.push_back(id);
        before = id;
      }
    }
  }
};

void BM_DeleteHealing(benchmark::State& state) {
  const Registry& registry = nodes::shared_registry();
  const Chains chains;
  const Document patch = chains.b.doc();
  for (auto _ : state) {
    state.PauseTiming();
    auto built = GraphBuilder::from_document(registry, patch);
    auto editor = std::make_unique<editor::Editor>(std::move(*built), registry,
                                                   storage::Storage(std::make_shared<storage::Fs>("/nonexistent")));
    editor->selection.set_nodes(chains.middles);
    state.ResumeTiming();
    editor->delete_selected();
    state.PauseTiming();
    // Each chain lost its middle and was healed over: four blocks, three cables.
    if (editor->builder.doc().edges.size() != 300) state.SkipWithError("the deletion did not heal every chain");
    editor.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeleteHealing)->Unit(benchmark::kMillisecond);

// 1,000 cables between 1,000 gains laid out on a 40-column grid, every socket drawn; the point
// lies clear of all of them, so every cable is measured.
void BM_FindTarget(benchmark::State& state) {
  const Registry& registry = nodes::shared_registry();
  GraphBuilder b(registry);
  std::vector<NodeId> blocks;
  for (int i = 0; i < 1001; ++i) blocks.push_back(*b.add_node_at(kRootId, "gain", Pos{float(i % 40) * 3, float(i / 40) * 3}));
  editor::place::SocketTable sockets;
  for (int i = 0; i < 1000; ++i) {
    const auto out = *b.doc().port_by_name_and_dir(blocks[i], "out", PortDir::Output);
    const auto in = *b.doc().port_by_name_and_dir(blocks[i + 1], "in", PortDir::Input);
    (void)b.apply(cmd::Connect{out, in});
    const Pos at = b.doc().node(blocks[i])->pos;
    sockets[out] = editor::place::Socket{Pos{at.x * 36 + 72, at.y * 36 + 18}, true};
    sockets[in] = editor::place::Socket{Pos{(at.x + 3) * 36, at.y * 36 + 18}, false};
  }
  const NodeId dropped = *b.add_node_at(kRootId, "gain", Pos{});
  const editor::place::CableRoutes routes;
  const editor::place::StraightMeasure measure;
  for (auto _ : state) {
    const editor::place::DropTarget target =
        editor::place::find_target(b.doc(), registry, sockets, routes, measure, dropped, Pos{-500, -500});
    benchmark::DoNotOptimize(target);
  }
}
BENCHMARK(BM_FindTarget)->Unit(benchmark::kMicrosecond);

}  // namespace
