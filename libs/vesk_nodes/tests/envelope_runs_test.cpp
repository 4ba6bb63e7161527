// The envelopes against a frame-by-frame model of their definition, bit for bit: random gates and
// triggers with edges anywhere inside blocks, stages that end inside blocks, knobs still for some
// stretches and moving frame by frame in others, blocks of random lengths; each voice on its own
// (`process`), thirteen voices in one batched call (groups of eight and four lanes, and voices
// left over or with moving knobs one at a time), and batched calls of random sizes where voices
// side by side share one gate slot, as the two envelopes of a synth voice do.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "vesk_node/denormal.hpp"
#include "vesk_node/dsp_math.hpp"
#include "vesk_node/node.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::nodes::envelope_runs {
namespace {

constexpr float kRate = 48000.0f;
constexpr size_t kMaxBlock = 256;
constexpr size_t kVoices = 13;
constexpr size_t kFrames = 24000;

float coef(float seconds) { return 1.0f - dsp::exp(-1.0f / (std::max(seconds / 0.9808292f, 1e-4f) * kRate)); }

// adsr_env, one frame at a time, written from its definition.
struct AdsrModel {
  float level = 0, from = 0;
  bool attacking = false, gate = false, trig = false;
  float step(float g, float r, float a, float d, float s, float rel) {
    const bool t = r > 0.5f;
    if (g > 0.5f) {
      if (!gate || (t && !trig)) attacking = true;
      gate = true;
      trig = t;
      if (attacking) {
        level = level + (1.6f - level) * coef(a);
        if (level >= 1.0f) {
          level = 1.0f;
          attacking = false;
        }
      } else if (level > s) {
        const float target = s - 0.6f * (1.0f - s);
        const float next = level + (target - level) * coef(d);
        level = (target < s ? next <= s : next >= s) ? s : next;
      } else {
        level = level + (s - level) * coef(d);
      }
    } else {
      if (gate) from = level;
      trig = t;
      attacking = gate = false;
      const float target = -0.6f * from;
      const float next = level + (target - level) * coef(rel);
      level = (target < 0.0f ? next <= 0.0f : next >= 0.0f) ? 0.0f : next;
    }
    return level;
  }
};

// ad_env, one frame at a time.
struct AdModel {
  float level = 0;
  bool attacking = false, gate = false;
  float step(float g, float a, float d) {
    const bool high = g > 0.5f;
    if (high && !gate) attacking = true;
    gate = high;
    if (attacking) {
      level = level + (1.6f - level) * coef(a);
      if (level >= 1.0f) {
        level = 1.0f;
        attacking = false;
      }
    } else {
      level = level + (-0.6f - level) * coef(d);
      if (level <= 0.0f) level = 0.0f;
    }
    return level;
  }
};

using Signal2 = std::vector<float>;  // left then right, kFrames each

// Stretches of random length, each a held value or (for knobs) a ramp or frame-by-frame jitter.
Signal2 stretches(std::mt19937& rng, std::span<const float> values, bool knob, bool stereo) {
  Signal2 x(2 * kFrames);
  auto pick = [&] { return values[rng() % values.size()]; };
  for (size_t c = 0; c < (stereo ? 2u : 1u); ++c) {
    size_t i = 0;
    while (i < kFrames) {
      const size_t len = std::min(kFrames - i, rng() % 4 == 0 ? 1 + rng() % 6 : 1 + rng() % 900);
      const float a = pick(), b = pick();
      const unsigned shape = knob ? rng() % 3 : 0;
      for (size_t k = 0; k < len; ++k) {
        const float f = static_cast<float>(k) / static_cast<float>(len);
        x[c * kFrames + i + k] = shape == 0 ? a : shape == 1 ? a + (b - a) * f : (rng() % 2 ? a : b);
      }
      i += len;
    }
  }
  if (!stereo) std::copy(x.begin(), x.begin() + kFrames, x.begin() + kFrames);
  return x;
}

struct Case {
  std::string_view kind;
  bool paired;                               // odd voices read the gate slot of the voice before
  std::vector<std::vector<Signal2>> inputs;  // per voice, per input port
  std::vector<Signal2> expected;             // per voice
};

Case make_case(std::string_view kind, uint32_t seed, bool paired = false) {
  std::mt19937 rng(seed);
  const bool adsr = kind == "adsr_env";
  constexpr float kGates[] = {0.0f, 1.0f, 0.0f, 1.0f, 0.5f, 0.75f, 0.25f};
  constexpr float kTimes[] = {0.0f, 0.0005f, 0.001f, 0.003f, 0.01f, 0.02f, 0.05f};
  constexpr float kSustains[] = {0.0f, -0.0f, 0.3f, 0.7f, 1.0f, 1.0f, 1.2f, 1.5f, -0.3f};
  constexpr float kAudio[] = {1.0f, 1.0f, -0.5f, 0.25f, 0.0f, 3.0f};
  Case c{kind, paired, {}, {}};
  DenormalGuard guard;  // the model's arithmetic as the nodes run it (tiny levels flush to 0)
  for (size_t v = 0; v < kVoices; ++v) {
    const bool stereo = v % 2 == 1;
    std::vector<Signal2> in;
    if (paired && v % 2 == 1) in.push_back(c.inputs[v - 1][0]);
    else in.push_back(stretches(rng, kGates, false, paired ? rng() % 2 == 0 : stereo));
    if (adsr) in.push_back(stretches(rng, kGates, false, stereo && rng() % 2));
    in.push_back(stretches(rng, kAudio, false, stereo && rng() % 2));
    in.push_back(stretches(rng, kTimes, true, false));
    in.push_back(stretches(rng, kTimes, true, false));
    if (adsr) {
      in.push_back(stretches(rng, kSustains, true, false));
      in.push_back(stretches(rng, kTimes, true, false));
    }
    Signal2 out(2 * kFrames);
    for (size_t ch = 0; ch < 2; ++ch) {
      AdsrModel m;
      AdModel a;
      const size_t o = ch * kFrames;
      for (size_t i = 0; i < kFrames; ++i) {
        const float level = adsr ? m.step(in[0][o + i], in[1][o + i], in[3][i], in[4][i], in[5][i], in[6][i])
                                 : a.step(in[0][o + i], in[2][i], in[3][i]);
        out[o + i] = in[adsr ? 2 : 1][o + i] * level;
      }
    }
    c.inputs.push_back(std::move(in));
    c.expected.push_back(std::move(out));
  }
  return c;
}

enum class Calls { Alone, AllBatched, RandomBatches };

// Renders a case in blocks of random length, one voice at a time or batched, and returns the
// first frame that differs from the model (or nothing).
std::string first_difference(const Case& c, Calls calls, uint32_t seed) {
  const bool batched = calls != Calls::Alone;
  const ModuleSpec* spec = shared_registry().get(c.kind);
  const size_t ins = spec->input_count();
  std::vector<float> pool((1 + kVoices * (ins + 1)) * 2 * kMaxBlock);
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<Node*> raw;
  std::vector<std::vector<uint32_t>> in_slots(kVoices), out_slots(kVoices);
  for (size_t v = 0; v < kVoices; ++v) {
    raw.push_back(nodes.emplace_back(spec->make()).get());
    for (size_t k = 0; k <= ins; ++k) (k < ins ? in_slots[v] : out_slots[v]).push_back(static_cast<uint32_t>(1 + v * (ins + 1) + k));
    if (c.paired && v % 2 == 1) in_slots[v][0] = in_slots[v - 1][0];
  }
  auto slot = [&](uint32_t s) { return pool.data() + size_t{s} * 2 * kMaxBlock; };
  std::mt19937 rng(seed);
  BlockContext ctx;
  ctx.sample_rate = kRate;
  DenormalGuard guard;
  for (size_t at = 0; at < kFrames;) {
    const size_t n = std::min(kFrames - at, rng() % 3 == 0 ? 1 + rng() % 8 : 1 + rng() % kMaxBlock);
    ctx.frames = n;
    std::vector<NodeIo> ios;
    for (size_t v = 0; v < kVoices; ++v) {
      for (size_t k = 0; k < ins; ++k)
        for (size_t ch = 0; ch < 2; ++ch)
          std::memcpy(slot(in_slots[v][k]) + ch * kMaxBlock, c.inputs[v][k].data() + ch * kFrames + at, n * sizeof(float));
      ios.push_back({in_slots[v], out_slots[v], pool.data(), pool.data(), kMaxBlock, n, 0});
    }
    if (calls == Calls::AllBatched) raw[0]->process_voices(raw, ios, ctx);
    else if (calls == Calls::RandomBatches)
      for (size_t v = 0, size = 0; v < kVoices; v += size) {
        size = std::min(kVoices - v, 1 + rng() % kVoices);
        raw[v]->process_voices(std::span(raw).subspan(v, size), std::span(ios).subspan(v, size), ctx);
      }
    else
      for (size_t v = 0; v < kVoices; ++v) raw[v]->process(ios[v], ctx);
    for (size_t v = 0; v < kVoices; ++v)
      for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < n; ++i) {
          const float got = slot(out_slots[v][0])[ch * kMaxBlock + i], want = c.expected[v][ch * kFrames + at + i];
          if (std::bit_cast<uint32_t>(got) != std::bit_cast<uint32_t>(want))
            return std::string(c.kind) + (batched ? " batched" : " alone") + " voice " + std::to_string(v) +
                   " channel " + std::to_string(ch) + " frame " + std::to_string(at + i) + ": got " +
                   fmt::format("{:a}", got) + ", the model " + fmt::format("{:a}", want);
        }
    at += n;
  }
  return {};
}

