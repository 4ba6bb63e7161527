// lag_delay on a stereo input in 512-frame blocks at 48 kHz with the default history and window,
// the lag swept slowly; reported per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "vesk_node/denormal.hpp"
#include "vesk_node/node.hpp"
#include "vesk_nodes/table.hpp"

namespace {

void BM_LagDelay(benchmark::State& state) {
  const vesk::ModuleSpec* spec = vesk::nodes::shared_registry().get("lag_delay");
  auto node = spec->make();
  constexpr size_t kFrames = 512;
  // Slot 0 silence, 1 the input, 2 the lag, 3 the output.
  std::vector<float> pool(4 * 2 * kFrames);
  for (size_t i = 0; i < kFrames; ++i) {
    pool[2 * kFrames + i] = std::sin(0.05f * float(i));
    pool[3 * kFrames + i] = std::cos(0.05f * float(i));
  }
  const uint32_t inputs[] = {1, 2, 0, 0};
  const uint32_t outputs[] = {3};
  vesk::BlockContext ctx;
  ctx.frames = kFrames;
  size_t block = 0;
  vesk::DenormalGuard guard;
  for (auto _ : state) {
    const float lag = 0.5f + 0.25f * std::sin(0.001f * float(block++));
    std::fill(pool.begin() + 4 * kFrames, pool.begin() + 6 * kFrames, lag);
    vesk::NodeIo io{inputs, outputs, pool.data(), pool.data(), kFrames, kFrames, 0};
    node->process(io, ctx);
    benchmark::DoNotOptimize(pool.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_LagDelay);

}  // namespace
