// Every built-in kind rendering 512-frame blocks at 48 kHz, in three settings:
//   still   — knobs at their defaults (swarm_osc with 8 voices), gates a running clock, key and
//             mode inlets unpatched, other inputs fed audio;
//   moving  — as still, with the kind's main modulation input (its first continuous knob: an
//             oscillator's pitch, a filter's cutoff) swept across its range on every frame;
//   decayed — filters only: after an impulse and 10 s of silence, rendering silence; flush-to-zero
//             keeps this as cheap as still (a filter left in subnormal numbers costs several times more);
//   batched — the voice-chain kinds: as moving, eight voices in one `process_voices` call, the time
//             given per voice;
//   batched_still — the same with the knobs still, as in most voices most of the time;
//   patch_voices — the oscillators: 64 voices at the reference patches' notes, pitch from a still
//             knob and FM unpatched, 64-frame blocks;
//   lfo only — still/<shape> for each of its shapes, and synced_square_gate: the reference
//             patches' gate (square, one cycle per beat on a playing 120 BPM transport, unipolar,
//             offset 0.75), and the same gate as eight voices in one batched call.
//   vca only — still/<curve> for its linear, square and quartic responses (the voice patches run
//             it linear; still itself is the default exponential response).
// `frame` is the time per frame of one stereo voice (aims: oscillators under 10 ns, svf swept under
// 12, ladder and acid_filter under 60, swarm_osc with 8 voices under 40). The note terminals are
// written by the runtime and never run, so they are not measured.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "vesk_node/denormal.hpp"
#include "vesk_node/node.hpp"
#include "vesk_nodes/note_io.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

constexpr size_t kKindFrames = 512;

enum class Mode { Still, Moving, Decayed, Batched, BatchedStill, LfoShape, LfoGate, LfoGateBatched, VcaCurve };

constexpr size_t kBatch = 8;  // voices per batched call

float audio(size_t i) { return 0.7f * std::sin(0.031f * static_cast<float>(i)); }

// The input swept in `Mode::Moving`: the first knob input that is not stepped.
const PortSpec* main_modulation(const ModuleSpec& spec) {
  for (const PortSpec& p : spec.ports)
    if (p.dir == PortDir::Input && p.knob && p.knob->taper != Taper::Stepped) return &p;
  return nullptr;
}

// `lfo`'s knob values in its two own modes (by control: shape, rate, sync, offset, bipolar).
float lfo_knob(Mode mode, float shape, uint16_t control, float value) {
  if (mode == Mode::LfoShape && control == 0) return shape;
  if (mode != Mode::LfoGate && mode != Mode::LfoGateBatched) return value;
  constexpr float kGate[] = {3, 1, 1, 0.75f, 0};
  return control < 5 ? kGate[control] : value;
}

