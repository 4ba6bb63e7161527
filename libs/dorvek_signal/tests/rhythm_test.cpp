/*
 * Checks onset detection, tempo, beat grid, autocorrelation and zero crossings on small signals
 * whose answers can be worked out by hand. Click tracks drive the whole chain from samples to
 * beats, while hand-made envelopes and estimates test the later stages alone. The remaining cases
 * pin down what empty, silent or out-of-range input gives.
 */
#include "dorvek_signal/rhythm.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace {

namespace rh = dorvek::rhythm;

constexpr float kRate = 48000.0f;

// Clicks (a short decaying burst of alternating sign) at the given sample positions.
std::vector<float> clicks(std::size_t length, const std::vector<std::size_t>& at) {
  std::vector<float> x(length, 0.0f);
  for (std::size_t p : at) {
    // The burst has decayed to about 0.5 % after 64 samples, and one near the end is cut off at
    // the buffer's length.
    for (std::size_t i = 0; i < 64 && p + i < length; ++i) {
      x[p + i] = static_cast<float>((i % 2 ? -0.9 : 0.9) * std::exp(-static_cast<double>(i) / 12.0));
    }
  }
  return x;
}

// The end is exclusive: first 12000, step 24000 and end 384000 give 16 positions, the last at
// 372000.
std::vector<std::size_t> every(std::size_t first, std::size_t step, std::size_t end) {
  std::vector<std::size_t> v;
  for (std::size_t p = first; p < end; p += step) v.push_back(p);
  return v;
}

TEST(Onsets, ClickTrackAt120Bpm) {
  const std::size_t length = 8 * 48000;
  const auto positions = every(12000, 24000, length);  // 120 bpm: a click every 0.5 s
  const auto x = clicks(length, positions);
  const auto found = rh::onsets(x, kRate);
  ASSERT_EQ(found.size(), positions.size());
  float strongest = 0.0f;
  for (std::size_t i = 0; i < found.size(); ++i) {
    // One hop of 256 samples is the allowed error, as the envelope has no finer step.
    EXPECT_LE(std::abs(static_cast<double>(found[i].frame) - static_cast<double>(positions[i])), 256.0) << i;
    EXPECT_GT(found[i].strength, 0.0f);
    EXPECT_LE(found[i].strength, 1.0f);
    strongest = std::max(strongest, found[i].strength);
  }
  // Strengths are relative to the strongest onset, which must come out at exactly 1.
  EXPECT_EQ(strongest, 1.0f);

  const auto env = rh::onset_envelope(x, kRate);
  EXPECT_EQ(env.hop, 256u);
  EXPECT_EQ(env.size, 1024u);
  EXPECT_EQ(env.values.size(), length / 256 + 1);  // one frame centred on every hop
  const auto est = rh::tempo(env, 60.0f, 200.0f);
  // 2 % of 0.5 s is 10 ms, a little under two hops of 5.33 ms.
  EXPECT_NEAR(est.period_s, 0.5, 0.5 * 0.02);
  EXPECT_NEAR(est.bpm, 120.0f, 120.0f * 0.02f);
  EXPECT_GT(est.confidence, 0.5f);
  EXPECT_LE(est.confidence, 1.0f);

  const auto grid = rh::beat_grid(found, est, kRate, length);
  ASSERT_EQ(grid.beats.size(), positions.size());
  // Exact equality: beats must take the frames of the onsets found, not evenly spaced multiples of
  // the period.
  for (std::size_t i = 0; i < grid.beats.size(); ++i) EXPECT_EQ(grid.beats[i], found[i].frame) << i;
  EXPECT_NEAR(grid.period, 24000.0f, 24000.0f * 0.02f);
  // The downbeat is an index among the first four beats. With equal clicks none is favoured, so
  // just the range is checked.
  EXPECT_LT(grid.downbeat, 4u);
}

TEST(Onsets, AccentedBeatBecomesTheDownbeat) {
  const std::size_t length = 8 * 48000;
  const auto positions = every(12000, 24000, length);
  // Beats 2, 6, 10 and 14 are accented: the others are played at a quarter of the level.
  auto quiet = clicks(length, positions);
  for (std::size_t k = 0; k < positions.size(); ++k) {
    if (k % 4 != 2) {
      for (std::size_t i = 0; i < 64; ++i) quiet[positions[k] + i] *= 0.25f;
    }
  }
  const auto found = rh::onsets(quiet, kRate);
  ASSERT_EQ(found.size(), positions.size());
  rh::TempoEstimate est;
  // A hand-made estimate keeps the tempo search out of this test.
  est.period_s = 0.5;
  est.bpm = 120.0f;
  const auto grid = rh::beat_grid(found, est, kRate, length);
  EXPECT_EQ(grid.downbeat, 2u);
}

