// Fitting a full capture: 65,536 samples over 32 knobs (2,048 each), the recorder's ceiling, into a
// gesture at the 0.5 % tolerance (aim: under 20 ms). "smooth" knobs glide along slow sines;
// "noisy" ones jitter by up to 2 % of travel around them, so their lanes need the tolerance raised.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/fit.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

constexpr size_t kKnobs = 32;
constexpr size_t kSamples = 65536;

void BM_FitFullCapture(benchmark::State& state) {
  const float jitter = static_cast<float>(state.range(0)) / 1000.0f;
  const Registry& reg = nodes::shared_registry();
  GraphBuilder b(reg);
  std::vector<ParamRef> knobs;
  while (knobs.size() < kKnobs) {
    const NodeId n = b.add("svf").value();
    knobs.push_back({n, ControlId{1}});  // resonance, 0..0.98
    knobs.push_back({n, ControlId{2}});  // track, 0..1
  }
  Capture cap;
  cap.sample_rate = 48000;
  uint32_t seed = 0x9e3779b9u;
  for (size_t i = 0; i < kSamples; ++i) {
    const size_t k = i % kKnobs;
    const uint64_t frame = (i / kKnobs) * 256 + k;
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    const float noise = jitter * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
    const float phase = static_cast<float>(frame) / 48000.0f * (0.1f + 0.05f * static_cast<float>(k));
    const float travel = std::clamp(0.5f + 0.4f * std::sin(6.2831853f * phase) + noise, 0.0f, 1.0f);
    cap.params.push_back({frame, knobs[k], travel * 0.98f});
  }
  cap.frames = cap.params.back().frame + 1;
  size_t points = 0;
  for (auto _ : state) {
    Fitted f = fit(cap, b.doc(), reg, kFitTolerance);
    points = 0;
    for (const Lane& l : f.gesture.lanes) points += std::get<Sequence::Points>(l.sequence.kind).points.size();
    benchmark::DoNotOptimize(f.gesture.lanes.data());
  }
  state.counters["breakpoints"] = static_cast<double>(points);
}
BENCHMARK(BM_FitFullCapture)->ArgName("jitter_permille")->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
