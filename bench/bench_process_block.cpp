// One block of a compiled patch on the audio thread: the compile benchmarks' generated patch of 40
// modules (a keyboard of 8 voices through a filter chain with a feedback loop, two LFOs, an echo),
// all 8 voices sounding, 512 frames at 48 kHz. `budget` is the share of the block's 10.7 ms of
// sound that processing it takes (aim: well below 1).

#include <benchmark/benchmark.h>

#include "compile_patch.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/runtime/block.hpp"
#include "vesk_engine/runtime/voices.hpp"

namespace {

using namespace vesk;

void BM_ProcessBlock(benchmark::State& state) {
  const Document doc = bench::generate(40);
  auto compiled = compile::compile(doc, nodes::shared_registry(), compile::CompileOptions{});
  if (!compiled) {
    state.SkipWithError(compiled.error().text().c_str());
    return;
  }
  Plan plan = std::move(*compiled);
  for (uint8_t k = 0; k < 8; ++k) {
    NoteOn note;
    note.key = static_cast<uint8_t>(48 + 3 * k);
    start_note(plan, note);
  }
  constexpr size_t kFrames = 512;
  for (auto _ : state) {
    process_block(plan, kFrames);
    benchmark::DoNotOptimize(plan.pool.data.data());
  }
  const double block_seconds = static_cast<double>(kFrames) / 48000.0;
  state.counters["budget"] = benchmark::Counter(static_cast<double>(state.iterations()) * block_seconds,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProcessBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
