// The oscillators, measured as sound: pitch, level, waveform and aliasing.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <memory>
#include <cmath>
#include <numeric>

#include "dominant.hpp"
#include "dorvek_signal/spectral.hpp"
#include "vesk_node_testkit/rig.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_nodes/wave.hpp"

namespace vesk::nodes {
namespace {


rig::NodeRig osc(std::string_view kind, float freq_hz) {
  rig::NodeRig r(shared_registry(), kind);
  r.set_knob(r.spec().port_knob("pitch")->control, freq_hz);
  return r;
}

std::vector<float> render(rig::NodeRig& r, size_t frames) {
  r.run(frames, 512);
  return r.recorded_left("out");
}

// The strongest frequency of a signal.
// Energy of a one-second, 1 Hz-per-bin spectrum split into the harmonics of f (within ±2 bins)
// and everything else (the aliases), DC left out.
struct Split {
  double harmonic = 0;
  double alias = 0;
};
Split split(const std::vector<float>& x, float f) {
  const auto s = dorvek::spectral::spectrum(x, dorvek::spectral::kRectangular, kRate);
  Split out;
  for (const auto& b : s.bins) {
    if (b.frequency_hz < 2.5f) continue;
    const double e = static_cast<double>(b.magnitude) * b.magnitude;
    const float k = std::round(b.frequency_hz / f);
    if (k >= 1 && std::fabs(b.frequency_hz - k * f) <= 2.0f)
      out.harmonic += e;
    else
      out.alias += e;
  }
  return out;
}

// The naive shapes on the same phase recurrence as the oscillators.
std::vector<float> naive(float f, size_t frames, float (*shape)(float p)) {
  std::vector<float> out(frames);
  double phase = 0;
  const float dt = f / kRate;
  for (size_t i = 0; i < frames; ++i) {
    out[i] = shape(wave::phase_f32(phase));
    phase = wave::wrap(phase + static_cast<double>(dt));
  }
  return out;
}

double db(double ratio) { return 10 * std::log10(ratio); }

TEST(Oscillators, TheBandLimitedSawAndPulseAliasAtLeastTenDecibelsLessThanNaiveShapes) {
  constexpr float f = 5000;
  constexpr size_t n = 48000;
  {
    rig::NodeRig saw = osc("saw_osc", f);
    const Split bl = split(render(saw, n), f);
    const Split raw = split(naive(f, n, [](float p) { return 2 * p - 1; }), f);
    EXPECT_GE(db(raw.alias / bl.alias), 10.0) << "saw: naive " << raw.alias << " band-limited "
                                              << bl.alias;
    EXPECT_NEAR(db(bl.harmonic / raw.harmonic), 0.0, 0.5);  // the wanted harmonics stay
  }
  {
    rig::NodeRig pulse = osc("pulse_osc", f);
    const Split bl = split(render(pulse, n), f);
    const Split raw = split(naive(f, n, [](float p) { return p < 0.5f ? 1.0f : -1.0f; }), f);
    EXPECT_GE(db(raw.alias / bl.alias), 10.0) << "pulse: naive " << raw.alias
                                              << " band-limited " << bl.alias;
    EXPECT_NEAR(db(bl.harmonic / raw.harmonic), 0.0, 0.5);
  }
}

TEST(Oscillators, TheTriangleAndSubCornersAreBandLimitedToo) {
  constexpr float f = 5000;
  constexpr size_t n = 48000;
  rig::NodeRig tri = osc("triangle_osc", f);
  const Split bl = split(render(tri, n), f);
  const Split raw = split(naive(f, n, [](float p) { return p < 0.5f ? 4 * p - 1 : 3 - 4 * p; }), f);
  EXPECT_GE(db(raw.alias / bl.alias), 10.0) << "triangle";
  EXPECT_NEAR(db(bl.harmonic / raw.harmonic), 0.0, 0.5);

  rig::NodeRig sub = osc("sub_osc", 2 * f);  // one octave down: a 5 kHz square
  const Split sbl = split(render(sub, n), f);
  const Split sraw = split(naive(f, n, [](float p) { return p < 0.5f ? 1.0f : -1.0f; }), f);
  EXPECT_GE(db(sraw.alias / sbl.alias), 10.0) << "sub";
}

TEST(Oscillators, RunAtTheirFrequencyAtFullScale) {
  for (std::string_view kind : {"saw_osc", "sine_osc", "triangle_osc", "pulse_osc", "swarm_osc"}) {
    rig::NodeRig r = osc(kind, 440);
    const std::vector<float> x = render(r, 48000);
    // The swarm's strongest line is one of its detuned voices, within 12 cents.
    EXPECT_NEAR(dominant_hz(x), 440.0f, kind == "swarm_osc" ? 3.1f : 1.0f) << kind;
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    if (kind != "swarm_osc") {
      EXPECT_NEAR(*hi, 1.0f, 0.2f) << kind;  // full scale, with ringing at the edges
      EXPECT_NEAR(*lo, -1.0f, 0.2f) << kind;
    }
    EXPECT_EQ(r.recorded_left("out"), r.recorded_right("out")) << kind;
  }
}

// sin(2πp) of the float phase, within the math functions' 1 ulp.
TEST(Oscillators, SineIsTheSineOfThePhase) {
  rig::NodeRig r = osc("sine_osc", 1000);
  const std::vector<float> x = render(r, 200);
  double phase = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const long double p = wave::phase_f32(phase);
    const long double exact = std::sin(2.0L * 3.14159265358979323846264338327950288L * p);
    // (ilogb(0) is INT_MIN: clamp before subtracting)
    const float ulp = std::ldexp(1.0f, std::max(std::ilogb(static_cast<float>(exact)), -126) - 23);
    // Within the float sine's stated 2 ulp (long double π is not exact: at p = 0.5 the reference
    // is 5e-20, not 0).
    ASSERT_LE(std::fabs(static_cast<long double>(x[i]) - exact), std::max(2.0f * ulp, 1e-18f)) << i;
    phase = wave::wrap(phase + static_cast<double>(1000.0f / kRate));
  }
}

// Sine oscillators side by side in one slot pool: a pitch, an fm (or the silence slot where the
// FM is not fed) and an output slot each.
struct SineBank {
  size_t stride;
  std::vector<float> pool;
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<std::vector<uint32_t>> ins, outs;
  SineBank(size_t count, size_t stride_frames, const std::function<bool(size_t)>& fm_fed)
      : stride(stride_frames), pool((1 + 3 * count) * 2 * stride_frames, 0.0f) {
    for (size_t k = 0; k < count; ++k) {
      nodes.push_back(shared_registry().get("sine_osc")->make());
      const auto base = static_cast<uint32_t>(1 + 3 * k);
      ins.push_back({base, fm_fed(k) ? base + 1 : 0, 0});
      outs.push_back({base + 2});
    }
  }
  float* left(uint32_t slot) { return pool.data() + size_t{slot} * 2 * stride; }
  NodeIo io(size_t k, size_t frames) { return {ins[k], outs[k], pool.data(), pool.data(), stride, frames, 0}; }
};

struct HzFm {
  float hz;
  float fm;
};

// Runs `count` sines block by block (`frames` of each), one oscillator at a time in one bank and
// all in one call in another (four lanes, then eight too where AVX2 runs), and compares every bit
// of the two pools after each block; `input(b, k, i)` gives the pitch and FM of frame i. The
// batched calls run once without held marks and once with the marks the runtime would give (an
// input holding one value through the block, the silence slot).
void expect_lanes_give_one_oscillator_bits(size_t count, std::span<const size_t> frames,
                                           const std::function<bool(size_t)>& fm_fed,
                                           const std::function<HzFm(size_t, size_t, size_t)>& input) {
  const size_t stride = *std::max_element(frames.begin(), frames.end());
  const bool avx2 = wave::sine_lanes_avx2;
  for (const bool marked : {false, true})
  for (const bool wide : {false, avx2}) {
    wave::sine_lanes_avx2 = wide;
    SineBank one(count, stride, fm_fed), lanes(count, stride, fm_fed);
    for (size_t b = 0; b < frames.size(); ++b) {
      BlockContext ctx;
      ctx.frames = frames[b];
      for (SineBank* bank : {&one, &lanes})
        for (size_t k = 0; k < count; ++k)
          for (size_t i = 0; i < frames[b]; ++i) {
            const HzFm x = input(b, k, i);
            bank->left(bank->ins[k][0])[i] = x.hz;
            if (fm_fed(k)) bank->left(bank->ins[k][1])[i] = x.fm;
          }
      std::vector<NodeIo> ios;
      std::vector<Node*> nodes;
      for (size_t k = 0; k < count; ++k) {
        NodeIo io = one.io(k, frames[b]);
        one.nodes[k]->process(io, ctx);
        ios.push_back(lanes.io(k, frames[b]));
        nodes.push_back(lanes.nodes[k].get());
        if (marked)
          for (size_t in = 0; in < 2; ++in) {
            const float* x = lanes.left(ios.back().inputs[in]);
            const bool holds = std::all_of(x, x + frames[b], [&](float v) {
              return std::bit_cast<uint32_t>(v) == std::bit_cast<uint32_t>(x[0]);
            });
            if (holds) ios.back().held |= uint32_t{1} << in;
          }
      }
      nodes[0]->process_voices(nodes, ios, ctx);
      for (size_t j = 0; j < one.pool.size(); ++j)
        ASSERT_EQ(std::bit_cast<uint32_t>(one.pool[j]), std::bit_cast<uint32_t>(lanes.pool[j]))
            << "block " << b << " at " << j << (wide ? " (eight lanes)" : " (four lanes)")
            << (marked ? ", held marks" : "");
    }
  }
  wave::sine_lanes_avx2 = avx2;
}

// Sines run four to a call (one per lane) give each oscillator its own `process` bits, also when
// a frequency leaves the lanes' easy range (a turn or more per frame, negative, not a number)
// for a block and comes back, and over blocks that are not a multiple of four frames.
TEST(Oscillators, SineLanesGiveTheOneOscillatorBits) {
  constexpr size_t kOsc = 13;  // eight (where AVX2 runs), four, one
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<size_t> frames(8, 67);
  expect_lanes_give_one_oscillator_bits(kOsc, frames, [](size_t) { return true; }, [](size_t b, size_t k, size_t i) {
    const float t = static_cast<float>(b * 67 + i);
    float hz = 50.0f + 997.0f * static_cast<float>(k) + 3.0f * std::sin(0.01f * t);
    if (k == 1) hz = -hz;  // backwards
    if (k == 2 && (b == 2 || b == 5)) hz = 50000.0f + t;  // past the sample rate
    if (k == 3 && b == 3 && i == 10) hz = kNan;  // one frame not a number
    if (k == 9 && b == 4) hz = -70000.0f;  // far backwards, in the second group
    return HzFm{hz, k == 4 ? 200.0f * std::sin(0.3f * t) : 0.0f};
  });
}

// Pitch and FM held over a block (knobs, no cables) take a shorter road in the lanes; it gives the
// same bits, at its edges too: no frequency, a quarter of the sample rate (phases landing on
// exactly 1, so wrapping to 0), just below and at the sample rate, frequencies whose increment
// is near or below the smallest normal float, a phase left at exactly 1 by a tiny backward step,
// not a number, blocks of every length modulo eight, the FM fed (held or moving) or not, a pitch
// or FM stepping late in a block (that block then on the general road).
TEST(Oscillators, SineLanesAtHeldPitchesGiveTheOneOscillatorBits) {
  constexpr size_t kOsc = 17;  // two groups of eight or four of four, and one alone
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  const size_t frames[] = {67, 64, 3, 129, 8, 5, 0, 62, 66, 67, 512};
  struct Held {
    size_t first, last;  // blocks
    size_t osc;
    float hz;
  };
  constexpr Held kHeld[] = {
      {0, 0, 3, 0.0f},     {0, 0, 5, 12000.0f}, {0, 0, 6, 47999.0f}, {0, 0, 12, 1e-30f}, {1, 1, 2, 48000.0f},
      {1, 1, 13, 12000.0f}, {4, 4, 0, 0.0f},    {4, 4, 9, 47999.0f}, {7, 7, 12, 24000.0f}, {8, 8, 1, kNan},
      {9, 9, 14, -440.0f}, {10, 10, 8, 0.0f},
      {0, 1, 10, 0.0f}, {2, 2, 10, -1e-14f},  // held at phase 0, then a hair backwards: 1, 0, 1
      {0, 4, 15, 0.0f}, {5, 5, 15, 1e-36f},   // held at phase 0, then increments below the normal floats
      {0, 8, 11, 12000.0f},  // a quarter turn a frame, ending the block at a whole turn
  };
  struct Step {
    size_t block, osc, from;  // from that frame on
    float hz, fm;  // added
  };
  constexpr Step kSteps[] = {{5, 2, 4, 3.0f, 0.0f}, {10, 12, 509, 0.0f, 5.0f}};
  const auto fm_fed = [](size_t k) { return k % 2 == 0 || k == 9; };
  expect_lanes_give_one_oscillator_bits(kOsc, frames, fm_fed, [&](size_t b, size_t k, size_t i) {
    HzFm x{50.0f + 997.0f * static_cast<float>(k), k == 9 ? 140.0f : 0.0f};
    for (const Held& h : kHeld)
      if (h.first <= b && b <= h.last && h.osc == k) x.hz = h.hz;
    for (const Step& st : kSteps)
      if (st.block == b && st.osc == k && i >= st.from) x.hz += st.hz, x.fm += st.fm;
    if (b == 3 && k == 0) x.hz += static_cast<float>(i);  // the pitch moving: that group in full
    if (b == 3 && k == 4) x.fm = 3.0f * static_cast<float>(i);  // the FM moving
    return x;
  });
}

TEST(Oscillators, SubDropsWholeOctavesRoundingTheKnob) {
  struct Case {
    float octaves;
    float expected_hz;
  };
  for (const Case c : {Case{1, 220}, Case{2, 110}, Case{2.6f, 55}, Case{4, 27.5f}}) {
    rig::NodeRig r = osc("sub_osc", 440);
    r.set_knob(0, c.octaves);
    EXPECT_NEAR(dominant_hz(render(r, 48000)), c.expected_hz, 1.0f) << c.octaves;
  }
}

TEST(Oscillators, PulseIsHighForItsDutyOfEachCycle) {
  for (float duty : {0.1f, 0.5f, 0.8f}) {
    rig::NodeRig r = osc("pulse_osc", 100);
    r.set_knob(1, duty);
    const std::vector<float> x = render(r, 48000);
    const double high = std::count_if(x.begin(), x.end(), [](float v) { return v > 0; });
    EXPECT_NEAR(high / x.size(), duty, 0.005) << duty;
  }
}

TEST(Oscillators, NoFrequencyHoldsThePhaseAndNegativeFmRunsItBackwards) {
  rig::NodeRig still = osc("saw_osc", 0.01f);
  still.cable("fm", -0.01f);  // through zero: rate 0
  const std::vector<float> s = render(still, 100);
  EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](float v) { return v == -1.0f; }));

  rig::NodeRig back = osc("saw_osc", 0.01f);
  back.cable("fm", -480.01f);  // −480 Hz: the saw falls
  const std::vector<float> b = render(back, 90);
  EXPECT_GT(b[30], b[31]);
  EXPECT_GT(b[60], b[61]);
  EXPECT_NEAR(dominant_hz(render(back, 48000 - 90)), 480.0f, 1.0f);
}

