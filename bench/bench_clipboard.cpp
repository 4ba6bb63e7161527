// The clipboard at 200 blocks with 400 cables, all selected: a copy (the fragment lifted and
// written as text) and a paste of that text (read, landed under fresh ids as one undo entry, the
// landed blocks selected). The paste is undone outside the measure. Aim: each under 20 ms.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <set>

#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

std::unique_ptr<editor::Editor> build() {
  const Registry& registry = nodes::shared_registry();
  GraphBuilder b(registry);
  std::vector<NodeId> nodes;
  for (int i = 0; i < 200; ++i)
    nodes.push_back(*b.add_node_at(kRootId, "gain", Pos{float(i % 20) * 4, float(i / 20) * 3}));
  std::mt19937 rng(11);
  std::set<std::pair<size_t, size_t>> made;
  while (made.size() < 400) {
    const size_t to = 1 + rng() % (nodes.size() - 1), from = rng() % to;
    if (!made.insert({from, to}).second) continue;
    (void)b.connect_in(kRootId, PortEnd{nodes[from], "out"}, PortEnd{nodes[to], "in"});
  }
  auto e = std::make_unique<editor::Editor>(
      std::move(b), registry,
      storage::Storage(std::make_shared<storage::Fs>(std::filesystem::temp_directory_path() / "vesk_bench_clipboard")));
  e->select_nodes(nodes);
  return e;
}

void BM_CopySelection(benchmark::State& state) {
  auto e = build();
  for (auto _ : state) {
    benchmark::DoNotOptimize(e->copy_selection());
    state.PauseTiming();
    e->take_outbox();
    state.ResumeTiming();
  }
  state.counters["cables"] = double(e->builder.doc().edges.size());
}
BENCHMARK(BM_CopySelection)->Unit(benchmark::kMillisecond);

void BM_PasteFragment(benchmark::State& state) {
  auto e = build();
  const std::string text = *e->copy_selection();
  for (auto _ : state) {
    benchmark::DoNotOptimize(e->graft(text, 0, 100));
    state.PauseTiming();
    e->undo();
    e->take_outbox();
    state.ResumeTiming();
  }
  state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_PasteFragment)->Unit(benchmark::kMillisecond);

}  // namespace
