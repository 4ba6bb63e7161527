// The edit-command interpreter on a 500-block, 1,000-cable patch: removing a block with its
// cables, and adding a cable. Each command runs inside a transaction opened untimed and rolled
// back untimed, so the undo history does not grow across iterations (its push is measured with
// the builder's own benchmarks).

#include <benchmark/benchmark.h>

#include "vesk_engine/edit/builder.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

// `count` mixers in a chain, each output feeding both inputs of the next.
GraphBuilder chain(size_t count, std::vector<NodeId>& blocks) {
  GraphBuilder b(nodes::shared_registry());
  b.begin(Author::human(), "build");
  for (size_t i = 0; i < count; ++i) {
    const NodeId id = *b.add("mixer");
    if (!blocks.empty()) {
      (void)b.connect_in(kRootId, {blocks.back(), "out"}, {id, "in 1"});
      (void)b.connect_in(kRootId, {blocks.back(), "out"}, {id, "in 2"});
    }
    blocks.push_back(id);
  }
  b.commit();
  return b;
}

void BM_RemoveNode(benchmark::State& state) {
  std::vector<NodeId> blocks;
  GraphBuilder b = chain(static_cast<size_t>(state.range(0)), blocks);
  const NodeId victim = blocks[blocks.size() / 2];
  for (auto _ : state) {
    state.PauseTiming();
    b.begin(Author::human(), "bench");
    state.ResumeTiming();
    benchmark::DoNotOptimize(b.apply(cmd::RemoveNode{victim}).has_value());
    state.PauseTiming();
    b.rollback();
    state.ResumeTiming();
  }
  state.counters["cables"] = static_cast<double>(b.doc().edges.size());
}
BENCHMARK(BM_RemoveNode)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_Connect(benchmark::State& state) {
  std::vector<NodeId> blocks;
  GraphBuilder b = chain(static_cast<size_t>(state.range(0)), blocks);
  const PortId from = *b.doc().port_by_name(blocks[10], "out");
  const PortId to = *b.doc().port_by_name(blocks[blocks.size() / 2], "in 1");
  for (auto _ : state) {
    state.PauseTiming();
    b.begin(Author::human(), "bench");
    state.ResumeTiming();
    benchmark::DoNotOptimize(b.apply(cmd::Connect{from, to}).has_value());
    state.PauseTiming();
    b.rollback();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Connect)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
