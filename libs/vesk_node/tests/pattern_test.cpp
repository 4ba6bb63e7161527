// Pattern lanes: node arrays to sequence lanes and back, and the kind that hosts a document.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dorvek_testkit/alloc_guard.hpp"
#include "dorvek_testkit/floats.hpp"
#include "vesk_contract/sampling.hpp"
#include "vesk_node/node.hpp"
#include "vesk_node/pattern.hpp"

namespace vesk {
namespace {

using P = Point;
using dorvek::testkit::kNaN;

// Eight zeros that steps_array hands to a spec as its default values; at namespace scope they last
// for the whole run.
constexpr float kEight[8] = {};

// The array's name matters beyond messages: it decides the role of the lanes that match it. The
// default length limits are the source of the "1..=16" in the expected warnings below.
constexpr ArraySpec steps_array(std::string_view name, uint16_t control, float min, float max,
                                uint64_t min_len = 1, uint64_t max_len = 16) {
  ArraySpec a;
  a.name = name;
  a.default_values = kEight;
  a.min_len = min_len;
  a.max_len = max_len;
  a.min = min;
  a.max = max;
  a.control = control;
  return a;
}

// The positions decide how a lane is taken: a Free array converts metrical notes, a Metrical one
// can refuse a free lane. The cycle argument is the control id of the knob that receives a lane's
// bars; left out, the bars go nowhere.
constexpr ArraySpec notes_array(uint16_t control, Positions positions, std::optional<uint16_t> cycle = {}) {
  ArraySpec a;
  a.name = "notes";
  a.min_len = 1;
  a.max_len = 64;
  a.default_resolution = 16;
  a.min = -5;
  a.max = 5;
  a.control = control;
  a.cycle_knob = cycle;
  a.kind = ArrayKind::Notes;
  a.default_positions = positions;
  return a;
}

// Space, polarity and positions keep SeqLane's defaults; a test that depends on one of them sets
// it on the returned lane.
SeqLane value_lane(std::string name, Role role, uint32_t resolution, Sequence s) {
  SeqLane l;
  l.name = std::move(name);
  l.role = role;
  l.resolution = resolution;
  l.content = std::move(s);
  return l;
}

// Without a curve the sequence carries none of its own, which is a different value from one that
// names a curve, so comparisons tell them apart.
Sequence pts(std::vector<Point> p, std::optional<Curve> curve = std::nullopt) {
  return Sequence::Points{std::move(p), curve};
}

// Position and length are in ticks for a metrical lane and in fractions of the cycle for a free
// one. The two optional trailing fields stay empty.
NoteEvent note(float at, float len, float pitch = 0) { return NoteEvent{at, len, pitch, {}, {}}; }

// The positions given here go into the NoteLane, not onto the SeqLane around it.
SeqLane notes_lane(std::string name, uint32_t resolution, std::vector<NoteEvent> notes,
                   Positions positions = Positions::Metrical) {
  return SeqLane::notes(std::move(name), NoteLane{resolution, std::move(notes), positions});
}

// steps_lane takes the lane's name from its first argument but the role from the array's name, and
// the polarity follows the array's range: -2 to 2 is bipolar, 0 to 1 unipolar.
TEST(PatternLanes, LanesFromArrays) {
  const ArraySpec pitch = steps_array("pitch", 1, -2, 2);
  const float values[] = {0.5f, -1, 0.25f};
  const SeqLane lane = steps_lane("p", values, pitch);
  EXPECT_EQ(lane.resolution, 3u);
  EXPECT_EQ(lane.role, Role::Pitch);
  EXPECT_EQ(lane.space, ValueSpace::Natural);
  EXPECT_EQ(lane.polarity, Polarity::Bipolar);
  EXPECT_EQ(lane.positions, Positions::Metrical);
  EXPECT_FALSE(lane.bars);
  // Value i sits at tick i, and the Step curve holds it until the next, so the array's values are
  // kept as they are, without interpolation.
  EXPECT_EQ(*lane.movement(),
            pts({P::plain(0, 0.5f), P::plain(1, -1), P::plain(2, 0.25f)}, Curve::Step));
  EXPECT_TRUE(SequenceDoc::make("d", {lane}).validate());

  // No values still gives a resolution of 1, not 0. "velocity" names no role, so the lane falls
  // back to Cv.
  const SeqLane empty = steps_lane("e", {}, steps_array("velocity", 2, 0, 1));
  EXPECT_EQ(empty.resolution, 1u);
  EXPECT_EQ(empty.role, Role::Cv);
  EXPECT_EQ(empty.polarity, Polarity::Unipolar);
  EXPECT_EQ(*empty.movement(), pts({}, Curve::Step));

  // A requested resolution of 0 is raised to 1.
  EXPECT_EQ(lane_of("x", pts({}), 0, pitch).resolution, 1u);
  EXPECT_EQ(role_named("gate"), Role::Gate);
  EXPECT_EQ(role_named("cv"), Role::Cv);
  // Role names are matched with their case; an unknown one gives an empty result instead of a
  // default.
  EXPECT_FALSE(role_named("Pitch"));
}

// on_ticks renumbers points by their order and drops the drawn times: 0.5, 2.25 and 7 become 0, 1
// and 2, with values and curves kept. A ramp has no points to renumber and comes back unchanged.
TEST(PatternLanes, SequencesOnTicks) {
  const Sequence drawn = pts({P::plain(0.5f, 1), P::curved(2.25f, 2, Curve::Exp), P::plain(7, 3)}, Curve::Log);
  EXPECT_EQ(on_ticks(drawn), pts({P::plain(0, 1), P::curved(1, 2, Curve::Exp), P::plain(2, 3)}, Curve::Log));
  const Sequence ramp = Sequence::Ramp{0, 1, 0.4f, 3, std::nullopt};
  EXPECT_EQ(on_ticks(ramp), ramp);
  // Points are counted, so the last time of 7 plays no part.
  EXPECT_EQ(sequence_steps(drawn), 3u);
  // This ramp ends at 0.4 + 3 = 3.4 and counts 3 steps, while the one below that ends at 1 + 2.5 =
  // 3.5 counts 4, so the end is neither cut off nor rounded up.
  EXPECT_EQ(sequence_steps(ramp), 3u);
  // A ramp shorter than half a step still counts as one.
  EXPECT_EQ(sequence_steps(Sequence::Ramp{0, 1, std::nullopt, 0.2f, std::nullopt}), 1u);
  EXPECT_EQ(sequence_steps(Sequence::Ramp{0, 1, 1, 2.5f, std::nullopt}), 4u);
  // A not-a-number has no step count, so the minimum of 1 stands in. A length past the integer
  // range saturates, since converting such a float directly is undefined in C++.
  EXPECT_EQ(sequence_steps(Sequence::Ramp{0, 1, std::nullopt, kNaN, std::nullopt}), 1u);
  EXPECT_EQ(sequence_steps(Sequence::Ramp{0, 1, std::nullopt, 1e20f, std::nullopt}),
            std::numeric_limits<uint32_t>::max());

  EXPECT_EQ(sequence_values(drawn), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(sequence_values(Sequence::Ramp{0, 4, std::nullopt, 4, std::nullopt}),
            (std::vector<float>{0, 1, 2, 3}));
  // A sequence from outside input that runs for ever yields a bounded list, not an exhausted memory.
  EXPECT_EQ(sequence_values(Sequence::Ramp{0, 1, std::nullopt, 1e20f, std::nullopt}).size(), kMaxSequenceValues);

  // sequence_lane joins the pieces above: the resolution comes from the step count, the content
  // from on_ticks and the role from the array's name.
  const SeqLane lane = sequence_lane("s", drawn, steps_array("cv", 3, 0, 1));
  EXPECT_EQ(lane.resolution, 3u);
  EXPECT_EQ(*lane.movement(), on_ticks(drawn));
  EXPECT_EQ(lane.role, Role::Cv);
}

// sample_head picks one segment by index and a fraction within it; sample_cycle spreads a single
// fraction over the time from the first point to the last.
TEST(PatternLanes, SampleHeadAndCycle) {
  const Sequence three = pts({P::plain(0, 0), P::plain(2, 10), P::plain(3, 20)});
  EXPECT_EQ(sample_head(three, 0, 0.5f), 5.0f);   // halfway from t 0 to t 2
  EXPECT_EQ(sample_head(three, 1, 0.5f), 15.0f);
  EXPECT_EQ(sample_head(three, 2, 0.5f), 20.0f);  // the last point spans nothing
  // An index past the last point reads as 0, not as the last value held.
  EXPECT_EQ(sample_head(three, 3, 0.5f), 0.0f);
  const Sequence ramp = Sequence::Ramp{0, 4, std::nullopt, 4, std::nullopt};
  // Head 2 at half way is t 2.5 of a ramp that rises by 1 per step.
  EXPECT_EQ(sample_head(ramp, 2, 0.5f), 2.5f);

  EXPECT_EQ(sample_cycle(three, 0.5f), 7.5f);  // t 1.5 of 0..3
  // Fractions outside 0 to 1 are clamped, so -1 reads the first value and 2 the last.
  EXPECT_EQ(sample_cycle(three, -1), 0.0f);
  EXPECT_EQ(sample_cycle(three, 2), 20.0f);
  EXPECT_EQ(sample_cycle(pts({}), 0.5f), 0.0f);
  EXPECT_EQ(sample_cycle(Sequence::Ramp{0, 4, 2, 4, std::nullopt}, 0.25f), 1.0f);  // t 3

  std::vector<Point> many;
  for (int i = 0; i < 64; ++i) many.push_back(P::plain(static_cast<float>(i), static_cast<float>(i % 3)));
  const Sequence big = pts(many, Curve::Exp);
  Sequence::Lfo g;
  g.rate_hz = 2;
  g.depth = 1;
  g.dur = 8;
  g.shape = LfoShape::Sh;
  const Sequence lfo = g;
  float sum = 0;
  {
    dorvek::testkit::AllocGuard guard;
    // k runs past the 64 points, so the out-of-range path is covered by the allocation check as
    // well.
    for (size_t k = 0; k < 70; ++k) {
      sum += sample_head(big, k, 0.3f) + sample_head(lfo, k, 0.7f);
      sum += sample_cycle(big, k / 70.0f) + sample_cycle(lfo, k / 70.0f);
    }
    sum += static_cast<float>(sequence_steps(big) + sequence_steps(lfo));
  }
  // The sum uses the results of the calls; the check that matters here is the guard above.
  EXPECT_TRUE(std::isfinite(sum));
}

// How a lane's value reaches the array depends on its space and polarity: bipolar and unipolar
// values are scaled into the array's range, natural ones are taken as they are.
TEST(PatternLanes, LaneStepsMapsSpacesIntoTheArray) {
  const ArraySpec wide = steps_array("cv", 1, -5, 5);
  const ArraySpec unit = steps_array("cv", 1, 0, 1);
  const ArraySpec lopsided = steps_array("cv", 1, -8, 2);
  SeqLane ramp = value_lane("r", Role::Cv, 5, Sequence::Ramp{-1, 1, std::nullopt, 4, std::nullopt});
  ramp.polarity = Polarity::Bipolar;
  EXPECT_EQ(*lane_steps(ramp, wide, 0), (std::vector<float>{-5, -2.5f, 0, 2.5f, 5}));
  // A bipolar lane is scaled by the larger end of the range in magnitude, here 8, which keeps 0 at
  // 0. The scaled values are not cut at the array's maximum of 2.
  EXPECT_EQ(*lane_steps(ramp, lopsided, 0), (std::vector<float>{-8, -4, 0, 4, 8}));
  SeqLane half = value_lane("h", Role::Cv, 2, pts({P::plain(0, 0.5f), P::plain(1, 2)}, Curve::Step));
  // A unipolar 2 is first limited to 1. In the wide array 0 to 1 is then stretched over -5 to 5,
  // so 0.5 lands on 0 and the limited 1 on 5.
  EXPECT_EQ(*lane_steps(half, unit, 0), (std::vector<float>{0.5f, 1}));
  EXPECT_EQ(*lane_steps(half, wide, 0), (std::vector<float>{0, 5}));
  SeqLane natural = value_lane("n", Role::Cv, 2, pts({P::plain(0, 7.2f), P::plain(1, kNaN)}, Curve::Step));
  natural.space = ValueSpace::Natural;
  // 7.2 passes through although the array ends at 5, while a not-a-number becomes 0.
  EXPECT_EQ(*lane_steps(natural, wide, 0), (std::vector<float>{7.2f, 0}));
  // A free lane is sampled at each step's fraction of the cycle.
  SeqLane free = value_lane("f", Role::Cv, 4, pts({P::plain(0, 0), P::plain(1, 1)}));
  free.positions = Positions::Free;
  EXPECT_EQ(*lane_steps(free, unit, 0), (std::vector<float>{0, 0.25f, 0.5f, 0.75f}));

  struct Case {
    SeqLane lane;
    ArraySpec array;
    const char* error;
  };
  // A resolution of 0 counts as one step, which is why the first message says 1 and why its array
  // needs a minimum length of 2 to refuse it.
  const Case cases[] = {
      {value_lane("z", Role::Cv, 0, pts({})), steps_array("cv", 1, 0, 1, 2, 16),
       "lane \"z\" is 1 steps and \"cv\" holds 2..=16"},
      {value_lane("long", Role::Cv, 17, pts({})), unit, "lane \"long\" is 17 steps and \"cv\" holds 1..=16"},
      {notes_lane("lead", 4, {note(0, 1)}), unit,
       "lane \"lead\" is a note lane and \"cv\" holds one value per step; a note is not a scalar, so "
       "there is nothing to place in it"},
  };
  for (const auto& c : cases) {
    const auto r = lane_steps(c.lane, c.array, 0);
    // Stops the test before error() is read from a result that holds no error.
    ASSERT_FALSE(r) << c.lane.name;
    EXPECT_EQ(r.error(), c.error);
  }
}

// A pitch/gate sequencer with one unnamed array, a clip-like and a note-sequencer-like kind.
const ArraySpec kSeqArrays[] = {steps_array("pitch", 1, -2, 2), steps_array("gate", 2, 0, 1),
                                steps_array("velocity", 3, 0, 1)};
// Control 1 holds the notes and knob 0 the cycle length; kNoteSeqArrays names no such knob for its
// two arrays.
const ArraySpec kClipArrays[] = {notes_array(1, Positions::Free, 0)};
const ArraySpec kNoteSeqArrays[] = {notes_array(1, Positions::Metrical), notes_array(2, Positions::Metrical)};

// sequence_arrays pairs step arrays with value lanes by role, each lane being used once, and
// reports the lanes left over.
TEST(PatternLanes, ArraysTakeTheFirstFreeLaneOfTheirRole) {
  SeqLane cv1 = value_lane("a", Role::Cv, 4, pts({P::plain(0, 1)}));
  SeqLane cv2 = value_lane("b", Role::Cv, 4, pts({P::plain(0, 1)}));
  const ArraySpec one_cv[] = {steps_array("cv", 5, 0, 1)};
  const auto placed = sequence_arrays(one_cv, SequenceDoc::make("d", {cv1, cv2}));
  ASSERT_EQ(placed.arrays.size(), 1u);
  // The single point at 0 is held over the whole lane, so four steps give four ones.
  EXPECT_EQ(placed.arrays[0], (std::pair<uint16_t, std::vector<float>>{5, {1, 1, 1, 1}}));
  EXPECT_EQ(placed.warnings, (std::vector<std::string>{"lane \"b\" (cv) has nowhere to land here"}));

  // Note lanes are never placed on step arrays; an array whose lane fails gets nothing.
  SeqLane gate = value_lane("g", Role::Gate, 40, pts({}));
  // The gate lane above claims the gate array and then fails on its 40 steps, so it yields a
  // length warning, not a second one about having nowhere to land.
  SeqLane pitch = value_lane("p", Role::Pitch, 2, pts({P::plain(0, 0.5f), P::plain(1, 1)}, Curve::Step));
  pitch.space = ValueSpace::Natural;
  const auto seq = sequence_arrays(
      kSeqArrays, SequenceDoc::make("d", {notes_lane("n", 4, {note(0, 1)}), gate, pitch, cv1}));
  ASSERT_EQ(seq.arrays.size(), 1u);
  EXPECT_EQ(seq.arrays[0], (std::pair<uint16_t, std::vector<float>>{1, {0.5f, 1}}));
  // The cv lane finds no place although the "velocity" array is free: an array whose name is no
  // role takes no lane. The skipped note lane is not reported here.
  EXPECT_EQ(seq.warnings, (std::vector<std::string>{"lane \"g\" is 40 steps and \"gate\" holds 1..=16",
                                                    "lane \"a\" (cv) has nowhere to land here"}));
  const auto none = sequence_arrays(kSeqArrays, SequenceDoc::make("d", {}));
  EXPECT_TRUE(none.arrays.empty());
  EXPECT_TRUE(none.warnings.empty());
}

// notes_with_bars gives the first note lane to the first note array, the second to the second, and
// passes over value lanes without a warning.
TEST(PatternLanes, NoteLanesPairInOrder) {
  const SeqLane first = notes_lane("one", 16, {note(0, 4)});
  const SeqLane second = notes_lane("two", 8, {note(1, 1)});
  const SeqLane third = notes_lane("three", 8, {note(1, 1)});
  const SeqLane value = value_lane("v", Role::Cv, 4, pts({}));
  const auto placed = notes_with_bars(kNoteSeqArrays, std::vector<SeqLane>{value, first, second, third});
  ASSERT_EQ(placed.lanes.size(), 2u);
  EXPECT_EQ(placed.lanes[0].control, 1u);
  EXPECT_EQ(placed.lanes[0].lane, (NoteLane{16, {note(0, 4)}, Positions::Metrical}));
  EXPECT_EQ(placed.lanes[1].control, 2u);
  EXPECT_EQ(placed.warnings, (std::vector<std::string>{"note lane \"three\" has nowhere to land here"}));

  // A free array frees a metrical lane; a metrical array refuses a free one.
  SeqLane clip_lane = notes_lane("clip", 8, {note(4, 2)});
  // Freeing divides by the resolution: position 4 and length 2 out of 8 ticks become 0.5 and 0.25
  // of the cycle. The bars travel beside the lane and do not enter that division.
  clip_lane.bars = 2;
  const auto clip = notes_with_bars(kClipArrays, std::vector<SeqLane>{clip_lane});
  ASSERT_EQ(clip.lanes.size(), 1u);
  EXPECT_EQ(clip.lanes[0].lane, (NoteLane{8, {note(0.5f, 0.25f)}, Positions::Free}));
  EXPECT_EQ(clip.lanes[0].bars, 2.0f);
  const auto refused =
      notes_with_bars(kNoteSeqArrays, std::vector<SeqLane>{notes_lane("cap", 3840, {note(0.5f, 0.1f)}, Positions::Free)});
  // The refused lane leaves its array without an entry; the warning is the sole trace of it.
  EXPECT_TRUE(refused.lanes.empty());
  EXPECT_EQ(refused.warnings,
            (std::vector<std::string>{"lane \"cap\": the lane is 3840 ticks long and \"notes\" plays 1..=64 "
                                      "\u2014 give it a resolution in that range"}));

  // The same placement with the bars left out, as pairs of control id and lane.
  const auto plain = sequence_notes(kClipArrays, SequenceDoc::make("d", {clip_lane}));
  ASSERT_EQ(plain.lanes.size(), 1u);
  EXPECT_EQ(plain.lanes[0].first, 1u);
  EXPECT_EQ(plain.lanes[0].second, clip.lanes[0].lane);
}

// fill_commands turns both placements into edits for one node: step arrays, then notes, then the
// cycle knob.
TEST(PatternLanes, FillCommands) {
  const NodeId node(7, 2);
  SeqLane pitch = value_lane("p", Role::Pitch, 2, pts({P::plain(0, 0.25f), P::plain(1, 0.5f)}, Curve::Step));
  pitch.space = ValueSpace::Natural;
  SeqLane gate = value_lane("g", Role::Gate, 2, pts({P::plain(0, 1), P::plain(1, 0)}, Curve::Step));
  SeqLane bars_lane = notes_lane("clip", 8, {note(4, 2)});
  bars_lane.bars = 2;
  // The lanes are deliberately in another order than the arrays: the commands follow the arrays,
  // pitch before gate.
  const SequenceDoc doc = SequenceDoc::make("d", {gate, bars_lane, pitch});

  // The pitch array and the note array both use control 1 here, so the kind of command, not the
  // id, tells the two edits apart.
  const ArraySpec host[] = {kSeqArrays[0], kSeqArrays[1], kClipArrays[0]};
  const auto filled = fill_commands(node, host, doc);
  EXPECT_TRUE(filled.warnings.empty());
  const std::vector<EditCommand> expected = {
      cmd::SetArray{ParamRef{node, ControlId{1}}, {0.25f, 0.5f}},
      cmd::SetArray{ParamRef{node, ControlId{2}}, {1, 0}},
      cmd::SetNotes{ParamRef{node, ControlId{1}}, NoteLane{8, {note(0.5f, 0.25f)}, Positions::Free}},
      cmd::SetParam{ParamRef{node, ControlId{0}}, 2},
  };
  EXPECT_EQ(filled.commands, expected);

  // Without bars, or on a metrical note array, no cycle knob is set; warnings of both placements.
  SeqLane plain = notes_lane("plain", 8, {note(4, 2)});
  // The clip lane's bars are dropped without a warning, since these arrays name no cycle knob; its
  // ticks stay 4 and 2 because no freeing takes place.
  const auto metrical = fill_commands(node, kNoteSeqArrays,
                                      SequenceDoc::make("d", {plain, pitch, bars_lane}));
  const std::vector<EditCommand> notes_only = {
      cmd::SetNotes{ParamRef{node, ControlId{1}}, NoteLane{8, {note(4, 2)}, Positions::Metrical}},
      cmd::SetNotes{ParamRef{node, ControlId{2}}, NoteLane{8, {note(4, 2)}, Positions::Metrical}},
  };
  EXPECT_EQ(metrical.commands, notes_only);
  EXPECT_EQ(metrical.warnings, (std::vector<std::string>{"lane \"p\" (pitch) has nowhere to land here"}));
}

TEST(PatternLanes, ArraysRoundTripThroughADocument) {
  // A node's arrays saved as lanes land back on the same node unchanged, bit for bit.
  const float pitch[] = {0.1f, -0.75f, 1.0f / 3.0f, 0.0f, 2.0f / 7.0f, -1.9f, 0.5f};
  // Values such as 0.3 and 0.11 have no exact binary form, so a rescaling on the way through the
  // lane would be likely to show in the exact comparisons below.
  const float gate[] = {1, 0, 0.3f, 0.7f, 1, 0.11f, 0, 1, 0.5f};
  const SequenceDoc doc = SequenceDoc::make(
      "saved", {steps_lane("pitch", pitch, kSeqArrays[0]), steps_lane("gate", gate, kSeqArrays[1])});
  ASSERT_TRUE(doc.validate());
  const auto filled = fill_commands(NodeId(1, 0), kSeqArrays, doc);
  EXPECT_TRUE(filled.warnings.empty());
  // The velocity array has no lane in the document and gets no command, so its stored values would
  // not be touched by this edit list.
  ASSERT_EQ(filled.commands.size(), 2u);
  // std::get throws if the command is of another kind, so this line checks the kind as well as the
  // values.
  EXPECT_EQ(std::get<cmd::SetArray>(filled.commands[0]).values, std::vector<float>(std::begin(pitch), std::end(pitch)));
  EXPECT_EQ(std::get<cmd::SetArray>(filled.commands[1]).values, std::vector<float>(std::begin(gate), std::end(gate)));
}

// An array counts as holding a pattern when its length can vary or it holds notes; a length pinned
// to 8 or to 1 does not qualify, nor does an empty list.
TEST(PatternLanes, HoldsPatternAndBars) {
  EXPECT_TRUE(holds_pattern(kSeqArrays));
  const ArraySpec pinned[] = {steps_array("cv", 1, 0, 1, 8, 8)};
  EXPECT_FALSE(holds_pattern(pinned));
  const ArraySpec single[] = {steps_array("cv", 1, 0, 1, 1, 1)};
  EXPECT_FALSE(holds_pattern(single));
  EXPECT_FALSE(holds_pattern({}));
  EXPECT_TRUE(holds_pattern(kClipArrays));

  NodeRecord clip;
  clip.kind = "clip";
  clip.params.push_back(ParamValue{ControlId{0}, "bars", 4});
  // bars_of looks up the array's cycle knob, control 0, among the record's saved parameters.
  EXPECT_EQ(bars_of(clip, kClipArrays[0]), 4.0f);
  // Without a cycle knob there is nothing to look up, even though the record does hold a "bars"
  // value.
  EXPECT_FALSE(bars_of(clip, kNoteSeqArrays[0]));
  EXPECT_FALSE(bars_of(clip, kSeqArrays[0]));
  NodeRecord bare;
  // The array names a knob but the record has no value for it, so the result is empty and no
  // default is filled in.
  EXPECT_FALSE(bars_of(bare, kClipArrays[0]));
}

// The test below compares addresses of specs, so these kinds need a factory to be complete but no
// node from it.
std::unique_ptr<Node> make_nothing() { return nullptr; }
constexpr ParamSpec kBarsParam[] = {{"bars", 4, 1, 64, 0}};
// The first string is the id that settles ties in pattern_host. This kind and the next are
// registered with the same arrays, so just their ids can separate them.
const ModuleSpec kSeqKind{"step_seq", "steps", {}, {}, {}, make_nothing};
const ModuleSpec kZSeqKind{"z_seq", "steps", {}, {}, {}, make_nothing};
const ModuleSpec kClipKind{"clip", "notes", {}, {}, kBarsParam, make_nothing};
const ModuleSpec kNoteSeqKind{"note_seq", "notes", {}, {}, {}, make_nothing};
const ModuleSpec kPlainKind{"vca", "no arrays", {}, {}, {}, make_nothing};

// pattern_host returns the address of the registered spec itself, or null when no kind can place a
// lane.
TEST(PatternLanes, PatternHost) {
  Registry r;
  // Registered ahead of step_seq, so a tie settled by registration order instead of by id would
  // pick the wrong kind.
  r.register_with_arrays(kZSeqKind, kSeqArrays);
  r.register_with_arrays(kSeqKind, kSeqArrays);
  r.register_with_arrays(kClipKind, kClipArrays);
  r.register_with_arrays(kNoteSeqKind, kNoteSeqArrays);
  r.register_with_arrays(kPlainKind);

  SeqLane pitch = value_lane("p", Role::Pitch, 4, pts({}));
  SeqLane gate = value_lane("g", Role::Gate, 4, pts({}));
  const SeqLane notes = notes_lane("n", 8, {note(0, 1)});
  // Two step arrays beat one note lane; equal scores go to the id that sorts first.
  EXPECT_EQ(pattern_host(r, SequenceDoc::make("d", {pitch, gate, notes})), &kSeqKind);
  // Two metrical note lanes: the note sequencer places both.
  EXPECT_EQ(pattern_host(r, SequenceDoc::make("d", {notes, notes})), &kNoteSeqKind);
  // One note lane fits the clip and the note sequencer alike: "clip" sorts first.
  EXPECT_EQ(pattern_host(r, SequenceDoc::make("d", {notes})), &kClipKind);
  // Nothing placeable: no host.
  EXPECT_EQ(pattern_host(r, SequenceDoc::make("d", {value_lane("c", Role::Cv, 4, pts({}))})), nullptr);
  // An empty document gives no kind a score, so it has no host, just like one whose lanes fit
  // nowhere.
  EXPECT_EQ(pattern_host(r, SequenceDoc::make("d", {})), nullptr);
}

}  // namespace
}  // namespace vesk
