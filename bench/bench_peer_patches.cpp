// The reference patches the established engines are measured on, wired by hand from the built-in
// kinds the way a compiled plan runs them: one node per module per voice, 64-frame blocks, one
// slot pool, knob inputs in constant slots, cables into one input summed with their amounts every
// block, the transport playing at 120 BPM, voices summed into the stereo output. Each patch renders 60 s at 48 kHz per iteration; `rtf` is
// the real-time factor (seconds of audio per second of processor time); `checksum` adds up each
// block's first output frame, so a change that keeps every bit keeps it (--benchmark_format=json
// prints all its digits). No engine overhead and no file output: this is the floor an engine
// built on these kinds starts from.
//
//   A16, A64  N voices: saw_osc → svf → vca → pan, summed. Voice i: MIDI note 36 + 7i mod 24, pan
//             −0.8..0.8, gain 2/N, gate high 0.25 s every 0.5 s from i/N · 0.5 s (a square lfo
//             locked to the transport, one cycle per beat, offset (1 − i/N) mod 1). Filter envelope
//             (adsr_env) A 5 ms, D 150 ms, S 0.3, R 100 ms; the cutoff 200 + 4000 · envelope Hz
//             (a constant bias × 200 plus the envelope × 4000 into freq_to_pitch, cabled into the
//             svf's key over a 440 Hz cutoff knob); resonance 0.9 (Q 5); amplitude envelope A 5 ms,
//             D 100 ms, S 0.5, R 100 ms; the vca linear.
//   B         one such voice at 110 Hz, times 0.25, through 8 serial comb lines (23.1 … 71.3 ms,
//             feedback 0.5, no damping), times 0.1.
//   C         256 sine_osc at 60 · 2^(k/48) Hz, summed, times 1/256.
//   A16kr, A64kr  A16 and A64 with the voice's control chain (gate, envelopes, the cutoff's sum
//             and freq_to_pitch) computing one frame per block at the block rate and holding it
//             through the block, as an engine with control-rate envelopes runs them. The kinds'
//             own rules compute every frame; this measures what that costs beside such an engine.
//   A16sk, A64sk  A16 and A64 with the svf's key taken at each block's first frame and held
//             through the block (everything else as in A16 and A64): the filter's coefficients
//             once per block instead of once per frame.
//   A16pk, A64pk  A16 and A64 with the cutoff's sum taken at each block's first frame and held:
//             freq_to_pitch's log and the svf's coefficients once per block, the envelopes, gate
//             and oscillator still per frame.
//
// Nodes of one kind across voices run through `Node::process_voices`, as a voice run does. The
// held marks are the runtime's: knob constants hold, a module's output holds in a block where the
// module marked it so, and a cable sum whose sources all hold fills its one value and holds; a
// slot that held one value in the block before is left as it is when it is to hold it again.
// bench/peer_ratios.sh runs this beside the peers on one pinned core and prints the ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vesk_engine/runtime/pool.hpp"
#include "vesk_node/denormal.hpp"
#include "vesk_node/fill.hpp"
#include "vesk_node/node.hpp"
#include "vesk_node/simd.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using vesk::simd::F4;

// dst[i] += src[i] · gain over n floats (n a multiple of 4), four at a time as the engine's mixes
// add: the same multiply and add on every float, so the same bits as the plain loop.
void add_scaled(float* dst, const float* src, float gain, size_t n) noexcept {
  const F4 g = F4::splat(gain);
  for (size_t i = 0; i < n; i += 4)
    (F4::load(dst + i) + F4::load(src + i) * g).store(dst + i);
}

// `add_scaled` of every source in turn, each float adding them in order (the same bits), eight
// sources to a pass over `dst` as the engine's mixes read them.
void add_all(float* dst, const std::vector<const float*>& src, const std::vector<float>& gain, size_t n) noexcept {
  for (size_t first = 0; first < src.size(); first += 8) {
    const size_t count = std::min<size_t>(8, src.size() - first);
    for (size_t i = 0; i < n; i += 8) {
      F4 a0 = F4::load(dst + i), a1 = F4::load(dst + i + 4);
      for (size_t k = first; k < first + count; ++k) {
        const F4 g = F4::splat(gain[k]);
        a0 = a0 + F4::load(src[k] + i) * g;
        a1 = a1 + F4::load(src[k] + i + 4) * g;
      }
      a0.store(dst + i), a1.store(dst + i + 4);
    }
  }
}

