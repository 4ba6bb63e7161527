// Value edits on the editor, with the outbox taken each time as the shell does every frame:
// - one knob drag step on a 500-block patch (aim: under 50 µs);
// - a macro move that drives the knob morph over 200 knobs (aim: under 0.5 ms);
// - undo of a 200-operation entry with its announcement, and the redo back (aim: under 2 ms each).

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

#include "dorvek_serial/fatal.hpp"
#include "no_folders.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"

namespace {
// Its own names, apart from those of the files compiled with it (bench/CMakeLists.txt).
namespace bench_value_edits {

using namespace vesk;

using vesk::bench::NoFolders;

// `blocks` oscillators at the top; the first knob of each that is no setting and has a range.
struct Patch {
  std::unique_ptr<editor::Editor> e;
  std::vector<MorphValue> low, high;  // each knob at its minimum, at its maximum
};

Patch oscillators(size_t blocks) {
  const Registry& registry = nodes::shared_registry();
  Patch p{std::make_unique<editor::Editor>(GraphBuilder(registry), registry,
                                           storage::Storage(std::make_shared<NoFolders>())),
          {}, {}};
  for (size_t i = 0; i < blocks; ++i) {
    const auto added = p.e->builder.add("sine_osc");
    DORVEK_ASSERT(added.has_value(), "block added");
    const NodeRecord& record = *p.e->builder.doc().node(*added);
    for (const auto& param : record.params) {
      if (registry.is_structural(record.kind, param.control.value)) continue;
      const auto knob = registry.knob_on(record, param.control.value);
      if (!knob || !(knob->max > knob->min)) continue;
      p.low.push_back({ParamRef{*added, param.control}, knob->min});
      p.high.push_back({ParamRef{*added, param.control}, knob->max});
      break;
    }
  }
  DORVEK_ASSERT(p.low.size() == blocks, "a knob on every block");
  p.e->take_outbox();
  return p;
}

void BM_DragStep(benchmark::State& state) {
  Patch p = oscillators(500);
  const ParamRef knob = p.low[250].param;
  const float lo = p.low[250].value, hi = p.high[250].value;
  float step = 0;
  for (auto _ : state) {
    step = step > 0.9f ? 0.0f : step + 0.01f;
    benchmark::DoNotOptimize(
        p.e->set_value(editor::ValueTarget::knob(knob), editor::ValueMode::drag(false), lo + (hi - lo) * step));
    benchmark::DoNotOptimize(p.e->take_outbox());
  }
}
BENCHMARK(BM_DragStep);

void BM_MorphWrites200(benchmark::State& state) {
  Patch p = oscillators(200);
  GraphBuilder& g = p.e->builder;
  const bool morphed = g.apply(cmd::SetMorphEnd{MorphEnd::A, p.low}).has_value() &&
                       g.apply(cmd::SetMorphEnd{MorphEnd::B, p.high}).has_value() &&
                       g.apply(cmd::AssignMorph{uint8_t{0}}).has_value();
  DORVEK_ASSERT(morphed, "morph set up");
  p.e->take_outbox();
  bool up = false;
  for (auto _ : state) {
    up = !up;
    benchmark::DoNotOptimize(
        p.e->set_value(editor::ValueTarget::macro(0), editor::ValueMode::drag(false), up ? 0.75f : 0.25f));
    benchmark::DoNotOptimize(p.e->take_outbox());
  }
}
BENCHMARK(BM_MorphWrites200)->Unit(benchmark::kMicrosecond);

void BM_UndoRedo200(benchmark::State& state) {
  Patch p = oscillators(200);
  const auto done = p.e->builder.transact(Author::human(), "move 200 knobs", [&](GraphBuilder& g) -> ApplyResult {
    ApplyResult r = dorvek::unexpected(ApplyError(ApplyError::EmptySelection{}));
    for (const MorphValue& v : p.high) {
      r = g.apply(cmd::SetParam{v.param, v.value});
      if (!r.has_value()) return r;
    }
    return r;
  });
  DORVEK_ASSERT(done.has_value(), "one entry of 200 operations");
  p.e->take_outbox();
  for (auto _ : state) {
    p.e->undo();
    benchmark::DoNotOptimize(p.e->take_outbox());
    p.e->redo();
    benchmark::DoNotOptimize(p.e->take_outbox());
  }
  state.SetLabel("one undo and one redo per iteration");
}
BENCHMARK(BM_UndoRedo200)->Unit(benchmark::kMicrosecond);

}  // namespace bench_value_edits
}  // namespace
