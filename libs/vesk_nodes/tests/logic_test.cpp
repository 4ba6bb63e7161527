/*
 * Drives the logic, trigger and clock node kinds with short hand-built signals and checks the
 * frames that come out. clock() builds 0/1 pulse trains and rises() turns an output back into edge
 * positions, so the timing tests compare lists of frames instead of whole signals. Most of these
 * kinds remember earlier frames, so each case starts from its own NodeRig; the last test reuses
 * one, and calls reset() first. Lengths in seconds are counted at 48000 samples per second.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dorvek_testkit/alloc_guard.hpp"
#include "kind_test_util.hpp"

namespace vesk::nodes::kind_test {
namespace {

using rig::NodeRig;

// A 0/1 clock: high for `width` samples every `period`, the first edge at `first`.
std::vector<float> clock(size_t n, size_t period, size_t width, size_t first = 0) {
  std::vector<float> x(n, 0.0f);
  // Starting at `first` keeps the unsigned `i - first` from wrapping; the frames before it stay 0.
  for (size_t i = first; i < n; ++i)
    if ((i - first) % period < width) x[i] = 1.0f;
  return x;
}

// Frames where the signal rises above 0.5.
std::vector<size_t> rises(const std::vector<float>& x) {
  std::vector<size_t> at;
  // A signal already high at frame 0 counts as a rise. The negated test makes a NaN predecessor
  // count as low, which `x[i - 1] <= 0.5f` would not.
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] > 0.5f && (i == 0 || !(x[i - 1] > 0.5f))) at.push_back(i);
  return at;
}

TEST(Boolean, ExactlyHalfIsLow) {
  struct Case {
    const char* kind;
    float a, b, want;
  };
  // The threshold is strict, so 0.5 is low and 0.51 is high. xor reads NaN as low: NaN with 1
  // gives 1.
  const Case cases[] = {
      {"and", 1, 1, 1},   {"and", 0.5f, 1, 0}, {"and", 0.51f, 0.6f, 1}, {"or", 0.5f, 0.5f, 0},
      {"or", 0.5f, 0.6f, 1}, {"xor", 1, 1, 0},  {"xor", 1, 0.5f, 1},     {"xor", NAN, 1, 1},
  };
  for (const Case& c : cases) {
    NodeRig rig(registry(), c.kind);
    rig.cable("a", c.a);
    rig.cable("b", c.b);
    rig.process(2);
    EXPECT_EQ(rig.left("out")[1], c.want) << c.kind << " " << c.a << " " << c.b;
  }
  // NaN gives 0, as a high input does, although xor above takes NaN as low. Computing this node as
  // the plain complement of `in > 0.5` would give 1 and fail.
  const std::pair<float, float> nots[] = {{0.5f, 1}, {0.51f, 0}, {-1, 1}, {NAN, 0}};
  for (auto [in, want] : nots) {
    NodeRig rig(registry(), "not");
    rig.cable("in", in);
    rig.process(2);
    EXPECT_EQ(rig.left("out")[1], want) << in;
  }
}

TEST(Memories, FlipFlopLatchAndSampleHold) {
  NodeRig ff(registry(), "flip_flop");
  // Edges fall at 0, 100, 200 and so on, and each one toggles the output: on at 0, off at 100, on
  // again at 200. The high first frame must count as an edge.
  const Stereo f = stream(ff, "trig", clock(1000, 100, 10), "out");
  EXPECT_EQ(f.left[5], 1.0f);
  EXPECT_EQ(f.left[150], 0.0f);
  EXPECT_EQ(f.left[250], 1.0f);

  // Set and reset rising together: reset wins.
  NodeRig latch(registry(), "latch");
  latch.cable("set", std::vector<float>{0, 1, 1, 0, 0, 0}, std::vector<float>{0, 1, 1, 0, 0, 0});
  // On the right, set is still high at frame 2 after reset has dropped, yet the output stays 0:
  // set acts on its rise, not its level.
  latch.cable("reset", std::vector<float>{0, 0, 0, 0, 1, 0}, std::vector<float>{0, 1, 0, 0, 0, 0});
  latch.process(6);
  const std::vector<float> left(latch.left("out").begin(), latch.left("out").end());
  const std::vector<float> right(latch.right("out").begin(), latch.right("out").end());
  EXPECT_EQ(left, (std::vector<float>{0, 1, 1, 1, 0, 0}));
  EXPECT_EQ(right, (std::vector<float>{0, 0, 0, 0, 0, 0}));

  NodeRig sh(registry(), "sample_hold");
  sh.cable("in", std::vector<float>{5, 6, 7, 8, 9, 10});
  // Rises at frames 2 and 5 capture 7 and 10. Frame 3 is still high but is no new edge, so 8 is
  // not taken; before the first rise the output is 0.
  sh.cable("trig", std::vector<float>{0, 0, 1, 1, 0, 1});
  sh.process(6);
  EXPECT_EQ(std::vector<float>(sh.left("out").begin(), sh.left("out").end()),
            (std::vector<float>{0, 0, 7, 7, 7, 10}));
}

TEST(GateLength, FixedPulsesRestartedByANewEdge) {
  NodeRig rig(registry(), "gate_length");
  rig.set_knob(0, 0.01f);  // 480 samples
  std::vector<float> trig(2000, 0.0f);
  trig[0] = 1;
  trig[1000] = 1;
  trig[1240] = 1;  // halfway through the second pulse
  const Stereo y = stream(rig, "trig", trig, "out");
  size_t first = 0;
  while (first < 1000 && y.left[first] == 1.0f) ++first;
  EXPECT_NEAR(double(first), 480.0, 1.0);
  // The scan stops at the first low frame, so a gap at the restart would fail too. Without the
  // restart the pulse would end near 1480 instead of 1720.
  size_t end = 1000;
  while (end < y.left.size() && y.left[end] == 1.0f) ++end;
  EXPECT_NEAR(double(end - 1240), 480.0, 1.0);  // a full time from the new edge
}

TEST(ClockDivide, PassesEveryNthPulse) {
  // The first pulse passes and counting goes on from there: divisor 3 lets through pulses 0, 3 and
  // 6. Divisor 0 behaves like 1.
  const std::pair<float, std::vector<size_t>> cases[] = {
      {3, {0, 300, 600}}, {1, {0, 100, 200, 300, 400, 500, 600, 700}}, {0, {0, 100, 200, 300, 400, 500, 600, 700}}};
  for (const auto& [divisor, want] : cases) {
    NodeRig rig(registry(), "clock_divide");
    rig.set_knob(0, divisor);
    const Stereo y = stream(rig, "clock", clock(800, 100, 20), "out");
    EXPECT_EQ(rises(y.left), want) << divisor;
    EXPECT_EQ(y.left[19], 1.0f);  // passing pulses keep their width
    EXPECT_EQ(y.left[20], 0.0f);
  }
}

TEST(Comparator, HysteresisBand) {
  NodeRig rig(registry(), "comparator");
  rig.set_knob(0, 0.2f);
  // The knob is the full width of the band, so 0.2 switches on above 0.1 and off below -0.1. The
  // final 0.1 sits exactly on the edge and does not switch on.
  rig.cable("a", std::vector<float>{0.05f, 0.11f, 0.0f, -0.09f, -0.11f, 0.1f});
  rig.process(6);
  EXPECT_EQ(std::vector<float>(rig.left("out").begin(), rig.left("out").end()),
            (std::vector<float>{0, 1, 1, 1, 0, 0}));
}

TEST(ClockMult, FourTicksPerPeriodLockedToTheEdge) {
  NodeRig rig(registry(), "clock_mult");
  rig.set_knob(0, 4);
  const Stereo y = stream(rig, "clock", clock(3000, 1000, 500), "out");
  // First period: not yet measured, one 5 ms pulse. Then four per period of 999 samples.
  EXPECT_EQ(rises(y.left), (std::vector<size_t>{0, 1000, 1250, 1500, 1750, 2000, 2250, 2500, 2750}));
  size_t width = 0;
  while (y.left[1000 + width] == 1.0f) ++width;
  // Half the tick spacing: 999 / 4 is 249.75, and half of that rounds to 125.
  EXPECT_EQ(width, 125u);
  EXPECT_EQ(y.right, y.left);
  size_t first = 0;
  while (y.left[first] == 1.0f) ++first;
  EXPECT_EQ(first, 240u);

  // A one-second clock: ticks at 0, 250, 500 and 750 ms.
  NodeRig slow(registry(), "clock_mult");
  slow.set_knob(0, 4);
  const Stereo z = stream(slow, "clock", clock(96000, 48000, 24000), "out", 512);
  EXPECT_EQ(rises(z.left), (std::vector<size_t>{0, 48000, 60000, 72000, 84000}));
}

TEST(Ratchet, PacksTheBurstIntoTheFrontOfTheStep) {
  NodeRig rig(registry(), "ratchet");
  rig.set_knob(0, 3);
  rig.set_knob(1, 0.5f);
  const Stereo y = stream(rig, "trig", clock(4000, 1200, 10), "out");
  // The first step has no earlier trigger to take a length from, so the burst is examined in the
  // second.
  std::vector<size_t> in_second;
  for (size_t r : rises(y.left))
    if (r >= 1200 && r < 2400) in_second.push_back(r);
  ASSERT_EQ(in_second.size(), 3u);
  EXPECT_EQ(in_second[0], 1200u);
  EXPECT_LT(in_second[2], 1200u + 600u);  // all within the first half of the 1199-sample step
}

TEST(Euclid, SpreadsHitsOverTheSteps) {
  struct Case {
    float steps, pulses, rotate;
    std::vector<size_t> hits;  // steps of the first cycle that fire
  };
  // Rotation moves the hits earlier and wraps: with 8 steps, 3 and 6 become 2 and 5, and 0 becomes
  // 7. More pulses than steps fill every step.
  const Case cases[] = {
      {8, 3, 0, {0, 3, 6}},
      {8, 3, 1, {2, 5, 7}},
      {4, 4, 0, {0, 1, 2, 3}},
      {4, 9, 0, {0, 1, 2, 3}},
      {4, 0, 0, {}},
  };
  for (const Case& c : cases) {
    NodeRig rig(registry(), "euclid");
    rig.set_knob(0, c.steps);
    rig.set_knob(1, c.pulses);
    rig.set_knob(2, c.rotate);
    const size_t n = size_t(c.steps);
    // One clock pulse per step, long enough for two whole cycles.
    const Stereo y = stream(rig, "clock", clock(100 * 2 * n, 100, 30), "out");
    std::vector<size_t> hits;
    for (size_t r : rises(y.left)) {
      EXPECT_EQ(r % 100, 0u);
      if (r < 100 * n) hits.push_back(r / 100);
    }
    EXPECT_EQ(hits, c.hits) << c.steps << "/" << c.pulses << " rotate " << c.rotate;
    // The second cycle repeats the first, and hits carry the clock's width.
    std::vector<size_t> second;
    for (size_t r : rises(y.left))
      if (r >= 100 * n) second.push_back(r / 100 - n);
    EXPECT_EQ(second, c.hits);
    // The case without hits has no hits[0] to look up.
    if (!c.hits.empty()) {
      EXPECT_EQ(y.left[c.hits[0] * 100 + 29], 1.0f);
      EXPECT_EQ(y.left[c.hits[0] * 100 + 30], 0.0f);
    }
  }
}

TEST(Logic, BlockSizeIndependentRepeatableAndAllocationFree) {
  struct Case {
    const char* kind;
    const char* in;
  };
  const Case cases[] = {{"and", "a"},          {"or", "a"},           {"xor", "a"},       {"not", "in"},
                        {"flip_flop", "trig"}, {"latch", "set"},      {"sample_hold", "trig"},
                        {"gate_length", "trig"}, {"clock_divide", "clock"}, {"comparator", "a"},
                        {"clock_mult", "clock"}, {"ratchet", "trig"}, {"euclid", "clock"}};
  for (const Case& c : cases) {
    const std::vector<float> x = clock(6000, 700, 90, 13);
    NodeRig a(registry(), c.kind), b(registry(), c.kind);
    const Stereo ya = stream(a, c.in, x, "out", 512), yb = stream(b, c.in, x, "out", 7);
    EXPECT_EQ(ya.left, yb.left) << c.kind;
    // Without the reset, state left by the first run, such as a flip-flop's side, could change the
    // second.
    a.node().reset();
    EXPECT_EQ(stream(a, c.in, x, "out", 512).left, ya.left) << c.kind;
    // Created after the streams, so that only the process() call below is counted.
    dorvek::testkit::AllocGuard guard;
    a.process(512);
    EXPECT_EQ(guard.allocations(), 0u) << c.kind;
  }
}

}  // namespace
}  // namespace vesk::nodes::kind_test
