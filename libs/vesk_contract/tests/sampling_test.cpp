/*
 * Checks the value a sequence gives at a time t, and the times it spans, for ramps, point lists
 * and periodic generators. Small builders make the sequences; where a test needs a field they do
 * not set, it takes the generator back out of the variant, changes it and wraps it again. Expected
 * values are mostly worked by hand from segments half or a quarter of the way through. The later
 * tests cover scaling and rounding of times, and the last one requires that sampling makes no heap
 * allocation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_contract/sampling.hpp"

namespace vesk {
namespace {

using P = Point;

Sequence points(std::vector<Point> pts, std::optional<Curve> curve = std::nullopt) {
  return Sequence::Points{std::move(pts), curve};
}

// Phase, center and start time keep their defaults. Tests that need them get the Lfo back with
// std::get on the kind member and set them there.
Sequence lfo(LfoShape shape, float rate_hz, float depth, float dur) {
  Sequence::Lfo g;
  g.shape = shape;
  g.rate_hz = rate_hz;
  g.depth = depth;
  g.dur = dur;
  return g;
}

std::vector<float> times_of(const Sequence& s) {
  std::vector<float> out;
  for (float t : s.times()) out.push_back(t);
  return out;
}

TEST(SamplePoints, CurvesAndEnds) {
  const std::vector<Point> line = {P::plain(0, 0), P::plain(1, 10)};
  struct Case {
    Curve curve;
    float t;
    float value;
  };
  // Ten units over one second make the shapes easy to read. Halfway, Exp gives 0.5 squared, or
  // 2.5, and Log gives 1 minus 0.5 squared, or 7.5. Step stays at 0 until the next point is
  // reached, and times outside the list hold the nearest end.
  const Case cases[] = {
      {Curve::Lin, -1, 0},    {Curve::Lin, 0, 0},     {Curve::Lin, 0.25f, 2.5f},
      {Curve::Lin, 1, 10},    {Curve::Lin, 5, 10},    {Curve::Exp, 0.5f, 2.5f},
      {Curve::Log, 0.5f, 7.5f}, {Curve::Step, 0.5f, 0}, {Curve::Step, 0.999f, 0},
      {Curve::Step, 1, 10},   {Curve::Nat, 0.5f, 5},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(sample_points(line, c.curve, c.t), c.value)
        << curve_name(c.curve) << " at " << c.t;
}

TEST(SamplePoints, ArrivingCurveRulesTheSegment) {
  // The curve on the first point is never used; a step point holds the previous value up to itself.
  const std::vector<Point> pts = {P::curved(0, 0, Curve::Exp), P::curved(1, 10, Curve::Step),
                                  P::plain(2, 20)};
  EXPECT_EQ(sample_points(pts, Curve::Lin, 0.9f), 0.0f);
  EXPECT_EQ(sample_points(pts, Curve::Lin, 1.0f), 10.0f);
  EXPECT_EQ(sample_points(pts, Curve::Lin, 1.5f), 15.0f);
  // A point without its own curve takes the one passed in. The segment from 10 to 20 is half done
  // at 1.5, so Exp gives 10 + 10 * 0.25 = 12.5 where Lin gave 15.
  EXPECT_EQ(sample_points(pts, Curve::Exp, 1.5f), 12.5f);
}

TEST(SamplePoints, DegenerateLists) {
  // An empty list samples as 0, and a single point gives its value at all times.
  EXPECT_EQ(sample_points({}, Curve::Lin, 3), 0.0f);
  const std::vector<Point> one = {P::plain(3, 7)};
  for (float t : {-10.0f, 3.0f, 100.0f}) EXPECT_EQ(sample_points(one, Curve::Lin, t), 7.0f);
  // Equal times: the later point of the pair starts the next segment.
  const std::vector<Point> equal = {P::plain(0, 1), P::plain(1, 2), P::plain(1, 3), P::plain(2, 4)};
  // At 1.5 the first later point is (2, 4) and the one before it is (1, 3), so the result is 3.5.
  // The point (1, 2) plays no part.
  EXPECT_EQ(sample_points(equal, Curve::Lin, 1.5f), 3.5f);
  // The scan takes the first point after t, so a list out of order is read segment by segment.
  const std::vector<Point> unordered = {P::plain(0, 1), P::plain(2, 5), P::plain(1, 9), P::plain(3, 0)};
  // The first point later than 1.5 is (2, 5), so the segment starts at (0, 1): 1 + 4 * 0.75 = 4.
  // The point at time 1 further on is never reached, and nothing is sorted first.
  EXPECT_EQ(sample_points(unordered, Curve::Lin, 1.5f), 4.0f);
  // Not-a-number times return normally.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Point> line = {P::plain(0, 0), P::plain(1, 10)};
  (void)sample_points(line, Curve::Lin, nan);
  const std::vector<Point> bad = {P::plain(0, 0), P::plain(nan, 5), P::plain(2, 10)};
  (void)sample_points(bad, Curve::Lin, 1.0f);
}

TEST(SequenceSample, Ramps) {
  // The fields are start value, end value, start time, length and curve. An absent start value or
  // start time counts as 0, so halfway through the 2 seconds this reads 0.5.
  const Sequence plain = Sequence::Ramp{std::nullopt, 1, std::nullopt, 2, std::nullopt};
  EXPECT_EQ(plain.sample(-1), 0.0f);
  EXPECT_EQ(plain.sample(1), 0.5f);
  EXPECT_EQ(plain.sample(3), 1.0f);
  // With no length there is no way between the values: the end value holds at all times, even
  // before the start time of 1. A negative length is treated the same, which also keeps the
  // division by the length out of play.
  const Sequence instant = Sequence::Ramp{2, 4, 1, 0, std::nullopt};
  for (float t : {-5.0f, 0.0f, 1.0f, 9.0f}) EXPECT_EQ(instant.sample(t), 4.0f);
  const Sequence negative = Sequence::Ramp{2, 4, 1, -3, std::nullopt};
  EXPECT_EQ(negative.sample(0), 4.0f);
  const Sequence step = Sequence::Ramp{0, 1, std::nullopt, 1, Curve::Step};
  EXPECT_EQ(step.sample(0.99f), 0.0f);
  EXPECT_EQ(step.sample(1), 1.0f);
  EXPECT_EQ(step.sample(2), 1.0f);
  // Time 2 lies one second into a 2 second ramp that starts at 1, so the fraction is 0.5: Exp
  // gives 10 + 10 * 0.25 and Log below gives 10 + 10 * 0.75.
  const Sequence exp = Sequence::Ramp{10, 20, 1, 2, Curve::Exp};
  EXPECT_EQ(exp.sample(2), 12.5f);
  const Sequence log = Sequence::Ramp{10, 20, 1, 2, Curve::Log};
  EXPECT_EQ(log.sample(2), 17.5f);
}

TEST(SequenceSample, Generators) {
  struct Case {
    LfoShape shape;
    float t;
    float value;
  };
  // With rate 1, depth 1 and center 0 these are the bare waves. Tri starts at its bottom and peaks
  // at half a cycle, Square is high in the first half, Saw rises from -1 and Ramp falls from 1.
  const Case cases[] = {
      {LfoShape::Tri, 0, -1},        {LfoShape::Tri, 0.5f, 1},      {LfoShape::Tri, 0.25f, 0},
      {LfoShape::Square, 0.25f, 1},  {LfoShape::Square, 0.75f, -1}, {LfoShape::Saw, 0.25f, -0.5f},
      {LfoShape::Ramp, 0.25f, 0.5f}, {LfoShape::Sine, 0.25f, 1},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(lfo(c.shape, 1, 1, 4).sample(c.t), c.value, 1e-6f)
        << lfo_shape_name(c.shape) << " at " << c.t;
  // Past the end it holds the value of its last instant; before the start its starting phase.
  for (auto shape : {LfoShape::Tri, LfoShape::Saw, LfoShape::Sine}) {
    // A rate of 0.3 over 4 seconds is 1.2 cycles, so the end falls inside a cycle. Holding the
    // starting value by mistake would therefore show.
    const Sequence g = lfo(shape, 0.3f, 2, 4);
    EXPECT_EQ(g.sample(10), g.sample(4));
    EXPECT_EQ(g.sample(-3), g.sample(0));
  }
  // Zero length: the starting phase at every time.
  const Sequence still = lfo(LfoShape::Saw, 1, 1, 0);
  // Time does not advance the wave here: a running saw would be at -0.5 by 0.25, but it stays at
  // its starting -1.
  EXPECT_EQ(still.sample(0.25f), -1.0f);
  // A starting phase of a quarter puts a sine at its peak at the start.
  Sequence::Lfo shifted = std::get<Sequence::Lfo>(lfo(LfoShape::Sine, 1, 3, 4).kind);
  shifted.phase = 0.25f;
  shifted.center = 5;
  shifted.at = 2;
  EXPECT_EQ(Sequence(shifted).sample(2), 8.0f);
  // A negative phase wraps into [0, 1).
  shifted.shape = LfoShape::Saw;
  shifted.phase = -0.25f;
  // The phase of -0.25 wraps to 0.75, where a saw stands at 2 * 0.75 - 1 = 0.5. Scaled by depth 3
  // around center 5 this gives 6.5.
  EXPECT_EQ(Sequence(shifted).sample(2), 5.0f + 0.5f * 3.0f);
}

TEST(SequenceSample, SampleAndHold) {
  // Pinned to the exact float, because another level for a cycle would change what existing
  // sequences play.
  EXPECT_EQ(sample_hold_level(0), 0.17315543f);
  Sequence::Lfo g = std::get<Sequence::Lfo>(lfo(LfoShape::Sh, 1, 2, 8).kind);
  g.center = 10;
  const Sequence s = g;
  EXPECT_EQ(s.sample(0), 10.0f + 0.17315543f * 2.0f);
  // Constant within a cycle, changing between cycles, the same every time.
  for (int k = 0; k < 7; ++k) {
    const float at_start = s.sample(static_cast<float>(k));
    EXPECT_EQ(s.sample(k + 0.5f), at_start);
    EXPECT_EQ(s.sample(k + 0.99f), at_start);
    // Checks the pairs from cycles 0 and 1 up to 6 and 7, all inside the 8 second span so that the
    // end hold does not interfere. It is no general promise that neighbouring levels differ.
    EXPECT_NE(s.sample(k + 1.0f), at_start);
    EXPECT_EQ(at_start, 10.0f + sample_hold_level(static_cast<uint64_t>(k)) * 2.0f);
  }
  // The range is half open: -1 may occur, 1 may not. The largest count is included because the
  // saturating case below ends up there.
  for (uint64_t k : {uint64_t{1}, uint64_t{2}, uint64_t{1000}, std::numeric_limits<uint64_t>::max()}) {
    const float w = sample_hold_level(k);
    EXPECT_GE(w, -1.0f);
    EXPECT_LT(w, 1.0f);
  }
  // A negative cycle count holds the level of cycle 0; a huge one saturates.
  g.phase = -3.5f;
  // With zero length the phase alone decides the cycle. That lets the test reach counts far
  // outside a normal span: -3.5 goes to cycle 0 and 1e30 to the largest 64-bit count. Converting
  // such floats to an integer without limiting them first is undefined in C++.
  g.dur = 0;
  EXPECT_EQ(Sequence(g).sample(0), 10.0f + 0.17315543f * 2.0f);
  g.phase = 1e30f;
  EXPECT_EQ(Sequence(g).sample(0),
            10.0f + sample_hold_level(std::numeric_limits<uint64_t>::max()) * 2.0f);
}

TEST(SequenceTimes, SpansInOrder) {
  // Ramps and generators report their start and their end, with an absent start time read as 0.
  // Point lists report each point's own time, and an empty list reports none.
  EXPECT_EQ(times_of(Sequence::Ramp{std::nullopt, 1, std::nullopt, 2, std::nullopt}),
            (std::vector<float>{0, 2}));
  EXPECT_EQ(times_of(Sequence::Ramp{std::nullopt, 1, 1.5f, 2, std::nullopt}),
            (std::vector<float>{1.5f, 3.5f}));
  Sequence::Lfo g = std::get<Sequence::Lfo>(lfo(LfoShape::Sine, 1, 1, 4).kind);
  g.at = 1;
  EXPECT_EQ(times_of(g), (std::vector<float>{1, 5}));
  EXPECT_EQ(times_of(points({P::plain(0, 1), P::plain(0.5f, 2), P::plain(3, 0)})),
            (std::vector<float>{0, 0.5f, 3}));
  EXPECT_TRUE(times_of(points({})).empty());
}

TEST(SequenceTimes, RatioScalesTimesAndRates) {
  // A ratio of 1 to 4 moves times 4 and 8 to 1 and 2. Values, the points' own curves and the
  // list's curve stay as they were.
  const Sequence pts = points({P::plain(0, 1), P::curved(4, 2, Curve::Exp), P::plain(8, 3)}, Curve::Log);
  EXPECT_EQ(pts.time_ratio(1, 4),
            points({P::plain(0, 1), P::curved(1, 2, Curve::Exp), P::plain(2, 3)}, Curve::Log));
  Sequence::Lfo g = std::get<Sequence::Lfo>(lfo(LfoShape::Tri, 2, 1, 8).kind);
  g.at = 4;
  const auto scaled = std::get<Sequence::Lfo>(Sequence(g).time_ratio(1, 4).kind);
  // The rate moves against the time: 2 becomes 8 while the length 8 becomes 2, so the generator
  // still runs through 16 cycles.
  EXPECT_EQ(scaled.rate_hz, 8.0f);
  EXPECT_EQ(scaled.dur, 2.0f);
  EXPECT_EQ(scaled.at, 1.0f);
  const Sequence ramp = Sequence::Ramp{1, 2, std::nullopt, 3, Curve::Exp};
  // An absent start time stays absent instead of turning into a written 0.
  EXPECT_EQ(ramp.time_ratio(2, 1), (Sequence(Sequence::Ramp{1, 2, std::nullopt, 6, Curve::Exp})));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A ratio that has a zero, negative, infinite or not-a-number side leaves the sequence exactly
  // as it was.
  for (auto [a, b] : {std::pair{0.0f, 4.0f}, {1.0f, 0.0f}, {-1.0f, 4.0f}, {inf, 1.0f}, {1.0f, nan}})
    EXPECT_EQ(pts.time_ratio(a, b), pts) << a << "/" << b;
  // The product comes first, then the quotient.
  const Sequence third = points({P::plain(1, 0)});
  EXPECT_EQ(std::get<Sequence::Points>(third.time_ratio(3, 3).kind).points[0].t, 1.0f * 3.0f / 3.0f);
}

TEST(SequenceTimes, RoundedHalvesAwayFromZero) {
  const Sequence pts =
      points({P::plain(0.5f, 1), P::plain(1.4f, 2), P::curved(-0.5f, 3, Curve::Step), P::plain(2.5f, 4)});
  // Rounding goes point by point. 0.5 and 1.4 both land on 1 and both points are kept, and the
  // list stays in its given order even with -1 after them.
  EXPECT_EQ(times_of(pts.time_rounded()), (std::vector<float>{1, 1, -1, 3}));
  EXPECT_EQ(std::get<Sequence::Points>(pts.time_rounded().kind).points[2].curve, Curve::Step);
  Sequence::Lfo g = std::get<Sequence::Lfo>(lfo(LfoShape::Tri, 2.5f, 1, 3.5f).kind);
  const auto r = std::get<Sequence::Lfo>(Sequence(g).time_rounded().kind);
  // Only times are rounded: the length 3.5 becomes 4, while the rate keeps its 2.5 and the absent
  // start stays absent.
  EXPECT_EQ(r.dur, 4.0f);
  EXPECT_FALSE(r.at);
  EXPECT_EQ(r.rate_hz, 2.5f);
  // This is the largest float below one half. Adding 0.5 and cutting off would give 1, because the
  // sum itself rounds up to 1 in float arithmetic.
  EXPECT_EQ(round_whole(0.49999997f), 0.0f);
  EXPECT_EQ(round_whole(-2.5f), -3.0f);
}

TEST(SequenceSample, DoesNotAllocate) {
  std::vector<Point> many;
  for (int i = 0; i < 64; ++i) many.push_back(P::plain(static_cast<float>(i), static_cast<float>(i % 5)));
  // Built before the guard starts, since filling the vectors allocates and only sampling is under
  // test.
  const Sequence seqs[] = {points(many, Curve::Exp),
                           Sequence::Ramp{1, 2, 0.5f, 3, Curve::Log},
                           lfo(LfoShape::Sh, 3, 1, 4), lfo(LfoShape::Sine, 3, 1, 4)};
  float sum = 0;
  {
    dorvek::testkit::AllocGuard guard;
    for (const auto& s : seqs) {
      // Runs from before the start to past the end of all four sequences, so the end holds are
      // covered as well as the inner segments.
      for (float t = -1; t < 70; t += 0.37f) sum += s.sample(t);
      for (float x : s.times()) sum += x;
    }
    sum += sample_points(many, Curve::Log, 31.5f);
  }
  // Using the sum keeps the sampling from being dropped as dead code, and a finite total rules out
  // a stray not-a-number or infinity. It is checked after the guard's scope has closed.
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace vesk
