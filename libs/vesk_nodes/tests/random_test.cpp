/*
 * Checks the seeded random kinds by replaying their draws or counting their outcomes. A local copy
 * of the generator predicts noise and dice sample for sample, while walk and chance are measured
 * by their moves, bounds and share of pulses passed. The closing test runs all four kinds across
 * block sizes, a reset and an allocation count, since equal seeds must give equal streams.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dorvek_testkit/alloc_guard.hpp"
#include "kind_test_util.hpp"

namespace vesk::nodes::kind_test {
namespace {

using rig::NodeRig;

// The generator every random kind runs, written out here to check the streams against.
struct Reference {
  // Must start non-zero: the shifts and xors turn 0 into 0, and each draw would then be -1.
  uint32_t s;
  float bipolar() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    // Scales the 32 bits to 0 to 1, then to -1 to 1; a state of 0x80000000 gives 0.
    return (static_cast<float>(s) * 0x1p-32f) * 2.0f - 1.0f;
  }
};

TEST(WhiteNoise, SeededStreamWithTheRightChannelOneDrawLater) {
  NodeRig rig(registry(), "white_noise");
  rig.run(1000, 128);
  Reference ref{0x9E3779B9};
  for (size_t i = 0; i < 1000; ++i) {
    // Draws are taken in pairs, so frame i uses draws 2i and 2i + 1; swapping these two lines
    // would break the match.
    ASSERT_EQ(rig.recorded_left("out")[i], ref.bipolar()) << i;
    ASSERT_EQ(rig.recorded_right("out")[i], ref.bipolar()) << i;
  }
  float lo = 1, hi = -1;
  for (float v : rig.recorded_left("out")) lo = std::min(lo, v), hi = std::max(hi, v);
  EXPECT_GE(lo, -1.0f);
  EXPECT_LT(hi, 1.0f);
}

TEST(Dice, RollsOnRisingEdgesOnly) {
  NodeRig rig(registry(), "dice");
  std::vector<float> trig(300, 0.0f);
  for (size_t i = 100; i < 200; ++i) trig[i] = 1;  // held high: one roll
  trig[250] = 1;
  const Stereo y = stream(rig, "trig", trig, "out");
  Reference ref{0xD1CED1CE};
  // Both channels draw on each roll, so the roll at frame 250 starts with the third draw.
  const float l1 = ref.bipolar(), r1 = ref.bipolar(), l2 = ref.bipolar();
  EXPECT_EQ(y.left[99], 0.0f);
  EXPECT_EQ(y.left[100], l1);
  EXPECT_EQ(y.right[100], r1);  // the same trigger gives the right channel the next draw
  EXPECT_NE(l1, r1);
  EXPECT_EQ(y.left[249], l1);
  EXPECT_EQ(y.left[250], l2);
}

TEST(Walk, MovesRateTimesASecondAndStaysInBounds) {
  NodeRig rig(registry(), "walk");
  rig.set_knob(0, 1.0f);  // the largest step
  rig.set_knob(1, 10);
  rig.run(48000 * 3, 512);
  const std::vector<float>& y = rig.recorded_left("out");
  size_t moves = 0;
  for (size_t i = 1; i < y.size(); ++i) {
    ASSERT_LE(std::fabs(y[i]), 1.0f);
    ASSERT_LE(std::fabs(rig.recorded_right("out")[i]), 1.0f);
    if (y[i] != y[i - 1]) ++moves;
  }
  EXPECT_NEAR(double(moves), 30.0, 1.0);
  // The first move lands 4800 samples in (allowing one sample of accumulator rounding).
  size_t first = 0;
  while (y[first] == 0.0f) ++first;
  // 48000 / 10 = 4800 frames a move, so the first changed sample has index 4799.
  EXPECT_NEAR(double(first), 4799.0, 1.0);
}

TEST(Chance, PulsesPassWholeOrNotAtAll) {
  NodeRig rig(registry(), "chance");
  std::vector<float> in(200 * 400, 0.0f);
  for (size_t p = 0; p < 400; ++p)
    for (size_t i = 0; i < 50; ++i) in[p * 200 + i] = 1;
  const Stereo y = stream(rig, "in", in, "out", 200);
  size_t passed = 0;
  for (size_t p = 0; p < 400; ++p) {
    const float first = y.left[p * 200];
    for (size_t i = 0; i < 50; ++i) ASSERT_EQ(y.left[p * 200 + i], first) << p;
    for (size_t i = 50; i < 200; ++i) ASSERT_EQ(y.left[p * 200 + i], 0.0f) << p;
    passed += first == 1.0f;
  }
  // At even odds about 200 of the 400 pulses pass, with a standard deviation of 10, so these
  // bounds leave four deviations either way.
  EXPECT_GT(passed, 160u);
  EXPECT_LT(passed, 240u);

  for (float p : {0.0f, 1.0f}) {
    NodeRig fixed(registry(), "chance");
    fixed.set_knob(0, p);
    const Stereo z = stream(fixed, "in", in, "out", 512);
    size_t n = 0;
    for (size_t q = 0; q < 400; ++q) n += z.left[q * 200] == 1.0f;
    EXPECT_EQ(n, p == 1.0f ? 400u : 0u);
  }
}

TEST(Chance, AChangeOfProbabilityDuringAPulseLeavesItAlone) {
  NodeRig rig(registry(), "chance");
  rig.set_knob(0, 1.0f);
  // The input stays high across both calls, so there is one pulse, and it begins while the
  // probability is 1.
  rig.cable("in", 1.0f);
  rig.process(10);
  rig.set_knob(0, 0.0f);
  rig.process(10);
  EXPECT_EQ(rig.left("out")[9], 1.0f);
}

TEST(Random, SeedsRepeatAfterResetAndTwoNodesAgree) {
  const std::pair<const char*, const char*> kinds[] = {
      {"white_noise", nullptr}, {"dice", "trig"}, {"walk", nullptr}, {"chance", "in"}};
  for (const auto& entry : kinds) {
    const auto kind = entry.first;
    const auto in = entry.second;
    NodeRig a(registry(), kind), b(registry(), kind);
    if (std::string_view(kind) == "walk") {
      // A move every 48 frames gives the 4000 frames about 83 moves to compare.
      a.set_knob(1, 1000);
      b.set_knob(1, 1000);
    }
    std::vector<float> gate(4000);
    // Low first, then switching every 37 frames, so the first edge rises at frame 37, inside a
    // block of 7 or of 512 frames.
    for (size_t i = 0; i < gate.size(); ++i) gate[i] = (i / 37) % 2 ? 1.0f : 0.0f;
    auto run = [&](NodeRig& r, size_t block) {
      if (in) return stream(r, in, gate, "out", block);
      r.clear_record();
      r.run(gate.size(), block);
      return Stereo{r.recorded_left("out"), r.recorded_right("out")};
    };
    const Stereo first = run(a, 512);
    EXPECT_EQ(run(b, 7).left, first.left) << kind;  // same seed, any block size
    a.node().reset();
    const Stereo again = run(a, 512);
    EXPECT_EQ(again.left, first.left) << kind;
    EXPECT_EQ(again.right, first.right) << kind;
    dorvek::testkit::AllocGuard guard;
    a.process(512);
    EXPECT_EQ(guard.allocations(), 0u) << kind;
  }
}

}  // namespace
}  // namespace vesk::nodes::kind_test
