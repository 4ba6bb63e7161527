// A recompiled plan adopting the running one (`Plan::adopt_from`): 300 voiced modules played by a
// 32-voice keyboard, every object carried whole. Aim: under 0.5 ms.

#include <benchmark/benchmark.h>

#include "compile_patch.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/runtime/voices.hpp"

namespace vesk::bench {
namespace {

// Builds one fm chain in which the keyboard sets every oscillator's pitch. With modules = 3, the
// first oscillator feeds the second and the second the third; keyboard, voice_sum and output come
// on top of that count.
Document voiced_chain(size_t modules, float voices) {
  Builder b;
  const NodeId out = b.output();
  const NodeId kb = b.keyboard(voices);
  NodeId prev = b.add("sine_osc");
  b.cable(kb, "pitch", prev, "pitch");
  for (size_t n = 1; n < modules; ++n) {
    const NodeId osc = b.add("sine_osc");
    b.cable(kb, "pitch", osc, "pitch");
    b.cable(prev, "out", osc, "fm", 0.1f);
    prev = osc;
  }
  const NodeId sum = b.add("voice_sum");
  b.cable(prev, "out", sum, "in");
  b.cable(sum, "out", out, "in");
  return b.doc;
}

void BM_AdoptFrom(benchmark::State& state) {
  const Document doc = voiced_chain(size_t(state.range(0)), float(state.range(1)));
  const Registry& reg = nodes::shared_registry();
  auto first = compile::compile(doc, reg, {});
  // The same document compiled twice gives two separate plans of the same patch, so each can adopt
  // from the other.
  auto second = compile::compile(doc, reg, {});
  if (!first || !second) {
    state.SkipWithError("the patch does not compile");
    return;
  }
  Plan a = std::move(*first);
  Plan b = std::move(*second);
  for (uint8_t k = 0; k < 16; ++k) start_note(a, NoteOn{.velocity = 1, .key = uint8_t(40 + k)});
  // Copied before the first adoption, so every iteration can start from unused identities.
  const auto ids_a = a.identities, voice_ids_a = a.voice_identities;
  const auto ids_b = b.identities, voice_ids_b = b.voice_identities;
  bool forward = true;
  uint64_t carried = 0;
  for (auto _ : state) {
    // The direction alternates because the plan that adopted last is the source for the next
    // adoption.
    carried = forward ? b.adopt_from(a) : a.adopt_from(b);
    state.PauseTiming();  // adoption marks the old plan's identities as used
    a.identities = ids_a, a.voice_identities = voice_ids_a;
    b.identities = ids_b, b.voice_identities = voice_ids_b;
    forward = !forward;
    state.ResumeTiming();
  }
  state.counters["carried"] = double(carried);
  // Read beside "carried", which holds the last iteration's result, this shows how much of the
  // plan was taken over.
  state.counters["objects"] = double(a.nodes.size() + a.voice_nodes.size());
}
BENCHMARK(BM_AdoptFrom)->Args({300, 32})->Args({100, 32})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vesk::bench
