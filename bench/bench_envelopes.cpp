// The envelopes as the reference voice patches run them: a gate high for half of every 0.512 s
// (48 blocks of 512 frames), the input unpatched (1.0 on both channels, a mono voice), the knobs
// still at the patches' settings; one voice through `process`, eight voices with staggered gates
// in one `process_voices` call, and 32 voices each with knob slots of its own (as a patch of
// separate voices has them) in one call. `frame` is the time per frame of one voice (aim: adsr_env
// at most 1.5 ns).

#include <benchmark/benchmark.h>

#include <memory>
#include <string_view>
#include <vector>

#include "vesk_node/denormal.hpp"
#include "vesk_node/node.hpp"
#include "vesk_nodes/table.hpp"

namespace {
// Its own names, apart from those of the files compiled with it (bench/CMakeLists.txt).
namespace bench_envelopes {

using namespace vesk;

constexpr size_t kEnvelopeFrames = 512;
constexpr size_t kBlocks = 48;  // one gate period

struct Knob {
  std::string_view name;
  float value;
};

void render(benchmark::State& state, std::string_view kind, std::vector<Knob> knobs, size_t voices,
            bool own_knobs = false) {
  const ModuleSpec* spec = nodes::shared_registry().get(kind);
  const size_t inputs = spec->input_count();
  // Slots: 0 silence, 1 the constant 1.0, then one per knob input, then per voice its gate for
  // each block of the period and its output.
  std::vector<float> pool;
  auto add_slot = [&pool](auto value) {
    const size_t s = pool.size() / (2 * kEnvelopeFrames);
    for (size_t i = 0; i < 2 * kEnvelopeFrames; ++i) pool.push_back(value(i % kEnvelopeFrames));
    return static_cast<uint32_t>(s);
  };
  add_slot([](size_t) { return 0.0f; });
  const uint32_t one = add_slot([](size_t) { return 1.0f; });
  std::vector<uint32_t> fixed(inputs, 0);
  size_t gate_input = 0, input = 0;
  for (const PortSpec& p : spec->ports) {
    if (p.dir != PortDir::Input) continue;
    if (p.name == "gate") gate_input = input;
    else if (p.name == "in") fixed[input] = one;
    else if (p.knob) {
      float v = p.knob->default_value;
      for (const Knob& k : knobs)
        if (k.name == p.name) v = k.value;
      fixed[input] = add_slot([v](size_t) { return v; });
    }
    ++input;
  }
  std::vector<std::vector<uint32_t>> gates(voices), outs(voices);
  for (size_t v = 0; v < voices; ++v) {
    const size_t shift = v * kBlocks * kEnvelopeFrames / 64;  // as voice v of 64
    for (size_t b = 0; b < kBlocks; ++b)
      gates[v].push_back(add_slot([&, b](size_t i) {
        return ((b * kEnvelopeFrames + i + shift) % (kBlocks * kEnvelopeFrames)) < kBlocks * kEnvelopeFrames / 2 ? 1.0f : 0.0f;
      }));
    outs[v].push_back(add_slot([](size_t) { return 0.0f; }));
  }
  std::vector<std::vector<uint32_t>> in_slots(voices, fixed);
  if (own_knobs)
    for (size_t v = 1; v < voices; ++v)
      for (size_t k = 0; k < inputs; ++k)
        if (k != gate_input && fixed[k] > one) {
          const size_t from = size_t{fixed[k]} * 2 * kEnvelopeFrames;
          in_slots[v][k] = add_slot([&pool, from](size_t i) { return pool[from + i]; });
        }
  std::vector<std::unique_ptr<Node>> owned;
  std::vector<Node*> nodes;
  for (size_t v = 0; v < voices; ++v) nodes.push_back(owned.emplace_back(spec->make()).get());
  std::vector<NodeIo> ios(voices);
  BlockContext ctx;
  ctx.frames = kEnvelopeFrames;
  ctx.sample_rate = 48000;
  DenormalGuard guard;
  size_t block = 0;
  for (auto _ : state) {
    for (size_t v = 0; v < voices; ++v) {
      in_slots[v][gate_input] = gates[v][block];
      ios[v] = NodeIo{in_slots[v], outs[v], pool.data(), pool.data(), kEnvelopeFrames, kEnvelopeFrames, 0};
    }
    if (voices == 1) nodes[0]->process(ios[0], ctx);
    else nodes[0]->process_voices(nodes, ios, ctx);
    block = (block + 1) % kBlocks;
    benchmark::ClobberMemory();
  }
  state.counters["frame"] = benchmark::Counter(static_cast<double>(state.iterations() * voices) * kEnvelopeFrames,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const std::vector<Knob> kFilterEnv = {{"attack", 0.005f}, {"decay", 0.15f}, {"sustain", 0.3f}, {"release", 0.1f}};
const std::vector<Knob> kAmpEnv = {{"attack", 0.005f}, {"decay", 0.1f}, {"sustain", 0.5f}, {"release", 0.1f}};

BENCHMARK_CAPTURE(render, adsr_env_filter, "adsr_env", kFilterEnv, 1);
BENCHMARK_CAPTURE(render, adsr_env_amp, "adsr_env", kAmpEnv, 1);
BENCHMARK_CAPTURE(render, adsr_env_amp_8_voices, "adsr_env", kAmpEnv, 8);
BENCHMARK_CAPTURE(render, ad_env, "ad_env", std::vector<Knob>{}, 1);
BENCHMARK_CAPTURE(render, ad_env_8_voices, "ad_env", std::vector<Knob>{}, 8);
BENCHMARK_CAPTURE(render, adsr_env_amp_32_voices_own_knobs, "adsr_env", kAmpEnv, 32, true);
BENCHMARK_CAPTURE(render, ad_env_32_voices_own_knobs, "ad_env", std::vector<Knob>{}, 32, true);

}  // namespace bench_envelopes
}  // namespace