void render_shape(benchmark::State& state, const ModuleSpec* spec, Mode mode, float shape) {
  const size_t inputs = spec->input_count() + (spec->id == "audio_in" ? 1 : 0);
  const size_t outputs = spec->output_count() + (spec->id == "audio_out" ? 1 : 0);
  const bool batched = mode == Mode::Batched || mode == Mode::BatchedStill || mode == Mode::LfoGateBatched;
  const size_t voices = batched ? kBatch : 1;
  std::vector<float> pool((1 + inputs + voices * outputs) * kKindFrames * 2, 0.0f);
  std::vector<uint32_t> in_slots(inputs), out_slots(voices * outputs);
  std::vector<float*> audio_slots;
  size_t input = 0;
  auto fill = [&](size_t k, auto value) {
    float* base = pool.data() + (1 + k) * kKindFrames * 2;
    for (size_t i = 0; i < kKindFrames * 2; ++i) base[i] = value(i % kKindFrames);
    in_slots[k] = static_cast<uint32_t>(1 + k);
    return base;
  };
  const PortSpec* swept = mode == Mode::Moving || mode == Mode::Batched ? main_modulation(*spec) : nullptr;
  for (const PortSpec& p : spec->ports) {
    if (p.dir != PortDir::Input) continue;
    if (&p == swept) {
      const float lo = p.knob->min, hi = p.knob->max;
      const bool log = p.knob->taper == Taper::Log && lo > 0;
      fill(input, [lo, hi, log](size_t i) {
        const float r = 0.5f + 0.4f * std::sin(0.013f * static_cast<float>(i));
        return log ? lo * std::pow(hi / lo, r) : lo + (hi - lo) * r;
      });
    } else if (p.knob) {
      float v = p.knob->default_value;
      if (spec->id == "swarm_osc" && p.name == "voices") v = 8;
      if (spec->id == "lfo") v = lfo_knob(mode, shape, p.knob->control, v);
      if (mode == Mode::VcaCurve && p.knob->control == 1) v = shape;
      fill(input, [v](size_t) { return v; });
    } else if (p.signal == Signal::Gate) {
      fill(input, [](size_t i) { return (i / 48) % 2 ? 1.0f : 0.0f; });
    } else if (p.signal == Signal::Pitch || p.switches_mode) {
      in_slots[input] = 0;  // an unpatched key or mode inlet: the silence slot
    } else {
      audio_slots.push_back(fill(input, audio));
    }
    ++input;
  }
  for (; input < inputs; ++input) audio_slots.push_back(fill(input, audio));
  for (size_t k = 0; k < voices * outputs; ++k) out_slots[k] = static_cast<uint32_t>(1 + inputs + k);

  // Batched: `voices` nodes reading the same inputs, each writing its own outputs, in one call.
  std::vector<std::unique_ptr<Node>> batch;
  std::vector<Node*> batch_nodes;
  std::vector<NodeIo> batch_ios(voices);
  for (size_t v = 0; v < voices; ++v) batch_nodes.push_back(batch.emplace_back(spec->make()).get());
  auto node = spec->make();
  BlockContext ctx;
  ctx.frames = kKindFrames;
  ctx.sample_rate = 48000;
  ctx.playing = mode == Mode::LfoGate || mode == Mode::LfoGateBatched;
  DenormalGuard guard;
  auto block = [&] {
    if (batched) {
      for (size_t v = 0; v < voices; ++v)
        batch_ios[v] = NodeIo{in_slots, std::span(out_slots).subspan(v * outputs, outputs), pool.data(),
                              pool.data(), kKindFrames, kKindFrames, 0};
      batch_nodes[0]->process_voices(batch_nodes, batch_ios, ctx);
    } else {
      NodeIo io{in_slots, out_slots, pool.data(), pool.data(), kKindFrames, kKindFrames, 0};
      node->process(io, ctx);
    }
    if (ctx.playing) ctx.beat += static_cast<double>(ctx.tempo) / 60.0 / static_cast<double>(ctx.sample_rate) * kKindFrames;
  };
  if (mode == Mode::Decayed) {
    // One full-scale impulse, then 10 s of silence before the measured blocks of silence.
    for (float* s : audio_slots) std::fill(s, s + kKindFrames * 2, 0.0f);
    for (float* s : audio_slots) s[0] = s[kKindFrames] = 1.0f;
    block();
    for (float* s : audio_slots) s[0] = s[kKindFrames] = 0.0f;
    for (size_t n = 0; n < 10 * 48000 / kKindFrames; ++n) block();
  }
  for (auto _ : state) {
    block();
    benchmark::ClobberMemory();
  }
  state.counters["frame"] = benchmark::Counter(static_cast<double>(state.iterations() * voices) * kKindFrames,
                                               benchmark::Counter::kIsRate |
                                                   benchmark::Counter::kInvert);
}

void render(benchmark::State& state, const ModuleSpec* spec, Mode mode) { render_shape(state, spec, mode, 0); }

