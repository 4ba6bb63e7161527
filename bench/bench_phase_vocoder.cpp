// The phase vocoder resynthesising two channels with a 4096-point frame at ratio 1.5, reading a
// source that advances one frame per output sample; reported per output frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "vesk_nodes/vocoder.hpp"

namespace {

class Tones final : public vesk::nodes::vocoder::Source {
 public:
  std::vector<float> data = std::vector<float>(1 << 18);
  Tones() {
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = 0.3f * std::sin(0.031f * float(i)) + 0.2f * std::sin(0.0071f * float(i));
  }
  float read(size_t channel, int64_t position) noexcept override {
    const size_t at = static_cast<size_t>(position) & (data.size() - 1);
    return channel == 0 ? data[at] : -data[at];
  }
};

void BM_PhaseVocoderStereo4096(benchmark::State& state) {
  vesk::nodes::vocoder::PhaseVocoder pv(4096);
  Tones source;
  double position = 8192;
  for (auto _ : state) {
    for (int i = 0; i < 512; ++i) {
      benchmark::DoNotOptimize(pv.next_sample(2, source, position, 1.5f));
      position += 1;
    }
  }
  state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_PhaseVocoderStereo4096);

}  // namespace
