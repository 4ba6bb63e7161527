// Gesture lanes described in numbers and one sentence: ramps on log and linear knobs, still
// lanes, LFOs, breakpoint lists with and without curved segments, reversals, and trace lengths.

#include <gtest/gtest.h>

#include <cmath>

#include "vesk_contract/sampling.hpp"
#include "vesk_engine/analysis/describe.hpp"

namespace vesk::analysis {
namespace {

// The two knobs cover both readings of a lane. The log one in hertz can be described in octaves,
// while on the linear 0 to 1 knob travel and value are the same number, so the tests below can
// write travel directly.
const KnobTarget kFreq{.taper = Taper::Log, .unit = Unit::Hz, .min = 20, .max = 20000};
const KnobTarget kPlain{.taper = Taper::Linear, .unit = Unit::None, .min = 0, .max = 1};

Sequence ramp_of(float from, float to, float dur, Curve curve = Curve::Lin) {
  return Sequence(SequenceRamp{.from = from, .to = to, .dur = dur, .curve = curve});
}

Sequence points_of(std::vector<Point> p) { return Sequence(SequencePoints{.points = std::move(p)}); }

TEST(Describe, LogRampOnAFrequencyKnob) {
  const Description d = describe(ramp_of(200, 3200, 2), kFreq);
  EXPECT_EQ(d.kind, "ramp");
  ASSERT_TRUE(d.extent_oct);
  // 3200 / 200 = 16 = 2^4, hence 4 octaves, and over 2 s that is 2 octaves per second.
  EXPECT_NEAR(*d.extent_oct, 4.0f, 1e-4f);
  ASSERT_TRUE(d.rate_oct_per_s);
  EXPECT_NEAR(*d.rate_oct_per_s, 2.0f, 1e-4f);
  EXPECT_EQ(d.shape, "lin");
  EXPECT_NEAR(d.r2, 1.0f, 1e-6f);
  // A ramp counts its two ends as points, however many samples its trace has.
  EXPECT_EQ(d.points, 2u);
  EXPECT_EQ(d.reversals, 0u);
  EXPECT_FLOAT_EQ(d.duration_s, 2.0f);
  EXPECT_NEAR(d.start, 200.0f, 1e-2f);
  EXPECT_NEAR(d.end, 3200.0f, 0.1f);
  EXPECT_EQ(d.summary, "swept 4.00 octaves up in 2.00 s, 2.00 oct/s, exponential in hertz (straight in octaves)");

  // The ends and the duration are the same as above, so only the shape and the last clause of the
  // summary change with the curve.
  const Description nat = describe(ramp_of(200, 3200, 2, Curve::Nat), kFreq);
  EXPECT_EQ(nat.shape, "nat");
  EXPECT_EQ(nat.summary, "swept 4.00 octaves up in 2.00 s, 2.00 oct/s, straight in natural units");
}

TEST(Describe, StillLaneAndZeroDuration) {
  const Description still = describe(ramp_of(0.5f, 0.5f, 1), kPlain);
  // A lane on the linear, unitless knob has no extent in octaves, and its summary speaks of travel
  // instead.
  EXPECT_FALSE(still.extent_oct);
  // A lane that never moves has no variance to explain, and it counts as a perfect straight fit.
  // Its zero change is worded as "down" in the summary.
  EXPECT_EQ(still.r2, 1.0f);
  EXPECT_EQ(still.shape, "lin");
  EXPECT_EQ(still.summary, "swept 0.0 % of travel down in 1.00 s, straight in travel");

  const Sequence instant = ramp_of(0.2f, 0.8f, 0);
  // With no duration both samples sit at time 0 and hold the starting value, so 0.8 is never
  // reached.
  EXPECT_EQ(trace(instant, kPlain), (std::vector<TracePoint>{{0, 0.2f}, {0, 0.2f}}));
  const Description d = describe(instant, kPlain);
  EXPECT_EQ(d.duration_s, 0.0f);
  // The rate is defined as 0 here instead of a division by the zero duration, and a lane without
  // motion counts as wholly monotonic.
  EXPECT_EQ(d.rate_travel_per_s, 0.0f);
  EXPECT_EQ(d.monotonic_frac, 1.0f);
  EXPECT_EQ(d.reversals, 0u);

  // A lane of nothing is the sample (0, 0), twice.
  EXPECT_EQ(trace(points_of({}), kPlain), (std::vector<TracePoint>{{0, 0}, {0, 0}}));
}

TEST(Describe, Lfo) {
  const Sequence lfo(SequenceLfo{.rate_hz = 2, .depth = 0.25f, .dur = 4});
  const Description d = describe(lfo, kPlain);
  EXPECT_EQ(d.kind, "lfo");
  EXPECT_EQ(d.shape, "lfo");
  // An LFO has no breakpoints, so it reports none.
  EXPECT_EQ(d.points, 0u);
  EXPECT_EQ(d.r2, 1.0f);
  EXPECT_EQ(d.summary, "wobbled sine at 2.000 Hz, ±25 % of travel, for 4.00 s");
  // No centre is given, so the default of 0.5 applies: 0.5 ± 0.25 spans 0.25 to 0.75.
  EXPECT_NEAR(d.low, 0.25f, 1e-4f);
  EXPECT_NEAR(d.high, 0.75f, 1e-4f);
  EXPECT_EQ(d.reversals, 16u);  // eight cycles, each turning at its crest and its trough

  // Sample and hold takes the shared per-cycle level.
  const Sequence sh(SequenceLfo{.shape = LfoShape::Sh, .rate_hz = 1, .center = 0.5f, .depth = 0.5f, .dur = 2});
  const std::vector<TracePoint> t = trace(sh, kPlain);
  EXPECT_FLOAT_EQ(t.front().value, std::clamp(0.5f + 0.5f * sample_hold_level(0), 0.0f, 1.0f));
  // The last sample falls at t = 2 s, which at 1 Hz already opens cycle 2, so the level is that of
  // index 2 and not 1.
  EXPECT_FLOAT_EQ(t.back().value, std::clamp(0.5f + 0.5f * sample_hold_level(2), 0.0f, 1.0f));
}

TEST(Describe, TraceLengths) {
  EXPECT_EQ(trace(ramp_of(0, 1, 60), kPlain).size(), 8193u);  // 8192 steps, not 12000
  // 200 steps a second for 2 s, plus the closing sample.
  EXPECT_EQ(trace(ramp_of(0, 1, 2), kPlain).size(), 401u);
  const Sequence lin = points_of({Point::plain(0, 0), Point::plain(1, 1), Point::plain(3, 0.5f)});
  EXPECT_EQ(trace(lin, kPlain).size(), 3u);  // the breakpoints alone
  const Sequence curved = points_of({Point::plain(0, 0), Point::curved(1, 1, Curve::Exp), Point::plain(3, 0.5f)});
  EXPECT_EQ(trace(curved, kPlain).size(), 200u + 400u + 1u);  // every segment resampled
  // The count is of breakpoints, not of the 601 samples in the trace.
  EXPECT_EQ(describe(curved, kPlain).points, 3u);
}

TEST(Describe, ReversalsAndBackwardsTime) {
  const Description one = describe(points_of({Point::plain(0, 0), Point::plain(1, 1), Point::plain(1.5f, 0.5f)}), kPlain);
  EXPECT_EQ(one.reversals, 1u);
  // The lane rises for 1 s of its 1.5 s, and the other third is the 33 % in the summary. R² comes
  // from a line through the three breakpoints: 0.5² / (1.1667 · 0.5) = 0.43.
  EXPECT_NEAR(one.monotonic_frac, 1.0f / 1.5f, 1e-6f);
  EXPECT_EQ(one.summary,
            "swept 50.0 % of travel up in 1.50 s, no straight line fits it (R² 0.43), with 33 % of the time moving "
            "backwards (1 reversal)");
  const Description two = describe(
      points_of({Point::plain(0, 0), Point::plain(1, 1), Point::plain(1.2f, 0.8f), Point::plain(2, 0.9f),
                 Point::plain(2.1f, 0.85f)}),
      kPlain);
  // Up, down, up, down: each change of direction counts, so four segments give three.
  EXPECT_EQ(two.reversals, 3u);
  EXPECT_NE(two.summary.find("(3 reversals)"), std::string::npos) << two.summary;
  const Description back_once =
      describe(points_of({Point::plain(0, 0), Point::plain(2, 1), Point::plain(2.1f, 0.9f), Point::plain(3, 0.95f)}),
               kPlain);
  EXPECT_EQ(back_once.reversals, 2u);
  EXPECT_NE(back_once.summary.find("(2 reversals)"), std::string::npos) << back_once.summary;
}

TEST(Describe, EaseMovesThroughTravel) {
  // exp on a log knob: a quarter of the way in travel at half progress.
  EXPECT_NEAR(ease(Curve::Exp, kFreq, 0.5f, 20, 20000), 20.0f * std::pow(1000.0f, 0.25f), 1e-2f);
  // Nat interpolates the value itself, 20 + 0.5 · 19980, where a straight move in travel would be
  // near 632 Hz.
  EXPECT_NEAR(ease(Curve::Nat, kFreq, 0.5f, 20, 20000), 10010.0f, 1e-2f);
  // Step still holds the starting value at 0.9 of the way.
  EXPECT_EQ(ease(Curve::Step, kPlain, 0.9f, 0.2f, 0.8f), 0.2f);
  // Log mirrors Exp: 1 − 0.5² = 0.75, against 0.5² = 0.25.
  EXPECT_NEAR(ease(Curve::Log, kPlain, 0.5f, 0, 1), 0.75f, 1e-6f);
  EXPECT_NEAR(ease(Curve::Lin, kPlain, 2.0f, 0, 1), 1.0f, 1e-6f);  // progress clamped
}

}  // namespace
}  // namespace vesk::analysis
