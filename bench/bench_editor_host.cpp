// The agent's hold of the application's editor at 500 blocks and 250 cables, with a shared history
// 1000 entries deep (the bound; a straight history is never trimmed): one document access of the
// editor host over the real editor (editor_port), from the lock to the release that hands the
// editor the landed entry and wakes the window. Each iteration is two accesses: a knob set
// (announced as a live value) then its undo, or a block added (announced as a structural change with
// one recompile) then its undo. The undone entry is the leaf the next edit's eviction drops, so the
// tree keeps its depth; the history's slots still grow by one an edit (an evicted id is never
// reused, and each new entry's eviction looks over the slots), so each run is a fixed 2000
// iterations: a session of 3000 edits. The GUI side's outbox is taken between iterations, outside
// the measure. Aim: each access well under 1 ms.

#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/shell/shared.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_mcp/server/editor_host.hpp"
#include "vesk_mcp/server/editor_port.hpp"
#include "vesk_nodes/table.hpp"

namespace {
// Its own names, apart from those of the files compiled with it (bench/CMakeLists.txt).
namespace bench_editor_host {

using namespace vesk;

struct Window {
  editor::shell::SharedEditor shared;
  std::shared_ptr<mcp::EditorHost> host;
  ParamRef knob{};
};

Window build() {
  const Registry& registry = nodes::shared_registry();
  const auto home = std::filesystem::temp_directory_path() / "vesk_bench_editor_host";
  GraphBuilder b(registry);
  std::optional<NodeId> last;
  NodeId first_gain{};
  for (int i = 0; i < 500; ++i) {
    const NodeId id = *b.add_node_at(kRootId, i % 2 ? "gain" : "lfo", Pos{float(i % 25) * 3, float(i / 25) * 3});
    if (i == 1) first_gain = id;
    if (last && i % 2) (void)b.connect_in(kRootId, PortEnd{*last, "out"}, PortEnd{id, "in"});
    last = id;
  }
  const NodeRecord* gain = b.doc().node(first_gain);
  ControlId control = gain->params.front().control;
  for (const ParamValue& p : gain->params)
    if (p.name == "gain") control = p.control;
  const ParamRef knob{first_gain, control};
  for (int i = 0; b.history_position() < 1000; ++i) (void)b.apply(cmd::SetParam{knob, float(i % 7) / 8});
  Window w{editor::shell::SharedEditor(std::make_unique<editor::Editor>(
               std::move(b), registry, storage::Storage(std::make_shared<storage::Fs>(home)))),
           nullptr, knob};
  w.host = mcp::EditorHost::live(mcp::editor_port(w.shared), std::make_shared<GestureDeck>(),
                                 std::make_shared<Transport>(), nullptr, nullptr);
  return w;
}

void undo(Window& w) {
  auto guard = w.host->document();
  benchmark::DoNotOptimize(guard->builder_mut().undo());
}

void BM_AgentKnobSetAndUndo(benchmark::State& state) {
  Window w = build();
  float value = 0;
  for (auto _ : state) {
    {
      auto guard = w.host->document();
      value = value > 0.5f ? 0.25f : 0.75f;
      benchmark::DoNotOptimize(guard->builder_mut().apply(cmd::SetParam{w.knob, value}));
    }
    undo(w);
    state.PauseTiming();
    benchmark::DoNotOptimize(w.shared.lock()->take_outbox());
    state.ResumeTiming();
  }
  state.counters["depth"] = double(w.shared.lock()->builder.history_position());
}
BENCHMARK(BM_AgentKnobSetAndUndo)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_AgentAddAndUndo(benchmark::State& state) {
  Window w = build();
  for (auto _ : state) {
    {
      auto guard = w.host->document();
      benchmark::DoNotOptimize(guard->builder_mut().add_node_at(kRootId, "gain", Pos{90, 90}));
    }
    undo(w);
    state.PauseTiming();
    benchmark::DoNotOptimize(w.shared.lock()->take_outbox());
    state.ResumeTiming();
  }
  state.counters["depth"] = double(w.shared.lock()->builder.history_position());
}
BENCHMARK(BM_AgentAddAndUndo)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace bench_editor_host
}  // namespace
