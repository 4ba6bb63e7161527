#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_node/dsp_math.hpp"
#include "vesk_node_testkit/rig.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_nodes/lfo.hpp"

namespace vesk::nodes {
namespace {

using rig::NodeRig;

TEST(Clock, QuarterNotesAt120BpmAreHalfHighHalfLow) {
  NodeRig r(shared_registry(), "clock", 0, 512);
  r.context().playing = true;
  {
    dorvek::testkit::AllocGuard guard;
    r.process(512);
  }
  r.clear_record();
  r.context().beat = 0;
  r.run(48000 * 2, 500);  // four beats
  const auto& out = r.recorded_left("out");
  for (size_t beat = 0; beat < 4; ++beat) {
    for (size_t k = 0; k < 24000; ++k) {
      const float want = k < 12000 ? 1.0f : 0.0f;
      if (out[beat * 24000 + k] != want) {
        FAIL() << "beat " << beat << " sample " << k;
      }
    }
  }
  EXPECT_EQ(r.recorded_right("out"), out);
}

TEST(Clock, SilentWhileStoppedUnlessAPhaseDrivesIt) {
  NodeRig r(shared_registry(), "clock");
  r.context().playing = false;
  r.context().beat = 0.1;
  r.process(64);
  for (float v : r.left("out")) EXPECT_EQ(v, 0.0f);

  // A phase ramp over one bar of 4/4 at 1/4: four pulses per bar, each high for its first half.
  std::vector<float> ramp(400);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 400.0f;
  r.cable("phase", ramp);
  r.process(400);
  const auto out = r.left("out");
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[49], 1.0f);
  EXPECT_EQ(out[51], 0.0f);
  EXPECT_EQ(out[101], 1.0f);
}

TEST(Clock, CabledPhaseUsesAWholePerBarDivision) {
  // In 3/4 the dotted half ("1/2.", a third of a pulse per beat) fits the bar once; the dotted
  // whole ("1/1.") does not, so the nearest row that does is used.
  NodeRig r(shared_registry(), "clock");
  r.context().beats_per_bar = 3;
  r.set_knob(1, 0);  // "1/1."
  std::vector<float> ramp(300);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 300.0f;
  r.cable("phase", ramp);
  r.process(300);
  const float ppb = nearest_expressible_ppb(0, 3);
  EXPECT_NE(ppb, kDivisions[0].pulses_per_beat);
  const double per_bar = static_cast<double>(ppb * 3.0f);
  for (size_t i = 0; i < 300; ++i) {
    const double pulses = per_bar * static_cast<double>(ramp[i]) + 1e-6;
    const float want = pulses - std::floor(pulses) < 0.5 ? 1.0f : 0.0f;
    ASSERT_EQ(r.left("out")[i], want) << i;
  }
  EXPECT_FLOAT_EQ(lfo::clock::ppb(7), 1.0f);
  EXPECT_FLOAT_EQ(lfo::clock::ppb(NAN), kDivisions[0].pulses_per_beat);
}

TEST(Lfo, FreeSineWithAQuarterOffsetStartsAtTheTop) {
  NodeRig r(shared_registry(), "lfo");
  r.set_knob(1, 1.0f);   // 1 Hz
  r.set_knob(3, 0.25f);  // offset
  {
    dorvek::testkit::AllocGuard guard;
    r.process(16);
  }
  EXPECT_FLOAT_EQ(r.left("out")[0], 1.0f);
  EXPECT_FLOAT_EQ(r.left("phase")[0], 0.25f);
  EXPECT_GT(r.left("phase")[1], 0.25f);
}

TEST(Lfo, UnipolarSquareIsExactlyOneAndZero) {
  NodeRig r(shared_registry(), "lfo");
  r.set_knob(0, 3);
  r.set_knob(4, 0);
  r.set_knob(1, 100);
  r.run(4800, 480);
  bool saw_one = false, saw_zero = false;
  for (float v : r.recorded_left("out")) {
    ASSERT_TRUE(v == 1.0f || v == 0.0f) << v;
    saw_one |= v == 1.0f;
    saw_zero |= v == 0.0f;
  }
  EXPECT_TRUE(saw_one && saw_zero);
}

TEST(Lfo, WaveShapesAreTheNaiveForms) {
  EXPECT_FLOAT_EQ(lfo::lfo_shape(0, 0.25f), 1.0f);
  EXPECT_FLOAT_EQ(lfo::lfo_shape(1, 0.0f), -1.0f);
  EXPECT_FLOAT_EQ(lfo::lfo_shape(1, 0.5f), 1.0f);
  EXPECT_FLOAT_EQ(lfo::lfo_shape(2, 0.75f), 0.5f);
  EXPECT_FLOAT_EQ(lfo::lfo_shape(3, 0.49f), 1.0f);
  EXPECT_FLOAT_EQ(lfo::lfo_shape(3, 0.5f), -1.0f);
  EXPECT_FLOAT_EQ(lfo::lfo_shape(7, 0.25f), 1.0f);  // anything else is sine
}

// A synced lfo at one cycle per beat, stopped long enough to drift half a cycle from the
// transport, then started: it glides onto the transport over 100 ms.
TEST(Lfo, StartingPlayGlidesOntoTheTransportOver100Ms) {
  NodeRig r(shared_registry(), "lfo");
  r.set_knob(2, 1);    // synced
  r.set_knob(1, 1.0f);  // one cycle per beat
  r.set_knob(0, 2);    // saw: the phase shows directly
  r.context().playing = false;
  r.context().beat = 0;
  r.run(12000, 500);  // half a beat at 120 BPM while stopped: half a cycle ahead
  const auto& s = static_cast<lfo::Lfo&>(r.node()).state();
  EXPECT_NEAR(s.synced_phase, 0.5, 1e-3);
  EXPECT_FALSE(s.locked);

  r.context().playing = true;
  r.process(1);
  EXPECT_TRUE(s.locked);
  EXPECT_EQ(s.glide_length, 4800u);
  EXPECT_EQ(s.glide_remaining, 4799u);
  r.clear_record();
  r.run(4799, 500);
  EXPECT_EQ(s.glide_remaining, 0u);
  const double beat_before = r.context().beat;
  r.process(1);
  EXPECT_NEAR(r.left("phase")[0], std::fmod(beat_before, 1.0), 1e-6);  // exactly on the transport now
}

TEST(Lfo, ASmallLockErrorSnapsAtOnce) {
  NodeRig r(shared_registry(), "lfo");
  r.set_knob(2, 1);
  r.set_knob(1, 1.0f);
  r.context().playing = false;
  r.process(1);  // entering sync: snap to the transport, not locked while stopped
  r.context().playing = true;
  r.process(1);  // no drift happened: the jump is no bigger than one sample's step
  const auto& s = static_cast<lfo::Lfo&>(r.node()).state();
  EXPECT_TRUE(s.locked);
  EXPECT_EQ(s.glide_remaining, 0u);
}

TEST(Lfo, AdoptionKeepsThePhaseOfAnLfoOnly) {
  NodeRig r(shared_registry(), "lfo");
  r.set_knob(1, 3.0f);
  r.run(1000, 250);
  auto& old = static_cast<lfo::Lfo&>(r.node());
  ASSERT_GT(old.state().free_phase, 0.0);

  lfo::Lfo fresh;
  {
    dorvek::testkit::AllocGuard guard;
    fresh.adopt_structure(old);
  }
  EXPECT_EQ(fresh.state(), old.state());

  lfo::Lfo other;
  lfo::Clock clock;
  other.adopt_structure(clock);
  EXPECT_EQ(other.state(), lfo::Lfo::State{});

  fresh.reset();
  EXPECT_EQ(fresh.state(), lfo::Lfo::State{});
}

TEST(Lfo, CabledPhaseSyncsToIt) {
  NodeRig r(shared_registry(), "lfo");
  r.set_knob(2, 1);
  r.set_knob(1, 0.25f);  // a quarter cycle per beat: one cycle per 4/4 bar
  r.set_knob(0, 2);
  r.cable("phase", {0.1f, 0.6f});
  r.process(2);
  EXPECT_FLOAT_EQ(r.left("phase")[0], 0.1f);
  EXPECT_FLOAT_EQ(r.left("phase")[1], 0.6f);
}

// The lfo frame by frame, as its rule is written: the fast runs of the node must give these bits.
struct ReferenceLfo {
  lfo::Lfo::State s;