using namespace vesk;

constexpr size_t kPeerBlock = 64;
constexpr size_t kStride = vesk::slot_stride(kPeerBlock);  // floats from one channel's start to the next
constexpr float kPeerRate = 48000;
constexpr size_t kPeerSeconds = 60;
constexpr size_t kTotalFrames = kPeerSeconds * static_cast<size_t>(kPeerRate);

// A slot pool laid out as the runtime's (slot 0 silence), grown while the patch is wired.
class Pool {
 public:
  Pool() : data_(2 * kStride, 0.0f), held_{1}, whole_{0} {}
  uint32_t add() {
    data_.resize(data_.size() + 2 * kStride, 0.0f);
    held_.push_back(0);
    whole_.push_back(0);
    return static_cast<uint32_t>(data_.size() / (2 * kStride) - 1);
  }
  uint32_t constant(float v) {
    const uint32_t s = add();
    std::fill(slot(s), slot(s) + 2 * kStride, v);
    held_[s] = 1;
    return s;
  }
  // Whether a slot holds one value throughout (the silence slot and the knobs' constants), as the
  // runtime marks them.
  bool held(uint32_t s) const { return held_[s] != 0; }
  void hold(uint32_t s, bool held = true) { held_[s] = held ? 1 : 0; }
  // Whether a module's or sum's slot holds one value in every frame from its last write (every
  // block here is the slot's whole width, so: whether that write was held).
  bool whole(uint32_t s) const { return whole_[s] != 0; }
  void set_whole(uint32_t s, bool whole) { whole_[s] = whole ? 1 : 0; }
  float* slot(uint32_t s) { return data_.data() + size_t{s} * 2 * kStride; }
  float* data() { return data_.data(); }

 private:
  std::vector<float, PoolAllocator<float>> data_;  // the runtime's pool memory
  std::vector<uint8_t> held_;
  std::vector<uint8_t> whole_;
};

// One module of the patch across its voices: a node per voice with its input and output slots.
struct Stage {
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<Node*> voices;
  std::vector<std::vector<uint32_t>> inputs, outputs;
  std::vector<NodeIo> ios;
  // Per voice, the held marks of the inputs nothing writes (constants and silence), and from
  // written_from[v] to written_from[v + 1] in `written`, the inputs a stage or sum writes.
  std::vector<uint32_t> fixed_held;
  std::vector<std::pair<uint32_t, uint32_t>> written;  // (input's bit, slot)
  std::vector<size_t> written_from;
  bool control = false;  // computes one frame per block, held through the block
};

// Cables into one input, per voice: destination = Σ source × amount, in cable order.
struct SumStep {
  std::vector<std::vector<std::pair<uint32_t, float>>> sources;
  std::vector<uint32_t> destination;
  bool control = false;
};

class Patch {
 public:
  explicit Patch(const Registry& registry) : registry_(registry) {}

  // A stage of `voices` nodes of `kind`; inputs are wired per voice by `wire(voice, port) → slot`.
  template <typename Wire>
  Stage& stage(std::string_view kind, size_t voices, Wire wire) {
    const ModuleSpec* spec = registry_.get(kind);
    Stage& s = stages_.emplace_back();
    for (size_t v = 0; v < voices; ++v) {
      s.nodes.push_back(spec->make());
      s.voices.push_back(s.nodes.back().get());
      auto& ins = s.inputs.emplace_back();
      auto& outs = s.outputs.emplace_back();
      for (const PortSpec& p : spec->ports) {
        if (p.dir == PortDir::Input) {
          const uint32_t slot = wire(v, p);
          ins.push_back(slot != kUnwired ? slot
                        : p.knob          ? pool_.constant(p.knob->default_value)
                        : p.unfed != 0    ? pool_.constant(p.unfed)
                                          : 0);
        } else {
          outs.push_back(pool_.add());
        }
      }
    }
    order_.push_back({false, stages_.size() - 1});
    return s;
  }
  SumStep& sum_step(SumStep step) {
    sums_.push_back(std::move(step));
    order_.push_back({true, sums_.size() - 1});
    return sums_.back();
  }

