// A whole compile, document to runnable plan: resolution, the voice stage, slot layout, the island
// schedule, emission and plan assembly (module objects for every voice, the zeroed slot pool), on
// two patches of `n` modules with 8 voices and one feedback island:
//   - BM_Compile: a keyboard playing 24 voiced oscillators summed into a mixer, the rest a chain of
//     shared oscillators;
//   - BM_CompileAllVoiced: compile_patch.hpp's patch, where nearly every module runs per voice, so
//     the pool holds every filter's outputs eight times over (21,301 slots, 90 MB at 512 frames).
// Each iteration also frees the plan it made, as the running plan is freed once a new one replaced it.
//
// BM_RecompileKnob: what a user waits for while dragging a knob that forces a recompile, on the
// 64-voice reference patch (bench/patches/A64.veskpatch): the first LFO's "sync" (a structural
// knob) moves, the patch compiles again while the plan before still runs, and that one is freed.
// BM_RecompileKnobDelays: the same on the comb chain (bench/patches/B.veskpatch), whose sixteen
// delay lines (eight combs, two channels each) are faulted in by every compile.
//
// Aim: 500 modules under 10 ms, so a recompile fits one 33 ms interface frame with room.

#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "compile_patch.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_format/migrate.hpp"
#include "vesk_library/files.hpp"
#include "vesk_library/patch_file.hpp"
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
void recompile_knob(benchmark::State& state, const char* path) {
  const Registry& reg = nodes::shared_registry();
  DiskFiles files;
  auto decoded = read_patch_file(files, path);
  if (!decoded) {
    state.SkipWithError(decoded.error().c_str());
    return;
  }
  Document doc = std::move(decoded->document);
  migrate_document(reg, doc);
  std::optional<ParamRef> sync;
  for (const auto& [id, record] : doc.nodes) {
    if (record.kind != "lfo") continue;
    if (const auto control = reg.control_named(record, "sync")) sync = ParamRef{id, ControlId{*control}};
    break;
  }
  if (!sync || !doc.node(sync->node)->param(sync->control)) {
    state.SkipWithError("the patch has no LFO with a stored sync knob");
    return;
  }
  auto running = compile::compile(doc, reg, {});
  if (!running) {
    state.SkipWithError(running.error().text().c_str());
    return;
  }
  float value = *doc.node(sync->node)->param(sync->control);
  for (auto _ : state) {
    value = value == 0.0f ? 1.0f : 0.0f;
    doc.set_param_value(*sync, value);
    auto plan = compile::compile(doc, reg, {});
    if (!plan) {
      state.SkipWithError(plan.error().text().c_str());
      break;
    }
    *running = std::move(*plan);  // the plan before is freed here
    benchmark::DoNotOptimize(running->nodes.data());
  }
  state.counters["objects"] = static_cast<double>(running->nodes.size() + running->voice_nodes.size());
}

void BM_RecompileKnob(benchmark::State& state) { recompile_knob(state, VESK_SOURCE_DIR "/bench/patches/A64.veskpatch"); }
void BM_RecompileKnobDelays(benchmark::State& state) {
  recompile_knob(state, VESK_SOURCE_DIR "/bench/patches/B.veskpatch");
}

BENCHMARK(BM_Compile)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_CompileAllVoiced)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_RecompileKnob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecompileKnobDelays)->Unit(benchmark::kMillisecond);

}  // namespace