TEST(Envelopes, RunsGiveTheFrameByFrameBitsAcrossEdgesStageEndsAndMovingKnobs) {
  for (const std::string_view kind : {"adsr_env", "ad_env"})
    for (uint32_t seed = 1; seed <= 10; ++seed) {
      const Case c = make_case(kind, seed);
      EXPECT_EQ(first_difference(c, Calls::Alone, seed * 7), "") << "seed " << seed;
      EXPECT_EQ(first_difference(c, Calls::AllBatched, seed * 11), "") << "seed " << seed;
      const Case p = make_case(kind, seed + 100, true);
      EXPECT_EQ(first_difference(p, Calls::RandomBatches, seed * 13), "") << "seed " << seed;
    }
}

// A trigger that falls on the first frame of a block in which nothing else happens (the level
// rests at the sustain) has fallen all the same: its next rise restarts the attack, in lanes as
// alone.
TEST(Envelopes, TriggerFallingAsABlockStartsIsSeenFallen) {
  constexpr size_t kBlock = 64, kPair = 2;
  const ModuleSpec* spec = shared_registry().get("adsr_env");
  const size_t ins = spec->input_count();  // gate, trig, in, attack, decay, sustain, release
  const float knobs[] = {0.0f, 0.0f, 0.5f, 0.1f};
  for (const Calls calls : {Calls::Alone, Calls::AllBatched}) {
    std::vector<float> pool((1 + ins + kPair) * 2 * kBlock, 0.0f);
    auto fill = [&](uint32_t slot, float v) { std::fill_n(pool.data() + size_t{slot} * 2 * kBlock, 2 * kBlock, v); };
    std::vector<uint32_t> in_slots;
    for (size_t k = 0; k < ins; ++k) in_slots.push_back(static_cast<uint32_t>(1 + k));
    fill(1, 1.0f);  // gate held
    fill(3, 1.0f);  // in
    for (size_t k = 0; k < 4; ++k) fill(static_cast<uint32_t>(4 + k), knobs[k]);
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<Node*> raw;
    std::vector<std::vector<uint32_t>> outs;
    for (size_t v = 0; v < kPair; ++v) {
      raw.push_back(nodes.emplace_back(spec->make()).get());
      outs.push_back({static_cast<uint32_t>(1 + ins + v)});
    }
    BlockContext ctx;
    ctx.sample_rate = kRate;
    ctx.frames = kBlock;
    DenormalGuard guard;
    for (const float trig : {1.0f, 0.0f, 1.0f}) {
      fill(2, trig);
      std::vector<NodeIo> ios;
      for (size_t v = 0; v < kPair; ++v) ios.push_back({in_slots, outs[v], pool.data(), pool.data(), kBlock, kBlock, 0});
      if (calls == Calls::AllBatched) raw[0]->process_voices(raw, ios, ctx);
      else
        for (size_t v = 0; v < kPair; ++v) raw[v]->process(ios[v], ctx);
    }
    for (size_t v = 0; v < kPair; ++v)
      EXPECT_GT(pool[size_t{outs[v][0]} * 2 * kBlock], 0.5f) << (calls == Calls::Alone ? "alone" : "batched");
  }
}

}  // namespace
}  // namespace vesk::nodes::envelope_runs