TEST(Onsets, SilenceAndCloseClicks) {
  const std::vector<float> silent(48000, 0.0f);
  const auto env = rh::onset_envelope(silent, kRate);
  ASSERT_FALSE(env.values.empty());
  // Silence still has frames, and each must be exactly zero.
  for (float v : env.values) EXPECT_EQ(v, 0.0f);
  EXPECT_TRUE(rh::onsets(silent, kRate).empty());
  // Two clicks 30 ms apart make one onset: onsets are at least 50 ms apart.
  const auto two = clicks(48000, {20000, 20000 + 1440});
  EXPECT_EQ(rh::onsets(two, kRate).size(), 1u);
  // Clicks 100 ms apart are two.
  const auto apart = clicks(48000, {20000, 20000 + 4800});
  EXPECT_EQ(rh::onsets(apart, kRate).size(), 2u);
}

TEST(Onsets, EmptyInputGivesEmptyAnalyses) {
  const std::vector<float> none;
  const std::vector<float> some(1000, 0.5f);
  EXPECT_TRUE(rh::onset_envelope(none, kRate).values.empty());
  // A rate of zero or NaN counts as no usable input, even with samples present.
  EXPECT_TRUE(rh::onset_envelope(some, 0.0f).values.empty());
  EXPECT_TRUE(rh::onset_envelope(some, std::numeric_limits<float>::quiet_NaN()).values.empty());
  EXPECT_EQ(rh::onset_envelope(some, 0.0f).sample_rate_hz, 0.0f);
  EXPECT_TRUE(rh::onsets(none, kRate).empty());
  // A default estimate over zero samples must give an empty grid.
  const auto grid = rh::beat_grid({}, {}, kRate, 0);
  EXPECT_TRUE(grid.beats.empty());
}

// Three ways to get no tempo: too few values, an envelope without variation, and a rate left at
// its default. Each must report 0 bpm.
TEST(Tempo, NoEstimate) {
  rh::OnsetEnvelope three;
  three.sample_rate_hz = kRate;
  three.values = {1, 0, 1};
  const auto none = rh::tempo(three, 60, 200);
  EXPECT_EQ(none.bpm, 0.0f);
  EXPECT_EQ(none.confidence, 0.0f);
  EXPECT_EQ(none.period_s, 0.0);
  rh::OnsetEnvelope flat;
  flat.sample_rate_hz = kRate;
  flat.values.assign(1000, 0.5f);  // no positive autocorrelation peak
  EXPECT_EQ(rh::tempo(flat, 60, 200).bpm, 0.0f);
  rh::OnsetEnvelope no_rate;
  no_rate.values.assign(1000, 0.5f);
  EXPECT_EQ(rh::tempo(no_rate, 60, 200).bpm, 0.0f);
}

TEST(Tempo, PrefersModerateTempos) {
  // Pulses every 24 envelope values (at 48 kHz and hop 256: 0.128 s, 468.75 bpm): the search from
  // 60 to 240 bpm finds the multiple nearest 120 bpm, 96 values (117.19 bpm).
  rh::OnsetEnvelope env;
  env.sample_rate_hz = kRate;
  env.values.assign(2000, 0.0f);
  // Lags 48, 72, 96, 120, 144 and 168 all fall on pulses and inside the searched range, so the
  // periodicity alone does not pick one; the leaning towards 120 bpm does. Lag 96 gives 60 * 48000
  // / (256 * 96) = 117.1875 bpm.
  for (std::size_t i = 0; i < env.values.size(); i += 24) env.values[i] = 1.0f;
  const auto est = rh::tempo(env, 60.0f, 240.0f);
  EXPECT_NEAR(est.bpm, 117.1875f, 0.5f);
}

