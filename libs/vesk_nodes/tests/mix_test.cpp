/*
 * Checks the node kinds that blend, place, route and sum stereo signals. The tests mostly feed
 * constants, so an expected value can be worked out by hand and a mixed-up lane or channel shows
 * as a wrong number. Left and right often get different inputs, because the kinds must treat the
 * channels separately. The switch tests also set the transport in the rig's context, and the last
 * test reads the registry's lane specifications without running a node.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dorvek_testkit/alloc_guard.hpp"
#include "kind_test_util.hpp"

namespace vesk::nodes::kind_test {
namespace {

using rig::NodeRig;

TEST(Crossfades, ClampedAndUnclamped) {
  struct Case {
    const char* kind;
    float mix, want;  // a = 1, b = 3
  };
  // Both compute a + mix * (b - a), but crossfade holds mix within 0 to 1. At 1.5, mix2 goes on to
  // 1 + 1.5 * 2 = 4 while crossfade stops at b, which is 3.
  const Case cases[] = {
      {"crossfade", 0.25f, 1.5f}, {"crossfade", -0.5f, 1.0f}, {"crossfade", 1.5f, 3.0f},
      {"mix2", 0.25f, 1.5f},      {"mix2", 1.5f, 4.0f},       {"mix2", -0.5f, 0.0f},
  };
  for (const Case& c : cases) {
    NodeRig rig(registry(), c.kind);
    rig.cable("a", 1.0f);
    rig.cable("b", 3.0f);
    rig.set_knob(0, c.mix);
    rig.process(4);
    EXPECT_FLOAT_EQ(rig.left("out")[3], c.want) << c.kind << " " << c.mix;
    EXPECT_FLOAT_EQ(rig.right("out")[3], c.want) << c.kind << " " << c.mix;
  }
  // Each channel reads its own mix; a NaN mix gives NaN (frames in a group of four and one past it).
  NodeRig nan_mix(registry(), "crossfade");
  nan_mix.cable("a", 1.0f);
  nan_mix.cable("b", 3.0f);
  // Only the left mix is NaN, so a NaN spreading across channels would show on the right, where 1
  // + 0.25 * 2 = 1.5 is expected.
  nan_mix.feed("mix", [](size_t, size_t c) { return c == 0 ? NAN : 0.25f; });
  nan_mix.process(5);
  for (size_t i : {0, 4}) {
    EXPECT_TRUE(std::isnan(nan_mix.left("out")[i])) << i;
    EXPECT_FLOAT_EQ(nan_mix.right("out")[i], 1.5f) << i;
  }
}

TEST(Mixer, SumsItsLanesAfterTheirFaders) {
  NodeRig rig(registry(), "mixer", 3);
  // Port names count from 1, while the knob index used below counts from 0.
  for (const char* in : {"in 1", "in 2", "in 3"}) rig.cable(in, 0.5f);
  rig.process(8);
  EXPECT_FLOAT_EQ(rig.left("out")[7], 1.5f);  // no normalisation
  // The same rig runs on, and the new fader value must be in full effect by the end of the next 8
  // frames: 0.5 + 0.25 + 0.5 = 1.25.
  rig.set_knob(1, 0.5f);                      // the second lane's fader
  rig.process(8);
  EXPECT_FLOAT_EQ(rig.left("out")[7], 1.25f);
  NodeRig empty(registry(), "mixer", 2);
  empty.process(8);
  EXPECT_EQ(empty.left("out")[0], 0.0f);
}

TEST(Pan, EqualPowerPlacement) {
  struct Case {
    const char* kind;
    float pan, left, right;
  };
  // The angle is (pan + 1) * 45 degrees, with cosine for left and sine for right. Pan 2 gives 135
  // degrees, hence the negative left gain; pan_cv stops at 90.
  const Case cases[] = {
      {"pan", 0, 0.70710677f, 0.70710677f}, {"pan", 1, 0, 1},          {"pan", -1, 1, 0},
      {"pan", 2, -0.70710677f, 0.70710677f},  // past the end: the angle swings on
      {"pan_cv", 2, 0, 1},                    // clamped to the right
      {"pan_cv", 0, 0.70710677f, 0.70710677f},
  };
  for (const Case& c : cases) {
    NodeRig rig(registry(), c.kind);
    rig.cable("in", 1.0f);
    rig.set_knob(0, c.pan);
    rig.process(4);
    EXPECT_NEAR(rig.left("out")[3], c.left, 1e-6f) << c.kind << " " << c.pan;
    EXPECT_NEAR(rig.right("out")[3], c.right, 1e-6f) << c.kind << " " << c.pan;
  }
}

// Each output channel scales its own input channel on every frame, groups of four and the frames
// left over alike, whether the position holds for the block or moves.
TEST(Pan, EachChannelScalesItsOwnInputOnEveryFrame) {
  // Two groups of four and three frames left over.
  constexpr size_t kN = 11;
  for (const bool moving : {false, true}) {
    NodeRig rig(registry(), "pan");
    rig.feed("in", [](size_t i, size_t c) { return c == 0 ? 0.9f - 0.1f * float(i) : -0.5f + 0.07f * float(i); });
    // The move comes at frame 6, inside the second group of four, so a gain computed once per
    // group would be wrong for part of it.
    rig.feed("pan", [moving](size_t i, size_t) { return moving && i >= 6 ? 0.5f : -0.3f; });
    rig.process(kN);
    for (size_t i = 0; i < kN; ++i) {
      // Worked in double as an independent reference: p = -0.3 gives 31.5 degrees, so the gains
      // are about 0.853 left and 0.522 right.
      const double p = moving && i >= 6 ? 0.5 : -0.3, theta = (p + 1) * std::acos(-1.0) / 4;
      EXPECT_NEAR(rig.left("out")[i], rig.input_left("in")[i] * std::cos(theta), 1e-6) << moving << " " << i;
      EXPECT_NEAR(rig.right("out")[i], rig.input_right("in")[i] * std::sin(theta), 1e-6) << moving << " " << i;
    }
  }
}

TEST(Select2, RoutesPerChannelWithAStrictThreshold) {
  NodeRig rig(registry(), "select2");
  rig.cable("a", 1.0f);
  rig.cable("b", 2.0f);
  // The checks read frame 1, so they count on a one-value vector holding its value past frame 0.
  rig.cable("sel", std::vector<float>{0.5f}, std::vector<float>{0.51f});
  rig.process(2);
  EXPECT_EQ(rig.left("out")[1], 1.0f);
  EXPECT_EQ(rig.right("out")[1], 2.0f);
  // Takes the earlier cables off so that NaN is the only source. NaN is not above 0.5, so `a` is
  // chosen.
  rig.clear_cables("sel");
  rig.cable("sel", NAN);
  rig.process(2);
  EXPECT_EQ(rig.left("out")[1], 1.0f);
}

TEST(StereoTools, MergeSplitWidthAndVoiceSum) {
  NodeRig split(registry(), "stereo_split");
  // Opposite signs tell the sides apart: each output must carry one input channel on both of its
  // own.
  split.cable("in", std::vector<float>{1.0f}, std::vector<float>{-1.0f});
  split.process(4);
  EXPECT_EQ(split.left("l")[3], 1.0f);
  EXPECT_EQ(split.right("l")[3], 1.0f);
  EXPECT_EQ(split.left("r")[3], -1.0f);
  EXPECT_EQ(split.right("r")[3], -1.0f);

  NodeRig merge(registry(), "stereo_merge");
  // Four different values show which are used: the left of `l` and the right of `r`. The 2 and the
  // 3 are dropped.
  merge.cable("l", std::vector<float>{1.0f}, std::vector<float>{2.0f});
  merge.cable("r", std::vector<float>{3.0f}, std::vector<float>{4.0f});
  merge.process(4);
  EXPECT_EQ(merge.left("out")[3], 1.0f);
  EXPECT_EQ(merge.right("out")[3], 4.0f);

  // The input 1, -1 has no part common to both sides, so the width scales all of it: 0 silences
  // it, 1 leaves it alone and 2 doubles it.
  const std::pair<float, std::pair<float, float>> widths[] = {{0, {0, 0}}, {1, {1, -1}}, {2, {2, -2}}};
  for (auto [w, want] : widths) {
    NodeRig width(registry(), "width");
    width.cable("in", std::vector<float>{1.0f}, std::vector<float>{-1.0f});
    width.set_knob(0, w);
    width.process(4);
    EXPECT_EQ(width.left("out")[3], want.first) << w;
    EXPECT_EQ(width.right("out")[3], want.second) << w;
  }

  NodeRig sum(registry(), "voice_sum");
  sum.cable("in", std::vector<float>{0.25f}, std::vector<float>{-0.5f});
  sum.process(4);
  EXPECT_EQ(sum.left("out")[3], 0.25f);
  EXPECT_EQ(sum.right("out")[3], -0.5f);
}

// A switch over four constant lanes (1, 2, 3, 4).
NodeRig four_lanes() {
  NodeRig rig(registry(), "switch", 4);
  // Each lane carries its own number, so the output value tells which lane is playing.
  for (int k = 0; k < 4; ++k) rig.cable("in " + std::to_string(k + 1), float(k + 1));
  return rig;
}

TEST(Switch, PhaseChoosesTheLane) {
  // The phase wraps into 0 to 1 and is then split into four equal parts: 0.3 * 4 = 1.2 picks the
  // second lane, 1.0 wraps to the first, and -0.1 becomes 0.9, the fourth. NaN falls back to the
  // first lane.
  const std::pair<float, float> cases[] = {{0.0f, 1}, {0.3f, 2}, {0.999f, 4}, {1.0f, 1}, {-0.1f, 4}, {NAN, 1}};
  for (auto [phase, want] : cases) {
    NodeRig rig = four_lanes();
    rig.cable("phase", phase);
    rig.run(200, 64);  // past the declick
    EXPECT_EQ(rig.recorded_left("out").back(), want) << phase;
    EXPECT_EQ(rig.recorded_right("out").back(), want) << phase;
  }
  // A switch with no lanes must still write silence.
  NodeRig none(registry(), "switch", 0);
  none.process(8);
  EXPECT_EQ(none.left("out")[7], 0.0f);
}

TEST(Switch, FollowsTheBarAndDeclicksOver48Frames) {
  NodeRig rig = four_lanes();
  // No phase is cabled here, so the lane comes from the position in the bar, which needs a running
  // transport.
  rig.context().playing = true;
  rig.context().tempo = 120;
  rig.context().beats_per_bar = 4;
  rig.run(96000, 512);  // one bar of 4/4 at 120 BPM: two seconds
  const std::vector<float>& y = rig.recorded_left("out");
  // Each lane is heard for half a second.
  EXPECT_EQ(y[0], 1.0f);
  EXPECT_EQ(y[23999], 1.0f);
  EXPECT_EQ(y[24000 + 48], 2.0f);
  EXPECT_EQ(y[72000 + 48], 4.0f);
  // The previous lane fades out linearly: weights 47/48 … 0.
  for (size_t r = 0; r < 48; ++r) {
    // The fade starts on the switching frame itself: at r = 0 the output is already 2 - 47/48,
    // about 1.02, and at r = 47 the old lane is gone.
    const float weight = float(47 - r) / 48.0f;
    EXPECT_FLOAT_EQ(y[24000 + r], 2.0f + weight * (1.0f - 2.0f)) << r;
  }
  EXPECT_EQ(y[24048], 2.0f);
}

TEST(Mix, BlockSizeIndependentAndAllocationFree) {
  struct Case {
    const char* kind;
    size_t tail;
    const char* in;
  };
  // `tail` is the number of lanes for the kinds that have a variable count, and 0 for the others.
  const Case cases[] = {{"crossfade", 0, "a"}, {"mix2", 0, "a"},        {"mixer", 3, "in 1"},
                        {"pan", 0, "in"},      {"pan_cv", 0, "in"},     {"select2", 0, "a"},
                        {"stereo_merge", 0, "l"}, {"stereo_split", 0, "in"}, {"switch", 3, "in 2"},
                        {"voice_sum", 0, "in"}, {"width", 0, "in"}};
  for (const Case& c : cases) {
    const std::vector<float> x = sine(440, 0.7f, 3000);
    NodeRig a(registry(), c.kind, c.tail), b(registry(), c.kind, c.tail);
    // Both rigs need the same transport state, since the switch follows it.
    a.context().playing = b.context().playing = true;
    const std::string_view out = std::string_view(c.kind) == "stereo_split" ? "l" : "out";
    // 512 and 7 have no common multiple below 3584, so within 3000 frames the two runs share no
    // block boundary after the start. Seven frames also leave three over after a group of four,
    // and the results must still match exactly.
    const Stereo ya = stream(a, c.in, x, out, 512), yb = stream(b, c.in, x, out, 7);
    EXPECT_EQ(ya.left, yb.left) << c.kind;
    dorvek::testkit::AllocGuard guard;
    a.process(512);
    EXPECT_EQ(guard.allocations(), 0u) << c.kind;
  }
}

}  // namespace
}  // namespace vesk::nodes::kind_test

namespace vesk::nodes::kind_test {
namespace {

TEST(MixTails, MixerLanesCarryFadersAndSwitchLanesNone) {
  const VariadicSpec* mixer = registry().variadic("mixer");
  // Asserted, not expected, because the pointer is dereferenced next.
  ASSERT_NE(mixer, nullptr);
  EXPECT_EQ(mixer->port_name(0), "in 1");
  EXPECT_EQ(mixer->min_count, 2u);
  EXPECT_EQ(mixer->max_count, 16u);
  const KnobSpec* fader = mixer->lane_knob(1);
  ASSERT_NE(fader, nullptr);
  // Lane index and knob index agree, which is what lets set_knob(1, ...) reach the second lane's
  // fader.
  EXPECT_EQ(fader->control, 1);
  EXPECT_EQ(fader->taper, Taper::LogToZero);
  EXPECT_EQ(fader->taper_param, 0.001f);
  // Unity by default, so an untouched mixer is a plain sum; the top of 2 is about +6 dB.
  EXPECT_EQ(fader->default_value, 1.0f);
  EXPECT_EQ(fader->max, 2.0f);
  EXPECT_EQ(fader->group, "in");
  const VariadicSpec* sw = registry().variadic("switch");
  ASSERT_NE(sw, nullptr);
  // A null knob is how a lane without a fader is reported, so callers must check before using it.
  EXPECT_EQ(sw->lane_knob(0), nullptr);
  EXPECT_EQ(sw->description, "one selectable input");
  EXPECT_EQ(sw->max_count, 16u);
}

}  // namespace
}  // namespace vesk::nodes::kind_test