  static double wrap(double x) {
    double r = x - std::trunc(x);
    if (r < 0) r += 1.0;
    return r;
  }
  static float wrapf(float x) {
    float r = x - std::trunc(x);
    if (r < 0) r += 1.0f;
    return r;
  }
  static int32_t shape_of(float v) {
    if (std::isnan(v)) return 0;
    const float r = std::trunc(v + std::copysign(0.49999997f, v));
    return r >= 2147483647.0f ? INT32_MAX : r <= -2147483648.0f ? INT32_MIN : static_cast<int32_t>(r);
  }

  // One block: inputs as the node read them, outputs of the left channel.
  void block(const rig::NodeRig& r, const BlockContext& ctx, bool cabled, std::vector<float>& out,
             std::vector<float>& phase_out) {
    const auto phase_in = r.input_left("phase"), shape = r.input_left("shape"), rate = r.input_left("rate"),
               sync = r.input_left("sync"), offset = r.input_left("offset"), bipolar = r.input_left("bipolar");
    const float hf = std::trunc(0.1f * ctx.sample_rate + 0.49999997f);
    const uint32_t h = hf > 0 ? static_cast<uint32_t>(hf) : 0;
    const double b = static_cast<double>(ctx.tempo) / 60.0 / static_cast<double>(ctx.sample_rate);
    out.assign(ctx.frames, 0.0f);
    phase_out.assign(ctx.frames, 0.0f);
    for (size_t i = 0; i < ctx.frames; ++i) {
      const int32_t w = shape_of(shape[i]);
      const float off = offset[i];
      float p;
      if (sync[i] < 0.5f) {
        s.synced_last = false;
        const double x = wrap(static_cast<double>(off) + s.free_phase);
        p = static_cast<float>(x);
        if (static_cast<double>(p) > x) p = std::nextafter(p, -INFINITY);
        p = std::min(p, 0.99999994f);
        s.free_phase = wrap(s.free_phase + static_cast<double>(rate[i] / ctx.sample_rate));
      } else if (cabled) {
        s.synced_last = false;
        p = wrapf(wrapf(phase_in[i] * ctx.beats_per_bar * rate[i]) + off);
      } else {
        const double rt = static_cast<double>(rate[i]);
        const double t = static_cast<double>(static_cast<float>(wrap((ctx.beat + static_cast<double>(i) * b) * rt)));
        auto glide = [&] {
          s.synced_phase = wrap(t + s.lock_error * static_cast<double>(s.glide_remaining) /
                                        static_cast<double>(s.glide_length));
          s.glide_remaining -= 1;
        };
        if (!s.synced_last) {
          s.synced_phase = t;
          s.locked = ctx.playing;
        } else if (!ctx.playing) {
          s.synced_phase = wrap(s.synced_phase + rt * b);
          s.locked = false;
        } else if (s.locked) {
          if (s.glide_remaining == 0) s.synced_phase = t;
          else glide();
        } else {
          const double next = wrap(s.synced_phase + rt * b);
          auto at = [&](double q) { return lfo::lfo_shape(w, wrapf(static_cast<float>(q) + off)); };
          const float step = std::fabs(at(next) - at(s.synced_phase)), jump = std::fabs(at(t) - at(next));
          if (h == 0 || step >= jump) {
            if (s.glide_remaining == 0) s.synced_phase = t;
            else glide();
          } else {
            s.lock_error = wrap(next - t + 0.5) - 0.5;
            s.glide_length = s.glide_remaining = h;
            glide();
          }
          s.locked = true;
        }
        s.synced_last = true;
        p = wrapf(static_cast<float>(s.synced_phase) + off);
      }
      float v = lfo::lfo_shape(w, p);
      if (bipolar[i] < 0.5f) v = (v + 1.0f) * 0.5f;
      out[i] = v;
      phase_out[i] = p;
    }
  }
};

// The same bits, where not-a-number matches any not-a-number (which of two operands' payloads an
// addition passes on is the compiler's choice of operand order).
template <typename T>
bool same_bits(T a, T b) {
  return (a != a && b != b) || std::memcmp(&a, &b, sizeof(T)) == 0;
}
bool same_bits(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!same_bits(a[i], b[i])) return false;
  return true;
}
bool same_state(const lfo::Lfo::State& a, const lfo::Lfo::State& b) {
  return same_bits(a.free_phase, b.free_phase) && same_bits(a.synced_phase, b.synced_phase) &&
         same_bits(a.lock_error, b.lock_error) &&
         a.glide_length == b.glide_length && a.glide_remaining == b.glide_remaining &&
         a.synced_last == b.synced_last && a.locked == b.locked;
}

