// The batched entry point: several voices of one kind in one call give, voice by voice, exactly
// the bits each voice's own `process` gives.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_node/denormal.hpp"
#include "vesk_node/node.hpp"
#include "vesk_nodes/envelope.hpp"
#include "vesk_nodes/filter.hpp"
#include "vesk_node_testkit/vector_state.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::nodes {
namespace {

constexpr size_t kBlock = 160;  // frames per channel in a slot
// Frames per block, in turn: kernels that work on runs of frames meet whole runs, runs cut short
// and blocks shorter than a group of four.
constexpr size_t kFrames[] = {64, 150, 7, 133, 1, 160};
constexpr size_t kVoices = 31;  // batches of sixteen and eight, one of four, three left over

// A pool of slots: per voice, one slot per input and output.
struct Voices {
  const ModuleSpec* spec;
  size_t ins = 0, outs = 0;
  std::vector<float> pool;
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<std::vector<uint32_t>> in_slots, out_slots;
  size_t moving_below = kVoices;  // voices from this one on hold every knob and pitch input
  bool knobs_hold = false;        // no voice's knobs move within a block (pitch inputs still may)
  bool keys_sweep = false;        // every voice's pitch inputs move every frame (see `fill`)
  bool mono = false;              // every voice's inputs the same on both channels
  size_t still_key_every = 0;     // with `keys_sweep`: voices 0, n, 2n … hold their pitch inputs

  explicit Voices(const ModuleSpec& s) : spec(&s) {
    ins = s.input_count(), outs = s.output_count();
    pool.assign((1 + kVoices * (ins + outs)) * 2 * kBlock, 0.0f);
    for (size_t v = 0; v < kVoices; ++v) {
      nodes.push_back(s.make());
      for (const PortSpec& p : s.ports)
        if (p.knob && p.knob->modulation == Modulation::Structural) nodes.back()->configure(p.knob->control, p.knob->default_value);
      auto& i = in_slots.emplace_back();
      auto& o = out_slots.emplace_back();
      for (size_t k = 0; k < ins; ++k) i.push_back(static_cast<uint32_t>(1 + v * (ins + outs) + k));
      for (size_t k = 0; k < outs; ++k) o.push_back(static_cast<uint32_t>(1 + v * (ins + outs) + ins + k));
    }
  }
  float* slot(uint32_t s) { return pool.data() + size_t{s} * 2 * kBlock; }

