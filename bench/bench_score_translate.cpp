// Translating the longest score an offline render takes: 900 s at 120 BPM, a note on every beat
// with a linear pitch lane across it (half a million expression events, one every control frame)
// and a controller lane on the macro bank, through a keyboard patch compiled at 48 kHz. Aim:
// under 50 ms.

#include <benchmark/benchmark.h>

#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_mcp/render/translate.hpp"
#include "vesk_nodes/table.hpp"

namespace kavel = dorvek::kavel;

namespace {

kavel::CompositeKavel long_score() {
  kavel::CompositeKavel k;
  for (int beat = 0; beat < 1800; ++beat) {
    const auto note = static_cast<uint8_t>(48 + beat % 24);
    k.notes.push_back({static_cast<double>(beat), note, 1.0, 100, 0});
    k.pitch_bends.push_back({note, 0, {{double(beat), 0, {}}, {beat + 1.0, 2, {}}}, kavel::InterpolationMode::Linear});
    k.ccs[{0, 1}].push_back({static_cast<double>(beat), static_cast<uint8_t>(beat % 128), kavel::InterpolationMode::Linear});
  }
  return k;
}

void BM_TranslateLongScore(benchmark::State& state) {
  const vesk::Registry& reg = vesk::nodes::shared_registry();
  vesk::GraphBuilder b(reg);
  const vesk::NodeId kb = *b.add("keyboard");
  const vesk::NodeId osc = *b.add("sine_osc");
  const vesk::NodeId sum = *b.add("voice_sum");
  const vesk::NodeId out = *b.add("audio_out");
  (void)b.add("macro_in");
  (void)b.connect_in(vesk::kRootId, {kb, "pitch"}, {osc, "pitch"});
  (void)b.connect_in(vesk::kRootId, {osc, "out"}, {sum, "in"});
  (void)b.connect_in(vesk::kRootId, {sum, "out"}, {out, "in"});
  auto plan = vesk::compile::compile(b.doc(), reg, {});
  if (!plan) {
    state.SkipWithError("the patch does not compile");
    return;
  }
  const kavel::CompositeKavel score = long_score();
  const vesk::mcp::TranslationInput input{b.doc(), reg, *plan, 120, {}, 48000};
  size_t events = 0;
  for (auto _ : state) {
    auto t = vesk::mcp::translate(score, input);
    if (!t) {
      state.SkipWithError(t.error().c_str());
      return;
    }
    events = t->expressions.size();
    benchmark::DoNotOptimize(t);
  }
  state.counters["expression_events"] = static_cast<double>(events);
}
BENCHMARK(BM_TranslateLongScore)->Unit(benchmark::kMillisecond);

}  // namespace
