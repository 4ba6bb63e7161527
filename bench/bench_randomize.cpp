// Randomising step lanes: eight lanes of 64 steps rolled alone (the roll both roads share), and
// the editor's randomise of a selection of eight step sequencers of 64 steps each as one undo entry
// with the plan told of every lane. The edit is undone outside the measure. Aim: under 0.2 ms.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;
namespace rz = editor::randomize;

constexpr size_t kLanes = 8;
constexpr size_t kSteps = 64;

std::vector<float> ramp() {
  std::vector<float> values(kSteps);
  for (size_t i = 0; i < kSteps; ++i) values[i] = static_cast<float>(i % 12) / 12;
  return values;
}

void BM_RollEightLanes(benchmark::State& state) {
  const rz::StepLane lane = rz::lanes_of(nodes::shared_registry(), "step_seq").at(0);
  const std::vector<float> steps = ramp();
  rz::Stream dice{1};
  for (auto _ : state)
    for (size_t i = 0; i < kLanes; ++i) benchmark::DoNotOptimize(rz::roll(lane, steps, kSteps, false, dice));
}
BENCHMARK(BM_RollEightLanes)->Unit(benchmark::kMicrosecond);

void BM_RandomizeSelection(benchmark::State& state) {
  const Registry& registry = nodes::shared_registry();
  GraphBuilder b(registry);
  std::vector<NodeId> blocks;
  for (size_t i = 0; i < kLanes; ++i) {
    const NodeId id = *b.add_node_at(kRootId, "step_seq", Pos{float(i) * 6, 0});
    (void)b.apply(cmd::SetArray{ParamRef{id, ControlId{0}}, ramp()});
    (void)b.apply(cmd::SetParam{ParamRef{id, ControlId{4}}, float(kSteps)});
    blocks.push_back(id);
  }
  editor::Editor e(std::move(b), registry,
                   storage::Storage(std::make_shared<storage::Fs>(std::filesystem::temp_directory_path() /
                                                                  "vesk_bench_randomize")));
  e.select_nodes(blocks);
  rz::Stream dice{1};
  for (auto _ : state) {
    e.randomize_selection_with(false, dice);
    state.PauseTiming();
    e.undo();
    e.take_outbox();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RandomizeSelection)->Unit(benchmark::kMicrosecond);

}  // namespace