  Pool& pool() { return pool_; }

  // Binds the io records once the pool no longer grows, with the marks the runtime gives: inputs
  // that hold one value, and outputs that nothing (no stage, cable sum or the final mix of
  // `heard`) reads.
  void seal(const std::vector<uint32_t>& heard) {
    std::unordered_set<uint32_t> read(heard.begin(), heard.end());
    for (const Stage& s : stages_)
      for (const auto& ins : s.inputs) read.insert(ins.begin(), ins.end());
    for (const SumStep& k : sums_)
      for (const auto& sources : k.sources)
        for (const auto& [source, amount] : sources) read.insert(source);
    for (const Stage& s : stages_)
      if (s.control)
        for (const auto& outs : s.outputs)
          for (const uint32_t o : outs) pool_.hold(o);
    for (const SumStep& k : sums_)
      if (k.control)
        for (const uint32_t d : k.destination) pool_.hold(d);
    std::unordered_set<uint32_t> written;
    for (const Stage& s : stages_)
      for (const auto& outs : s.outputs) written.insert(outs.begin(), outs.end());
    for (const SumStep& k : sums_) written.insert(k.destination.begin(), k.destination.end());
    for (Stage& s : stages_) {
      s.ios.clear();
      s.fixed_held.clear();
      s.written.clear();
      s.written_from.assign(1, 0);
      for (size_t v = 0; v < s.voices.size(); ++v) {
        NodeIo io{s.inputs[v], s.outputs[v], pool_.data(), pool_.data(), kStride, s.control ? 1 : kPeerBlock, 0};
        for (size_t o = 0; o < s.outputs[v].size() && o < 32; ++o)
          if (!read.contains(s.outputs[v][o])) io.unread |= uint32_t{1} << o;
        s.ios.push_back(io);
        uint32_t fixed = 0;
        for (size_t i = 0; i < s.inputs[v].size() && i < 32; ++i) {
          if (written.contains(s.inputs[v][i]))
            s.written.emplace_back(uint32_t{1} << i, s.inputs[v][i]);
          else if (pool_.held(s.inputs[v][i]))
            fixed |= uint32_t{1} << i;
        }
        s.fixed_held.push_back(fixed);
        s.written_from.push_back(s.written.size());
      }
    }
  }