// Per-frame values of one input: stretches that hold a value, step once, or move every frame.
std::vector<float> knob_track(std::mt19937& g, size_t total, const std::vector<float>& values, float lo, float hi) {
  std::vector<float> v(total);
  std::uniform_int_distribution<size_t> length(1, 3000), pick(0, values.size() - 1), kind(0, 5);
  std::uniform_real_distribution<float> any(lo, hi);
  for (size_t i = 0; i < total;) {
    const size_t n = std::min(length(g), total - i);
    const size_t k = kind(g);
    for (size_t j = 0; j < n && k < 2; ++j) {
      if (k == 0) v[i + j] = any(g);                                          // moves every frame
      else v[i + j] = lo + (hi - lo) * static_cast<float>(j) / static_cast<float>(n);  // a sweep
    }
    if (k >= 2) std::fill(v.begin() + static_cast<ptrdiff_t>(i), v.begin() + static_cast<ptrdiff_t>(i + n), values[pick(g)]);  // holds
    i += n;
  }
  return v;
}

// The node's runs against the frame-by-frame rule over blocks of every size, while knobs hold,
// step and move, the transport starts, stops, jumps and loops, and the phase inlet is cabled and
// uncabled: every output bit and the whole state after every block.
TEST(Lfo, RunsGiveTheFrameByFrameBits) {
  struct Case {
    const char* name;
    std::vector<float> shapes, rates, syncs, offsets;
    float slowest, fastest;  // the rates moving tracks pass through
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"gates", {3, 3, 3, 0, 1, 2}, {1, 1, 2, 0.25f}, {1, 1, 1, 0}, {0, 0.25f, 0.5f, 0.984375f}, 0.01f, 8},
      {"fast", {3, 0, 1, 2}, {1, 37, 100, 0.5f}, {1, 1, 1, 0}, {0, 0.3f, 0.984375f}, 0.01f, 100},
      {"every shape", {0, 1, 2, 3, 2.4f, 7, -1}, {1, 2, 0.37f, 0.01f, 100, -3}, {0, 1}, {0, 0.3f, 0.75f, -0.2f, 1.5f}, -8, 8},
      {"odd values", {0, 1, 2, 3, nan, 1e9f}, {1, 1e-12f, 60000, -0.5f, 3e5f, 1e30f}, {0, 1, nan}, {0, 0.5f, -7.25f, 3e9f}, -1e6f, 1e6f},
      {"not a number", {3, 0, 2}, {1, nan, inf, 2}, {0, 1}, {0, 0.5f, nan}, -8, 8},
  };
  constexpr size_t kTotal = 200000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 g(7);
    const auto shape = knob_track(g, kTotal, c.shapes, 0, 3), rate = knob_track(g, kTotal, c.rates, c.slowest, c.fastest),
               sync = knob_track(g, kTotal, c.syncs, 0, 1), offset = knob_track(g, kTotal, c.offsets, -1, 2),
               bipolar = knob_track(g, kTotal, {0, 1}, 0, 1), phase = knob_track(g, kTotal, {0, 0.5f}, -2, 3);
    NodeRig r(shared_registry(), "lfo");
    auto from = [](const std::vector<float>& v) { return [&v](size_t i, size_t) { return v[i]; }; };
    r.feed("shape", from(shape));
    r.feed("rate", from(rate));
    r.feed("sync", from(sync));
    r.feed("offset", from(offset));
    r.feed("bipolar", from(bipolar));
    ReferenceLfo ref;
    std::vector<float> out, phase_out;
    std::uniform_int_distribution<size_t> size(1, 512), event(0, 15);
    std::uniform_real_distribution<double> place(-4.0, 4000.0);
    for (size_t block = 0; r.position() < kTotal; ++block) {
      const size_t n = std::min(size(g), kTotal - r.position());
      BlockContext& ctx = r.context();
      switch (event(g)) {
        case 0: ctx.playing = !ctx.playing; break;     // start or stop
        case 1: ctx.beat = place(g); break;             // a jump
        case 2: ctx.beat = std::floor(ctx.beat / 8.0) * 8.0 - 8.0; break;  // a loop back by two bars
        case 3: ctx.tempo = ctx.tempo == 120.0f ? 97.5f : 120.0f; break;
        case 4: r.feed("phase", from(phase)); break;  // cabled a fifth of the time
        case 5: case 6: case 7: case 8: r.unfeed("phase"); break;
        default: break;
      }
      const BlockContext before = ctx;
      r.process(n);
      BlockContext seen = before;
      seen.frames = n;
      ref.block(r, seen, r.input_slot(0) != 0, out, phase_out);
      const auto& s = static_cast<lfo::Lfo&>(r.node()).state();
      ASSERT_TRUE(same_bits(r.left("out"), out)) << "block " << block << " at " << r.position();
      ASSERT_TRUE(same_bits(r.left("phase"), phase_out)) << "block " << block << " at " << r.position();
      ASSERT_TRUE(same_bits(r.right("out"), out) && same_bits(r.right("phase"), phase_out)) << "block " << block;
      ASSERT_TRUE(same_state(s, ref.s)) << "block " << block << " at " << r.position();
    }
  }
}

