/*
 * Feeds the step kinds synthetic clocks and compares what their outputs hold just after each
 * pulse. The head's walk is tested alone first, then whole nodes run in a rig with knobs and
 * cables, and nodes built directly show what array, shape and pattern edits do to their lanes. A
 * rig's output holds the latest process call only, while the node's state carries over to the next
 * call until reset. Content is prepared outside the AllocGuard scopes and swapped in inside them.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_node_testkit/rig.hpp"
#include "vesk_nodes/steps.hpp"

namespace vesk::nodes {
namespace {

using rig::NodeRig;

// One pulse every `every` samples, high for `width` samples, `count` pulses long.
std::vector<float> step_pulses(size_t every, size_t count, size_t width = 4) {
  std::vector<float> v(every * count, 0.0f);
  // Sample 0 is already high, so the first pulse lands on the first sample. Width must stay below
  // the spacing, or the signal never falls and there is no second edge.
  for (size_t i = 0; i < v.size(); ++i) v[i] = (i % every) < width ? 1.0f : 0.0f;
  return v;
}

// The value an output holds just after each pulse.
std::vector<float> per_pulse(std::span<const float> out, size_t every) {
  std::vector<float> v;
  // Sample 1 is one past the first edge; 320 samples at a spacing of 20 give 16 values.
  for (size_t i = 1; i < out.size(); i += every) v.push_back(out[i]);
  return v;
}

TEST(Walker, HeadsWalkUpDownAndBounce) {
  struct Case {
    seq::Direction dir;
    uint64_t pass;
    std::vector<uint64_t> heads;
  } cases[] = {
      {seq::Direction::Up, 4, {0, 1, 2, 3, 0, 1, 2, 3}},
      {seq::Direction::Down, 4, {3, 2, 1, 0, 3, 2, 1, 0}},
      {seq::Direction::Bounce, 4, {0, 1, 2, 3, 2, 1, 0, 1}},
      {seq::Direction::Bounce, 1, {0, 0, 0, 0}},
      {seq::Direction::Bounce, 2, {0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    seq::Follower f;
    std::vector<uint64_t> heads;
    for (size_t k = 0; k < c.heads.size(); ++k) {
      EXPECT_TRUE(f.advance(1.0f, c.pass, 1, c.dir).pulse);
      heads.push_back(f.head);
      // The low value between two highs gives the next call a rising edge, and must not count as a
      // pulse itself.
      EXPECT_FALSE(f.advance(0.0f, c.pass, 1, c.dir).pulse);
    }
    EXPECT_EQ(heads, c.heads) << static_cast<int>(c.dir) << " over " << c.pass;
  }
}

TEST(StepSeq, StepsKnobRepeatsOrCutsThePattern) {
  NodeRig r(shared_registry(), "step_seq", 0, 2048);
  // The default pattern has eight steps, so a pass of 16 plays it twice.
  r.set_knob(4, 16);
  r.cable("clock", step_pulses(20, 16));
  r.process(320);
  std::vector<float> want = {0, 0.25f, 0.5f, 0.75f, 1, 0.75f, 0.5f, 0.25f};
  want.insert(want.end(), want.begin(), want.end());
  EXPECT_EQ(per_pulse(r.left("out"), 20), want);
  // Phase is counted over the pass and not over the pattern: pulse 9 reads 9/16, though it plays
  // pattern step 1.
  EXPECT_FLOAT_EQ(r.left("phase")[20 * 9 + 1], 9.0f / 16.0f);

  NodeRig s(shared_registry(), "step_seq", 0, 2048);
  // A pass of 4 cuts the pattern after 0.75, and the fifth pulse is back on step 0.
  s.set_knob(4, 4);
  s.cable("clock", step_pulses(20, 6));
  s.process(120);
  EXPECT_EQ(per_pulse(s.left("out"), 20), (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 0, 0.25f}));
}

TEST(StepSeq, BeforeTheFirstPulseStepZeroPlaysWithPhaseMinusOne) {
  NodeRig r(shared_registry(), "step_seq", 0, 2048);
  r.set_knob(2, 1);  // down
  r.set_knob(4, 8);
  // With no clock connected the head has not started, so step 0 sounds even though the direction
  // is down.
  r.process(4);
  EXPECT_EQ(r.left("out")[0], 0.0f);
  EXPECT_EQ(r.left("phase")[0], -1.0f);
  r.cable("clock", step_pulses(10, 1));
  r.process(10);
  EXPECT_EQ(r.left("out")[0], 0.25f);  // down starts at the last step of the pass
  EXPECT_FLOAT_EQ(r.left("phase")[0], 7.0f / 8.0f);
}

TEST(StepSeq, ExpandWithGlideTravelsOverBothPulses) {
  NodeRig r(shared_registry(), "step_seq", 0, 2048);
  r.set_knob(5, 2);  // expand
  r.set_knob(1, 1);  // glide
  r.cable("clock", step_pulses(100, 6));
  r.process(600);
  const auto out = r.left("out");
  // Pulses at 0 and 100 measure the period; the step that starts at 200 moves from 0.25 toward
  // 0.5 across 200 samples, halfway at the second pulse.
  EXPECT_EQ(out[99], 0.0f);     // before the period is measured: no glide yet
  // Step 0 filled the pulses at 0 and 100, so pulse 2 opens step 1. The glide leaves from the
  // step's own value and moves toward the next one.
  EXPECT_FLOAT_EQ(out[200], 0.25f);
  EXPECT_NEAR(out[300], 0.375f, 1e-6);
  // The fraction within a pulse reaches 1 on its last sample, hence 50/99. With one of two pulses
  // done, progress is (1 + 50/99) / 2, about 0.75, and the output about 0.438.
  EXPECT_NEAR(out[350], 0.25f + 0.25f * (1.0f + 50.0f / 99.0f) / 2.0f, 1e-6);
  r.set_knob(3, 1);  // polarity inverted
  r.process(1);
  EXPECT_LE(r.left("out")[0], 0.0f);
}

TEST(StepSeq, ArraysAndShapesReplaceEachOther) {
  lfo::StepSeq node;
  const float values[] = {5, 6, 7};
  Sequence shape{SequencePoints{{Point::plain(0, -1), Point::plain(1, -2)}, std::nullopt}};
  node.set_sequence(0, shape);
  EXPECT_TRUE(node.lane().content().shape.has_value());
  // With a shape in place the lane's length is its number of points, not the length of the array
  // under it.
  EXPECT_EQ(node.lane().length(), 2u);
  {
    dorvek::testkit::AllocGuard guard;
    node.set_array(0, values);  // drops the shape: set aside, not freed on the audio thread
    node.set_array(9, values);  // not its control
  }
  EXPECT_FALSE(node.lane().content().shape.has_value());
  EXPECT_EQ(node.lane().content().values, (std::vector<float>{5, 6, 7}));
  node.set_sequence(0, shape);  // plays the shape, keeps the array underneath
  EXPECT_EQ(node.lane().content().values, (std::vector<float>{5, 6, 7}));

  auto p = node.prepare_sequence(0, Sequence{SequencePoints{{Point::plain(0, 9)}, std::nullopt}});
  {
    dorvek::testkit::AllocGuard guard;
    // Setting the array first leaves the old shape parked in the lane, so the apply has to install
    // the new shape and carry the parked one out, with no free under the guard.
    node.set_array(0, values);
    node.apply_prepared(p);
  }
  EXPECT_EQ(node.lane().length(), 1u);
  auto& back = static_cast<seq::PreparedShape&>(*p);
  // The shape was moved into the lane, so the prepared object comes back without it.
  EXPECT_FALSE(back.shape.has_value());
  EXPECT_EQ(back.parked, shape);  // the set-aside shape leaves with the prepared object
}

TEST(StepSeq, ShapeLanesAreReadAtTheHeadsFraction) {
  NodeRig r(shared_registry(), "step_seq", 0, 2048);
  r.node().set_sequence(0, Sequence{SequencePoints{{Point::plain(0, 0), Point::plain(1, 1), Point::plain(2, 4)},
                                                   std::nullopt}});
  r.set_knob(4, 3);
  r.cable("clock", step_pulses(100, 3));
  r.process(300);
  const auto out = r.left("out");
  EXPECT_EQ(out[50], 0.0f);  // no period yet: the fraction is 0
  EXPECT_FLOAT_EQ(out[100], 1.0f);
  // Step 1 runs from 1 to the next point's 4; halfway through the pulse that is 1 + 3 · 50/99,
  // about 2.52.
  EXPECT_NEAR(out[150], 1.0f + 3.0f * 50.0f / 99.0f, 1e-5);
}

TEST(GateSteps, ChanceOneFiresAtTheClocksOwnWidthAndPolarityInvertsIt) {
  NodeRig r(shared_registry(), "gate_steps", 0, 2048);
  const float always[] = {1};
  r.node().set_array(1, always);
  r.set_knob(3, 1);
  r.cable("clock", step_pulses(10, 4, 3));
  r.process(40);
  EXPECT_EQ(std::vector<float>(r.left("out").begin(), r.left("out").end()), step_pulses(10, 4, 3));

  // Inverting a certain step makes it one that cannot fire, so the same clock gives silence.
  r.set_knob(5, 1);  // inverted: the same step never fires
  r.process(40);
  for (float v : r.left("out")) EXPECT_EQ(v, 0.0f);
}

TEST(GateSteps, RollsRepeatAfterReset) {
  NodeRig r(shared_registry(), "gate_steps", 0, 2048);
  const float half[] = {0.5f};
  r.node().set_array(1, half);
  r.set_knob(3, 1);
  r.cable("clock", step_pulses(10, 64, 5));
  r.process(640);
  const std::vector<float> first(r.left("out").begin(), r.left("out").end());
  // Each hit holds the gate at 1 for the clock's five samples, so the sum over 5 counts hits. 64
  // pulses at one half average 32 with a standard deviation of 4, which puts the bounds four
  // deviations out.
  const float hits = std::accumulate(first.begin(), first.end(), 0.0f) / 5.0f;
  EXPECT_GT(hits, 16);
  EXPECT_LT(hits, 48);
  // Reset must also rewind the random rolls, because the second run is compared sample by sample
  // with the first.
  r.node().reset();
  r.process(640);
  EXPECT_EQ(std::vector<float>(r.left("out").begin(), r.left("out").end()), first);

  lfo::GateSteps fresh;
  (void)fresh;
}

TEST(GateSteps, DensityDoublesTheChanceBeforeClamping) {
  NodeRig r(shared_registry(), "gate_steps", 0, 2048);
  const float half[] = {0.5f};
  r.node().set_array(1, half);
  r.set_knob(3, 1);
  // A chance of 0.5 at density 2 becomes 1, so all 32 pulses must fire.
  r.set_knob(0, 2);
  r.cable("clock", step_pulses(10, 32, 5));
  r.process(320);
  for (size_t p = 0; p < 32; ++p) EXPECT_EQ(r.left("out")[p * 10], 1.0f) << p;
}

// The order shows on step 1: mirroring first gives −0.25 + 1 = 0.75, while transposing first would
// give −1.25.
TEST(PitchSteps, InvertedMirrorsBeforeTranspose) {
  NodeRig r(shared_registry(), "pitch_steps", 0, 2048);
  r.set_knob(6, 1);    // inverted
  r.set_knob(0, 1.0f);  // transpose an octave
  r.cable("clock", step_pulses(10, 2));
  r.process(20);
  EXPECT_FLOAT_EQ(r.left("out")[1], 1.0f);          // step 0: 0 → −0 + 1
  EXPECT_FLOAT_EQ(r.left("out")[11], -0.25f + 1.0f);  // step 1: 0.25 → −0.25 + 1
}

TEST(CvSteps, DepthScalesAndSlewSmooths) {
  NodeRig r(shared_registry(), "cv_steps", 0, 2048);
  r.set_knob(1, 0.5f);
  r.cable("clock", step_pulses(10, 2));
  r.process(20);
  EXPECT_FLOAT_EQ(r.left("out")[1], 0.5f);
  EXPECT_FLOAT_EQ(r.left("out")[11], 0.175f);
  r.set_knob(0, 0.01f);  // 10 ms slew
  // The reset sends the smoothed value back to its start, so it climbs from 0 toward 0.5 and is
  // still below 0.01 one sample after the pulse.
  r.node().reset();
  r.process(20);
  EXPECT_GT(r.left("out")[1], 0.0f);
  EXPECT_LT(r.left("out")[1], 0.01f);
}

TEST(Sequencer, LanesOfFiveEightAndSevenRealignEvery280Pulses) {
  NodeRig r(shared_registry(), "sequencer", 0, 2048);
  const std::vector<float> p5 = {0, 1, 2, 3, 4}, c7 = {0, 1, 2, 3, 4, 5, 6};
  // The gate lane keeps its default eight steps. 5, 8 and 7 share no factor, so the three lanes
  // first meet again after 5 · 8 · 7 = 280 pulses.
  r.node().set_array(4, p5);
  r.node().set_array(6, c7);
  const auto clock = step_pulses(4, 561, 2);
  r.cable("clock", clock);
  std::vector<std::array<float, 3>> phases;
  for (size_t b = 0; b < 561; ++b) {
    // The cable is replaced by the next four samples of the clock, one pulse per call, so sample 1
    // of each block shows the phases just after that pulse.
    r.clear_cables("clock");
    r.cable("clock", std::vector<float>(clock.begin() + static_cast<std::ptrdiff_t>(b * 4),
                                        clock.begin() + static_cast<std::ptrdiff_t>(b * 4 + 4)));
    r.process(4);
    phases.push_back({r.left("pitch_phase")[1], r.left("gate_phase")[1], r.left("cv_phase")[1]});
  }
  for (size_t k = 1; k < 280; ++k) EXPECT_NE(phases[k], phases[0]) << k;
  EXPECT_EQ(phases[280], phases[0]);
  EXPECT_EQ(phases[560], phases[0]);
  EXPECT_EQ(phases[0], (std::array<float, 3>{0, 0, 0}));
  // After pulse 6 each lane has wrapped by its own length: 6 mod 5 = 1, 6 mod 8 = 6 and 6 mod 7 =
  // 6.
  EXPECT_FLOAT_EQ(phases[6][0], 1.0f / 5.0f);
  EXPECT_FLOAT_EQ(phases[6][1], 6.0f / 8.0f);
  EXPECT_FLOAT_EQ(phases[6][2], 6.0f / 7.0f);
}

TEST(Sequencer, PatternSwitchesKeepTheHeadsAndRestoreEdits) {
  lfo::Sequencer node;
  const uint32_t filled[] = {0, 2};
  node.configure_patterns(0, filled);
  const float two[] = {7, 7};
  node.set_pattern_array(2, 4, two);
  node.set_pattern_array(9, 4, two);  // no such slot
  node.set_pattern_array(2, 3, two);  // not a lane

  {
    dorvek::testkit::AllocGuard guard;
    node.select_pattern(1);  // empty slot: nothing
    node.select_pattern(0);  // the selected one: nothing
  }
  EXPECT_EQ(node.selected(), 0u);

  const float edited[] = {1, 2, 3};
  node.set_array(4, edited);  // an edit while slot 0 is live
  {
    dorvek::testkit::AllocGuard guard;
    // The switch puts the live lanes, edit included, into slot 0 and brings out slot 2's.
    node.select_pattern(2);
  }
  EXPECT_EQ(node.selected(), 2u);
  EXPECT_EQ(node.lane(0).content().values, (std::vector<float>{7, 7}));
  EXPECT_TRUE(node.bank()[0].filled);
  {
    dorvek::testkit::AllocGuard guard;
    node.select_pattern(0);
  }
  EXPECT_EQ(node.lane(0).content().values, (std::vector<float>{1, 2, 3}));
  // A lane that was not edited comes back from the bank with its defaults.
  EXPECT_EQ(node.lane(1).content().values, std::vector<float>(seq::defaults::GATES.begin(), seq::defaults::GATES.end()));
  EXPECT_EQ(node.bank()[2].lanes[0].values, (std::vector<float>{7, 7}));
}

TEST(StepKinds, ProcessAllocatesNothing) {
  for (const char* kind : {"step_seq", "cv_steps", "pitch_steps", "gate_steps", "sequencer"}) {
    NodeRig r(shared_registry(), kind);
    r.cable("clock", step_pulses(16, 32));
    // One unguarded block first, so that what the rig sets up on its first call is not counted.
    r.process(512);
    dorvek::testkit::AllocGuard guard;
    r.process(512);
    r.node().reset();
    r.process(256);
  }
}

}  // namespace
}  // namespace vesk::nodes

namespace vesk::nodes {
namespace {

TEST(Sequencer, PreparedShapesSwapIntoTheirLaneOnly) {
  lfo::Sequencer node;
  const Sequence shape{SequencePoints{{Point::plain(0, 3), Point::plain(1, 4), Point::plain(2, 5)}, std::nullopt}};
  // Control 6 is lane 2. Control 7 has no lane, so preparing for it gives null.
  auto cv = node.prepare_sequence(6, shape);
  ASSERT_NE(cv, nullptr);
  EXPECT_EQ(node.prepare_sequence(7, shape), nullptr);
  lfo::StepSeq other;
  auto foreign = other.prepare_sequence(0, shape);  // another kind's control: ignored here
  {
    dorvek::testkit::AllocGuard guard;
    node.apply_prepared(cv);
    node.apply_prepared(foreign);
  }
  EXPECT_EQ(node.lane(2).content().shape, shape);
  EXPECT_EQ(node.lane(2).length(), 3u);
  EXPECT_FALSE(node.lane(0).content().shape.has_value());
  EXPECT_TRUE(static_cast<seq::PreparedShape&>(*foreign).shape.has_value());  // untouched
}

}  // namespace
}  // namespace vesk::nodes
