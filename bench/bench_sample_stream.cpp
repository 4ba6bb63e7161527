// The audio thread's read of a streamed sample (a cached page, under its version check) and the
// whole-file conversion of 10 s of stereo from 44.1 to 48 kHz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "vesk_node/sample/buffer.hpp"
#include "vesk_node/sample/resample.hpp"

namespace {

using namespace vesk::sample;
using vesk::SampleBuffer;
using vesk::SampleBufferRef;

// Computes its samples instead of reading a file, so no disk access takes part in filling a page.
// The loop runs to left.size(), so right must be at least as long.
class SineSource final : public PageSource {
 public:
  void read_engine(std::uint64_t first, std::span<float> left, std::span<float> right, std::vector<float>&,
                   std::vector<float>&) override {
    for (std::size_t i = 0; i < left.size(); ++i) {
      // The phase comes from the absolute frame, first + i, so a page holds the same samples in
      // whatever order pages are asked for.
      left[i] = std::sin(0.001f * static_cast<float>(first + i));
      right[i] = -left[i];
    }
  }
};

void BM_StreamedFrameRead(benchmark::State& state) {
  const std::size_t frames = 64 * kPageFrames;
  SampleBufferRef buffer = SampleBuffer::streamed(
      Streamed::spawn(std::make_unique<SineSource>(), frames, 48000.0f, false, {}, {}, 5.0));
  const Streamed& s = *buffer->stream();
  const std::size_t start = 20 * kPageFrames;
  // The cursor goes to page 20 before the wait below, which yields until the last frame of page 23
  // can be read and so stays out of the timing.
  s.report_cursor(static_cast<double>(start), 1);
  while (!s.frame(start + 4 * kPageFrames - 1)) std::this_thread::yield();
  std::size_t f = start;
  for (auto _ : state) {
    auto v = s.frame(f);
    benchmark::DoNotOptimize(v);
    // Wraps from the end of page 23 to the start of page 20, keeping reads inside that span.
    if (++f == start + 4 * kPageFrames) f = start;
  }
}
BENCHMARK(BM_StreamedFrameRead);

void BM_Resample10sStereo44k1To48k(benchmark::State& state) {
  std::vector<float> left(441000), right(441000);
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 44100.0));
    right[i] = 0.5f * left[i];
  }
  for (auto _ : state) {
    // Each channel takes its own call, so one iteration converts 441000 frames twice.
    auto l = resample(left, 44100.0f, 48000.0f);
    auto r = resample(right, 44100.0f, 48000.0f);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_Resample10sStereo44k1To48k)->Unit(benchmark::kMillisecond);

}  // namespace
