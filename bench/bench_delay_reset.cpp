// A voice start resets every node of the voice: here one reset of each Delay kind with every knob
// at its maximum (the longest times, lag_delay's longest history) after its memory has been filled.
// Aim: a reset costs the same at any delay length, and 64 of them stay far below a 64-frame block
// (1.3 ms at 48 kHz); clearing whole 192,000-frame lines cost 13–29 µs. lag_delay's reset is bounded
// by its analysis window (the vocoder's buffers), not its history.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "vesk_node/denormal.hpp"
#include "vesk_node/node.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

constexpr size_t kFrames = 512;

void reset(benchmark::State& state, const ModuleSpec* spec) {
  const size_t inputs = spec->input_count(), outputs = spec->output_count();
  std::vector<float> pool((1 + inputs + outputs) * kFrames * 2, 0.0f);
  std::vector<uint32_t> in_slots(inputs), out_slots(outputs);
  auto node = spec->make();
  size_t input = 0;
  for (const PortSpec& p : spec->ports) {
    if (p.dir != PortDir::Input) continue;
    float* base = pool.data() + (1 + input) * kFrames * 2;
    for (size_t i = 0; i < kFrames * 2; ++i)
      base[i] = p.knob ? p.knob->max : 0.7f * std::sin(0.031f * static_cast<float>(i % kFrames));
    in_slots[input] = static_cast<uint32_t>(1 + input);
    ++input;
    if (p.knob && p.knob->modulation == Modulation::Structural) node->configure(p.knob->control, p.knob->max);
  }
  for (size_t k = 0; k < outputs; ++k) out_slots[k] = static_cast<uint32_t>(1 + inputs + k);
  BlockContext ctx;
  ctx.frames = kFrames;
  ctx.sample_rate = 48000;
  DenormalGuard guard;
  for (size_t block = 0; block < 400; ++block) {  // more than the longest line
    NodeIo io{in_slots, out_slots, pool.data(), pool.data(), kFrames, kFrames, 0};
    node->process(io, ctx);
  }
  for (auto _ : state) {
    node->reset();
    benchmark::ClobberMemory();
  }
}

}  // namespace

// The kinds are registered once the registry can be built: after static initialisation.
void register_resets() {
  for (const auto& [category, specs] : vesk::nodes::shared_registry().specs_by_category()) {
    if (category != vesk::Category::Delay) continue;
    for (const ModuleSpec* spec : specs)
      benchmark::RegisterBenchmark(("reset/" + std::string(spec->id)).c_str(), reset, spec);
  }
}
VESK_BENCH_AT_START(register_resets);
