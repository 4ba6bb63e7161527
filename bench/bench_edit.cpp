// The graph builder's costs: the first write after a snapshot (one whole copy of the document),
// and committing and undoing a transaction of a thousand operations.

#include <benchmark/benchmark.h>

#include "vesk_engine/edit/builder.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

// A builder over `count` blocks, each with an input, an output and eight knobs, chained by cables.
GraphBuilder builder_with(size_t count, std::vector<NodeId>& blocks) {
  GraphBuilder b(nodes::shared_registry());
  Document& doc = b.doc_mut();
  std::optional<PortId> last_out;
  for (size_t i = 0; i < count; ++i) {
    const NodeId id = doc.alloc_node_id();
    NodeRecord record;
    record.kind = "vca";
    record.name = "vca " + std::to_string(id.index);
    record.owner = kRootId;
    doc.insert_node(id, record);
    const PortId in = doc.alloc_port_id();
    doc.add_port(id, in, "in", PortDir::Input);
    const PortId out = doc.alloc_port_id();
    doc.add_port(id, out, "out", PortDir::Output);
    for (uint16_t c = 0; c < 8; ++c) doc.insert_param(id, c, ControlId{c}, "knob " + std::to_string(c), 0.5f);
    if (last_out) doc.add_edge_with_amount(Edge{*last_out, in}, 0.5f);
    last_out = out;
    blocks.push_back(id);
  }
  return b;
}

void BM_FirstWriteAfterSnapshot(benchmark::State& state) {
  std::vector<NodeId> blocks;
  GraphBuilder b = builder_with(static_cast<size_t>(state.range(0)), blocks);
  const ParamRef knob{blocks[blocks.size() / 2], ControlId{3}};
  float value = 0.0f;
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<const Document> snapshot = b.snapshot();
    value = value > 0.5f ? 0.0f : value + 0.01f;
    state.ResumeTiming();
    benchmark::DoNotOptimize(b.set_param_value_unrecorded(knob, value));
    state.PauseTiming();
    snapshot.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstWriteAfterSnapshot)->Arg(500)->Unit(benchmark::kMicrosecond);

// Journals `ops` knob settings on alternating blocks, so none merges into the one before.
void journal_settings(GraphBuilder& b, const std::vector<NodeId>& blocks, size_t ops, float value) {
  b.begin(Author::human(), "set knobs");
  Document& doc = b.doc_mut();
  for (size_t i = 0; i < ops; ++i)
    doc.set_param_value(ParamRef{blocks[i % blocks.size()], ControlId{static_cast<uint16_t>(i % 8)}}, value);
}

// Each round journals a thousand settings untimed, then `setup` (untimed), `timed` and `after` (untimed).
template <class Setup, class Timed, class After>
void thousand_ops(benchmark::State& state, Setup setup, Timed timed, After after) {
  std::vector<NodeId> blocks;
  GraphBuilder b = builder_with(200, blocks);
  float value = 0.0f;
  for (auto _ : state) {
    state.PauseTiming();
    value += 0.001f;
    journal_settings(b, blocks, 1000, value);
    setup(b);
    state.ResumeTiming();
    timed(b);
    state.PauseTiming();
    after(b);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

void nothing(GraphBuilder&) {}

void BM_CommitThousandOps(benchmark::State& state) {
  thousand_ops(
      state, nothing, [](GraphBuilder& b) { benchmark::DoNotOptimize(b.commit()); },
      [](GraphBuilder& b) { b.undo(); });
}
BENCHMARK(BM_CommitThousandOps)->Unit(benchmark::kMicrosecond);

void BM_UndoThousandOps(benchmark::State& state) {
  thousand_ops(
      state, [](GraphBuilder& b) { b.commit(); }, [](GraphBuilder& b) { benchmark::DoNotOptimize(b.undo()); },
      nothing);
}
BENCHMARK(BM_UndoThousandOps)->Unit(benchmark::kMicrosecond);

void BM_RollbackThousandOps(benchmark::State& state) {
  thousand_ops(state, nothing, [](GraphBuilder& b) { b.rollback(); }, nothing);
}
BENCHMARK(BM_RollbackThousandOps)->Unit(benchmark::kMicrosecond);

}  // namespace
