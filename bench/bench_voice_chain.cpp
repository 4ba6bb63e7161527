// The voice-chain kinds (filters, envelopes, level and dynamics, mixing, logic and randomness)
// rendering 512-frame blocks at 48 kHz, each with settings that make it work: audio into every
// signal input, a running clock into gates, resonance up on the ladders, the dynamics over their
// thresholds. `frame` is the time per frame. Aims: linear filters under 10 ns, `ladder` and
// `acid_filter` under 60 ns, `compressor` under 30 ns. The "swept" cases move the cutoff every
// frame, so the coefficients are recomputed on every frame (the worst case).

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "vesk_node/denormal.hpp"
#include "vesk_node/node.hpp"
#include "vesk_nodes/table.hpp"

namespace {
// Its own names, apart from those of the files compiled with it (bench/CMakeLists.txt).
namespace bench_voice_chain {

using namespace vesk;

constexpr size_t kVoiceFrames = 512;

struct Setting {
  const char* input;
  float value;  // NaN: a per-frame sweep of the knob's range
};

struct Case {
  const char* kind;
  size_t tail = 0;
  std::vector<Setting> settings = {};
};

float audio(size_t i, size_t c) { return 0.7f * std::sin(0.031f * static_cast<float>(i) + (c ? 0.5f : 0.0f)); }
float gate(size_t i, size_t) { return (i / 48) % 2 ? 1.0f : 0.0f; }

void render(benchmark::State& state, const Case& c) {
  const ModuleSpec* spec = nodes::shared_registry().get(c.kind);
  if (!spec) {
    state.SkipWithError("unknown kind");
    return;
  }
  const size_t inputs = spec->input_count() + c.tail;
  const size_t outputs = spec->output_count();
  std::vector<float> pool((1 + inputs + outputs) * kVoiceFrames * 2, 0.0f);
  std::vector<uint32_t> in_slots(inputs), out_slots(outputs);
  auto fill = [&](size_t k, auto value) {
    float* base = pool.data() + (1 + k) * kVoiceFrames * 2;
    for (size_t ch = 0; ch < 2; ++ch)
      for (size_t i = 0; i < kVoiceFrames; ++i) base[ch * kVoiceFrames + i] = value(i, ch);
    in_slots[k] = static_cast<uint32_t>(1 + k);
  };
  size_t input = 0;
  for (const PortSpec& p : spec->ports) {
    if (p.dir != PortDir::Input) continue;
    const Setting* set = nullptr;
    for (const Setting& s : c.settings)
      if (p.name == s.input) set = &s;
    if (set && std::isnan(set->value) && p.knob) {
      const float lo = p.knob->min, hi = p.knob->max;
      fill(input, [lo, hi](size_t i, size_t) {
        return lo + (hi - lo) * (0.5f + 0.4f * std::sin(0.013f * static_cast<float>(i)));
      });
    } else if (set) {
      const float v = set->value;
      fill(input, [v](size_t, size_t) { return v; });
    } else if (p.knob) {
      const float v = p.knob->default_value;
      fill(input, [v](size_t, size_t) { return v; });
    } else if (p.signal == Signal::Gate) {
      fill(input, gate);
    } else if (p.signal == Signal::Pitch) {
      in_slots[input] = 0;  // unpatched key: the silence slot
    } else if (p.switches_mode) {
      in_slots[input] = 0;  // mode inlets left unpatched
    } else {
      fill(input, audio);
    }
    ++input;
  }
  for (; input < inputs; ++input) fill(input, audio);
  for (size_t k = 0; k < outputs; ++k) out_slots[k] = static_cast<uint32_t>(1 + inputs + k);

  auto node = spec->make();
  BlockContext ctx;
  ctx.frames = kVoiceFrames;
  ctx.sample_rate = 48000;
  ctx.playing = true;
  DenormalGuard guard;
  for (auto _ : state) {
    NodeIo io{in_slots, out_slots, pool.data(), pool.data(), kVoiceFrames, kVoiceFrames, 0};
    node->process(io, ctx);
    ctx.beat += 120.0 / 60.0 / 48000.0 * kVoiceFrames;
    benchmark::ClobberMemory();
  }
  state.counters["frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kVoiceFrames,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

#define KIND(name, ...) BENCHMARK_CAPTURE(render, name, Case{__VA_ARGS__})

// Filter
KIND(svf, "svf", 0, {{"resonance", 0.5f}});
KIND(svf_swept, "svf", 0, {{"cutoff", NAN}, {"resonance", 0.5f}});
KIND(notch, "notch");
KIND(dj_filter, "dj_filter", 0, {{"morph", -0.3f}});
KIND(ladder, "ladder", 0, {{"resonance", 0.9f}});
KIND(ladder_swept, "ladder", 0, {{"cutoff", NAN}, {"resonance", 0.9f}});
KIND(acid_filter, "acid_filter", 0, {{"resonance", 0.9f}, {"drive", 4}});
KIND(acid_filter_swept, "acid_filter", 0, {{"cutoff", NAN}, {"resonance", 0.9f}, {"drive", 4}});
KIND(one_pole, "one_pole");
KIND(lag, "lag");
KIND(dc_block, "dc_block");
KIND(eq_bell, "eq_bell", 0, {{"gain", 6}});
KIND(eq_shelf, "eq_shelf", 0, {{"gain", -6}});
// Envelope
KIND(ad_env, "ad_env");
KIND(adsr_env, "adsr_env");
// Level
KIND(attenuvert, "attenuvert");
KIND(average, "average");
KIND(bias, "bias");
KIND(compressor, "compressor", 0, {{"threshold", -20}});
KIND(db_to_lin, "db_to_lin");
KIND(expander, "expander", 0, {{"threshold", -3}});
KIND(gain, "gain");
KIND(invert, "invert");
KIND(limiter, "limiter", 0, {{"ceiling", -6}});
KIND(noise_gate, "noise_gate");
KIND(vca, "vca");
// Mix
KIND(crossfade, "crossfade");
KIND(mix2, "mix2");
KIND(mixer_8, "mixer", 8);
KIND(pan, "pan", 0, {{"pan", 0.3f}});
KIND(pan_cv, "pan_cv", 0, {{"pan", 0.3f}});
KIND(select2, "select2");
KIND(stereo_merge, "stereo_merge");
KIND(stereo_split, "stereo_split");
KIND(switch_4, "switch", 4);
KIND(voice_sum, "voice_sum");
KIND(width, "width");
// Logic
KIND(and, "and");
KIND(clock_divide, "clock_divide");
KIND(clock_mult, "clock_mult", 0, {{"mult", 4}});
KIND(comparator, "comparator");
KIND(euclid, "euclid");
KIND(flip_flop, "flip_flop");
KIND(gate_length, "gate_length");
KIND(latch, "latch");
KIND(not, "not");
KIND(or, "or");
KIND(ratchet, "ratchet");
KIND(sample_hold, "sample_hold");
KIND(xor, "xor");
// Random
KIND(chance, "chance");
KIND(dice, "dice");
KIND(walk, "walk", 0, {{"rate", 1000}});
KIND(white_noise, "white_noise");

}  // namespace bench_voice_chain
}  // namespace
