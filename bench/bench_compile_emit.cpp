// The middle of a compile on a generated patch: slot layout and step emission (input resolution
// included) after resolution, voice taint and the schedule, which run once outside the timing.
// The patch is compile_patch.hpp's (8 voices, one island). Aim: 500 modules under 3 ms.

#include <benchmark/benchmark.h>

#include "compile_patch.hpp"

#include "vesk_contract/document.hpp"
#include "vesk_engine/compile/emit.hpp"
#include "vesk_engine/compile/layout.hpp"
#include "vesk_engine/compile/resolve.hpp"
#include "vesk_engine/compile/schedule.hpp"
#include "vesk_engine/compile/taint.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;
using bench::generate;

void BM_LayoutAndEmission(benchmark::State& state) {
  const Document doc = generate(static_cast<size_t>(state.range(0)));
  const Registry& reg = nodes::shared_registry();
  const compile::CompileOptions options;
  auto r = compile::resolve(doc, reg, options);
  if (!r) {
    state.SkipWithError(r.error().text().c_str());
    return;
  }
  auto t = compile::run(reg, options, r->resolved, r->graph);
  auto s = compile::schedule(r->resolved, r->graph, reg);
  if (!t || !s) {
    state.SkipWithError("the generated patch was refused");
    return;
  }
  for (auto _ : state) {
    compile::LaidOut laid = compile::lay_out(r->resolved, *t, reg);
    auto e = compile::emit(r->resolved, r->graph, *t, laid.layout, std::move(laid.mint), *s);
    if (!e) {
      state.SkipWithError(e.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(e->slots.data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LayoutAndEmission)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
