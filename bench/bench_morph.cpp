// The knob morph's writes at one macro position, with 200 knobs captured in both ends: what the
// interface thread computes every frame while the morph's macro moves (aim: under 50 µs).

#include <benchmark/benchmark.h>

#include <algorithm>

#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/morph.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

void BM_MorphWrites(benchmark::State& state) {
  const auto knobs = static_cast<size_t>(state.range(0));
  const Registry& reg = nodes::shared_registry();
  GraphBuilder b(reg);
  std::vector<MorphValue> a;
  while (a.size() < knobs) {
    if (!b.add("acid_filter")) return state.SkipWithError("no acid_filter kind");
    a = capture(b.doc(), reg);
  }
  a.resize(knobs);
  // End B: each knob three quarters up its travel, so every pair differs.
  std::vector<MorphValue> end_b;
  for (const MorphValue& v : a) {
    const auto knob = reg.knob_on(*b.doc().node(v.param.node), v.param.control.value);
    const float top = knob ? taper_value(knob->taper, knob->taper_param, 0.75f, knob->min, knob->max) : v.value + 1;
    end_b.push_back({v.param, top == v.value ? top + 1 : top});
  }
  std::reverse(end_b.begin(), end_b.end());
  b.doc_mut().set_morph_end(MorphEnd::A, a);
  b.doc_mut().set_morph_end(MorphEnd::B, end_b);
  float position = 0.1f;
  size_t written = 0;
  for (auto _ : state) {
    auto w = writes(b.doc(), reg, position);
    written = w.size();
    benchmark::DoNotOptimize(w.data());
    position = position > 0.9f ? 0.1f : position + 0.01f;
  }
  state.counters["writes"] = static_cast<double>(written);
}
BENCHMARK(BM_MorphWrites)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
