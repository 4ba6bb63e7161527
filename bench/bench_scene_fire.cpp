// Firing a scene of 64 actions (the most a scene holds) on a 500-block patch (aim: under 1 ms):
// 32 mutes and 32 pattern switches, resolved into launch events and the status line, once with
// the actions' own grids and once landing at once (the overlay written as it goes). The outbox
// is taken each time, as the shell does every frame.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

#include "dorvek_serial/fatal.hpp"
#include "no_folders.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_engine/edit/scenes.hpp"
#include "vesk_nodes/table.hpp"

namespace {
// Its own names, apart from those of the files compiled with it (bench/CMakeLists.txt).
namespace bench_scene_fire {

using namespace vesk;

using vesk::bench::NoFolders;

constexpr size_t kBlocks = 500;
// Every fifth block a sequencer with a bank.
constexpr size_t kBanked = 100;

std::unique_ptr<editor::Editor> performance_patch() {
  const Registry& registry = nodes::shared_registry();
  auto e = std::make_unique<editor::Editor>(GraphBuilder(registry), registry,
                                            storage::Storage(std::make_shared<NoFolders>()));
  GraphBuilder& g = e->builder;
  std::vector<NodeId> plain, banked;
  for (size_t i = 0; i < kBlocks; ++i) {
    const bool bank = i % (kBlocks / kBanked) == 0;
    const auto added = g.add(bank ? "sequencer" : "sine_osc");
    DORVEK_ASSERT(added.has_value(), "block added");
    if (bank) {
      const bool grown = g.apply(cmd::AddPattern{*added, std::string("chorus")}).has_value() &&
                         g.apply(cmd::SelectPattern{*added, "1"}).has_value();
      DORVEK_ASSERT(grown, "bank opened");
      banked.push_back(*added);
    } else {
      plain.push_back(*added);
    }
  }
  std::vector<Launch> actions;
  for (size_t i = 0; i < kMaxSceneActions / 2; ++i) {
    actions.push_back(Launch::off(plain[i * 7]));
    actions.push_back(Launch{LaunchTarget::of_node(banked[i * 3]), LaunchState::select("chorus"),
                             LaunchQuantize::bars(1), false});
  }
  const bool stored = g.apply(cmd::SetScene{"drop", std::move(actions)}).has_value();
  DORVEK_ASSERT(stored, "scene stored");
  return e;
}

void fire(benchmark::State& state, std::optional<LaunchQuantize> quantize) {
  auto e = performance_patch();
  for (auto _ : state) {
    benchmark::DoNotOptimize(e->fire_scene("drop", quantize));
    benchmark::DoNotOptimize(e->take_outbox());
  }
}

void BM_FireScene_Quantised(benchmark::State& state) { fire(state, std::nullopt); }
BENCHMARK(BM_FireScene_Quantised)->Unit(benchmark::kMicrosecond);

void BM_FireScene_Immediate(benchmark::State& state) { fire(state, LaunchQuantize::immediate()); }
BENCHMARK(BM_FireScene_Immediate)->Unit(benchmark::kMicrosecond);

}  // namespace bench_scene_fire
}  // namespace