TEST(Oscillators, OneSwarmVoiceIsTheBandLimitedSaw) {
  rig::NodeRig swarm = osc("swarm_osc", 440);
  swarm.set_knob(1, 1);
  rig::NodeRig saw = osc("saw_osc", 440);
  // The swarm keeps 32-bit phases, the saw a 64-bit one: they agree to rounding
  // (steep at the band-limited edges, where a phase difference of 1e-6 moves the output 2e-4).
  const std::vector<float> a = render(swarm, 600);
  const std::vector<float> b = render(saw, 600);
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-3f) << i;
}

TEST(Oscillators, SwarmSpreadsItsVoicesAcrossTheDetuneAndAveragesThem) {
  // Five voices 12 cents apart at the ends: at 1000 Hz the outer voices sit 6.9 Hz away, so
  // the spectrum shows a cluster around 1 kHz instead of one line, and the mean stays in ±1.
  rig::NodeRig r = osc("swarm_osc", 1000);
  const std::vector<float> x = render(r, 48000);
  const auto s = dorvek::spectral::spectrum(x, dorvek::spectral::kHann, kRate);
  auto at = [&](float hz) {
    float best = 0;
    for (const auto& b : s.bins)
      if (std::fabs(b.frequency_hz - hz) < 0.6f) best = std::max(best, b.magnitude);
    return best;
  };
  const float lo = 1000 * std::exp2(-12.0f / 1200), hi = 1000 * std::exp2(12.0f / 1200);
  EXPECT_GT(at(lo), 0.5f * at(1000));
  EXPECT_GT(at(hi), 0.5f * at(1000));
  EXPECT_LT(at(1000 * std::exp2(-30.0f / 1200)), 0.1f * at(1000));
  EXPECT_LE(*std::max_element(x.begin(), x.end()), 1.2f);
}

}  // namespace
}  // namespace vesk::nodes
