// Evaluating sequences at a time, as the sequencer kinds do on the audio thread every frame.

#include <benchmark/benchmark.h>

#include <vector>

#include "vesk_contract/sampling.hpp"

using namespace vesk;

namespace {

std::vector<Point> breakpoints(int n) {
  std::vector<Point> pts;
  for (int i = 0; i < n; ++i)
    pts.push_back(i % 3 == 0 ? Point::curved(static_cast<float>(i), static_cast<float>(i % 7), Curve::Exp)
                             : Point::plain(static_cast<float>(i), static_cast<float>(i % 5)));
  return pts;
}

// One call over 64 points, at times spread over the whole list (the scan is linear).
void BM_SamplePoints64(benchmark::State& s) {
  const auto pts = breakpoints(64);
  float t = 0;
  for (auto _ : s) {
    benchmark::DoNotOptimize(sample_points(pts, Curve::Lin, t));
    t += 0.37f;
    if (t > 64) t = 0;
  }
}
BENCHMARK(BM_SamplePoints64);

void BM_SampleGenerator(benchmark::State& s) {
  Sequence::Lfo g;
  g.shape = LfoShape::Sine;
  g.rate_hz = 3;
  g.depth = 1;
  g.dur = 8;
  const Sequence seq = g;
  float t = 0;
  for (auto _ : s) {
    benchmark::DoNotOptimize(seq.sample(t));
    t += 0.001f;
    if (t > 8) t = 0;
  }
}
BENCHMARK(BM_SampleGenerator);

}  // namespace