  // Runs every stage and knob step once, in wiring order. Control stages and sums run one frame
  // at the block rate and hold it through the block.
  void run(const BlockContext& ctx) {
    BlockContext control = ctx;
    control.frames = 1;
    control.sample_rate = ctx.sample_rate / static_cast<float>(kPeerBlock);
    for (const auto& [sum, index] : order_) {
      if (sum) {
        const SumStep& k = sums_[index];
        for (size_t v = 0; v < k.destination.size(); ++v) {
          float* dst = pool_.slot(k.destination[v]);
          const auto& sources = k.sources[v];
          if (k.control) {
            // The first frame's sum of each channel, held through the block.
            for (size_t c = 0; c < 2; ++c) {
              float a = 0.0f;
              for (const auto& [source, amount] : sources) a += pool_.slot(source)[c * kStride] * amount;
              if (!pool_.whole(k.destination[v]) || std::bit_cast<uint32_t>(dst[c * kStride]) != std::bit_cast<uint32_t>(a))
                fill_frames(dst + c * kStride, kPeerBlock, a);
            }
            pool_.set_whole(k.destination[v], true);
            continue;
          }
          if (std::all_of(sources.begin(), sources.end(), [&](const auto& s) { return pool_.held(s.first); })) {
            // Every frame would add the same terms: the first frame's sum, held.
            float a = 0.0f;
            for (const auto& [source, amount] : sources) a += pool_.slot(source)[0] * amount;
            // A slot that holds that value throughout already is left as it is.
            if (!pool_.whole(k.destination[v]) || std::bit_cast<uint32_t>(dst[0]) != std::bit_cast<uint32_t>(a))
              fill(k.destination[v], a);
            pool_.hold(k.destination[v]);
            pool_.set_whole(k.destination[v], true);
            continue;
          }
          pool_.set_whole(k.destination[v], false);
          std::fill(dst, dst + 2 * kStride, 0.0f);
          for (const auto& [source, amount] : sources)
            for (size_t c = 0; c < 2; ++c) add_scaled(dst + c * kStride, pool_.slot(source) + c * kStride, amount, kPeerBlock);
          pool_.hold(k.destination[v], false);
        }
      } else {
        Stage& s = stages_[index];
        for (size_t v = 0; v < s.ios.size(); ++v) {
          NodeIo& io = s.ios[v];
          io.taken = 0;
          io.holding = 0;
          io.kept = 0;
          io.held = s.fixed_held[v];
          for (size_t w = s.written_from[v]; w < s.written_from[v + 1]; ++w)
            if (pool_.held(s.written[w].second)) io.held |= s.written[w].first;
          for (size_t o = 0; o < s.outputs[v].size() && o < 32; ++o)
            io.kept |= uint32_t{pool_.whole(s.outputs[v][o])} << o;
        }
        s.voices[0]->process_voices(s.voices, s.ios, s.control ? control : ctx);
        for (size_t v = 0; v < s.ios.size(); ++v)
          for (size_t o = 0; o < s.outputs[v].size(); ++o) {
            const uint32_t slot = s.outputs[v][o];
            if (s.control) {
              hold_first(slot);
              pool_.set_whole(slot, true);
              continue;
            }
            const bool holding = o < 32 && ((s.ios[v].holding >> o) & 1u) != 0;
            pool_.hold(slot, holding);
            pool_.set_whole(slot, holding);
          }
      }
    }
  }
  // A control stage's output: its first frame through the block (a slot that holds that value
  // throughout already is left as it is).
  void hold_first(uint32_t slot) {
    float* p = pool_.slot(slot);
    for (size_t c = 0; c < 2; ++c) {
      float* x = p + c * kStride;
      if (!pool_.whole(slot) || std::bit_cast<uint32_t>(x[0]) != std::bit_cast<uint32_t>(x[1]))
        fill_frames(x, kPeerBlock, x[0]);
    }
  }
  void fill(uint32_t slot, float value) {
    float* p = pool_.slot(slot);
    for (size_t c = 0; c < 2; ++c) fill_frames(p + c * kStride, kPeerBlock, value);
  }

  static constexpr uint32_t kUnwired = UINT32_MAX;

 private:
  const Registry& registry_;
  Pool pool_;
  std::deque<Stage> stages_;  // stable addresses while the patch is wired
  std::deque<SumStep> sums_;
  std::vector<std::pair<bool, size_t>> order_;
};

struct Voice {
  float hz, pan, gain, offset;  // offset: the gate's phase, in cycles of 0.5 s
};

Voice voice_of(size_t i, size_t n) {
  const int midi = 36 + static_cast<int>((i * 7) % 24);
  return {440.0f * std::pow(2.0f, static_cast<float>(midi - 69) / 12.0f),
          n > 1 ? -0.8f + 1.6f * static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f,
          2.0f / static_cast<float>(n), static_cast<float>((n - i) % n) / static_cast<float>(n)};
}

// What of the voice chain runs at the block rate: nothing, the svf's key, the cutoff's sum (and so
// freq_to_pitch and the svf's key), or the whole control chain.
enum class Rate { Audio, SvfKey, Cutoff, Control };

