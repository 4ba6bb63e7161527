#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "kind_test_util.hpp"

namespace vesk::nodes::kind_test {
namespace {

using rig::NodeRig;

std::vector<float> square(float amp, size_t period, size_t n) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = (i / (period / 2)) % 2 ? -amp : amp;
  return x;
}

TEST(LevelMaps, OneLineFormulas) {
  struct Case {
    const char* kind;
    float in;          // NaN: leave `in` unpatched
    float knob;        // NaN: no knob
    float want;
  };
  const Case cases[] = {
      {"attenuvert", 0.8f, -0.5f, -0.4f},
      {"bias", NAN, 0.25f, 0.25f},  // unpatched: a constant source
      {"bias", 0.5f, -0.25f, 0.25f},
      {"invert", 0.3f, NAN, -0.3f},
      {"db_to_lin", -120.0f, NAN, std::pow(10.0f, -96.0f / 20.0f)},
      {"db_to_lin", 40.0f, NAN, std::pow(10.0f, 24.0f / 20.0f)},
      {"db_to_lin", -6.0f, NAN, std::pow(10.0f, -6.0f / 20.0f)},
      {"gain", 0.5f, 1.5f, 0.75f},
  };
  for (const Case& c : cases) {
    NodeRig rig(registry(), c.kind);
    if (!std::isnan(c.in)) rig.cable("in", c.in);
    if (!std::isnan(c.knob)) rig.set_knob(0, c.knob);
    rig.process(16);
    EXPECT_FLOAT_EQ(rig.left("out")[15], c.want) << c.kind;
    EXPECT_FLOAT_EQ(rig.right("out")[15], c.want) << c.kind;
  }
  EXPECT_NEAR(std::pow(10.0f, -96.0f / 20.0f), 0.0000158f, 1e-7f);
  EXPECT_NEAR(std::pow(10.0f, 24.0f / 20.0f), 15.85f, 0.01f);
}

TEST(Vca, CurvesAndClosing) {
  struct Case {
    float cv, level, curve, want;
  };
  const Case cases[] = {
      {-0.5f, 1, 0, 0},                                   // negative CV closes it
      {0.5f, 1, 0, 0.5f},                                 // linear: −6 dB at half
      {0.5f, 1, 1, 0.25f},                                // square: −12 dB
      {0.5f, 1, 2, 0.0625f},                              // quartic: −24 dB
      {1, 0.5f, 3, std::pow(10.0f, -1.5f)},               // exp: −30 dB
      {1, 1, 3, 1},                                       // exp: 0 dB at the top
      {0.009f, 1, 3, 0},                                  // exp: shut below 0.01
      {0.5f, 1, NAN, 0.5f},                               // a NaN selector reads linear
      {0.5f, 1, 7, std::pow(10.0f, -1.5f)},               // past the top reads exp
  };
  for (const Case& c : cases) {
    NodeRig rig(registry(), "vca");
    rig.cable("in", 1.0f);
    rig.cable("cv", c.cv);
    rig.set_knob(0, c.level);
    rig.set_knob(1, c.curve);
    rig.process(8);
    EXPECT_FLOAT_EQ(rig.left("out")[7], c.want) << c.cv << " " << c.level << " " << c.curve;
  }
}

// Each channel follows its own audio and CV, in every response, on whole groups of frames and on
// the frames left over: the right CV matches the left for a while, then leaves it.
TEST(Vca, EachChannelFollowsItsOwnCv) {
  constexpr size_t kN = 23;
  const float level = 0.8f;
  std::vector<float> in_l(kN), in_r(kN), cv_l(kN), cv_r(kN);
  for (size_t i = 0; i < kN; ++i) {
    const float t = static_cast<float>(i);
    in_l[i] = 0.9f - 0.05f * t;
    in_r[i] = -0.4f + 0.03f * t;
    cv_l[i] = 0.045f * t;                                      // from shut (exp) to open
    cv_r[i] = i < 9 ? cv_l[i] : (i < 15 ? 1.1f - 0.06f * t : -0.2f);  // then its own, then closed
  }
  auto want = [&](int curve, float x, float cv) -> double {
    const double F = std::max(double{cv}, 0.0) * level;
    switch (curve) {
      case 0: return x * F;
      case 1: return x * F * F;
      case 2: return x * F * F * F * F;
      default: return F < 0.01 ? 0.0 : x * std::pow(10.0, 3.0 * (F - 1.0));
    }
  };
  // 4: the response changing every frame; 5: square, then exp from frame 10 on
  auto response = [](int curve, size_t i) { return curve < 4 ? curve : curve == 4 ? int(i % 4) : i < 10 ? 1 : 3; };
  for (int curve = 0; curve <= 5; ++curve) {
    NodeRig rig(registry(), "vca");
    rig.cable("in", in_l, in_r);
    rig.cable("cv", cv_l, cv_r);
    rig.set_knob(0, level);
    rig.feed("curve", [&](size_t i, size_t) { return static_cast<float>(response(curve, i)); });
    rig.process(kN);
    for (size_t i = 0; i < kN; ++i) {
      const int c = response(curve, i);
      const double wl = want(c, in_l[i], cv_l[i]), wr = want(c, in_r[i], cv_r[i]);
      EXPECT_NEAR(rig.left("out")[i], wl, 1e-6 * std::fabs(wl) + 1e-9) << curve << " frame " << i;
      EXPECT_NEAR(rig.right("out")[i], wr, 1e-6 * std::fabs(wr) + 1e-9) << curve << " frame " << i;
    }
  }
}

TEST(Compressor, SettlesAtTheRatioAndIgnoresRatiosBelowOne) {
  // A full-scale square sits 24 dB over the default threshold: at 4:1 the gain is −18 dB.
  NodeRig rig(registry(), "compressor");
  const Stereo y = stream(rig, "in", square(1, 200, 9600), "out");
  EXPECT_NEAR(20 * std::log10(std::fabs(y.left.back())), -18.0, 0.01);
  EXPECT_EQ(y.left.back(), y.right.back());

  NodeRig slack(registry(), "compressor");
  slack.set_knob(1, 0.5f);
  const std::vector<float> x = square(1, 200, 4800);
  EXPECT_EQ(stream(slack, "in", x, "out").left, x);

  NodeRig at_top(registry(), "compressor");
  at_top.set_knob(0, 0);
  const std::vector<float> s = sine(1000, 1, 4800);
  EXPECT_EQ(stream(at_top, "in", s, "out").left, s);
}

TEST(Compressor, FedSidechainKeysTheDetector) {
  const std::vector<float> x = square(1, 200, 9600);
  NodeRig quiet_key(registry(), "compressor");
  quiet_key.cable("sidechain", 0.0f);  // fed, silent: the loud input is left alone
  EXPECT_EQ(stream(quiet_key, "in", x, "out").left, x);

  NodeRig ducked(registry(), "compressor");
  ducked.cable("sidechain", 1.0f);
  const Stereo y = stream(ducked, "in", square(0.01f, 200, 9600), "out");
  EXPECT_NEAR(std::fabs(y.left.back()), 0.01f * std::pow(10.0f, -18.0f / 20.0f), 1e-6f);
}

TEST(Expander, FallsBelowTheThreshold) {
  // −50 dB against a −40 dB threshold at 2:1: 10 dB further down.
  NodeRig rig(registry(), "expander");
  const float amp = std::pow(10.0f, -50.0f / 20.0f);
  const Stereo y = stream(rig, "in", square(amp, 200, 9600), "out");
  EXPECT_NEAR(20 * std::log10(std::fabs(y.left.back())), -60.0, 0.01);
  NodeRig loud(registry(), "expander");
  const std::vector<float> x = square(0.5f, 200, 4800);
  const Stereo z = stream(loud, "in", x, "out");
  EXPECT_EQ(z.left.back(), x.back());
}

TEST(Limiter, NeverExceedsTheCeilingFromTheFirstSample) {
  NodeRig rig(registry(), "limiter");
  rig.set_knob(0, -6);
  std::vector<float> x = square(1, 100, 9600);
  for (size_t i = 0; i < x.size(); i += 37) x[i] *= 1.7f;  // stray peaks
  const Stereo y = stream(rig, "in", x, "out", 256, square(0.3f, 64, 9600));
  // −6 dB is 0.501187: no sample is above it beyond the last bit of rounding.
  const float ceiling = std::pow(10.0f, -6.0f / 20.0f);
  EXPECT_LE(peak(y.left), ceiling * (1.0f + 1e-6f));
  EXPECT_LE(peak(y.right), ceiling * (1.0f + 1e-6f));
  EXPECT_NEAR(std::fabs(y.left[0]), ceiling, 1e-6f);
}

TEST(NoiseGate, HysteresisKeepsTheState) {
  // Threshold −40, hysteresis 3: opens above −40 dB, closes below −43 dB; −41.5 dB is in between.
  const float between = std::pow(10.0f, -41.5f / 20.0f);
  NodeRig closed(registry(), "noise_gate");
  EXPECT_EQ(peak(stream(closed, "in", square(between, 200, 9600), "out").left), 0.0f);

  NodeRig opened(registry(), "noise_gate");
  stream(opened, "in", square(0.5f, 200, 4800), "out");
  const Stereo y = stream(opened, "in", square(between, 200, 48000), "out");
  EXPECT_NEAR(std::fabs(y.left.back()), between, 1e-6f);
  // Quieter than the close level: it fades shut.
  const Stereo z = stream(opened, "in", square(0.001f, 200, 48000), "out");
  EXPECT_LT(std::fabs(z.left.back()), 1e-7f);
}

TEST(Average, FollowsTheRms) {
  NodeRig dc(registry(), "average");
  dc.cable("in", 1.0f);
  dc.run(48000, 512);
  EXPECT_NEAR(dc.recorded_left("out").back(), 1.0f, 1e-4f);
  NodeRig sine_rms(registry(), "average");
  const Stereo y = stream(sine_rms, "in", sine(1000, 1, 48000), "out");
  EXPECT_NEAR(y.left.back(), 0.7071f, 0.01f);
}

TEST(Level, BlockSizeIndependentRepeatableAndAllocationFree) {
  for (const char* kind : {"attenuvert", "bias", "db_to_lin", "invert", "gain", "vca", "average", "compressor",
                           "expander", "limiter", "noise_gate"}) {
    std::vector<float> x = sine(330, 0.8f, 6000);
    for (size_t i = 3000; i < x.size(); ++i) x[i] *= 0.01f;
    NodeRig a(registry(), kind), b(registry(), kind);
    if (std::string_view(kind) == "vca") {
      a.cable("cv", 0.7f);
      b.cable("cv", 0.7f);
    }
    const Stereo ya = stream(a, "in", x, "out", 512), yb = stream(b, "in", x, "out", 7);
    EXPECT_EQ(ya.left, yb.left) << kind;
    a.node().reset();
    EXPECT_EQ(stream(a, "in", x, "out", 512).left, ya.left) << kind;
    dorvek::testkit::AllocGuard guard;
    a.process(512);
    EXPECT_EQ(guard.allocations(), 0u) << kind;
  }
}

}  // namespace
}  // namespace vesk::nodes::kind_test

namespace vesk::nodes::kind_test {
namespace {

TEST(Vca, ArrivesWithAnAdsrEnvCabledIntoItsCv) {
  const auto companions = registry().companions("vca");
  ASSERT_EQ(companions.size(), 1u);
  EXPECT_EQ(companions[0].kind, "adsr_env");
  EXPECT_EQ(companions[0].output, "out");
  EXPECT_EQ(companions[0].input, "cv");
  EXPECT_TRUE(companions[0].settings.empty());
  EXPECT_EQ(companions[0].offset_x, -5.0f);
  EXPECT_EQ(companions[0].offset_y, 0.0f);
  EXPECT_EQ(companions[0].amount, 1.0f);
}

}  // namespace
}  // namespace vesk::nodes::kind_test