  // Inputs of block b: each voice different; voices 0 and 2 mono, the others stereo; knobs near
  // their defaults, the first continuous knob of voices 1 and 3 moving every frame and of voice 10
  // stepping every six frames, stepped knobs on a step of their own per voice and block; pitch
  // inputs holding, or (voices 5 and 9) stepping between frames that no group of four lines up
  // with; other signal inputs of voices 7 and 12 holding 1.
  void fill(size_t b) {
    for (size_t v = 0; v < kVoices; ++v) {
      size_t k = 0;
      bool swept = knobs_hold || v >= moving_below;
      for (const PortSpec& p : spec->ports) {
        if (p.dir != PortDir::Input) continue;
        float* s = slot(in_slots[v][k++]);
        for (size_t c = 0; c < 2; ++c)
          for (size_t i = 0; i < kBlock; ++i) {
            const double t = static_cast<double>(b * kBlock + i);
            const bool stereo = !mono && v != 0 && v != 2 && c == 1;
            float x;
            if (p.knob) {
              const KnobSpec& kn = *p.knob;
              x = kn.default_value;
              if (!swept && kn.taper != Taper::Stepped && (v == 1 || v == 3)) {
                const float r = 0.5f + 0.4f * static_cast<float>(std::sin(0.01 * t + static_cast<double>(v)));
                x = kn.min + (kn.max - kn.min) * r * r;
              } else if (!swept && kn.taper != Taper::Stepped && v == 10) {  // steps every 6 frames
                x = kn.min + (kn.max - kn.min) * (0.2f + 0.1f * static_cast<float>((static_cast<size_t>(t) / 6) % 4));
              } else if (kn.taper != Taper::Stepped) {
                x = std::fmin(kn.max, std::fmax(kn.min, x + (kn.max - kn.min) * 0.01f * static_cast<float>(v)));
              } else if (kn.modulation != Modulation::Structural) {  // a step per voice, moving per block
                x = kn.min + static_cast<float>((v + b) % (static_cast<size_t>(kn.max - kn.min) + 1));
              }
            } else if (p.signal == Signal::Gate) {
              x = (static_cast<size_t>(t) / (40 + 7 * v + (stereo ? 5 : 0))) % 2 ? 1.0f : 0.0f;
            } else if (p.signal == Signal::Pitch && keys_sweep && still_key_every != 0 && v % still_key_every == 0) {
              x = -0.5f + 0.1f * static_cast<float>(v);
            } else if (p.signal == Signal::Pitch && keys_sweep) {
              // Swept every frame; voice 4 at exactly 0 every other ten frames, voice 6 far above
              // the top of the cutoff's range.
              x = 0.1f * static_cast<float>(v) + 2.0f * static_cast<float>(std::sin(0.02 * t + static_cast<double>(v)));
              if (v == 4 && (static_cast<size_t>(t) / 10) % 2) x = 0.0f;
              if (v == 6) x += 8.0f;
            } else if (p.signal == Signal::Pitch) {  // voices 5 and 9 step every few frames
              x = 0.1f * static_cast<float>(v);
              if ((v == 5 || v == 9) && v < moving_below) x += 0.25f * static_cast<float>((static_cast<size_t>(t) / (v - 2)) % 3);
            } else if (v == 7 || v == 12) {  // a signal input holding 1 (an envelope's level as it is)
              x = 1.0f;
            } else {
              x = 0.6f * static_cast<float>(std::sin(0.037 * t * (1.0 + 0.1 * static_cast<double>(v)) + (stereo ? 0.7 : 0.0)));
            }
            s[c * kBlock + i] = x;
          }
        if (p.knob && p.knob->taper != Taper::Stepped && (v == 1 || v == 3 || v == 10)) swept = true;
      }
    }
  }
};

// The inputs of voice v that hold one value through `frames` frames of both channels, as the
// runtime marks them (bit per input).
uint32_t held_inputs(Voices& voices, size_t v, size_t frames) {
  uint32_t held = 0;
  for (size_t k = 0; k < voices.ins && k < 32; ++k) {
    const float* s = voices.slot(voices.in_slots[v][k]);
    bool one = true;
    for (size_t i = 0; i < frames && one; ++i) one = s[i] == s[0] && s[kBlock + i] == s[0];
    if (one) held |= uint32_t{1} << k;
  }
  return held;
}

// The inputs of voice v whose two channels hold the same bits through `frames` frames, as the
// runtime marks them (bit per input).
uint32_t alike_inputs(Voices& voices, size_t v, size_t frames) {
  uint32_t alike = 0;
  for (size_t k = 0; k < voices.ins && k < 32; ++k) {
    const float* s = voices.slot(voices.in_slots[v][k]);
    if (std::memcmp(s, s + kBlock, frames * sizeof(float)) == 0) alike |= uint32_t{1} << k;
  }
  return alike;
}

// Block b of every voice in one batched call, its records (with the held marks and, with
// `mark_alike`, the alike marks) as the call left them.
std::vector<NodeIo> run_batched(Voices& voices, size_t b, bool mark_alike) {
  BlockContext ctx;
  ctx.frames = kFrames[b % std::size(kFrames)];
  voices.fill(b);
  std::vector<NodeIo> ios;
  std::vector<Node*> nodes;
  for (size_t v = 0; v < kVoices; ++v) {
    NodeIo io{voices.in_slots[v], voices.out_slots[v], voices.pool.data(), voices.pool.data(), kBlock, ctx.frames, 0};
    io.held = held_inputs(voices, v, ctx.frames);
    if (mark_alike) io.alike = alike_inputs(voices, v, ctx.frames);
    ios.push_back(io);
    nodes.push_back(voices.nodes[v].get());
  }
  nodes[0]->process_voices(nodes, ios, ctx);
  return ios;
}

// Block b of every voice, one voice at a time in `alone` and all in one batched call in `batched`,
// whose outputs are marked `unread` (bit per output) and whose inputs carry the held marks (so that
// both the kinds' looks and their marked paths are compared with the one-voice bits), and, with
// `mark_alike`, the marks of inputs alike on both channels.
void run_block(Voices& batched, Voices& alone, size_t b, uint32_t unread = 0, bool mark_alike = false) {
  BlockContext ctx;
  ctx.frames = kFrames[b % std::size(kFrames)];
  batched.fill(b);
  alone.fill(b);
  std::vector<NodeIo> ios;
  std::vector<Node*> nodes;
  for (size_t v = 0; v < kVoices; ++v) {
    NodeIo io{batched.in_slots[v], batched.out_slots[v], batched.pool.data(), batched.pool.data(), kBlock, ctx.frames, 0};
    io.unread = unread;
    io.held = held_inputs(batched, v, ctx.frames);
    if (mark_alike) io.alike = alike_inputs(batched, v, ctx.frames);
    ios.push_back(io);
    nodes.push_back(batched.nodes[v].get());
    NodeIo one{alone.in_slots[v], alone.out_slots[v], alone.pool.data(), alone.pool.data(), kBlock, ctx.frames, 0};
    alone.nodes[v]->process(one, ctx);
  }
  nodes[0]->process_voices(nodes, ios, ctx);
}

// Every batched kind, and svf and the envelopes also in their four-lane forms where the processor
// has AVX2.
TEST(Batch, EveryLaneGivesTheOneVoiceBits) {
  const Registry& registry = shared_registry();
  const bool avx2 = filter::svf_lanes_avx2, envelope_avx2 = envelope::lanes_avx2;
  for (std::string_view kind :
       {"saw_osc", "sine_osc", "triangle_osc", "pulse_osc", "sub_osc", "svf", "svf four-lane", "ladder",
        "acid_filter", "one_pole", "lag", "adsr_env", "adsr_env four-lane", "ad_env", "ad_env four-lane", "vca",
        "pan", "comb", "unit_delay", "allpass", "lfo"}) {
    const bool four_lane = kind.ends_with(" four-lane");
    if (four_lane) kind = kind.substr(0, kind.find(' '));
    filter::svf_lanes_avx2 = avx2 && !four_lane;
    envelope::lanes_avx2 = envelope_avx2 && !four_lane;
    const ModuleSpec* spec = registry.get(kind);
    ASSERT_NE(spec, nullptr) << kind;
    Voices batched(*spec), alone(*spec);
    DenormalGuard guard;
    for (size_t b = 0; b < 12; ++b) {
      run_block(batched, alone, b);
      if (const std::optional<bool> dirty = rig::upper_halves_in_use()) {
        ASSERT_FALSE(*dirty) << kind << " returns to SSE code with the upper halves in use";
      }
      ASSERT_EQ(std::memcmp(batched.pool.data(), alone.pool.data(), batched.pool.size() * sizeof(float)), 0)
          << kind << " block " << b;
    }
  }
  filter::svf_lanes_avx2 = avx2;
  envelope::lanes_avx2 = envelope_avx2;
}

// svf where a group of voices' knobs hold through the block: with their keys too (the group's
// coefficients taken once for the block), alone and beside a group where they move, with keys
// that move (k taken from the held resonance), and with every key moving every frame (the
// coefficients worked out in lanes from the keys).
TEST(Batch, SvfGroupsWhoseKnobsHoldGiveTheOneVoiceBits) {
  const ModuleSpec* spec = shared_registry().get("svf");
  ASSERT_NE(spec, nullptr);
  const struct {
    size_t moving_below;
    bool knobs_hold, keys_sweep;
  } cases[] = {{0, false, false}, {8, false, false}, {kVoices, true, false}, {kVoices, true, true}};
  for (const auto& c : cases) {
    Voices batched(*spec), alone(*spec);
    batched.moving_below = alone.moving_below = c.moving_below;
    batched.knobs_hold = alone.knobs_hold = c.knobs_hold;
    batched.keys_sweep = alone.keys_sweep = c.keys_sweep;
    DenormalGuard guard;
    for (size_t b = 0; b < 12; ++b) {
      run_block(batched, alone, b);
      ASSERT_EQ(std::memcmp(batched.pool.data(), alone.pool.data(), batched.pool.size() * sizeof(float)), 0)
          << "moving below voice " << c.moving_below << (c.knobs_hold ? ", knobs holding" : "")
          << (c.keys_sweep ? ", keys sweeping" : "") << ", block " << b;
    }
  }
}

// Every voice mono, its inputs marked alike on both channels: the kinds that then compute one
// channel for both (svf's one-channel passes, the vca's and the envelope's mono paths) give each
// channel the one-voice bits. svf with its knobs moving, with its knobs and keys holding, and with
// its keys sweeping every frame.
TEST(Batch, MonoVoicesGiveTheOneVoiceBitsOnBothChannels) {
  const Registry& registry = shared_registry();
  const bool avx2 = filter::svf_lanes_avx2;
  const struct {
    std::string_view kind;
    size_t moving_below;
    bool knobs_hold, keys_sweep;
  } cases[] = {{"svf", kVoices, false, false}, {"svf", 0, true, false}, {"svf", kVoices, true, true},
               {"svf four-lane", kVoices, true, true}, {"vca", kVoices, false, false},
               {"vca", 0, true, false}, {"adsr_env", kVoices, false, false}, {"lfo", kVoices, false, false},
               {"freq_to_pitch", kVoices, false, false}};
  for (const auto& c : cases) {
    std::string_view kind = c.kind;
    const bool four_lane = kind.ends_with(" four-lane");
    if (four_lane) kind = kind.substr(0, kind.find(' '));
    filter::svf_lanes_avx2 = avx2 && !four_lane;
    const ModuleSpec* spec = registry.get(kind);
    ASSERT_NE(spec, nullptr) << kind;
    Voices batched(*spec), alone(*spec);
    for (Voices* v : {&batched, &alone}) {
      v->mono = true;
      v->moving_below = c.moving_below;
      v->knobs_hold = c.knobs_hold;
      v->keys_sweep = c.keys_sweep;
    }
    DenormalGuard guard;
    for (size_t b = 0; b < 12; ++b) {
      run_block(batched, alone, b, 0, true);
      ASSERT_EQ(std::memcmp(batched.pool.data(), alone.pool.data(), batched.pool.size() * sizeof(float)), 0)
          << c.kind << (c.knobs_hold ? ", knobs holding" : "") << (c.keys_sweep ? ", keys sweeping" : "")
          << ", moving below voice " << c.moving_below << ", block " << b;
    }
  }
  filter::svf_lanes_avx2 = avx2;
}

// svf's eight-lane form puts a call's voices in order of likeness (every coefficient input held,
// the knobs held and the key moving, a knob moving) before it fills its registers: with voices of
// every likeness interleaved, mono and stereo, the pool gets the bits of the voices run in the
// call's order and of each voice alone, and each voice's record the marks it gets in order.
TEST(Batch, SvfVoicesOrderedByLikenessKeepTheirBitsAndMarks) {
  if (!filter::svf_lanes_avx2) GTEST_SKIP() << "no eight-lane form on this processor";
  const ModuleSpec* spec = shared_registry().get("svf");
  ASSERT_NE(spec, nullptr);
  const struct {
    bool knobs_hold, mono;
    size_t moving_below;
  } cases[] = {{true, true, kVoices}, {true, false, kVoices}, {false, true, kVoices}, {false, true, 12}};
  for (const auto& c : cases) {
    Voices sorted(*spec), in_order(*spec), alone(*spec);
    for (Voices* v : {&sorted, &in_order, &alone}) {
      v->keys_sweep = true;
      v->still_key_every = 4;
      v->knobs_hold = c.knobs_hold;
      v->mono = c.mono;
      v->moving_below = c.moving_below;
    }
    DenormalGuard guard;
    for (size_t b = 0; b < 12; ++b) {
      const std::vector<NodeIo> ordered = run_batched(sorted, b, c.mono);
      filter::svf_sorted_lanes = false;
      const std::vector<NodeIo> plain = run_batched(in_order, b, c.mono);
      filter::svf_sorted_lanes = true;
      BlockContext ctx;
      ctx.frames = kFrames[b % std::size(kFrames)];
      alone.fill(b);
      for (size_t v = 0; v < kVoices; ++v) {
        NodeIo one{alone.in_slots[v], alone.out_slots[v], alone.pool.data(), alone.pool.data(), kBlock, ctx.frames, 0};
        alone.nodes[v]->process(one, ctx);
      }
      const std::string what = std::string(c.knobs_hold ? "knobs holding" : "knobs moving") +
                               (c.mono ? ", mono" : ", stereo") + ", block " + std::to_string(b);
      ASSERT_EQ(std::memcmp(sorted.pool.data(), in_order.pool.data(), sorted.pool.size() * sizeof(float)), 0) << what;
      for (size_t v = 0; v < kVoices; ++v) {
        ASSERT_EQ(ordered[v].taken, plain[v].taken) << what << ", voice " << v;
        ASSERT_EQ(ordered[v].holding, plain[v].holding) << what << ", voice " << v;
        ASSERT_EQ(ordered[v].twin, plain[v].twin) << what << ", voice " << v;
        for (size_t o = 0; o < sorted.outs; ++o)
          ASSERT_EQ(std::memcmp(sorted.slot(sorted.out_slots[v][o]), alone.slot(alone.out_slots[v][o]), 2 * kBlock * sizeof(float)), 0)
              << what << ", voice " << v << ", output " << o;
      }
    }
  }
}

// Outputs marked unread may be left unwritten; the outputs that are read keep the one-voice bits.
TEST(Batch, UnreadOutputsLeaveTheReadOnesAsTheyWere) {
  const Registry& registry = shared_registry();
  for (const std::string_view kind : {"svf", "lfo"}) {
    const ModuleSpec* spec = registry.get(kind);
    ASSERT_NE(spec, nullptr) << kind;
    Voices batched(*spec), alone(*spec);
    DenormalGuard guard;
    for (size_t b = 0; b < 12; ++b) {
      run_block(batched, alone, b, ~uint32_t{1});  // only the first output is read
      for (size_t v = 0; v < kVoices; ++v)
        ASSERT_EQ(std::memcmp(batched.slot(batched.out_slots[v][0]), alone.slot(alone.out_slots[v][0]),
                              2 * kBlock * sizeof(float)),
                  0)
            << kind << " voice " << v << " block " << b;
    }
  }
}

// One svf voice at a time with only its low-pass read (mono voices and stereo ones): the low-pass
// keeps the bits of a run where every output is read.
TEST(Batch, SvfAloneWithOnlyTheLowPassReadKeepsItsBits) {
  const ModuleSpec* spec = shared_registry().get("svf");
  ASSERT_NE(spec, nullptr);
  Voices lp_only(*spec), every(*spec);
  DenormalGuard guard;
  for (size_t b = 0; b < 12; ++b) {
    BlockContext ctx;
    ctx.frames = kFrames[b % std::size(kFrames)];
    lp_only.fill(b);
    every.fill(b);
    for (size_t v = 0; v < kVoices; ++v) {
      NodeIo one{lp_only.in_slots[v], lp_only.out_slots[v], lp_only.pool.data(), lp_only.pool.data(), kBlock, ctx.frames, 0};
      one.unread = ~uint32_t{1};
      one.held = held_inputs(lp_only, v, ctx.frames);
      lp_only.nodes[v]->process(one, ctx);
      NodeIo all{every.in_slots[v], every.out_slots[v], every.pool.data(), every.pool.data(), kBlock, ctx.frames, 0};
      all.held = one.held;
      every.nodes[v]->process(all, ctx);
      ASSERT_EQ(std::memcmp(lp_only.slot(lp_only.out_slots[v][0]), every.slot(every.out_slots[v][0]), 2 * kBlock * sizeof(float)), 0)
          << "voice " << v << " block " << b;
      ASSERT_EQ(one.twin & 1u, all.twin & 1u) << "voice " << v << " block " << b;
    }
  }
}

}  // namespace
}  // namespace vesk::nodes