// The voice chain of A and B. Returns, per voice, the slot of the chain's last output.
std::vector<uint32_t> wire_voices(Patch& patch, const std::vector<Voice>& voices, bool panned,
                                  Rate rate = Rate::Audio) {
  const bool control_rate = rate == Rate::Control;
  const size_t n = voices.size();
  Pool& pool = patch.pool();
  using P = const PortSpec&;
  Stage& gate = patch.stage("lfo", n, [&](size_t v, P p) {
    if (p.name == "shape") return pool.constant(3);  // square
    if (p.name == "rate") return pool.constant(1);   // one cycle per beat
    if (p.name == "sync") return pool.constant(1);
    if (p.name == "offset") return pool.constant(voices[v].offset);
    if (p.name == "bipolar") return pool.constant(0);
    return Patch::kUnwired;
  });
  Stage& osc = patch.stage("saw_osc", n, [&](size_t v, P p) {
    return p.name == "pitch" ? pool.constant(voices[v].hz) : Patch::kUnwired;
  });
  auto adsr = [&](float a, float d, float s, float r) {
    return [&, a, d, s, r](size_t v, P p) {
      if (p.name == "gate") return gate.outputs[v][0];
      if (p.name == "attack") return pool.constant(a);
      if (p.name == "decay") return pool.constant(d);
      if (p.name == "sustain") return pool.constant(s);
      if (p.name == "release") return pool.constant(r);
      return Patch::kUnwired;
    };
  };
  Stage& fenv = patch.stage("adsr_env", n, adsr(0.005f, 0.15f, 0.3f, 0.1f));
  // 200 + 4000 · envelope Hz, as octaves from 440 Hz into the svf's key.
  Stage& one = patch.stage("bias", 1, [&](size_t, P p) {
    return p.name == "offset" ? pool.constant(1) : Patch::kUnwired;
  });
  SumStep hz_in;
  for (size_t v = 0; v < n; ++v) {
    hz_in.sources.push_back({{one.outputs[0][0], 200.0f}, {fenv.outputs[v][0], 4000.0f}});
    hz_in.destination.push_back(pool.add());
  }
  patch.sum_step(hz_in).control = control_rate || rate == Rate::Cutoff;
  const std::vector<uint32_t> hz_slots = hz_in.destination;
  Stage& hz = patch.stage("freq_to_pitch", n, [&](size_t v, P p) {
    return p.name == "in" ? hz_slots[v] : Patch::kUnwired;
  });
  // The svf's key: freq_to_pitch's output, or its first frame held through the block (times 1:
  // the same bits).
  std::vector<uint32_t> key_slots;
  for (size_t v = 0; v < n; ++v) key_slots.push_back(hz.outputs[v][0]);
  if (rate == Rate::SvfKey) {
    SumStep key_in;
    for (size_t v = 0; v < n; ++v) {
      key_in.sources.push_back({{hz.outputs[v][0], 1.0f}});
      key_in.destination.push_back(pool.add());
    }
    key_slots = key_in.destination;
    patch.sum_step(std::move(key_in)).control = true;
  }
  Stage& svf = patch.stage("svf", n, [&](size_t v, P p) {
    if (p.name == "in") return osc.outputs[v][0];
    if (p.name == "cutoff") return pool.constant(440);
    if (p.name == "key") return key_slots[v];
    if (p.name == "resonance") return pool.constant(0.9f);
    return Patch::kUnwired;
  });
  Stage& aenv = patch.stage("adsr_env", n, adsr(0.005f, 0.1f, 0.5f, 0.1f));
  for (Stage* s : {&gate, &fenv, &one, &hz, &aenv}) s->control = control_rate;
  Stage& vca = patch.stage("vca", n, [&](size_t v, P p) {
    if (p.name == "in") return svf.outputs[v][0];
    if (p.name == "cv") return aenv.outputs[v][0];
    if (p.name == "curve") return pool.constant(0);  // linear
    return Patch::kUnwired;
  });
  std::vector<uint32_t> last;
  if (!panned) {
    for (size_t v = 0; v < n; ++v) last.push_back(vca.outputs[v][0]);
    return last;
  }
  Stage& pan = patch.stage("pan", n, [&](size_t v, P p) {
    if (p.name == "in") return vca.outputs[v][0];
    if (p.name == "pan") return pool.constant(voices[v].pan);
    return Patch::kUnwired;
  });
  for (size_t v = 0; v < n; ++v) last.push_back(pan.outputs[v][0]);
  return last;
}

