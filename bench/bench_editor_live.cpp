// One frame of live telemetry on a 500-block, 1,000-cable patch (aim: under 0.5 ms): what the view
// watches (about a fifth of the blocks on screen, each body probing its output, a pinned probe)
// and the frame's readings taken in, 300 ports of which 32 read per voice with 8 voices each, so
// that the edges are marked against the frame before and the voice watch observes.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "dorvek_serial/fatal.hpp"
#include "no_folders.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"

namespace {
// Its own names, apart from those of the files compiled with it (bench/CMakeLists.txt).
namespace bench_editor_live {

using namespace vesk;

using vesk::bench::NoFolders;

// Every block's body probes its output.
struct OutputBodies : editor::LiveBodies {
  std::vector<std::string> probes(const ModuleSpec&, const NodeRecord&) const override { return {"out"}; }
};

constexpr size_t kBlocks = 500;
constexpr size_t kCables = 1000;
constexpr size_t kLive = 300;
constexpr size_t kPerVoice = 32;

struct Frame {
  std::unique_ptr<editor::Editor> e;
  std::map<PortId, editor::shell::PortLive> readings;
};

Frame live_patch() {
  const Registry& registry = nodes::shared_registry();
  Frame f{std::make_unique<editor::Editor>(GraphBuilder(registry), registry,
                                           storage::Storage(std::make_shared<NoFolders>())),
          {}};
  editor::Editor& e = *f.e;
  e.bodies = std::make_shared<OutputBodies>();
  std::vector<NodeId> blocks;
  for (size_t i = 0; i < kBlocks; ++i) {
    const auto added = e.builder.add_node_at(kRootId, "dice", Pos{static_cast<float>(i % 25) * 4, static_cast<float>(i / 25) * 4});
    DORVEK_ASSERT(added.has_value(), "block added");
    blocks.push_back(*added);
  }
  Document& doc = e.builder.doc_mut();
  auto port = [&](NodeId n, std::string_view name, PortDir dir) { return *doc.port_by_name_and_dir(n, name, dir); };
  for (size_t c = 0; c < kCables; ++c)
    doc.add_edge(Edge{port(blocks[c % kBlocks], "out", PortDir::Output),
                      port(blocks[(c * 7 + 1) % kBlocks], "trig", PortDir::Input)});
  for (size_t v = 0; v < kPerVoice; ++v) {
    const NodeId owner = blocks[(v / 8) * 8];
    doc.set_voiced_by(blocks[v], owner);
    doc.poly[port(blocks[v], "out", PortDir::Output)] = true;
  }
  e.set_viewport(editor::Rect{0, 0, 1280, 800});
  e.probe.pinned = port(blocks[kBlocks - 1], "out", PortDir::Output);
  for (size_t i = 0; i < kLive; ++i) {
    editor::shell::PortLive live;
    if (i < kPerVoice) {
      live.per_voice = true;
      for (uint64_t k = 0; k < 8; ++k) live.voices.push_back({k, 0.25f * static_cast<float>(k % 4), 0.9f, false});
    } else {
      live.last = static_cast<float>(i % 2);
      live.peak = 1;
      live.rms = 0.5f;
    }
    f.readings[port(blocks[i], i < kPerVoice ? "out" : (i % 2 ? "out" : "trig"), i % 2 || i < kPerVoice ? PortDir::Output : PortDir::Input)] = live;
  }
  return f;
}

void BM_WatchedAndReadings(benchmark::State& state) {
  Frame f = live_patch();
  auto now = editor::shell::LiveClock::now();
  for (auto _ : state) {
    editor::Watched w = f.e->watched();
    benchmark::DoNotOptimize(w.ports.data());
    f.e->set_live_at(f.readings, now);
    now += std::chrono::milliseconds(16);
  }
  state.counters["watched"] = static_cast<double>(f.e->watched().ports.size());
}
BENCHMARK(BM_WatchedAndReadings)->Unit(benchmark::kMicrosecond);

}  // namespace bench_editor_live
}  // namespace
