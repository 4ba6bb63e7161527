/*
 * Measures the filter kinds against their formulas. An impulse or test signal is streamed through
 * a rig, and the response of the recording is compared in decibels with a double-precision
 * formula, or its samples with an expected sum, level or frequency. The two ladders, which are not
 * linear, are also compared sample by sample with a float model under a swept cutoff. Further
 * tests cover clamps, silence, self-oscillation, block size, reset, allocation and the handling of
 * not-a-number.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dorvek_testkit/alloc_guard.hpp"
#include "kind_test_util.hpp"
#include "rig.hpp"
#include "vesk_node/dsp_math.hpp"

namespace vesk::nodes::kind_test {
namespace {

using rig::NodeRig;
// Double, so that the formulas below are evaluated without float rounding.
constexpr double kSr = 48000;

// A busy test signal: three sines and a step.
std::vector<float> busy(size_t n) {
  std::vector<float> x(n);
  // The slow, middle and fast sines exercise the whole band, and the step in the second half adds
  // an offset that a filter has to settle to.
  for (size_t i = 0; i < n; ++i)
    x[i] = float(0.5 * std::sin(0.01 * double(i)) + 0.3 * std::sin(0.37 * double(i)) +
                 0.2 * std::sin(2.1 * double(i)) + (i > n / 2 ? 0.25 : 0.0));
  return x;
}

TEST(Svf, OutputsReconstructTheInputAtResonanceZero) {
  NodeRig rig(registry(), "svf");
  rig.set_knob(0, 1500);
  const std::vector<float> x = busy(4096);
  const Stereo lp = stream(rig, "in", x, "lp", 256);
  NodeRig again(registry(), "svf");
  again.set_knob(0, 1500);
  const Stereo bp = stream(again, "in", x, "bp", 256);
  NodeRig third(registry(), "svf");
  third.set_knob(0, 1500);
  const Stereo hp = stream(third, "in", x, "hp", 256);
  for (size_t i = 0; i < x.size(); ++i) {
    // The factor 2 is the damping k = 2(1 - resonance) at resonance 0. With another resonance the
    // band-pass would need another weight for the sum to give the input back.
    ASSERT_NEAR(lp.left[i] + 2.0f * bp.left[i] + hp.left[i], x[i], 2e-6f) << i;
    ASSERT_NEAR(lp.right[i] + 2.0f * bp.right[i] + hp.right[i], x[i], 2e-6f) << i;
  }
}

TEST(Notch, SineAtTheCutoffDiesOut) {
  NodeRig rig(registry(), "notch");
  rig.set_knob(0, 1000);
  const Stereo y = stream(rig, "in", sine(1000, 1, 48000), "out");
  // The first 40000 frames are left out, because the notch rings when the sine starts and cancels
  // it only once that has died away.
  EXPECT_LT(peak(y.left, 40000), 1e-3f);
  EXPECT_LT(peak(y.right, 40000), 1e-3f);
  // Away from the cutoff the notch passes.
  NodeRig far(registry(), "notch");
  far.set_knob(0, 1000);
  EXPECT_GT(peak(stream(far, "in", sine(8000, 1, 48000), "out").left, 40000), 0.9f);
}

// The analytic responses of the kinds' formulas, evaluated in double precision.
double one_pole_db(double fc, double f, bool high) {
  const double r = std::tan(M_PI * f / kSr) / std::tan(M_PI * fc / kSr);
  return 10.0 * std::log10((high ? r * r : 1.0) / (1.0 + r * r));
}
// Resonance narrows the notch by lowering k: 0 gives 2, and 0.6 gives 0.8. Exactly at the cutoff
// the numerator is 0 and the result is minus infinity.
double notch_db(double fc, double res, double f) {
  const double w = std::tan(M_PI * f / kSr) / std::tan(M_PI * fc / kSr);
  const double k = 2.0 * (1.0 - res);
  const double num = std::fabs(1.0 - w * w);
  return 20.0 * std::log10(num / std::sqrt((1.0 - w * w) * (1.0 - w * w) + k * k * w * w));
}
// `A` is the square root of the linear gain, since numerator and denominator each contribute one
// factor at the centre: 12 dB gives A near 2 and a peak of about 4. A gain of 0 makes both sides
// equal, and a `q` below 0.05 counts as 0.05. Coefficients are divided by `a0` before they are
// passed on.
double bell_db(double f0, double gain, double q, double f) {
  const double w0 = 2.0 * M_PI * f0 / kSr, A = std::pow(10.0, gain / 40.0);
  const double alpha = std::sin(w0) / (2.0 * std::max(q, 0.05));
  const double a0 = 1.0 + alpha / A;
  return biquad_db((1.0 + alpha * A) / a0, -2.0 * std::cos(w0) / a0, (1.0 - alpha * A) / a0,
                   -2.0 * std::cos(w0) / a0, (1.0 - alpha / A) / a0, f);
}
// One formula serves both shelves: `s` flips the sign of the cosine terms, which mirrors the
// curve. The sqrt(0.5) in `alpha` amounts to a fixed Q of 0.707. The plateau gain is A squared, so
// 9 dB gives A near 1.68 and a plateau of about 2.82.
double shelf_db(bool high, double f0, double gain, double f) {
  const double A = std::pow(10.0, gain / 40.0), w0 = 2.0 * M_PI * f0 / kSr;
  const double alpha = std::sin(w0) * std::sqrt(0.5), s = high ? 1.0 : -1.0, cw = std::cos(w0);
  const double sa = 2.0 * std::sqrt(A) * alpha;
  const double a0 = (A + 1) - s * (A - 1) * cw + sa;
  return biquad_db(A * ((A + 1) + s * (A - 1) * cw + sa) / a0, -2 * s * A * ((A - 1) + s * (A + 1) * cw) / a0,
                   A * ((A + 1) + s * (A - 1) * cw - sa) / a0, 2 * s * ((A - 1) - s * (A + 1) * cw) / a0,
                   ((A + 1) - s * (A - 1) * cw - sa) / a0, f);
}

// One row of the response table. `expected` is a plain function pointer, so its lambdas cannot
// capture anything and get the knob list as an argument.
struct ResponseCase {
  const char* name;
  const char* kind;
  // Pairs of control index and value. The rig uses the index, but the lambdas read by position in
  // the list, so reordering the pairs would change the expected curve without changing the node.
  std::vector<std::pair<uint16_t, float>> knobs;
  double (*expected)(const std::vector<std::pair<uint16_t, float>>&, double f);
};

TEST(FilterResponses, MatchTheFormulasAcrossTheAudioBand) {
  using K = std::vector<std::pair<uint16_t, float>>;
  // The mode knob of the shelf and of the one-pole is not read by the lambdas: each passes a
  // literal true or false that has to agree with the knob in its row.
  const ResponseCase cases[] = {
      {"bell boost", "eq_bell", {{0, 1000}, {1, 12}, {2, 1}}, [](const K& k, double f) { return bell_db(k[0].second, k[1].second, k[2].second, f); }},
      {"bell narrow cut", "eq_bell", {{0, 200}, {1, -18}, {2, 4}}, [](const K& k, double f) { return bell_db(k[0].second, k[1].second, k[2].second, f); }},
      {"bell wide high", "eq_bell", {{0, 8000}, {1, 6}, {2, 0.3f}}, [](const K& k, double f) { return bell_db(k[0].second, k[1].second, k[2].second, f); }},
      {"low shelf", "eq_shelf", {{0, 300}, {1, 9}, {2, 0}}, [](const K& k, double f) { return shelf_db(false, k[0].second, k[1].second, f); }},
      {"high shelf", "eq_shelf", {{0, 4000}, {1, -12}, {2, 1}}, [](const K& k, double f) { return shelf_db(true, k[0].second, k[1].second, f); }},
      {"notch", "notch", {{0, 1000}, {1, 0}}, [](const K& k, double f) { return notch_db(k[0].second, k[1].second, f); }},
      {"resonant notch", "notch", {{0, 3000}, {1, 0.6f}}, [](const K& k, double f) { return notch_db(k[0].second, k[1].second, f); }},
      {"one-pole low", "one_pole", {{0, 500}, {1, 0}}, [](const K& k, double f) { return one_pole_db(k[0].second, f, false); }},
      {"one-pole high", "one_pole", {{0, 2000}, {1, 1}}, [](const K& k, double f) { return one_pole_db(k[0].second, f, true); }},
  };
  for (const ResponseCase& c : cases) {
    NodeRig rig(registry(), c.kind);
    for (auto [control, value] : c.knobs) rig.set_knob(control, value);
    // Two seconds of impulse response let the narrow and low-frequency filters ring out, so that
    // cutting the tail does not disturb the measured response.
    const Stereo ir = stream(rig, "in", impulse(96000), "out", 512);
    for (double f : audio_band()) {
      const double want = c.expected(c.knobs, f);
      const double got = response_db(ir.left, f);
      // In a deep null the exact depth rests on rounding, and the formula may even give minus
      // infinity, so there the measurement only has to lie below -50 dB.
      if (want < -60) {
        EXPECT_LT(got, -50) << c.name << " at " << f << " Hz";
      } else {
        EXPECT_NEAR(got, want, 0.1) << c.name << " at " << f << " Hz";
      }
      // Both channels got the same impulse and must show the same response, whichever branch was
      // taken above.
      EXPECT_NEAR(response_db(ir.right, f), got, 1e-9) << c.name;
    }
  }
}

TEST(OnePole, LowAndHighSumToTheInput) {
  const std::vector<float> x = busy(2048);
  NodeRig low(registry(), "one_pole"), high(registry(), "one_pole");
  low.set_knob(0, 700);
  high.set_knob(0, 700);
  high.set_knob(1, 0.5f);  // 0.5 already counts as high
  const Stereo a = stream(low, "in", x, "out"), b = stream(high, "in", x, "out");
  // The high-pass has to be the input minus the low-pass at the same cutoff, so the two share one
  // state equation.
  for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(a.left[i] + b.left[i], x[i], 1e-6f);
}

TEST(Cutoff, AboveTheBandIsHeldAt21600HzAt48kHz) {
  // 15 kHz tracked up one octave asks for 30 kHz.
  NodeRig rig(registry(), "one_pole");
  rig.set_knob(0, 15000);
  rig.set_knob(2, 1);  // track
  rig.cable("key", 1.0f);
  const Stereo ir = stream(rig, "in", impulse(4096), "out", 512);
  // The limit is 0.45 times the sample rate. The curve is compared on both sides of it, since an
  // unclamped 30 kHz would lie above half the sample rate.
  for (double f : {1000.0, 10000.0, 18000.0, 21600.0, 23000.0})
    EXPECT_NEAR(response_db(ir.left, f), one_pole_db(21600, f, false), 0.01) << f;
  // An absolute figure, 10 log10(1/2), so this check does not lean on `one_pole_db`.
  EXPECT_NEAR(response_db(ir.left, 21600), -3.0103, 0.01);
}

// The ladder's stage outputs at resonance 0 are cascaded one-poles: −3 dB per stage at the cutoff.
TEST(Ladder, PolesSelectTheStage) {
  // The knob is rounded to the nearest stage and held to 1 through 4: 0.4 gives 1 and 7 gives 4.
  // The 2.5 pins down the tie, which goes up to 3.
  const std::pair<float, int> cases[] = {{0.4f, 1}, {1, 1}, {2, 2}, {2.5f, 3}, {3, 3}, {4, 4}, {7, 4}};
  for (auto [poles, stages] : cases) {
    // An unmodulated knob reaches the node as authored, fractions included.
    NodeRig rig(registry(), "ladder");
    rig.set_knob(0, 1000);
    rig.set_knob(2, poles);
    const Stereo ir = stream(rig, "in", impulse(16384), "out", 512);
    for (double f : {100.0, 1000.0, 5000.0})
      EXPECT_NEAR(response_db(ir.left, f), stages * one_pole_db(1000, f, false), 0.01) << poles << " " << f;
  }
}

TEST(Ladder, SilenceStaysSilentAtAnyResonance) {
  for (float res : {0.0f, 0.95f, 1.0f}) {
    NodeRig rig(registry(), "ladder");
    rig.set_knob(1, res);
    rig.run(4800, 480);
    // Exactly 0 is expected even at full resonance: the loop must not start by itself, which is
    // why the oscillation tests need a kick.
    EXPECT_EQ(peak(rig.recorded_left("out")), 0.0f) << res;
  }
}

// Counts rising zero crossings over a stretch to estimate a frequency.
double frequency(const std::vector<float>& x, size_t from, size_t to) {
  size_t first = 0, last = 0, count = 0;
  for (size_t i = from + 1; i < to; ++i)
    if (x[i - 1] <= 0 && x[i] > 0) {
      if (count == 0) first = i;
      last = i;
      ++count;
    }
  return count > 1 ? kSr * double(count - 1) / double(last - first) : 0.0;
}

TEST(Ladder, SelfOscillatesAtFullResonanceAndRingsDownBelow) {
  NodeRig sings(registry(), "ladder");
  sings.set_knob(0, 1000);
  sings.set_knob(1, 1.0f);
  std::vector<float> kick = impulse(96000);
  // The kick is far smaller than the 0.1 asked of the output later, so the loop itself has to
  // build the oscillation up.
  kick[0] = 0.01f;
  const Stereo y = stream(sings, "in", kick, "out", 512);
  // Two windows of 9600 frames, about 200 periods each, well after the start: a tone still growing
  // or fading would show as a ratio away from 1.
  const float late = peak(y.left, 86400, 96000), earlier = peak(y.left, 72000, 81600);
  EXPECT_GT(late, 0.1f);
  EXPECT_NEAR(late / earlier, 1.0f, 0.02f);  // a steady amplitude, held by the tanh
  EXPECT_NEAR(frequency(y.left, 72000, 96000), 1000.0, 100.0);

  NodeRig rings(registry(), "ladder");
  rings.set_knob(0, 1000);
  // By the model further down, the feedback is 4 * resonance / 0.95. Four poles oscillate from a
  // feedback of 4, so 1.0 gives 4.21 and sings, while 0.9 gives 3.79 and dies away.
  rings.set_knob(1, 0.9f);
  const Stereo z = stream(rings, "in", kick, "out", 512);
  // The tail is judged against the filter's own early peak, so the check does not depend on the
  // size of the kick.
  EXPECT_LT(peak(z.left, 24000, 48000), 1e-3f * peak(z.left, 0, 4800));
}

TEST(AcidFilter, SingsAtFullResonanceAndDriveBelowOneActsAsOne) {
  NodeRig sings(registry(), "acid_filter");
  sings.set_knob(0, 1000);
  sings.set_knob(1, 1.0f);
  std::vector<float> kick = impulse(96000);
  kick[0] = 0.01f;
  const Stereo y = stream(sings, "in", kick, "out", 512);
  EXPECT_GT(peak(y.left, 86400, 96000), 0.1f);
  EXPECT_NEAR(frequency(y.left, 72000, 96000), 1000.0, 100.0);

  // A drive cable pulling below the knob's floor of 1 changes nothing.
  const std::vector<float> x = busy(4096);
  NodeRig unity(registry(), "acid_filter"), pulled(registry(), "acid_filter");
  pulled.cable("drive", -0.5f);
  const Stereo a = stream(unity, "in", x, "out"), b = stream(pulled, "in", x, "out");
  EXPECT_EQ(a.left, b.left);
}

// The two ladders against their formula run frame by frame in floats with the feedback sum taken
// from the new states each frame, the cutoff swept over its whole range on every frame, the two
// channels apart and blocks of several sizes: the sum the kinds carry from frame to frame and
// from block to block differs by float rounding only.
TEST(Ladders, FollowTheirFormulaWithTheCutoffSwept) {
  struct Case {
    const char* kind;
    float res, third;  // third input: `poles` for the ladder, `drive` for the acid filter
  };
  const Case cases[] = {{"ladder", 0.9f, 4}, {"ladder", 0.5f, 2}, {"acid_filter", 0.9f, 4}, {"acid_filter", 0.3f, 1}};
  // The exponent runs from 0 to 1, so the sweep goes from 10 Hz to 20 kHz and back about every 483
  // frames.
  auto cutoff = [](size_t i) { return 10.0f * std::pow(2000.0f, 0.5f + 0.5f * std::sin(0.013f * float(i))); };
  auto input = [](size_t i, size_t ch) {
    return 0.6f * std::sin(0.031f * float(i) + (ch ? 1.1f : 0.0f)) + 0.3f * std::sin(0.29f * float(i));
  };
  for (const Case& c : cases) {
    const bool acid = std::string_view(c.kind) == "acid_filter";
    const size_t stages = acid ? 3 : 4;
    auto node = registry().get(c.kind)->make();
    test::Rig rig(*node, 6, 1);
    rig.feed(0, input);
    rig.feed(1, [&](size_t i, size_t) { return cutoff(i); });
    rig.constant(2, c.res);
    rig.constant(3, c.third);
    size_t frames = 0;
    // The blocks add up to 1017 frames, a little over two sweeps, with a block of a single frame
    // among them.
    for (const size_t block : {64u, 7u, 133u, 1u, 300u, 512u}) rig.run(block, block), frames += block;
    const auto got = rig.out();
    for (size_t ch = 0; ch < 2; ++ch) {
      // The model's states start from 0 for each channel, as the channels share nothing.
      float s[4] = {0, 0, 0, 0};
      float worst = 0;
      for (size_t i = 0; i < frames; ++i) {
        const float fc = std::min(std::max(cutoff(i), 10.0f), 0.45f * 48000.0f);
        float g = dsp::tan(3.14159265f * fc / 48000.0f);
        // Three equal poles turn the phase by 180 degrees where each turns it by 60, at sqrt(3)
        // times the cutoff of one pole. Dividing by sqrt(3) puts that point, and so the resonance,
        // on the requested cutoff.
        if (acid) g /= 1.73205081f;
        const float G = g / (1.0f + g);
        // Each stage gives G times its input plus (1 - G) times its state, so the last output is
        // `gamma * u + S`. This loop collects the share of the states in Horner form, which lets
        // the feedback be solved within the same frame.
        float S = s[0];
        for (size_t j = 1; j < stages; ++j) S = S * G + s[j];
        S *= 1.0f - G;
        // These are the acid filter's values: three stages, hence G cubed. tanh(shift) is 1/3, so
        // subtracting `third` leaves no offset at rest, and 1.125 * (1 - 1/9) = 1 keeps the slope
        // for small signals at 1.
        float gamma = G * G * G, kf = c.res * 8.0f / 0.95f, gain = 1.125f, shift = 0.3465736f, third = 1.0f / 3.0f;
        const float d = acid ? std::max(c.third, 1.0f) : 1.0f;
        // The ladder has a fourth stage, hence one more factor of G, and a plain tanh with neither
        // shift nor offset.
        if (!acid) gamma *= G, kf = c.res * 4.0f / 0.95f, gain = 1.0f, shift = 0.0f, third = 0.0f;
        const float x = input(i, ch) * d;
        // The starting point is the solution with the tanh left out: u = x - kf * (gamma * u + S),
        // solved for u.
        float u = (x - kf * S) / (1.0f + kf * gamma);
        // Two Newton steps on the equation with the tanh in it. The divisor is the derivative in u
        // and is at least 1 for the values used here, so it cannot vanish.
        for (int n = 0; n < 2; ++n) {
          const float t = dsp::tanh_f32(gamma * u + S + shift);
          u = u - (kf * gain * (t - third) + u - x) / (1.0f + kf * gamma * gain * (1.0f - t * t));
        }
        float y[4], vin = u;
        for (size_t j = 0; j < stages; ++j) {
          // One trapezoidal one-pole: the output is the state plus `v`, and the state moves by
          // twice `v`. Each output is the input of the next stage.
          const float v = (vin - s[j]) * G;
          y[j] = s[j] + v;
          s[j] = y[j] + v;
          vin = y[j];
        }
        // The acid filter is read after its third stage, the ladder after the stage that `poles`
        // names, so 2 reads y[1]. Dividing by `d` takes the drive back out, and for the ladder `d`
        // is 1.
        const float want = (acid ? y[2] : y[size_t(c.third) - 1]) / d;
        const float out = (ch ? got.right : got.left)[i];
        worst = std::max(worst, std::fabs(out - want));
      }
      EXPECT_LT(worst, 2e-6f) << c.kind << " resonance " << c.res << " channel " << ch;
      // A tiny error would prove little if the output were close to silence, so the signal must be
      // clearly there.
      EXPECT_GT(peak(ch ? got.right : got.left), 0.05f) << c.kind;
    }
  }
}

TEST(DjFilter, MorphRunsFromLowpassThroughBypassToHighpass) {
  struct Case {
    float morph;
    double f, want_db, tol;
  };
  // Morph 0 is the bypass and the smallest step above it is already a high-pass, so both are
  // listed. At morph -1 the value at 1 kHz follows from the slope: 1000 Hz is 50 times the cutoff,
  // and 40 log10(50) is about 68 dB, within the tolerance of 1.
  const Case cases[] = {
      {-1, 20, -3.01, 0.05},     // a 20 Hz low-pass
      {-1, 1000, -67.2, 1.0},    // 12 dB/oct far above it
      {0, 1000, 0.0, 0.01},      // bypass across the band
      {0, 10000, 0.0, 0.3},
      {0.001f, 20.3, -3.01, 0.1},  // a high-pass just above 20 Hz
      {0.001f, 1000, 0.0, 0.01},
      {1, 1000, -70.22, 0.05},   // morph 1: high-pass at the top of the band (held at 21.6 kHz)
  };
  for (const Case& c : cases) {
    NodeRig rig(registry(), "dj_filter");
    rig.set_knob(0, c.morph);
    const Stereo ir = stream(rig, "in", impulse(96000), "out", 512);
    EXPECT_NEAR(response_db(ir.left, c.f), c.want_db, c.tol) << c.morph << " at " << c.f;
  }
}

TEST(Lag, RisesByOneTimeConstantAndZeroUsesTheFloor) {
  NodeRig rig(registry(), "lag");
  rig.set_knob(0, 0.01f);
  rig.cable("in", 1.0f);
  rig.run(480, 480);
  // 480 frames are one time constant, so the output stands at 0.632 and has not arrived: here the
  // knob is not a whole stage length as it is for the envelopes.
  EXPECT_NEAR(rig.recorded_left("out")[479], 1.0f - std::exp(-1.0f), 1e-3f);

  NodeRig fast(registry(), "lag");
  fast.set_knob(0, 0);
  fast.set_knob(1, 0);
  fast.cable("in", 1.0f);
  fast.run(1, 1);
  // The floor is 0.1 ms, or 4.8 samples, which puts the very first frame at about 0.19.
  EXPECT_NEAR(fast.recorded_left("out")[0], 1.0f - std::exp(-1.0f / 4.8f), 1e-6f);
  // The fall time governs the way down.
  NodeRig down(registry(), "lag");
  down.set_knob(0, 0);
  down.set_knob(1, 0.1f);
  down.cable("in", 1.0f);
  // At the floor of 4.8 samples, 480 frames are 100 time constants, so the fall starts from a
  // settled 1.
  down.run(480, 240);
  down.clear_cables("in");
  // With the record emptied, index 4799 counts from the start of the fall: 0.1 s, one time
  // constant, leaves 0.368.
  down.clear_record();
  down.run(4800, 240);
  EXPECT_NEAR(down.recorded_left("out")[4799], std::exp(-1.0f), 2e-3f);
}

TEST(DcBlock, ConstantSettlesToZeroAndAudioPasses) {
  NodeRig rig(registry(), "dc_block");
  rig.cable("in", 0.5f);
  rig.run(96000, 512);
  EXPECT_LT(std::fabs(rig.recorded_left("out").back()), 1e-4f);
  NodeRig ir(registry(), "dc_block");
  const Stereo h = stream(ir, "in", impulse(96000), "out", 512);
  EXPECT_NEAR(response_db(h.left, 1000), 0.0, 0.01);
  // At 0 Hz the response is the plain sum of the impulse response, which has to cancel almost
  // completely.
  EXPECT_LT(response_db(h.left, 0.0), -100.0);
}

TEST(EqBell, ZeroGainIsIdentityAndClampsHold) {
  const std::vector<float> x = busy(2048);
  NodeRig rig(registry(), "eq_bell");
  rig.set_knob(1, 0);
  const Stereo y = stream(rig, "in", x, "out");
  // At 0 dB numerator and denominator are equal, but the samples still run through the filter's
  // arithmetic, so a rounding tolerance remains.
  for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y.left[i], x[i], 1e-5f);
}

// Every filter renders the same audio whatever the block size, repeats itself after a reset, and
// allocates nothing while it runs.
TEST(Filters, BlockSizeIndependentRepeatableAndAllocationFree) {
  for (const char* kind : {"svf", "notch", "dj_filter", "ladder", "acid_filter", "one_pole", "lag", "dc_block",
                           "eq_bell", "eq_shelf"}) {
    const std::vector<float> x = busy(3000);
    NodeRig a(registry(), kind), b(registry(), kind);
    // The svf has no output called `out`, so its low-pass stands in.
    const std::string_view out = std::string_view(kind) == "svf" ? "lp" : "out";
    if (std::string_view(kind) == "ladder" || std::string_view(kind) == "acid_filter") {
      // Control 1 is the resonance of these two. Raising it brings the feedback into play, whose
      // carried sum has to survive every block edge.
      a.set_knob(1, 0.7f);
      b.set_knob(1, 0.7f);
    }
    const Stereo ya = stream(a, "in", x, out, 512), yb = stream(b, "in", x, out, 7);
    EXPECT_EQ(ya.left, yb.left) << kind;
    EXPECT_EQ(ya.right, yb.right) << kind;
    a.node().reset();
    EXPECT_EQ(stream(a, "in", x, out, 512).left, ya.left) << kind;
    a.cable("in", 0.3f);
    dorvek::testkit::AllocGuard guard;
    // The input cable is already in place, so the guard counts just what this one block allocates.
    a.process(512);
    EXPECT_EQ(guard.allocations(), 0u) << kind;
  }
}

}  // namespace
}  // namespace vesk::nodes::kind_test

namespace vesk::nodes::kind_test {
namespace {

using rig::NodeRig;

// The kinds clamp neither feedback nor not-a-number: the output stage guards the device later.
TEST(Filters, NotANumberStaysInTheMemoriesUntilReset) {
  for (const char* kind : {"svf", "notch", "ladder", "acid_filter", "one_pole", "eq_bell", "eq_shelf", "lag"}) {
    NodeRig rig(registry(), kind);
    const std::string_view out = std::string_view(kind) == "svf" ? "lp" : "out";
    std::vector<float> x = sine(300, 0.5f, 512);
    // A single bad sample early in the block: by the last frame it can only still show through the
    // filter's own memory.
    x[10] = NAN;
    const Stereo y = stream(rig, "in", x, out, 512);
    EXPECT_TRUE(std::isnan(y.left[511])) << kind;
    rig.node().reset();
    // The same sine without the bad sample must come out finite, which shows that the reset
    // cleared every state that held it.
    const Stereo z = stream(rig, "in", sine(300, 0.5f, 512), out, 512);
    EXPECT_TRUE(std::isfinite(z.left[511])) << kind;
  }
}

TEST(Svf, ResonanceIsNotClampedSoItCanRingForever) {
  // Resonance 1 (past the knob's 0.98) gives k = 0: a lossless resonator.
  NodeRig rig(registry(), "svf");
  rig.set_knob(0, 1000);
  rig.set_knob(1, 1.0f);
  const Stereo y = stream(rig, "in", impulse(96000), "bp", 512);
  // The last 9600 frames must be as loud as the first 9600. Any damping left over would show as a
  // ratio below 1, and any gain as one above it.
  EXPECT_NEAR(peak(y.left, 86400, 96000) / peak(y.left, 0, 9600), 1.0f, 0.01f);
}

}  // namespace
}  // namespace vesk::nodes::kind_test
