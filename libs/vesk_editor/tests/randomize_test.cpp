// Randomised step lanes: the dice, how a lane's name and its kind decide how it rolls, what each
// roll draws, and the editor's commands over one block and the selection (labels, status lines,
// one undo entry, the stored lane kept past its playing steps, a block of another grid).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "value_fixture.hpp"
#include "vesk_editor/editor/randomize.hpp"

namespace vesk::editor::test {
namespace {

namespace rz = randomize;

// The lookup result is dereferenced straight away, so `kind` has to be one the shared registry
// holds.
const ModuleSpec& spec_of(std::string_view kind) { return *nodes::shared_registry().get(kind); }

// The kind is handed in rather than worked out from the name, so a roll can be tested apart from
// `lane_kind`. The name is a filler, and the control keeps its default because `roll` works on
// plain step values and touches no block.
rz::StepLane lane_over(rz::LaneKind kind, float min, float max) {
  rz::StepLane lane;
  lane.name = "lane";
  lane.min = min;
  lane.max = max;
  lane.kind = kind;
  return lane;
}

// ---- The dice --------------------------------------------------------------------------------

TEST(Dice, SeedZeroDrawsTheFirstSplitMix64OutputAndFreshDiceDiffer) {
  rz::Stream dice{0};
  const std::vector<float> one{0.3f};
  // One step over the full 0..1 range maps the drawn number onto itself, so the rolled value shows
  // the raw draw.
  const std::vector<float> rolled = rz::roll(lane_over(rz::LaneKind::Value, 0, 1), one, 1, true, dice);
  EXPECT_EQ(rolled, std::vector<float>{0.8833108f});
  // The first SplitMix64 output for seed 0 starts with the bytes e2 20 a8. Those top 24 bits over
  // 2^24 give 0.8833108, which a float holds exactly.
  EXPECT_EQ(rolled[0], static_cast<float>(0xe220a8) / 16777216.0f);
  // The state moves by this constant once per draw, so from zero it also proves that one step
  // costs exactly one draw.
  EXPECT_EQ(dice.state, 0x9e3779b97f4a7c15ull);
  EXPECT_NE(Dice::fresh(), Dice::fresh());
}

// ---- How a lane rolls ------------------------------------------------------------------------

TEST(LaneKinds, TheNameDecidesFirstThenTheKindsOutputsAndGatesStayInsideZeroToOne) {
  using K = rz::LaneKind;
  struct Case {
    const char* kind;
    const char* name;
    float min, max;
    K expected;
  };
  const Case cases[] = {
      {"sequencer", "pitch", -5, 5, K::Pitch},
      {"sequencer", "gate", 0, 1, K::Gate},
      {"sequencer", "cv", 0, 1, K::Value},     // a named cv lane inside 0..1 is still values
      {"step_seq", "steps", 0, 1, K::Value},   // no role, no pitch or gate output
      {"step_seq", "gate", 0, 1, K::Gate},     // the name rules over the outputs
      {"step_seq", "pitch", 0, 1, K::Pitch},
      {"gate_steps", "gates", 0, 1, K::Gate},  // a gate output
      {"gate_steps", "gates", -1, 1, K::Value},
      {"sequencer", "gate", 0, 2, K::Value},
      {"sequencer", "other", 0, 1, K::Pitch},  // a pitch output is looked for before a gate output
      {"pitch_steps", "notes", -5, 5, K::Pitch},
  };
  // Both the name and the range matter: "gate" over 0..1 is a Gate lane, but over 0..2 it falls
  // back to Value, as does "gates" once its range reaches down to -1.
  for (const Case& c : cases)
    EXPECT_EQ(rz::lane_kind(spec_of(c.kind), c.name, c.min, c.max), c.expected) << c.kind << " " << c.name;

  const Registry& registry = nodes::shared_registry();
  const std::vector<rz::StepLane> seq = rz::lanes_of(registry, "sequencer");
  ASSERT_EQ(seq.size(), 3u);
  EXPECT_EQ(seq[0].name, "pitch");
  EXPECT_EQ(seq[0].kind, K::Pitch);
  EXPECT_EQ(seq[1].kind, K::Gate);
  EXPECT_EQ(seq[2].kind, K::Value);
  EXPECT_EQ(rz::lanes_of(registry, "gate_steps").at(0).kind, K::Gate);
  EXPECT_TRUE(rz::lanes_of(registry, "sampler").empty());
  // A kind the registry does not know gives an empty list, not a failure.
  EXPECT_TRUE(rz::lanes_of(registry, "no such kind").empty());
}

// ---- What a roll draws -----------------------------------------------------------------------

TEST(Roll, EachTreatmentDrawsWhatItsLaneAllows) {
  // Each part below starts its own stream from this fixed seed, so the statistical checks repeat
  // exactly and no part depends on the draws of another.
  const uint64_t seed = 0x5eed;
  {  // a flat value lane opens a quarter of the declared range either side
    rz::Stream dice{seed};
    const rz::StepLane lane = lane_over(rz::lane_kind(spec_of("step_seq"), "steps", 0, 1), 0, 1);
    // All steps sit at 0.5, so they span no reach of their own. A quarter of the 0..1 range either
    // side gives 0.25 to 0.75.
    const std::vector<float> rolled = rz::roll(lane, std::vector<float>(64, 0.5f), 64, false, dice);
    for (float v : rolled) EXPECT_TRUE(v >= 0.25f && v <= 0.75f) << v;
    // The bounds alone would also pass if every step stayed at 0.5. A spread above 0.25 means the
    // roll uses more than half of the window.
    EXPECT_GT(*std::max_element(rolled.begin(), rolled.end()) - *std::min_element(rolled.begin(), rolled.end()),
              0.25f);
  }
  {  // a gate lane keeps its density; all open rolls at one half
    rz::Stream dice{seed};
    const rz::StepLane lane = lane_over(rz::LaneKind::Gate, 0, 1);
    // One open step in four makes the chance of a gate 0.25. Four in four would leave nothing to
    // vary, hence the fall to one half.
    const std::vector<float> quarter{1, 0, 0, 0}, open{1, 1, 1, 1};
    double sum_quarter = 0, sum_open = 0;
    constexpr int kRolls = 10000;
    // Every pass rolls the original pattern, not the last result, so the density cannot drift.
    // With 40000 steps per pattern the standard error is at most 0.0025, a quarter of the 0.01
    // allowed.
    for (int i = 0; i < kRolls; ++i) {
      for (float v : rz::roll(lane, quarter, 4, false, dice)) {
        EXPECT_TRUE(v == 0 || v == 1);
        sum_quarter += v;
      }
      for (float v : rz::roll(lane, open, 4, false, dice)) sum_open += v;
    }
    EXPECT_NEAR(sum_quarter / (4.0 * kRolls), 0.25, 0.01);
    EXPECT_NEAR(sum_open / (4.0 * kRolls), 0.5, 0.01);
  }
  {  // a pitch lane between two semitones draws only those two
    rz::Stream dice{seed};
    const rz::StepLane lane = lane_over(rz::LaneKind::Pitch, -5, 5);
    // Pitch lanes count octaves, so a semitone is a twelfth. The comparisons below are exact, so
    // the roll has to land on this very float.
    const float semitone = 1.0f / 12.0f;
    size_t up = 0;
    for (float v : rz::roll(lane, std::vector<float>{0, semitone, 0, 0, 0, 0, 0, 0}, 8, false, dice)) {
      EXPECT_TRUE(v == 0 || v == semitone) << v;
      up += v == semitone;
    }
    // Twenty more draws, so that seeing the upper semitone at least once does not hang on the
    // eight above.
    for (int i = 0; i < 20; ++i) up += rz::roll(lane, std::vector<float>{0, semitone}, 2, false, dice)[0] == semitone;
    EXPECT_GT(up, 0u);
  }
  {  // no whole semitone in reach: the one nearest the low end, nothing drawn
    rz::Stream dice{seed};
    // The lane ends at 0.1, which is 1.2 semitones. A window of a quarter range around 0.04 would
    // run from 0.015 to 0.065, or 0.18 to 0.78 of a semitone, with no whole one inside; 0 is the
    // nearest to its low end.
    const std::vector<float> rolled =
        rz::roll(lane_over(rz::LaneKind::Pitch, 0, 0.1f), std::vector<float>{0.04f, 0.04f, 0.04f}, 3, false, dice);
    EXPECT_EQ(rolled, (std::vector<float>{0, 0, 0}));
    // An untouched state shows that a roll with only one possible answer uses up no dice.
    EXPECT_EQ(dice.state, seed);
  }
  {  // a count of zero changes and draws nothing; steps past the count stay
    rz::Stream dice{seed};
    const std::vector<float> steps{0.1f, 0.2f, 0.3f};
    EXPECT_EQ(rz::roll(lane_over(rz::LaneKind::Value, 0, 1), steps, 0, true, dice), steps);
    EXPECT_EQ(dice.state, seed);
    const std::vector<float> two = rz::roll(lane_over(rz::LaneKind::Value, 0, 1), steps, 2, true, dice);
    EXPECT_EQ(two[2], 0.3f);
    EXPECT_NE(dice.state, seed);
  }
  {  // steps that are not numbers say nothing about the reach
    rz::Stream dice{seed};
    // Only 0.2 and 0.4 set the reach, yet all four steps are rolled: a NaN or infinity left in
    // place would fail the comparison below.
    const std::vector<float> steps{NAN, 0.2f, 0.4f, INFINITY};
    for (float v : rz::roll(lane_over(rz::LaneKind::Value, -10, 10), steps, 4, false, dice))
      EXPECT_TRUE(v >= 0.2f && v <= 0.4f) << v;
  }
}

// ---- The editor's commands -------------------------------------------------------------------

struct Randomizing : Values {
  NodeId seq = block(kRootId, "step_seq", "seq 1");

