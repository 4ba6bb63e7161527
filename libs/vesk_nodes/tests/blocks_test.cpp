// The shared building blocks: the band-limited step tables, the map nodes, the anti-aliased
// waveshaper, the two phase drivers and the shelf coefficients.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rig.hpp"
#include "vesk_nodes/blep.hpp"
#include "vesk_nodes/util.hpp"
#include "vesk_nodes/wave.hpp"

namespace vesk::nodes {
namespace {

using test::Rig;

// ---- Band-limited step tables ----

TEST(Blep, TheStepRisesFromHalfAtTheEdgeToOneAndTheRampResidualDiesOut) {
  const blep::Table& t = blep::shared();
  EXPECT_NEAR(blep::at(t.step, 0.0f), 0.5f, 1e-6f);
  EXPECT_NEAR(t.step[2], 0.5f, 1e-6f);
  for (float d = 0.5f; d <= 20.0f; d += 0.25f) {
    const float s = blep::at(t.step, d);
    EXPECT_GT(s, 0.75f) << d;  // past the edge the step rings around its new level
    EXPECT_LT(s, 1.1f) << d;
    if (d >= 4.0f) {
      EXPECT_NEAR(s, 1.0f, 0.025f) << d;
    }
  }
  EXPECT_NEAR(blep::at(t.step, 20.0f), 1.0f, 1e-5f);
  EXPECT_NEAR(blep::at(t.step, 25.0f), 1.0f, 1e-5f);
  EXPECT_NEAR(blep::at(t.ramp, 20.0f), 0.0f, 1e-6f);
  EXPECT_EQ(blep::at(t.ramp, 30.0f), 0.0f);
  // The symmetric step: S(d) + S(−d) = 1, so the ramp residual at the edge is the area of the
  // step's lower half, small and positive.
  EXPECT_GT(blep::at(t.ramp, 0.0f), 0.0f);
  EXPECT_LT(blep::at(t.ramp, 0.0f), 0.2f);
}

TEST(Blep, FoldCorrectsOnlyNearEdgesAndNotAtAQuarterCycleOrMore) {
  EXPECT_EQ(blep::fold_step(0.5f, 0.01f), 0.0f);  // more than 20 increments from every edge
  EXPECT_NE(blep::fold_step(0.01f, 0.01f), 0.0f);
  EXPECT_NE(blep::fold_step(0.99f, 0.01f), 0.0f);
  for (float dt : {0.25f, 0.3f, -0.25f, 0.0f, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(blep::fold_step(0.01f, dt), 0.0f) << dt;
    EXPECT_EQ(blep::fold_ramp(0.01f, dt), 0.0f) << dt;
  }
  // Right at an edge the band-limited step is halfway: the saw reads 0 there.
  EXPECT_NEAR(wave::saw(0.0f, 0.01f), 0.0f, 1e-5f);
  // A negative increment corrects the same way.
  EXPECT_EQ(blep::fold_step(0.02f, -0.01f), blep::fold_step(0.02f, 0.01f));
}

TEST(WaveShapes, AreTheirNaiveFormsAtNoIncrementAndAtAQuarterCycleOrMore) {
  for (float dt : {0.0f, 0.25f, 0.4f}) {
    for (float p : {0.0f, 0.01f, 0.3f, 0.5f, 0.74f, 0.99f}) {
      EXPECT_EQ(wave::saw(p, dt), 2 * p - 1) << p << " " << dt;
      EXPECT_EQ(wave::triangle(p, dt), p < 0.5f ? 4 * p - 1 : 3 - 4 * p) << p << " " << dt;
      EXPECT_EQ(wave::square(p, dt), p < 0.5f ? 1.0f : -1.0f) << p << " " << dt;
    }
  }
  EXPECT_EQ(wave::sine(0.25f, 0.1f), std::sin(6.2831855f * 0.25f));
  EXPECT_EQ(wave::ramp(0.3f, 0.1f), 0.3f);
  EXPECT_EQ(wave::wrap(-0.25f), 0.75f);
  EXPECT_EQ(wave::wrap(3.5f), 0.5f);
}

// ---- Map1 and Map2 ----

float first_and_second(float x, float k) { return 10 * x + k; }
float three(float a, float b, float c) { return 100 * a + 10 * b + c; }

TEST(MapNodes, AMissingControlInputReadsZeroAndChannelsStayApart) {
  util::Map1 one(&first_and_second);
  Rig single(one, 1, 1);
  single.feed(0, test::stereo(1, 2));
  single.run(4);
  EXPECT_EQ(single.out().left[3], 10.0f);
  EXPECT_EQ(single.out().right[3], 20.0f);

  util::Map1 with_k(&first_and_second);
  Rig two(with_k, 2, 1);
  two.feed(0, test::stereo(1, 2));
  two.feed(1, test::stereo(3, 4));
  two.run(4);
  EXPECT_EQ(two.out().left[0], 13.0f);
  EXPECT_EQ(two.out().right[0], 24.0f);

  util::Map2 pair(&three);
  Rig ab(pair, 2, 1);
  ab.feed(0, test::stereo(1, 2));
  ab.feed(1, test::stereo(3, 4));
  ab.run(4);
  EXPECT_EQ(ab.out().left[0], 130.0f);
  EXPECT_EQ(ab.out().right[0], 240.0f);

  util::Map2 triple(&three);
  Rig abc(triple, 3, 1);
  abc.feed(0, test::stereo(1, 2));
  abc.feed(1, test::stereo(3, 4));
  abc.feed(2, test::stereo(5, 6));
  abc.run(4);
  EXPECT_EQ(abc.out().left[0], 135.0f);
  EXPECT_EQ(abc.out().right[0], 246.0f);
}

// ---- Shaper ----

float tanh_f(float x, float p) { return std::tanh(x * p); }
double tanh_f1(float x, float p) { return std::log(std::cosh(static_cast<double>(x) * p)) / p; }

// The clipper used by second-order tests: x·d clamped to ±1, its antiderivatives, slope min(d, 1).
float clip_f(float x, float d) { return std::fmax(-1.0f, std::fmin(1.0f, x * d)); }
double clip_f1(float x, float d) {
  const double u = static_cast<double>(x) * d;
  return (std::fabs(u) <= 1 ? u * u / 2 : std::fabs(u) - 0.5) / d;
}
double clip_f2(float x, float d) {
  const double u = static_cast<double>(x) * d;
  const double a = std::fabs(u);
  return (a <= 1 ? u * u * u / 6 : std::copysign(1.0, u) * (u * u / 2 - a / 2 + 1.0 / 6)) / (d * d);
}
float clip_g(float d) { return std::fmin(d, 1.0f); }

const util::ShaperFns kClip{&clip_f, &clip_f1, &clip_f2, &clip_g, -1.0f, 1.0f};

TEST(Shaper, SecondOrderSettlesOnAConstantInputOneSampleLate) {
  // The output is centred on the previous input, smoothed across its neighbours: from a reset
  // (input 0) it climbs for up to two samples, then holds f(0.75) = 1 exactly.
  util::Shaper s(kClip);
  const float first = s.shaped(0, 0.75f, 2.0f);
  const float second = s.shaped(0, 0.75f, 2.0f);
  EXPECT_GT(first, 0.0f);
  EXPECT_LT(first, second);
  EXPECT_LE(second, 1.0f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.shaped(0, 0.75f, 2.0f), 1.0f) << i;
}

TEST(Shaper, SecondOrderReproducesARampThroughTheLinearRegionOneSampleLate) {
  util::Shaper s(kClip);
  float previous = 0.0f;
  for (int i = 0; i < 200; ++i) {
    const float x = -0.9f + 0.009f * static_cast<float>(i);
    EXPECT_NEAR(s.shaped(1, x, 1.0f), previous, 1e-6f) << i;
    previous = x;
  }
}

TEST(Shaper, FirstOrderEvaluatesTheMidpointForARepeatedInput) {
  util::Shaper s(util::ShaperFns{&tanh_f, &tanh_f1});
  s.shaped(0, 0.3f, 2.0f);
  // |x − x1| below 1e-5: f at the midpoint, exact.
  EXPECT_FLOAT_EQ(s.shaped(0, 0.300001f, 2.0f), std::tanh(((0.3f + 0.300001f) * 0.5f) * 2.0f));
  EXPECT_FLOAT_EQ(s.shaped(0, 0.300001f, 2.0f), std::tanh(0.300001f * 2.0f));
}

TEST(Shaper, AControlStepRecomputesTheStoredAntiderivativesInsteadOfClicking) {
  // tanh at drive 1 then 10, with the input steady: the output must move from tanh(x) to
  // tanh(10x), not by the difference of two antiderivative curves over a tiny step.
  util::Shaper s(util::ShaperFns{&tanh_f, &tanh_f1});
  s.shaped(0, 0.5f, 1.0f);
  s.shaped(0, 0.50002f, 1.0f);
  const float after = s.shaped(0, 0.50004f, 10.0f);
  EXPECT_NEAR(after, std::tanh(0.50003f * 10.0f), 1e-3f);
}

TEST(Shaper, ResetForgetsThePastAndTheControl) {
  util::Shaper s(kClip);
  const float a = s.shaped(0, 0.4f, 1.0f);
  const float b = s.shaped(0, 0.6f, 1.0f);
  s.reset();
  EXPECT_EQ(s.shaped(0, 0.4f, 1.0f), a);
  EXPECT_EQ(s.shaped(0, 0.6f, 1.0f), b);
}

// ---- The phase drivers ----

TEST(WaveOsc, WritesOneValueToBothChannelsAndIgnoresTheRightInputs) {
  wave::WaveOsc<&wave::ramp> osc;
  Rig r(osc, 2, 1);
  r.feed(0, test::stereo(4800, 99999));
  r.feed(1, test::stereo(0, 777));
  r.run(25);
  EXPECT_EQ(r.out().left, r.out().right);
  EXPECT_EQ(r.out().left[0], 0.0f);
  EXPECT_NEAR(r.out().left[1], 0.1f, 1e-6f);
  EXPECT_NEAR(r.out().left[9], 0.9f, 1e-6f);
  EXPECT_LT(r.out().left[10], 1e-5f);  // wrapped, never 1
}

TEST(WaveOsc, ThePhaseSeenByTheShapeNeverReachesOne) {
  EXPECT_EQ(wave::phase_f32(0.99999999), 0.99999994f);
  EXPECT_EQ(wave::phase_f32(0.5), 0.5f);
  EXPECT_LE(static_cast<double>(wave::phase_f32(0.1)), 0.1);
}

TEST(PhaseMap, TheStepIsTheWrappedDifferenceAndStartsFromZeroAfterReset) {
  // A shape that reports the step it was given.
  wave::PhaseMap map([](float, float dt) { return dt; });
  Rig r(map, 1, 1);
  r.feed(0, [](size_t i, size_t c) { return c == 0 ? 0.3f + 0.01f * i : 0.3f - 0.01f * i; });
  r.run(3);
  EXPECT_NEAR(r.out().left[0], 0.3f, 1e-6f);  // the phase itself after reset
  EXPECT_NEAR(r.out().left[1], 0.01f, 1e-6f);
  EXPECT_NEAR(r.out().right[1], 0.99f, 1e-6f);  // running backwards: a step near 1
}

// ---- Shelf ----

TEST(Shelf, ZeroDecibelsPassesThroughAndTheCornerIsHeldBelowNyquist) {
  for (bool high : {false, true}) {
    const auto c = util::BiquadCoeffs::shelf(high, 48000, 1000, 0);
    EXPECT_NEAR(c.b0, 1.0f, 1e-6f);
    EXPECT_NEAR(c.b1, c.a1, 1e-6f);
    EXPECT_NEAR(c.b2, c.a2, 1e-6f);
    const auto top = util::BiquadCoeffs::shelf(high, 48000, 40000, 6);
    const auto held = util::BiquadCoeffs::shelf(high, 48000, 0.45f * 48000, 6);
    EXPECT_EQ(top.b0, held.b0);
    EXPECT_EQ(top.a1, held.a1);
  }
  // A +12 dB high shelf lifts Nyquist by 12 dB and leaves DC alone.
  const auto c = util::BiquadCoeffs::shelf(true, 48000, 1000, 12);
  const float dc = (c.b0 + c.b1 + c.b2) / (1 + c.a1 + c.a2);
  const float nyq = (c.b0 - c.b1 + c.b2) / (1 - c.a1 + c.a2);
  EXPECT_NEAR(20 * std::log10(dc), 0.0f, 0.01f);
  EXPECT_NEAR(20 * std::log10(nyq), 12.0f, 0.05f);
}

TEST(Rounding, HalvesGoAwayFromZeroAndIntegersSaturate) {
  EXPECT_EQ(util::round_half(2.5f), 3.0f);
  EXPECT_EQ(util::round_half(-2.5f), -3.0f);
  EXPECT_EQ(util::round_half(2.49f), 2.0f);
  EXPECT_EQ(util::round_i32(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(util::round_i32(1e20f), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(util::round_u32(-3.0f), 0u);
}

}  // namespace
}  // namespace vesk::nodes
