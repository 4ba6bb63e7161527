// The cable probe: one push of 200 pairs (a frame of a 12 kHz trace) into a full window, with the
// period search of 512 lags over 1,024 values, the steadiness test and the view (aim under 1 ms).

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "vesk_editor/cables/probe.hpp"

namespace {

using namespace vesk;
namespace cables = editor::cables;

constexpr float kDt = 1.0f / 12000.0f;
constexpr PortId kPort{1, 1};

std::vector<cables::TracePair> tone(size_t from, size_t count) {
  std::vector<cables::TracePair> out;
  for (size_t i = from; i < from + count; ++i) {
    const float a = std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * float(i) * kDt);
    out.push_back({a - 0.01f, a + 0.01f});
  }
  return out;
}

void BM_ProbePushIntoAFullWindow(benchmark::State& state) {
  cables::Probe probe;
  size_t at = 0;
  for (int f = 0; f < 25; ++f, at += 200) probe.push(kPort, Signal::Audio, tone(at, 200), kDt, 0.5f);
  // Frames ahead of time, so that only the push is timed.
  std::vector<std::vector<cables::TracePair>> frames;
  for (int f = 0; f < 64; ++f, at += 200) frames.push_back(tone(at, 200));
  size_t next = 0;
  for (auto _ : state) {
    probe.push(kPort, Signal::Audio, frames[next], kDt, 0.5f);
    next = (next + 1) % frames.size();
    benchmark::DoNotOptimize(probe.held);
  }
  if (!probe.periodic) state.SkipWithError("the tone did not lock");
}
BENCHMARK(BM_ProbePushIntoAFullWindow)->Unit(benchmark::kMicrosecond);

}  // namespace
