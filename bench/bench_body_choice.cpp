// The body choice as the canvas asks it: three times per block per frame (layout, drawing, live
// subscriptions) over 500 blocks of the built-in kinds in turn (aim: under 50 µs a frame).

#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "vesk_view/body/choice.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

constexpr size_t kBlocks = 500;

void BM_BodyChoice_500BlocksThreeTimes(benchmark::State& state) {
  const Registry& registry = nodes::shared_registry();
  const std::vector<const ModuleSpec*> specs = registry.specs();
  std::vector<std::pair<const ModuleSpec*, editor::body::BlockContent>> blocks;
  for (size_t i = 0; i < kBlocks; ++i) {
    const ModuleSpec* spec = specs[i % specs.size()];
    editor::body::BlockContent content;
    if (const VariadicSpec* tail = registry.variadic(spec->id)) {
      content.tail = tail;
      content.tail_count = tail->min_count;
    }
    content.arrays = registry.arrays(spec->id);
    blocks.emplace_back(spec, content);
  }
  for (auto _ : state) {
    for (int pass = 0; pass < 3; ++pass)
      for (const auto& [spec, content] : blocks) benchmark::DoNotOptimize(editor::body::body_for(*spec, content));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(3 * kBlocks));
}
BENCHMARK(BM_BodyChoice_500BlocksThreeTimes)->Unit(benchmark::kMicrosecond);

}  // namespace
