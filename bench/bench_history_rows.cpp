// The history panel's rows over a 1,000-entry history with side branches (every tenth edit made
// after an undo), rebuilt as the panel rebuilds them every frame it is open (aim: under 0.2 ms).

#include <benchmark/benchmark.h>

#include <string>

#include "vesk_view/overlays/history_panel.hpp"

namespace {

using namespace vesk;

History::Tree thousand() {
  History::Tree tree(2000);
  for (int i = 0; i < 1000; ++i) {
    if (i % 10 == 9) (void)tree.undo([](const TransactionRecord&) {});
    TransactionRecord r;
    r.author = i % 3 == 0 ? Author::by_agent("a1") : Author::human();
    r.label = "set cutoff of Ladder " + std::to_string(i);
    (void)tree.push(std::move(r), [](TransactionRecord&&) {});
  }
  return tree;
}

void HistoryTreeRows(benchmark::State& state) {
  const History::Tree tree = thousand();
  size_t rows = 0;
  for (auto _ : state) {
    const auto built = editor::overlays::history_panel::tree_rows(tree);
    rows = built.size();
    benchmark::DoNotOptimize(built.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(HistoryTreeRows)->Unit(benchmark::kMicrosecond);

}  // namespace
