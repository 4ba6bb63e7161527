// The real-time FFT at the phase vocoder's size: one forward and one inverse 2048-point transform.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

#include "dorvek_signal/rt.hpp"

static void BM_RealtimeFft2048(benchmark::State& state) {
  auto fft = dorvek::rt::RealtimeFft::with_sizes({2048});
  std::vector<std::complex<float>> buffer(2048);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = {std::sin(0.01f * static_cast<float>(i)), 0.0f};
  for (auto _ : state) {
    fft.forward(buffer);
    fft.inverse(buffer);
    for (auto& x : buffer) x *= 1.0f / 2048.0f;
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_RealtimeFft2048);