TEST(Autocorrelation, Values) {
  const std::vector<float> constant(16, 3.0f);
  // Lag 0 is 1 even for a constant, which has no variation about its mean; its other lags are 0.
  EXPECT_EQ(rh::autocorrelation(constant, 0), 1.0f);
  // Runs to lag 19 to cover lags at and beyond the 16 values.
  for (std::size_t lag = 1; lag < 20; ++lag) EXPECT_EQ(rh::autocorrelation(constant, lag), 0.0f) << lag;
  const std::vector<float> alternating{1, -1, 1, -1, 1, -1, 1, -1};
  // The mean is 0 and the squares sum to 8. Lag 1 pairs 7 values of opposite sign, giving -7/8;
  // lag 2 pairs 6 of equal sign, giving 6/8; lag 8 leaves no pairs.
  EXPECT_FLOAT_EQ(rh::autocorrelation(alternating, 1), -7.0f / 8.0f);
  EXPECT_FLOAT_EQ(rh::autocorrelation(alternating, 2), 6.0f / 8.0f);
  EXPECT_EQ(rh::autocorrelation(alternating, 8), 0.0f);
}

TEST(BeatGrid, PeriodBelowOneSampleGivesNoBeats) {
  rh::TempoEstimate est;
  // Half a sample per beat: beats this close could not advance by whole frames. The period is
  // still reported, as 0.5 samples.
  est.period_s = 0.5 / 48000.0;
  const std::vector<rh::Onset> list{{100, 1.0f}};
  const auto grid = rh::beat_grid(list, est, kRate, 1000);
  EXPECT_TRUE(grid.beats.empty());
  EXPECT_EQ(grid.downbeat, 0u);
  EXPECT_FLOAT_EQ(grid.period, 0.5f);
  est.period_s = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(rh::beat_grid(list, est, kRate, 1000).beats.empty());
}

TEST(BeatGrid, WithoutOnsetsBeatsFollowThePeriod) {
  rh::TempoEstimate est;
  est.period_s = 0.01;  // 480 samples
  // Steps of 480 from 475.2 reach 955.2, 1435.2 and 1915.2; the next, 2395.2, lies past the 2000
  // samples.
  const auto grid = rh::beat_grid({}, est, kRate, 2000);
  // No onset scores: the last phase candidate wins (ties go to the later one), 99 × 4.8 = 475.2.
  EXPECT_EQ(grid.beats, (std::vector<std::size_t>{475, 955, 1435, 1915}));
}

TEST(ZeroCrossings, Table) {
  struct Case {
    std::vector<float> x;
    std::size_t position, radius;
    std::optional<rh::Crossing> before, after;
  };
  using C = rh::Crossing;
  // A crossing lies where the straight line between two frames meets zero: from 1 at frame 0 to -3
  // at frame 1 that is 0.25, falling, and from -1 at frame 2 to 1 at frame 3 it is 2.5, rising.
  // Inputs of one or no frames have no pair to cross between, and radius 0 searches nothing.
  const std::vector<Case> cases{
      {{-1, 1}, 0, 1, std::nullopt, C{0.5, true}},
      {{1}, 0, 5, std::nullopt, std::nullopt},
      {{}, 0, 5, std::nullopt, std::nullopt},
      {{1, -3, -1, 1}, 2, 2, C{0.25, false}, C{2.5, true}},
      {{1, -3, -1, 1}, 2, 0, std::nullopt, std::nullopt},
      {{0, 0, 1, 1}, 9, 9, C{1.0, true}, std::nullopt},     // position past the end counts from the last sample
      {{0.5f, 0, 0.5f}, 1, 1, std::nullopt, C{1.0, false}}, // the scan after starts below the position
      {{0.5f, 0, 0.5f}, 2, 1, C{1.0, false}, C{1.0, true}}, // touching 0 falls, leaving it rises
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const auto [before, after] = rh::zero_crossings_near(c.x, c.position, c.radius);
    // Both sides must agree on presence before either is dereferenced; the streamed index names
    // the failing row.
    ASSERT_EQ(before.has_value(), c.before.has_value()) << i;
    ASSERT_EQ(after.has_value(), c.after.has_value()) << i;
    if (before) {
      EXPECT_DOUBLE_EQ(before->position, c.before->position) << i;
      EXPECT_EQ(before->rising, c.before->rising) << i;
    }
    if (after) {
      EXPECT_DOUBLE_EQ(after->position, c.after->position) << i;
      EXPECT_EQ(after->rising, c.after->rising) << i;
    }
  }
}

}  // namespace
