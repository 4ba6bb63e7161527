// Commit and undo of a 10,000-operation transaction: journaling the edits, then replaying their
// inverses newest first.

#include <benchmark/benchmark.h>

#include "vesk_contract/document.hpp"

using namespace vesk;

namespace {

Document with_knobs() {
  Document d = Document::create();
  const NodeId b = d.alloc_node_id();
  d.insert_node(b, NodeRecord{"mixer", "mixer 1", kRootId});
  for (uint16_t c = 0; c < 100; ++c) d.insert_param(b, c, ControlId{c}, "k" + std::to_string(c), 0);
  return d;
}

void BM_CommitAndUndo(benchmark::State& s) {
  const Document start = with_knobs();
  const NodeId b{1, 0};
  for (auto _ : s) {
    Document d = start;
    d.journal.recording = true;
    for (int i = 0; i < 10000; ++i) {
      // Alternate targets so that nothing coalesces.
      d.set_param_value(ParamRef{b, ControlId{static_cast<uint16_t>(i % 100)}}, static_cast<float>(i));
      if (i % 10 == 0) d.set_position(b, Pos{static_cast<float>(i), 0});
    }
    auto ops = std::move(d.journal.ops);
    d.journal = {};
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) benchmark::DoNotOptimize(d.apply_op(inverted(*it)));
    s.counters["ops"] = static_cast<double>(ops.size());
  }
}

}  // namespace

BENCHMARK(BM_CommitAndUndo)->Unit(benchmark::kMillisecond);