  ParamRef lane(NodeId node, uint16_t control) const { return ParamRef{node, ControlId{control}}; }
  std::vector<float> stored(NodeId node, uint16_t control) const {
    // A lane with no stored array reads as empty, so before and after can be compared without a
    // null check at each use.
    const std::vector<float>* values = doc().node(node)->array(ControlId{control});
    return values ? *values : std::vector<float>{};
  }
  const TransactionRecord* entry() const { return e->builder.history().entry(history_position()); }
};

TEST_F(Randomizing, LabelsNameTheBlockTheArrayAndTheFullRange) {
  rz::Stream dice{1};
  // The answer lists the lanes that rolled. Without a control every step lane of the block is
  // rolled; with one, only that lane, and the label then names it too.
  EXPECT_EQ(e->randomize_node(seq, std::nullopt, false, dice), std::vector<std::string>{"steps"});
  EXPECT_EQ(last_label(), "randomize seq 1");
  EXPECT_EQ(e->randomize_node(seq, ControlId{0}, false, dice), std::vector<std::string>{"steps"});
  EXPECT_EQ(last_label(), "randomize seq 1.steps");
  EXPECT_EQ(e->randomize_node(seq, std::nullopt, true, dice), std::vector<std::string>{"steps"});
  EXPECT_EQ(last_label(), "randomize (full range) seq 1");
  EXPECT_TRUE(statuses(drain()).empty()) << "the caller reports";

  const size_t at = history_position();
  // Neither call finds a lane: `bass` has no step lane, and control 7 is not one of those on
  // `seq`.
  EXPECT_TRUE(e->randomize_node(bass, std::nullopt, false, dice).empty());
  EXPECT_TRUE(e->randomize_node(seq, ControlId{7}, false, dice).empty());
  EXPECT_EQ(history_position(), at) << "nothing rolled leaves no entry";
}

TEST_F(Randomizing, TheSelectionRollsAsOneEntryAndSaysHowManyLanes) {
  struct Case {
    std::vector<NodeId> selected;
    bool full_range;
    const char* status;
    const char* label;  // nullptr: no entry
  };
  // The status counts lanes rolled and the label counts blocks selected, so `seq` with `bass`
  // reads "1 lane" but "2 blocks". A `step_seq` brings one lane and a `sequencer` three, which
  // makes four for `seq` with `lead`.
  const Case cases[] = {
      {{}, false, "select a sequencer block to randomize", nullptr},
      {{bass, lfo1}, false, "nothing selected holds a step pattern", nullptr},
      {{seq, bass}, false, "randomize \u2014 1 lane", "randomize 2 blocks"},
      {{lead}, true, "randomize (full range) \u2014 3 lanes", "randomize (full range) lead"},
      {{seq, lead}, false, "randomize \u2014 4 lanes", "randomize 2 blocks"},
  };
  rz::Stream dice{9};
  for (const Case& c : cases) {
    e->selection.set_nodes(c.selected);
    const size_t at = history_position();
    e->randomize_selection_with(c.full_range, dice);
    // Draining in each round leaves the next case with only its own status line.
    EXPECT_EQ(statuses(drain()), std::vector<std::string>{c.status});
    if (c.label == nullptr) {
      EXPECT_EQ(history_position(), at) << c.status;
    } else {
      EXPECT_NE(history_position(), at);
      EXPECT_EQ(last_label(), c.label);
    }
  }
}

TEST_F(Randomizing, OneUndoRestoresEveryLaneAndThePlanHearsEachLane) {
  const std::vector<float> before_steps = stored(seq, 0);
  std::vector<std::vector<float>> lead_before;
  // Saved in the order `lanes_of` gives, which the last loop walks again to pair each lane with
  // its old values.
  for (const rz::StepLane& l : rz::lanes_of(registry(), "sequencer")) lead_before.push_back(stored(lead, l.control));
  e->selection.set_nodes(std::vector<NodeId>{seq, lead});
  rz::Stream dice{77};
  e->randomize_selection_with(true, dice);
  const std::vector<EditorEvent> events = drain();
  // One event for the lane of `seq` and three for those of `lead`.
  EXPECT_EQ(only<EditorEvent::ArrayEdited>(events).size(), 4u);
  EXPECT_EQ(recompiles(events), 0u) << "steps are values, not structure";
  EXPECT_NE(stored(seq, 0), before_steps);
  // A single undo has to bring back both blocks, which holds only if the whole selection went in
  // as one entry.
  e->undo();
  EXPECT_EQ(stored(seq, 0), before_steps);
  size_t i = 0;
  for (const rz::StepLane& l : rz::lanes_of(registry(), "sequencer")) EXPECT_EQ(stored(lead, l.control), lead_before[i++]);
}

TEST_F(Randomizing, OnlyThePlayingStepsRollAndTheWholeStoredLaneComesBack) {
  std::vector<float> ramp(16);
  // The ramp runs from 0 to 1.875 in eighths, so every step has its own value and a moved or lost
  // one shows.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 8;
  ok(cmd::SetArray{lane(seq, 0), ramp});
  // Control 4 sets how many steps play. It has to be set before the roll, which reads it to know
  // where to stop.
  ok(cmd::SetParam{lane(seq, 4), 4});
  rz::Stream dice{3};
  ASSERT_EQ(e->randomize_node(seq, std::nullopt, false, dice).size(), 1u);
  const std::vector<float> after = stored(seq, 0);
  ASSERT_EQ(after.size(), 16u);
  EXPECT_TRUE(std::equal(after.begin() + 4, after.end(), ramp.begin() + 4)) << "steps 5 to 16 stay";
  EXPECT_NE(std::vector<float>(after.begin(), after.begin() + 4), std::vector<float>(ramp.begin(), ramp.begin() + 4));
  // The reach comes from the four playing steps, 0 to 0.375. Had the silent ones counted, it would
  // have gone up to 1.875.
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(after[i] >= 0 && after[i] <= 0.375f) << after[i];
}

TEST_F(Randomizing, ABlockOfAnotherGridIsWrittenInItsOwnGrid) {
  // The editor has its top grid open while `kick` lies inside `drums`, so the roll cannot rely on
  // the open grid to find the block.
  ASSERT_TRUE(e->scope_path.empty());
  const uint16_t pitch = rz::lanes_of(registry(), "sequencer").at(0).control;
  const std::vector<float> before = stored(kick, pitch);
  rz::Stream dice{5};
  EXPECT_EQ(e->randomize_node(kick, std::nullopt, true, dice).size(), 3u);
  EXPECT_NE(stored(kick, pitch), before);
  ASSERT_NE(entry(), nullptr);
  // The entry carries the grid of the block, not the one on screen.
  EXPECT_EQ(entry()->scope, drums);
  EXPECT_EQ(last_label(), "randomize (full range) kick");
}

}  // namespace
}  // namespace vesk::editor::test
