// The sampler in grain mode over a two-second stereo file in memory, 60 ms grains, pitch +0.3
// octave, 512-frame blocks at 48 kHz; reported per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "vesk_node/denormal.hpp"
#include "vesk_node/node.hpp"
#include "vesk_node/sample/buffer.hpp"
#include "vesk_nodes/table.hpp"

namespace {

void BM_SamplerGrain(benchmark::State& state) {
  const vesk::ModuleSpec* spec = vesk::nodes::shared_registry().get("sampler");
  auto node = spec->make();
  std::vector<float> left(96000), right(96000);
  for (size_t i = 0; i < left.size(); ++i) {
    left[i] = std::sin(0.03f * float(i));
    right[i] = std::cos(0.021f * float(i));
  }
  auto buffer = vesk::SampleBuffer::make(left, right, 48000);
  node->set_sample(7, buffer);
  const float slices[] = {0, 1};
  node->set_array(6, slices);
  constexpr size_t kFrames = 512;
  // Slots: 0 silence; 1 mode 2; 2 length 1; 3 pitch 0.3; 4 grain 60 ms; 5, 6, 7 the outputs.
  std::vector<float> pool(8 * 2 * kFrames);
  const float values[] = {2, 1, 0.3f, 60};
  for (size_t s = 0; s < 4; ++s)
    std::fill(pool.begin() + (s + 1) * 2 * kFrames, pool.begin() + (s + 2) * 2 * kFrames, values[s]);
  // mode, slice, begin, length, scan, trig, pitch, grain, lag, window, cache, record
  const uint32_t inputs[] = {1, 0, 0, 2, 0, 0, 3, 4, 0, 0, 0, 0};
  const uint32_t outputs[] = {5, 6, 7};
  vesk::BlockContext ctx;
  ctx.frames = kFrames;
  vesk::DenormalGuard guard;
  for (auto _ : state) {
    vesk::NodeIo io{inputs, outputs, pool.data(), pool.data(), kFrames, kFrames, 0};
    node->process(io, ctx);
    benchmark::DoNotOptimize(pool.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_SamplerGrain);

}  // namespace