// Many lfos in one batched call: each voice's outputs and state are the bits of its own `process`,
// block after block, while the transport plays, stops, starts again (a glide), jumps and changes
// tempo. Voices locked with still knobs share the transport's targets when their rates agree.
// Every other voice has its phase output unread (a gate may then fill its wave); a wave marked
// held is one value through the block.
TEST(Lfo, BatchedVoicesGiveTheirOwnBits) {
  struct Voice {
    float shape, rate, sync, offset, bipolar;
    bool moving, cabled;  // a rate that moves every frame; a cabled phase
  };
  const Voice kinds[] = {
      {3, 1, 1, 0, 0, false, false},          // the patches' gate
      {3, 1, 1, 0.75f, 0, false, false},      // the same rate: the same targets, another offset
      {0, 1, 1, 0.3f, 1, false, false},       // a sine on those targets
      {2, 2.5f, 1, -0.25f, 1, false, false},  // another rate; an offset below 0
      {1, 1, 1, 1.5f, 0, false, false},       // rate 1 again; an offset above 1
      {3, 1, 1, 0.5f, 0, true, false},        // a moving rate
      {3, 1, 1, 0.25f, 0, false, true},       // a cabled phase
      {3, 1, 0, 0.5f, 0, false, false},       // free-running
      {3, 37, 1, 0.99999994f, 0, false, false},  // fast, with the largest offset below 1
  };
  constexpr size_t kVoices = 45, kStride = 600, kIns = 6, kOuts = 2;  // more voices than one call's group
  constexpr size_t kSizes[] = {512, 3, 64, 130, 1, 257, 8, 600};
  struct Pool {
    std::vector<float> data = std::vector<float>((1 + kVoices * (kIns + kOuts)) * 2 * kStride, 0.0f);
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<std::vector<uint32_t>> ins, outs;
  };
  Pool batched, alone;
  for (Pool* p : {&batched, &alone})
    for (size_t v = 0; v < kVoices; ++v) {
      p->nodes.push_back(std::make_unique<lfo::Lfo>());
      auto& in = p->ins.emplace_back();
      auto& out = p->outs.emplace_back();
      const uint32_t base = static_cast<uint32_t>(1 + v * (kIns + kOuts));
      for (uint32_t k = 0; k < kIns; ++k) in.push_back(base + k);
      for (uint32_t k = 0; k < kOuts; ++k) out.push_back(base + kIns + k);
      if (!kinds[v % std::size(kinds)].cabled) in[0] = 0;  // the phase inlet unfed
    }
  BlockContext ctx;
  ctx.playing = true;
  ctx.beat = 3.25;
  size_t position = 0;
  for (size_t block = 0; block < 220; ++block) {
    if (block == 40 || block == 150) ctx.playing = false;                 // stop
    if (block == 50 || block == 160) ctx.playing = true;                  // start: a glide
    if (block == 110) ctx.beat = 1000.0 - 0x1p-30;                          // a jump
    if (block == 130) ctx.tempo = 97.5f;
    ctx.frames = kSizes[block % std::size(kSizes)];
    for (Pool* p : {&batched, &alone})
      for (size_t v = 0; v < kVoices; ++v) {
        const Voice& k = kinds[v % std::size(kinds)];
        const float values[kIns] = {0, k.shape, k.rate, k.sync, k.offset + 0.01f * static_cast<float>(v / std::size(kinds)), k.bipolar};
        for (size_t port = 0; port < kIns; ++port) {
          float* slot = p->data.data() + size_t{p->ins[v][port]} * 2 * kStride;
          for (size_t i = 0; i < 2 * kStride; ++i) {
            const double t = static_cast<double>(position + i % kStride);
            slot[i] = port == 0 ? static_cast<float>(std::fmod(t / 7000.0, 1.0))
                      : port == 2 && k.moving ? 1.0f + 0.5f * static_cast<float>(std::sin(t / 900.0))
                                              : values[port];
          }
        }
      }
    std::vector<NodeIo> ios;
    std::vector<Node*> nodes;
    for (size_t v = 0; v < kVoices; ++v) {
      ios.push_back({batched.ins[v], batched.outs[v], batched.data.data(), batched.data.data(), kStride, ctx.frames, 0});
      ios.back().unread = v % 2 == 0 ? 2u : 0u;
      nodes.push_back(batched.nodes[v].get());
      NodeIo io{alone.ins[v], alone.outs[v], alone.data.data(), alone.data.data(), kStride, ctx.frames, 0};
      alone.nodes[v]->process(io, ctx);
    }
    nodes[0]->process_voices(nodes, ios, ctx);
    for (size_t v = 0; v < kVoices; ++v) {
      const float* wave = batched.data.data() + size_t{batched.outs[v][0]} * 2 * kStride;
      if (ios[v].holding & 1u) {
        for (size_t i = 0; i < ctx.frames; ++i) {
          ASSERT_TRUE(same_bits(wave[i], wave[0]) && same_bits(wave[kStride + i], wave[0])) << "voice " << v << " block " << block;
        }
      }
      if (ios[v].unread != 0) {  // the unread phase: the alone voice's, as it may have been left unwritten
        const size_t at = size_t{batched.outs[v][1]} * 2 * kStride;
        std::copy(alone.data.begin() + at, alone.data.begin() + at + 2 * kStride, batched.data.begin() + at);
      }
    }
    ASSERT_EQ(std::memcmp(batched.data.data(), alone.data.data(), batched.data.size() * sizeof(float)), 0) << "block " << block;
    for (size_t v = 0; v < kVoices; ++v)
      ASSERT_TRUE(same_state(static_cast<lfo::Lfo&>(*batched.nodes[v]).state(), static_cast<lfo::Lfo&>(*alone.nodes[v]).state()))
          << "voice " << v << " block " << block;
    position += ctx.frames;
    if (ctx.playing) ctx.beat += static_cast<double>(ctx.tempo) / 60.0 / 48000.0 * static_cast<double>(ctx.frames);
  }
}

