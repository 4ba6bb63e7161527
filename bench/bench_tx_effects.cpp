// What a committed transaction means for the running patch: `tx_effects` over 10,000 operations
// (aim: under 0.5 ms), once for a transaction of knob moves alone and once for a mixed one, as a
// paste or an undo of a large edit journals it.

#include <benchmark/benchmark.h>

#include <vector>

#include "vesk_editor/editor/effects.hpp"

namespace {

using namespace vesk;

constexpr size_t kOps = 10'000;

std::vector<DocOp> knob_moves() {
  std::vector<DocOp> ops;
  ops.reserve(kOps);
  for (size_t i = 0; i < kOps; ++i)
    ops.push_back(op::SetParamValue{ParamRef{NodeId{uint32_t(i % 64 + 1), 0}, ControlId{uint16_t(i % 8)}}, 0.0f, 1.0f});
  return ops;
}

std::vector<DocOp> mixed() {
  std::vector<DocOp> ops;
  ops.reserve(kOps);
  for (size_t i = 0; i < kOps; ++i) {
    const NodeId n{uint32_t(i % 64 + 1), 0};
    const ParamRef p{n, ControlId{uint16_t(i % 8)}};
    const Edge e{PortId{uint32_t(i), 0}, PortId{uint32_t(i + 1), 0}};
    switch (i % 8) {
      case 0: ops.push_back(op::SetParamValue{p, 0.0f, 1.0f}); break;
      case 1: ops.push_back(op::SetPosition{n, Pos{0, 0}, Pos{1, 2}}); break;
      case 2: ops.push_back(op::SetEdgeAmount{e, 1.0f, 0.5f}); break;
      case 3: ops.push_back(op::AddEdge{e, i, 1.0f}); break;
      case 4: ops.push_back(op::SetMuted{n, false, true}); break;
      case 5: ops.push_back(op::SetArrayValues{p, {0.0f, 1.0f}, {1.0f, 0.0f}}); break;
      case 6: ops.push_back(op::SelectPattern{n, 0, "a", 1, "b"}); break;
      default: ops.push_back(op::AllocNodeId{n}); break;
    }
  }
  return ops;
}

void BM_TxEffects_KnobMoves(benchmark::State& state) {
  const std::vector<DocOp> ops = knob_moves();
  for (auto _ : state) benchmark::DoNotOptimize(vesk::editor::tx_effects(ops));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kOps));
}
BENCHMARK(BM_TxEffects_KnobMoves)->Unit(benchmark::kMicrosecond);

void BM_TxEffects_Mixed(benchmark::State& state) {
  const std::vector<DocOp> ops = mixed();
  for (auto _ : state) benchmark::DoNotOptimize(vesk::editor::tx_effects(ops));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kOps));
}
BENCHMARK(BM_TxEffects_Mixed)->Unit(benchmark::kMicrosecond);

}  // namespace