// Renders 60 s: each block the patch runs and the `sources` are summed, each times its gain, into
// the stereo output.
void render(benchmark::State& state, Patch& patch, const std::vector<uint32_t>& sources,
            const std::vector<float>& gains) {
  patch.seal(sources);
  Pool& pool = patch.pool();
  BlockContext ctx;
  ctx.frames = kPeerBlock;
  ctx.sample_rate = kPeerRate;
  ctx.tempo = 120;
  ctx.playing = true;
  std::vector<float> out(2 * kPeerBlock);
  std::vector<const float*> source_channels[2];
  for (const uint32_t k : sources)
    for (size_t c = 0; c < 2; ++c) source_channels[c].push_back(pool.slot(k) + c * kStride);
  double checksum = 0;
  DenormalGuard guard;
  for (auto _ : state) {
    for (size_t at = 0; at < kTotalFrames; at += kPeerBlock) {
      ctx.beat = static_cast<double>(at) * (static_cast<double>(ctx.tempo) / 60.0) / static_cast<double>(kPeerRate);
      patch.run(ctx);
      std::fill(out.begin(), out.end(), 0.0f);
      for (size_t c = 0; c < 2; ++c) add_all(out.data() + c * kPeerBlock, source_channels[c], gains, kPeerBlock);
      checksum += out[0];
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["checksum"] = checksum;  // the same bits give the same figure
  if (!std::isfinite(checksum)) state.SkipWithError("the patch produced a non-finite sample");
  state.counters["rtf"] = benchmark::Counter(static_cast<double>(kPeerSeconds) * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}

void voices_patch(benchmark::State& state, size_t n, Rate rate) {
  Patch patch(nodes::shared_registry());
  std::vector<Voice> voices;
  for (size_t i = 0; i < n; ++i) voices.push_back(voice_of(i, n));
  const std::vector<uint32_t> sources = wire_voices(patch, voices, true, rate);
  std::vector<float> gains;
  for (const Voice& v : voices) gains.push_back(v.gain);
  render(state, patch, sources, gains);
}

void comb_patch(benchmark::State& state) {
  Patch patch(nodes::shared_registry());
  const std::vector<Voice> voices = {{110.0f, 0.0f, 1.0f, 0.0f}};
  uint32_t last = wire_voices(patch, voices, false)[0];
  Pool& pool = patch.pool();
  for (const float ms : {23.1f, 29.7f, 37.1f, 41.1f, 43.7f, 53.3f, 61.1f, 71.3f}) {
    const uint32_t in = last;
    Stage& comb = patch.stage("comb", 1, [&](size_t, const PortSpec& p) {
      if (p.name == "in") return in;
      if (p.name == "time") return pool.constant(ms);
      if (p.name == "feedback") return pool.constant(0.5f);
      if (p.name == "damp") return pool.constant(0.0f);
      return Patch::kUnwired;
    });
    last = comb.outputs[0][0];
  }
  // The voice's 0.25 and the output's 0.1 in one gain: the combs are linear.
  render(state, patch, {last}, {0.25f * 0.1f});
}

void sine_patch(benchmark::State& state) {
  Patch patch(nodes::shared_registry());
  Pool& pool = patch.pool();
  Stage& bank = patch.stage("sine_osc", 256, [&](size_t k, const PortSpec& p) {
    return p.name == "pitch" ? pool.constant(60.0f * std::exp2(static_cast<float>(k) / 48.0f))
                             : Patch::kUnwired;
  });
  std::vector<uint32_t> sources;
  for (const auto& outs : bank.outputs) sources.push_back(outs[0]);
  render(state, patch, sources, std::vector<float>(256, 1.0f / 256.0f));
}

}  // namespace

BENCHMARK_CAPTURE(voices_patch, A16, 16, Rate::Audio)->Name("patch/A16")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(voices_patch, A64, 64, Rate::Audio)->Name("patch/A64")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(voices_patch, A16kr, 16, Rate::Control)->Name("patch/A16kr")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(voices_patch, A64kr, 64, Rate::Control)->Name("patch/A64kr")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(voices_patch, A16sk, 16, Rate::SvfKey)->Name("patch/A16sk")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(voices_patch, A64sk, 64, Rate::SvfKey)->Name("patch/A64sk")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(voices_patch, A16pk, 16, Rate::Cutoff)->Name("patch/A16pk")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(voices_patch, A64pk, 64, Rate::Cutoff)->Name("patch/A64pk")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(comb_patch)->Name("patch/B")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(sine_patch)->Name("patch/C")->Unit(benchmark::kMillisecond)->Iterations(1);
