// The document gate and the swap list: `validate_document` of a patch of 500 blocks and 1,000
// cables (aim: under 1 ms), and `swap_candidates` of a filter over every kind (aim: under 5 ms).

#include <benchmark/benchmark.h>

#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/load.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

void BM_ValidateDocument(benchmark::State& state) {
  const Registry& reg = nodes::shared_registry();
  GraphBuilder b(reg);
  // 250 oscillators each feeding a filter on four inputs: 500 blocks, 1,000 cables.
  for (int i = 0; i < 250; ++i) {
    const auto osc = b.add("sine_osc");
    const auto filter = b.add("svf");
    if (!osc || !filter) return state.SkipWithError("missing kinds");
    for (const char* input : {"in", "cutoff", "resonance", "track"})
      if (!b.connect_in(kRootId, {*osc, "out"}, {*filter, input})) return state.SkipWithError("cannot cable");
  }
  const Document& doc = b.doc();
  for (auto _ : state) {
    auto refused = validate_document(reg, doc);
    benchmark::DoNotOptimize(refused);
  }
  state.counters["nodes"] = double(doc.nodes.size());
  state.counters["cables"] = double(doc.edges.size());
}
BENCHMARK(BM_ValidateDocument)->Unit(benchmark::kMicrosecond);

void BM_SwapCandidates(benchmark::State& state) {
  const Registry& reg = nodes::shared_registry();
  GraphBuilder b(reg);
  const auto osc = b.add("saw_osc");
  const auto filter = b.add("svf");
  if (!osc || !filter || !b.connect_in(kRootId, {*osc, "out"}, {*filter, "in"})) return state.SkipWithError("setup");
  size_t found = 0;
  for (auto _ : state) {
    auto list = b.swap_candidates(*filter, "");
    found = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["candidates"] = double(found);
}
BENCHMARK(BM_SwapCandidates)->Unit(benchmark::kMillisecond);

}  // namespace