// The patches' gate: square, one cycle per beat, unipolar, with an offset; locked to a playing
// transport it is high for the first half of every cycle after its offset, exactly 1 or 0.
TEST(Lfo, SyncedSquareGateFollowsTheBeat) {
  NodeRig r(shared_registry(), "lfo");
  r.set_knob(0, 3);
  r.set_knob(1, 1.0f);
  r.set_knob(2, 1);
  r.set_knob(3, 0.75f);
  r.set_knob(4, 0);
  r.context().playing = true;
  r.context().beat = 0;
  r.run(48000, 64, true);
  const auto& out = r.recorded_left("out");
  for (size_t i = 0; i < out.size(); ++i) {
    const double at = std::fmod(static_cast<double>(i) / 24000.0 + 0.75, 1.0);  // cycle position
    if (std::fabs(at - 0.5) < 1e-6 || at < 1e-6 || at > 1 - 1e-6) continue;  // on an edge
    ASSERT_EQ(out[i], at < 0.5 ? 1.0f : 0.0f) << i;
  }
  EXPECT_EQ(r.recorded_right("out"), out);
}

// A transport target a hair below a whole beat rounds up to a phase of 1 as a float; with the
// largest offset below 1 the sum rounds to 2, which wraps to 0 (not 1).
TEST(Lfo, ATargetRoundingUpToOneWrapsToZero) {
  NodeRig r(shared_registry(), "lfo");
  r.set_knob(1, 1.0f);
  r.set_knob(2, 1);
  r.set_knob(3, 0.99999994f);
  r.context().playing = true;
  r.process(8);  // entering sync, locked from here on
  r.context().beat = 5.0 - 0x1p-27;
  r.process(8);
  EXPECT_EQ(r.left("phase")[0], 0.0f);
  EXPECT_EQ(r.left("out")[0], 0.0f);  // sine of 0
}

