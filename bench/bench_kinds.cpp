// Every built-in kind rendering 512-frame blocks at 48 kHz, its knobs at their defaults and its
// other inputs fed a moving signal; `frame` is the time per frame (aims: plain oscillators, math
// and shapers under 10 ns, swarm_osc with 8 voices under 60 ns).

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

void render(benchmark::State& state, const ModuleSpec* spec) {
  const size_t inputs = spec->input_count() + (spec->id == "audio_in" ? 1 : 0);
  const size_t outputs = spec->output_count() + (spec->id == "audio_out" ? 1 : 0);
  std::vector<float> pool((1 + inputs + outputs) * kFrames * 2, 0.0f);
  std::vector<uint32_t> in_slots(inputs), out_slots(outputs);
  size_t input = 0;
  auto fill = [&](size_t k, auto value) {
    float* base = pool.data() + (1 + k) * kFrames * 2;
    for (size_t i = 0; i < kFrames * 2; ++i) base[i] = value(i % kFrames);
    in_slots[k] = static_cast<uint32_t>(1 + k);
  };
  for (const PortSpec& p : spec->ports) {
    if (p.dir != PortDir::Input) continue;
    if (p.knob) {
      float v = p.knob->default_value;
      if (spec->id == "swarm_osc" && p.name == "voices") v = 8;
      fill(input, [v](size_t) { return v; });
    } else {
      fill(input, [](size_t i) { return 0.7f * std::sin(0.031f * static_cast<float>(i)); });
    }
    ++input;
  }
  for (; input < inputs; ++input)
    fill(input, [](size_t i) { return 0.7f * std::sin(0.031f * static_cast<float>(i)); });
  for (size_t k = 0; k < outputs; ++k) out_slots[k] = static_cast<uint32_t>(1 + inputs + k);

  auto node = spec->make();
  BlockContext ctx;
  ctx.frames = kFrames;
  ctx.sample_rate = 48000;
  DenormalGuard guard;
  for (auto _ : state) {
    NodeIo io{in_slots, out_slots, pool.data(), pool.data(), kFrames, kFrames, 0};
    node->process(io, ctx);
    benchmark::ClobberMemory();
  }
  state.counters["frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                               benchmark::Counter::kIsRate |
                                                   benchmark::Counter::kInvert);
}

}  // namespace

// The kinds are registered once the registry can be built: after static initialisation, whose
// order across files is unspecified.
int main(int argc, char** argv) {
  for (const ModuleSpec* spec : vesk::nodes::shared_registry().specs())
    benchmark::RegisterBenchmark(("kind/" + std::string(spec->id)).c_str(), render, spec);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
