// Cable gestures: the hover test over 1,000 drawn cables with no hit (aim under 0.5 ms), and one
// cable landing on an occupied audio input that adds a mixer, on a 500-block patch, undone after
// each run (aim under 2 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "editor_rig.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/canvas/gestures.hpp"
#include "vesk_view/canvas/landing.hpp"

namespace {

using namespace vesk;
using bench::NoFolders;
namespace canvas = editor::canvas;

// A machine without platform folders: no library, no preferences, no mapping file.
std::unique_ptr<editor::Editor> fresh_editor() {
  const Registry& registry = nodes::shared_registry();
  return std::make_unique<editor::Editor>(GraphBuilder(registry), registry,
                                          storage::Storage(std::make_shared<NoFolders>()));
}

PortId port(const Document& doc, NodeId node, std::string_view name, PortDir dir) {
  return *doc.port_by_name_and_dir(node, name, dir);
}

// 500 blocks in pairs, saw → gain, 1,000 cables among them (each saw feeding its own gain and the
// next pair's), drawn in rows; the pointer between the rows, on none.
void BM_HoverNoHit(benchmark::State& state) {
  auto e = fresh_editor();
  GraphBuilder& b = e->builder;
  canvas::Gathered gathered;
  std::vector<NodeId> saws, gains;
  for (int i = 0; i < 500; ++i) {
    const float x = float(i % 25) * 3, y = float(i / 25) * 4;
    saws.push_back(*b.add_node_at(kRootId, "saw_osc", Pos{x, y}));
    gains.push_back(*b.add_node_at(kRootId, "gain", Pos{x + 1, y}));
  }
  for (size_t i = 0; i < 500; ++i) {
    const Document& doc = b.doc();
    const PortId from = port(doc, saws[i], "out", PortDir::Output);
    const PortId to = port(doc, gains[i], "in", PortDir::Input);
    const PortId next = port(doc, gains[(i + 1) % 500], "in", PortDir::Input);
    (void)b.apply(cmd::Connect{from, to});
    (void)b.apply(cmd::Connect{from, next});
    const float x = float(i % 25) * 108, y = float(i / 25) * 144;
    gathered.sockets[from] = editor::place::Socket{Pos{x, y}, true};
    gathered.sockets[to] = editor::place::Socket{Pos{x + 40, y}, false};
  }
  const std::vector<editor::Rect> obstacles;
  const editor::paint::Pt pointer{54, 72};
  for (auto _ : state) benchmark::DoNotOptimize(canvas::cable_at(*e, gathered, obstacles, pointer));
  state.counters["cables"] = double(b.doc().edges.size());
}
BENCHMARK(BM_HoverNoHit)->Unit(benchmark::kMicrosecond);

// A second source dropped on an occupied audio input of a 500-block patch: "connect through a
// mixer", then undone.
void BM_LandingWithMixer(benchmark::State& state) {
  auto e = fresh_editor();
  GraphBuilder& b = e->builder;
  std::vector<NodeId> blocks;
  for (int i = 0; i < 500; ++i) blocks.push_back(*b.add_node_at(kRootId, i % 2 ? "svf" : "saw_osc", Pos{float(i % 25) * 3, float(i / 25) * 4}));
  for (int i = 0; i + 1 < 500; i += 2)
    (void)b.apply(cmd::Connect{port(b.doc(), blocks[i], "out", PortDir::Output), port(b.doc(), blocks[i + 1], "in", PortDir::Input)});
  const PortId source = port(b.doc(), blocks[2], "out", PortDir::Output);
  const PortId input = port(b.doc(), blocks[1], "in", PortDir::Input);
  const canvas::CableDrag drag{std::nullopt, source, true};
  const size_t blocks_before = b.doc().nodes.size();
  size_t mixers = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(canvas::release_cable(*e, kRootId, drag, canvas::Landing::socket(input)));
    state.PauseTiming();
    mixers += b.doc().nodes.size() > blocks_before ? 1 : 0;
    (void)b.undo();
    (void)e->take_outbox();
    state.ResumeTiming();
  }
  state.counters["mixed"] = double(mixers) / double(std::max<size_t>(state.iterations(), 1));
}
BENCHMARK(BM_LandingWithMixer)->Unit(benchmark::kMicrosecond);

}  // namespace
