// A whole compile, document to runnable plan: resolution, the voice stage, slot layout, the island
// schedule, emission and plan assembly (module objects for every voice, the zeroed slot pool), on
// two patches of `n` modules with 8 voices and one feedback island:
//   - BM_Compile: a keyboard playing 24 voiced oscillators summed into a mixer, the rest a chain of
//     shared oscillators;
//   - BM_CompileAllVoiced: compile_patch.hpp's patch, where nearly every module runs per voice, so
//     the pool holds every filter's outputs eight times over and zeroing it dominates.
// Aim: 500 modules under 10 ms, so a recompile fits one 33 ms interface frame with room.

#include <string>

#include <benchmark/benchmark.h>

#include "compile_patch.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

Document mostly_shared(size_t target) {
  bench::Builder b;
  const NodeId out = b.output();
  const NodeId mix = b.add("mixer");
  b.cable(mix, "out", out, "in");

  const NodeId kb = b.keyboard(8);
  const NodeId sum = b.add("voice_sum");
  NodeId prev = kb;
  for (int i = 0; i < 24; ++i) {
    const NodeId osc = b.add("sine_osc");
    b.cable(kb, "pitch", osc, "pitch");
    if (prev != kb) b.cable(prev, "out", osc, "fm");
    prev = osc;
  }
  b.cable(prev, "out", sum, "in");
  b.cable(sum, "out", mix, "in 1");

  const NodeId fb = b.add("sine_osc");
  const NodeId ud = b.add("unit_delay");
  b.cable(fb, "out", ud, "in");
  b.cable(ud, "out", fb, "fm");
  b.cable(fb, "out", mix, "in 1");

  prev = fb;
  while (b.doc.nodes.size() < target + 1) {  // the root is no module
    const NodeId osc = b.add("sine_osc");
    b.cable(prev, "out", osc, "fm");
    prev = osc;
  }
  b.cable(prev, "out", mix, "in 1");
  return std::move(b.doc);
}

void run(benchmark::State& state, const Document& doc) {
  const Registry& reg = nodes::shared_registry();
  for (auto _ : state) {
    auto plan = compile::compile(doc, reg, {});
    if (!plan) {
      state.SkipWithError(plan.error().text().c_str());
      break;
    }
    state.counters["slots"] = plan->sealed_slots;
    state.counters["objects"] = static_cast<double>(plan->nodes.size() + plan->voice_nodes.size());
    benchmark::DoNotOptimize(plan->nodes.data());
  }
  state.SetComplexityN(state.range(0));
}

void BM_Compile(benchmark::State& state) { run(state, mostly_shared(static_cast<size_t>(state.range(0)))); }
void BM_CompileAllVoiced(benchmark::State& state) { run(state, bench::generate(static_cast<size_t>(state.range(0)))); }
BENCHMARK(BM_Compile)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_CompileAllVoiced)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