// The sine is the shared sin(2πp), within one ulp of the exact sine (its stated bound), at every
// phase it puts out: free, synced, and a cabled phase stepping through the floats of [0, 1].
TEST(Lfo, SineIsTheSharedSineWithinAnUlp) {
  auto check = [](NodeRig& r) {
    const auto& out = r.recorded_left("out");
    const auto& phase = r.recorded_left("phase");
    for (size_t i = 0; i < out.size(); ++i) {
      const long double exact = std::sin(2.0L * 3.14159265358979323846264L * static_cast<long double>(phase[i]));
      const float want = static_cast<float>(exact);
      const float ulp = std::nextafter(std::fabs(want), INFINITY) - std::fabs(want);
      ASSERT_LE(std::fabs(static_cast<long double>(out[i]) - exact), static_cast<long double>(ulp)) << phase[i];
      ASSERT_EQ(out[i], dsp::sin_turns(phase[i])) << phase[i];
    }
  };
  for (const float sync : {0.0f, 1.0f}) {
    NodeRig r(shared_registry(), "lfo");
    r.set_knob(1, 3.7f);
    r.set_knob(2, sync);
    r.set_knob(3, 0.1f);
    r.context().playing = true;
    r.run(48000, 512);
    check(r);
  }
  NodeRig r(shared_registry(), "lfo");
  r.set_knob(1, 0.25f);  // one cycle per bar of four: the output phase is the cabled phase
  r.set_knob(2, 1);
  static constexpr uint32_t kStride = 997, kOne = 0x3f800000;
  r.feed("phase", [](size_t i, size_t) { return std::bit_cast<float>(std::min<uint32_t>(static_cast<uint32_t>(i) * kStride, kOne)); });
  r.run(kOne / kStride + 2, 512);
  check(r);
}