// The oscillators as the reference patches run them: 64 voices at their notes (MIDI 36 + 7i mod
// 24), pitch from a still knob, FM unpatched, 64-frame blocks, 32 voices to a batched call.
void render_patch_voices(benchmark::State& state, const ModuleSpec* spec) {
  constexpr size_t kVoices = 64, kBlock = 64, kCall = 32;
  const size_t inputs = spec->input_count(), outputs = spec->output_count();
  std::vector<float> pool((1 + kVoices * (inputs + outputs)) * kBlock * 2, 0.0f);
  std::vector<std::vector<uint32_t>> ins(kVoices), outs(kVoices);
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<Node*> voices;
  for (size_t v = 0; v < kVoices; ++v) {
    voices.push_back(nodes.emplace_back(spec->make()).get());
    size_t k = 0;
    for (const PortSpec& p : spec->ports) {
      if (p.dir != PortDir::Input) continue;
      const auto slot = static_cast<uint32_t>(1 + v * (inputs + outputs) + k++);
      const bool pitch = p.knob && p.name == "pitch";
      ins[v].push_back(p.knob ? slot : 0);
      const float note = static_cast<float>(36 + (7 * v) % 24);
      const float value = pitch ? 440.0f * std::exp2((note - 69.0f) / 12.0f) : p.knob ? p.knob->default_value : 0.0f;
      std::fill_n(pool.data() + size_t{slot} * kBlock * 2, kBlock * 2, value);
    }
    for (size_t k = 0; k < outputs; ++k) outs[v].push_back(static_cast<uint32_t>(1 + v * (inputs + outputs) + inputs + k));
  }
  std::vector<NodeIo> ios(kVoices);
  BlockContext ctx;
  ctx.frames = kBlock;
  ctx.sample_rate = 48000;
  DenormalGuard guard;
  for (auto _ : state) {
    for (size_t v = 0; v < kVoices; ++v) ios[v] = NodeIo{ins[v], outs[v], pool.data(), pool.data(), kBlock, kBlock, 0};
    for (size_t v = 0; v < kVoices; v += kCall)
      voices[v]->process_voices(std::span(voices).subspan(v, kCall), std::span(ios).subspan(v, kCall), ctx);
    benchmark::ClobberMemory();
  }
  state.counters["frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kVoices) * kBlock,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The kinds a voice runs through, measured also as eight voices in one batched call.
const std::set<std::string> kVoiceChain = {"saw_osc", "sine_osc", "triangle_osc", "pulse_osc", "sub_osc",
                                           "svf", "ladder", "acid_filter", "one_pole", "lag", "adsr_env",
                                           "ad_env", "vca", "pan", "comb"};

bool runs(const ModuleSpec& spec) {
  auto node = spec.make();
  return dynamic_cast<nodes::note_io::NoteValue*>(node.get()) == nullptr;
}

}  // namespace

// The kinds are registered once the registry can be built: after static initialisation, whose
// order across files is unspecified.
void register_kinds() {
  using vesk::ModuleSpec;
  for (const ModuleSpec* spec : vesk::nodes::shared_registry().specs()) {
    if (!runs(*spec)) continue;
    const std::string name = "kind/" + std::string(spec->id);
    benchmark::RegisterBenchmark((name + "/still").c_str(), render, spec, Mode::Still);
    if (main_modulation(*spec))
      benchmark::RegisterBenchmark((name + "/moving").c_str(), render, spec, Mode::Moving);
    if (spec->category == vesk::Category::Filter)
      benchmark::RegisterBenchmark((name + "/decayed").c_str(), render, spec, Mode::Decayed);
    if (kVoiceChain.count(std::string(spec->id)))
    {
      benchmark::RegisterBenchmark((name + "/batched").c_str(), render, spec, Mode::Batched);
      benchmark::RegisterBenchmark((name + "/batched_still").c_str(), render, spec, Mode::BatchedStill);
      if (spec->category == vesk::Category::Oscillator)
        benchmark::RegisterBenchmark((name + "/patch_voices").c_str(), render_patch_voices, spec);
    }
    if (spec->id == "lfo") {
      const char* shapes[] = {"sine", "triangle", "saw", "square"};
      for (int k = 0; k < 4; ++k)
        benchmark::RegisterBenchmark((name + "/still/" + shapes[k]).c_str(), render_shape, spec, Mode::LfoShape,
                                     static_cast<float>(k));
      benchmark::RegisterBenchmark((name + "/synced_square_gate").c_str(), render_shape, spec, Mode::LfoGate, 0.0f);
      benchmark::RegisterBenchmark((name + "/synced_square_gate_batched").c_str(), render_shape, spec,
                                   Mode::LfoGateBatched, 0.0f);
    }
    if (spec->id == "vca") {
      const char* curves[] = {"linear", "square", "quartic"};  // exp is the default, measured above
      for (int k = 0; k < 3; ++k)
        benchmark::RegisterBenchmark((name + "/still/" + curves[k]).c_str(), render_shape, spec, Mode::VcaCurve,
                                     static_cast<float>(k));
    }
  }
}
VESK_BENCH_AT_START(register_kinds);
