// The history reads over a 1000-entry undo tree with branches: the whole tree as `history` answers
// it, and the change feed from a cursor on another branch deep in the tree to the current node,
// which walks the whole path between them (aims: under 2 ms each).

#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "vesk_agent/headless.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

struct Tree {
  std::shared_ptr<agent::HeadlessHost> host;
  std::unique_ptr<agent::GridService> service;
  uint64_t far_cursor = 0;  // a leaf of an abandoned branch
};

// 1000 entries: gains added one after the other, and every tenth addition undone and replaced by a
// sibling, so the tree holds 100 side branches along one deep trunk.
Tree build() {
  Tree t;
  const Registry& registry = nodes::shared_registry();
  t.host = std::make_shared<agent::HeadlessHost>(registry);
  const auto home = std::filesystem::temp_directory_path() / "vesk_bench_agent_history";
  storage::Storage storage{std::make_shared<storage::Fs>(home)};
  t.service = agent::GridService::on(t.host, storage, registry);
  auto guard = t.host->document();
  GraphBuilder& b = guard->builder_mut();
  for (size_t i = 1; b.history().tree().live_count() < 1000; ++i) {
    (void)b.add_node_at(kRootId, "gain", Pos{float(i % 20) * 3, float(i / 20) * 3});
    if (i == 20) t.far_cursor = b.history_position();
    if (i % 10 == 0) {
      (void)b.undo();
      (void)b.add_node_at(kRootId, "gain", Pos{float(i % 20) * 3, float(i / 20) * 3 + 1});
    }
  }
  return t;
}

void BM_HistoryTree(benchmark::State& state) {
  Tree t = build();
  for (auto _ : state) benchmark::DoNotOptimize(t.service->history());
}
BENCHMARK(BM_HistoryTree)->Unit(benchmark::kMicrosecond);

void BM_ChangesSince(benchmark::State& state) {
  Tree t = build();
  size_t crossed = 0;
  for (auto _ : state) {
    const api::ChangesView v = t.service->changes_since(t.far_cursor);
    crossed = v.changes.size();
    benchmark::DoNotOptimize(v);
  }
  state.counters["changes"] = double(crossed);
}
BENCHMARK(BM_ChangesSince)->Unit(benchmark::kMicrosecond);

}  // namespace