std::vector<float> pulses(size_t every, size_t total, size_t width = 10) {
  std::vector<float> v(total, 0.0f);
  for (size_t i = 0; i < total; ++i) v[i] = (i % every) < width ? 1.0f : 0.0f;
  return v;
}

TEST(CvCurve, WaitsForThePulseThenFollowsTheMeasuredPeriod) {
  NodeRig r(shared_registry(), "cv_curve", 2);
  r.set_knob(2, 4);  // steps
  // Lane 1: a ramp 0..1 across the cycle; lane 2 has no curve.
  Sequence ramp{SequencePoints{{Point::plain(0, 0), Point::plain(1, 1)}, std::nullopt}};
  r.node().set_sequence(16, ramp);
  r.node().set_sequence(15, ramp);  // not a lane: ignored
  r.node().set_sequence(24, ramp);
  auto& node = static_cast<lfo::CvCurve&>(r.node());
  EXPECT_TRUE(node.curve(0).has_value());
  for (size_t k = 1; k < 8; ++k) EXPECT_FALSE(node.curve(k).has_value());

  r.process(8);  // no clock yet
  for (float v : r.left("phase")) EXPECT_EQ(v, -1.0f);
  for (float v : r.left("lane 1")) EXPECT_EQ(v, 0.0f);

  r.cable("clock", pulses(100, 400));
  {
    dorvek::testkit::AllocGuard guard;
    r.process(400);
  }
  // After the second pulse (sample 100, step 1) the period is 99; sample 100 + k reads
  // (1 + min(k ÷ 99, 98 ÷ 99)) ÷ 4.
  const auto phase = r.left("phase");
  EXPECT_EQ(phase[0], 0.0f);
  for (size_t k = 0; k < 100; ++k) {
    const float frac = std::min(static_cast<float>(k) / 99.0f, 98.0f / 99.0f);
    ASSERT_FLOAT_EQ(phase[200 + k], (2.0f + frac) / 4.0f) << k;
  }
  EXPECT_FLOAT_EQ(r.left("lane 1")[250], phase[250]);
  EXPECT_EQ(r.left("lane 2")[250], 0.0f);
  EXPECT_EQ(r.right("lane 1")[250], r.left("lane 1")[250]);

  r.node().reset();
  r.clear_cables("clock");
  r.process(4);
  EXPECT_EQ(r.left("phase")[0], -1.0f);
  EXPECT_TRUE(node.curve(0).has_value());  // the curves stay
}

TEST(CvCurve, PreparedCurveSwapsInWithoutAllocating) {
  lfo::CvCurve node;
  Sequence ramp{SequencePoints{{Point::plain(0, 0), Point::plain(1, 1)}, std::nullopt}};
  auto p = node.prepare_sequence(17, ramp);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(node.prepare_sequence(3, ramp), nullptr);
  {
    dorvek::testkit::AllocGuard guard;
    node.apply_prepared(p);
  }
  EXPECT_EQ(node.curve(1), ramp);
  auto q = node.prepare_sequence(17, Sequence{SequenceRamp{std::nullopt, 1, std::nullopt, 2, std::nullopt}});
  {
    dorvek::testkit::AllocGuard guard;
    node.apply_prepared(q);
  }
  EXPECT_NE(node.curve(1), ramp);
  p = std::move(q);  // the replaced curve is freed here, off the audio thread
}

}  // namespace
}  // namespace vesk::nodes
