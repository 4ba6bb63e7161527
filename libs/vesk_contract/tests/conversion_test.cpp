// Conversions between sequence documents, lanes and gestures.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dorvek_testkit/floats.hpp"
#include "vesk_contract/sequence_doc.hpp"
#include "note_fixture.hpp"

namespace vesk {
namespace {

using dorvek::testkit::kNaN;
using P = Point;

// Sets only name, resolution, positions and content. Space, polarity, role and bars keep the
// defaults of SeqLane, so a test that depends on one of them sets it on the returned lane.
SeqLane value_lane(std::string name, uint32_t resolution, Sequence s, Positions pos = Positions::Metrical) {
  SeqLane l;
  l.name = std::move(name);
  l.resolution = resolution;
  l.positions = pos;
  l.content = std::move(s);
  return l;
}

// The optional curve belongs to the whole sequence and is separate from the curve a single point
// can carry through P::curved.
Sequence pts(std::vector<Point> p, std::optional<Curve> curve = std::nullopt) {
  return Sequence::Points{std::move(p), curve};
}

// Only for a lane whose content is a Points sequence: movement() is dereferenced unchecked, and
// std::get throws std::bad_variant_access for a ramp or an LFO. The result is a copy, so it may
// outlive the lane.
std::vector<Point> points_of(const SeqLane& l) {
  return std::get<Sequence::Points>(l.movement()->kind).points;
}

TEST(LaneConversions, NoteLaneAndCycleFractions) {
  // A value lane has no note form, so the result is empty. A resolution of 0 on a note lane comes
  // out as 1, which keeps the later division by the cycle length defined.
  EXPECT_FALSE(value_lane("v", 4, pts({})).note_lane());
  const SeqLane zero = note_lane("n", 0, {note(0, 1)});
  EXPECT_EQ(zero.note_lane(), (NoteLane{1, {note(0, 1)}, Positions::Metrical}));

  // Metrical: notes (sounding or not) divided by the cycle; breakpoints by time_ratio.
  const SeqLane notes = note_lane("n", 8, {note(4, 2, 0.5f, 0.3f), note(kNaN, 0)});
  // With 8 steps to the cycle, step 4 becomes 0.5 and length 2 becomes 0.25, while pitch 0.5 and
  // velocity 0.3 pass through. The NaN onset also passes through, and it needs isnan because NaN
  // never compares equal, not even to itself.
  const auto in = std::get<std::vector<NoteEvent>>(notes.in_cycles());
  EXPECT_EQ(in[0], note(0.5f, 0.25f, 0.5f, 0.3f));
  EXPECT_TRUE(std::isnan(in[1].at));
  // Step 2 of 4 becomes 0.5; the values 1 and 3 are not scaled.
  EXPECT_EQ(std::get<Sequence>(value_lane("v", 4, pts({P::plain(0, 1), P::plain(2, 3)})).in_cycles()),
            pts({P::plain(0, 1), P::plain(0.5f, 3)}));
  // A generator's rate is multiplied as its times are divided.
  Sequence::Lfo g;
  // Rate times duration is the number of turns and must survive the conversion: 0.25 * 8 is 2
  // before, and 2.0 * 1 is 2 after. Scaling the duration alone would change how often the
  // generator swings.
  g.rate_hz = 0.25f;
  g.dur = 8;
  const auto lfo = std::get<Sequence::Lfo>(std::get<Sequence>(value_lane("g", 8, g).in_cycles()).kind);
  EXPECT_EQ(lfo.dur, 1.0f);
  EXPECT_EQ(lfo.rate_hz, 2.0f);
  // Free lanes are already in cycles.
  const SeqLane free = value_lane("f", 3840, pts({P::plain(0.25f, 1)}), Positions::Free);
  // The resolution of 3840 takes no part here: 0.25 stays 0.25 instead of being divided by it.
  EXPECT_EQ(std::get<Sequence>(free.in_cycles()), pts({P::plain(0.25f, 1)}));
}

TEST(LaneConversions, NoteSpecs) {
  const SeqLane lane = note_lane("lead", 16, {note(4, 2, 1.0f / 12.0f)});
  // The argument is the length of one cycle in the gesture's time. Onset 4/16 is 0.25 of a cycle,
  // times 2 gives 0.5; length 2/16 times 2 gives 0.25. Pitch counts octaves from key 69, so 1/12
  // is one semitone up, key 70. The 0.8 is the velocity that the note fixture gives when none is
  // passed.
  const auto specs = lane.to_note_specs(2);
  ASSERT_EQ(specs.size(), 1u);
  EXPECT_EQ(specs[0], (NoteSpec{70, 0.8f, 0.5f, 0.25f}));
  // A cycle length of 0 or NaN gives an empty list, not notes at useless times; a value lane gives
  // the same.
  EXPECT_TRUE(lane.to_note_specs(0).empty());
  EXPECT_TRUE(lane.to_note_specs(kNaN).empty());
  EXPECT_TRUE(value_lane("v", 4, pts({P::plain(0, 1)})).to_note_specs(1).empty());
  // Velocity clamped (NaN is 0), negative starts raised to 0, silent notes skipped.
  const SeqLane mixed = note_lane("m", 1,
                                  {note(0, 0.5f, 0, 1.5f), note(-0.5f, 0.5f, -0.75f, kNaN),
                                   note(0.5f, 0), note(0.25f, 0.25f, 0, -1)},
                                  Positions::Free);
  // Each cycle lasts 4. The second note starts at -0.5 * 4 = -2 and is raised to 0, yet keeps its
  // full duration of 2 and is not shortened by the part cut off. The last note shows that velocity
  // 0 does not make a note silent in this sense: only the zero-length one is dropped, so three of
  // four remain.
  const auto m = mixed.to_note_specs(4);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0], (NoteSpec{69, 1.0f, 0, 2}));
  EXPECT_EQ(m[1], (NoteSpec{60, 0.0f, 0, 2}));
  EXPECT_EQ(m[2], (NoteSpec{69, 0.0f, 1, 1}));
}

TEST(LaneConversions, ToLaneAndBindWarnings) {
  SeqLane v = value_lane("accent", 4, pts({P::plain(0, 0.2f), P::plain(2, 0.9f)}));
  v.space = ValueSpace::Natural;
  // The binding kind decides where the address goes: Knob fills param, Depth fills edge, and the
  // other stays empty. Step 2 of 4 is half a cycle, which a span of 2 turns into time 1.
  const auto lane = v.to_lane(TargetKind::Knob, "7:0.cutoff", 2);
  ASSERT_TRUE(lane);
  EXPECT_EQ(lane->param, "7:0.cutoff");
  EXPECT_FALSE(lane->edge);
  EXPECT_EQ(lane->offset, ValueSpace::Natural);
  EXPECT_EQ(lane->sequence, pts({P::plain(0, 0.2f), P::plain(1, 0.9f)}));
  // A NaN span does not refuse the lane as it does for notes. The times are left in cycles, so
  // step 2 of 4 stays at 0.5.
  const auto depth = v.to_lane(TargetKind::Depth, "9:0.out -> 7:0.cutoff", kNaN);
  EXPECT_EQ(depth->edge, "9:0.out -> 7:0.cutoff");
  EXPECT_EQ(depth->sequence, pts({P::plain(0, 0.2f), P::plain(0.5f, 0.9f)}));  // cycles, unscaled
  // Notes cannot drive a knob or a cable, so a note lane gives no Lane at all.
  EXPECT_FALSE(note_lane("n", 4, {}).to_lane(TargetKind::Knob, "x", 1));

  SeqLane bipolar = value_lane("swing", 4, pts({}));
  bipolar.polarity = Polarity::Bipolar;
  struct Case {
    SeqLane lane;
    TargetKind kind;
    std::optional<std::string> warning;
  };
  // The warning depends on the pair of lane and target, so the value lanes appear with both kinds.
  // Bipolar matters on a knob but not on a depth, and natural units matter on a depth but not on a
  // knob. A note lane is warned about either way, with wording that names the target.
  const Case cases[] = {
      {note_lane("lead", 4, {}), TargetKind::Knob,
       "lane \"lead\" is a note lane \u2014 its binding is the voice pool, not a knob, so it plays "
       "through bind_notes rather than by landing on anything"},
      {note_lane("lead", 4, {}), TargetKind::Depth,
       "lane \"lead\" is a note lane \u2014 its binding is the voice pool, not a cable's depth, so it "
       "plays through bind_notes rather than by landing on anything"},
      {bipolar, TargetKind::Knob,
       "lane \"swing\" is bipolar: it is summed around the knob's own value and clamped at its ends, "
       "not written over it"},
      {bipolar, TargetKind::Depth, std::nullopt},
      {v, TargetKind::Depth,
       "lane \"accent\" declares natural units, and a cable's depth has none \u2014 its values are "
       "read as travel, \u00b11"},
      {v, TargetKind::Knob, std::nullopt},
  };
  // The lane name in the failure text does not tell two rows of the same lane apart; the target
  // kind does.
  for (const auto& c : cases) EXPECT_EQ(c.lane.bind_warning(c.kind), c.warning) << c.lane.name;
}

TEST(LaneConversions, BindNotesWarnings) {
  // Pitch 1/24 of an octave is half a semitone, so it falls between two keys. The note is rounded
  // and kept, hence one spec as well as one warning.
  const auto q = note_lane("q", 16, {note(0, 1, 1.0f / 24.0f)}).bind_notes(1);
  EXPECT_EQ(q.specs.size(), 1u);
  EXPECT_EQ(q.warnings,
            (std::vector<std::string>{
                "note lane \"q\": 1 note(s) are not on a semitone and were rounded to the nearest one "
                "\u2014 a gesture's notes carry a key, and per-note tuning arrives with the note-lane "
                "player"}));
  // The first two notes share the default pitch 0, key 69, and overlap between steps 1 and 2; the
  // "from 1" in the text is that step, not a time. The third ends at 14 + 4 = 18, past step 16. An
  // empty name turns the opening words into "a note lane".
  const auto o = note_lane("", 16, {note(0, 2), note(1, 2), note(14, 4, 0.25f)}).bind_notes(1);
  EXPECT_EQ(o.warnings,
            (std::vector<std::string>{
                "a note lane: two notes at pitch 69 sound at once (from 1), and a note-off is keyed by "
                "key alone \u2014 the first one's release stops both. Move one, or shorten it to end "
                "where the next begins",
                "a note lane: 1 note(s) run past the end of the cycle \u2014 legal, and a drone is what "
                "that means, but a gesture's loop is as long as its longest note, so it lengthens the "
                "loop rather than wrapping into the next turn"}));
  // Notes that only touch, on-key pitches and a value lane warn about nothing.
  EXPECT_TRUE(note_lane("t", 4, {note(0, 1), note(1, 1), note(2, 2, -0.75f)}).bind_notes(1).warnings.empty());
  EXPECT_TRUE(value_lane("v", 4, pts({})).bind_notes(1).warnings.empty());
}

TEST(DocumentBinding, LanesByName) {
  SeqLane accent = value_lane("accent", 4, pts({P::plain(0, 0.2f), P::plain(2, 0.9f)}));
  const SequenceDoc doc =
      SequenceDoc::make("d", {accent, note_lane("lead", 16, {note(4, 2), note(8, 2, 0.5f, 0.6f)})});
  // Each binding holds a lane name, then an optional param, then an optional edge. "ghost" matches
  // no lane and only adds a warning; the binding for "accent" still takes effect. The note lane
  // "lead" needs no entry, as its notes go straight to the gesture.
  const auto bound = doc.to_gesture_bound(
      {{"accent", std::string("7:0.cutoff"), std::nullopt}, {"ghost", std::string("3:0.q"), std::nullopt}},
      2);
  EXPECT_EQ(bound.warnings,
            (std::vector<std::string>{"nothing to bind to 3:0.q: this sequence has no lane named "
                                      "\"ghost\" \u2014 its lanes are: \"accent\", \"lead\""}));
  ASSERT_EQ(bound.gesture.lanes.size(), 1u);
  // Binding through the document must give the same Lane as calling to_lane directly with the same
  // target and span.
  EXPECT_EQ(bound.gesture.lanes[0], *accent.to_lane(TargetKind::Knob, "7:0.cutoff", 2));
  ASSERT_TRUE(bound.gesture.notes);
  // At a span of 2, steps 4 and 8 of 16 fall at 0.5 and 1.0, and two steps last 0.25. Pitch 0.5 is
  // six semitones above 69, key 75.
  EXPECT_EQ(*bound.gesture.notes,
            (std::vector<NoteSpec>{{69, 0.8f, 0.5f, 0.25f}, {75, 0.6f, 1.0f, 0.25f}}));
  EXPECT_FALSE(bound.gesture.units);
  EXPECT_FALSE(bound.gesture.release);
}

TEST(DocumentBinding, UnboundAndMisboundLanes) {
  SeqLane a = value_lane("a", 4, pts({}));
  // A ramp and not points, because the warning for an unbound lane names the kind of its content.
  SeqLane b = value_lane("b", 4, Sequence::Ramp{std::nullopt, 1, std::nullopt, 1, std::nullopt});
  SeqLane c = value_lane("c", 4, pts({}));
  SeqLane d = value_lane("d", 4, pts({}));
  d.polarity = Polarity::Bipolar;
  SeqLane e = value_lane("e", 4, pts({}));
  e.space = ValueSpace::Natural;
  const SequenceDoc doc = SequenceDoc::make("x", {a, b, c, d, e});
  // "d" is listed twice and the first entry decides: the address "ignored" turns up in neither the
  // lanes nor the warnings. "b" has no entry, which is a different case from "c", whose entry
  // holds no target.
  const auto bound = doc.to_gesture_bound(
      {{"a", std::string("1:0.x"), std::string("1:0.out -> 2:0.in")},
       {"c", std::nullopt, std::nullopt},
       {"d", std::string("4:0.level"), std::nullopt},
       {"d", std::nullopt, std::string("ignored")},
       {"e", std::nullopt, std::string("1:0.out -> 2:0.in")}},
      1);
  // Warnings follow the order of the document's lanes. "b" shows it, since it appears between "a"
  // and "c" without being in the bindings.
  EXPECT_EQ(bound.warnings,
            (std::vector<std::string>{
                "lane \"a\": a lane names both \"param\" and \"edge\" \u2014 it drives one thing, so "
                "give it one target (use two lanes to drive both)",
                "lane \"b\" is a ramp lane and carries no address, so nothing here says which knob it "
                "should turn \u2014 it is not part of this gesture",
                "lane \"c\": a lane needs a target: \"param\" for a knob (e.g. \"7:0.cutoff\") or "
                "\"edge\" for a cable's depth (e.g. \"9:0.out -> 7:0.cutoff\")",
                "lane \"d\" is bipolar: it is summed around the knob's own value and clamped at its "
                "ends, not written over it",
                "lane \"e\" declares natural units, and a cable's depth has none \u2014 its values are "
                "read as travel, \u00b11"}));
  // A warning does not always mean that a lane is dropped. "a", "b" and "c" have no usable target
  // and are left out, while "d" and "e" are warned about and still bound.
  ASSERT_EQ(bound.gesture.lanes.size(), 2u);
  EXPECT_EQ(bound.gesture.lanes[0].param, "4:0.level");
  EXPECT_EQ(bound.gesture.lanes[1].edge, "1:0.out -> 2:0.in");
  // Without sounding notes the field stays unset, which differs from holding an empty list.
  EXPECT_FALSE(bound.gesture.notes);  // no note made
}

TEST(LaneQuantise, BreakpointsMergeOnTheGrid) {
  const SeqLane free = value_lane("f", 3840,
                                  pts({P::plain(0.1f, 1), P::plain(0.12f, 2), P::curved(0.5f, 3, Curve::Exp)}),
                                  Positions::Free);
  // Times are multiplied by 8 and rounded: 0.1 gives 0.8 and 0.12 gives 0.96, both step 1, while
  // 0.5 gives step 4. Where two points land on one step the later one survives, so step 1 has
  // value 2. The Exp curve stays with its point.
  const SeqLane q = free.quantised(8);
  EXPECT_EQ(q.resolution, 8u);
  EXPECT_EQ(q.positions, Positions::Metrical);
  EXPECT_EQ(points_of(q), (std::vector<Point>{P::plain(1, 2), P::curved(4, 3, Curve::Exp)}));
  EXPECT_EQ(q.name, "f");
  // Had both points stayed on step 1, the lane would hold a duplicate time; merged, it passes
  // validate().
  EXPECT_TRUE(SequenceDoc::make("d", {q}).validate());
  // A grid of 0 is raised to 1, so the result never has a zero resolution.
  EXPECT_EQ(free.quantised(0).resolution, 1u);
}

TEST(LaneQuantise, NotesOnTheGrid) {
  // Going from 4 to 8 steps doubles onsets and lengths. Going to 3 has to round: 1/4 * 3 is 0.75,
  // so step 1, and 3/4 * 3 is 2.25, so step 2. The zero-length note is moved like the others and
  // not removed.
  const SeqLane four = note_lane("n", 4, {note(1, 1, 0.25f, 0.5f), note(3, 0)});
  EXPECT_EQ(*four.quantised(8).note_events(),
            (std::vector<NoteEvent>{note(2, 2, 0.25f, 0.5f), note(6, 0)}));
  EXPECT_EQ(*four.quantised(3).note_events(),
            (std::vector<NoteEvent>{note(1, 1, 0.25f, 0.5f), note(2, 0)}));
  // A length that rounds to 0 stays (silent); the lane keeps its declarations.
  SeqLane free = note_lane("c", 3840, {note(0.5f, 0.01f)}, Positions::Free);
  free.bars = 2;
  // Onset 0.5 * 4 is step 2, and length 0.01 * 4 is 0.04, which rounds to 0.
  const SeqLane q = free.quantised(4);
  EXPECT_EQ(*q.note_events(), (std::vector<NoteEvent>{note(2, 0)}));
  EXPECT_EQ(q.bars, 2.0f);
  EXPECT_EQ(q.role, Role::Pitch);
}

TEST(LanePitchGate, OneVoiceAndGateEdges) {
  // The second note starts at 1, inside the first one's 0 to 2, so it is left out entirely; its
  // tail from 2 to 3 does not hold the gate up. The gate therefore falls at 2 and rises at 4. The
  // last note ends at 4 + 4 = 8, the end of the cycle, where no closing point is written.
  const auto pg = note_lane("lead", 8, {note(0, 2, 0.1f), note(1, 2, 0.2f), note(4, 4, 0.3f)}).to_pitch_gate();
  ASSERT_TRUE(pg);
  EXPECT_EQ(pg->warnings,
            (std::vector<std::string>{"1 note(s) were sounding under another and are not in the result "
                                      "\u2014 one pitch signal and one gate cannot hold a chord"}));
  EXPECT_EQ(points_of(pg->pitch), (std::vector<Point>{P::plain(0, 0.1f), P::plain(4, 0.3f)}));
  EXPECT_EQ(points_of(pg->gate), (std::vector<Point>{P::plain(0, 1), P::plain(2, 0), P::plain(4, 1)}));
  EXPECT_EQ(pg->pitch.name, "lead pitch");
  EXPECT_EQ(pg->gate.name, "lead gate");
  // One Step curve covers the whole gate lane, so it jumps between 0 and 1 and does not slide from
  // one to the other.
  EXPECT_EQ(std::get<Sequence::Points>(pg->gate.movement()->kind).curve, Curve::Step);
  EXPECT_EQ(pg->pitch.role, Role::Pitch);
  // The two lanes differ in units: pitch keeps its own scale, while the gate is plain travel
  // between 0 and 1.
  EXPECT_EQ(pg->pitch.space, ValueSpace::Natural);
  EXPECT_EQ(pg->gate.role, Role::Gate);
  EXPECT_EQ(pg->gate.space, ValueSpace::Travel);
  EXPECT_EQ(pg->gate.resolution, 8u);

  // Sorted by onset; a note starting where the previous ends keeps the gate high.
  const auto touch = note_lane("", 8, {note(4, 1), note(2, 2)}).to_pitch_gate();
  EXPECT_EQ(points_of(touch->gate),
            (std::vector<Point>{P::plain(0, 0), P::plain(2, 1), P::plain(4, 1), P::plain(5, 0)}));
  // The suffix is added to the name as it is, so an unnamed lane yields a leading blank.
  EXPECT_EQ(touch->pitch.name, " pitch");
  EXPECT_TRUE(touch->warnings.empty());

  EXPECT_FALSE(value_lane("v", 4, pts({})).to_pitch_gate());
}

TEST(LanePitchGate, WarningsInOrder) {
  // This one note sets off three warnings: velocity 0.9 against the others' 0.8, an expression
  // list that counts as present even though it is empty, and an end at 0.5 + 0.75 = 1.25, past the
  // cycle.
  NoteEvent expressive = note(0.5f, 0.75f, 0, 0.9f);
  expressive.expr = std::vector<ExprLane>{};
  const auto pg = note_lane("c", 0, {note(0, 0.5f), note(0.25f, 0.1f), expressive, note(0.9f, 0)},
                            Positions::Free)
                      .to_pitch_gate();
  // The order of the texts is part of what is checked. The count of hidden notes is 1, for the
  // note at 0.25 inside the first; the zero-length note at 0.9 lies under the third but is not
  // counted.
  EXPECT_EQ(pg->warnings,
            (std::vector<std::string>{
                "these positions are free, so the two lanes are on the capture's own grid \u2014 "
                "quantise first if you want a step editor to draw them",
                "1 note(s) were sounding under another and are not in the result \u2014 one pitch "
                "signal and one gate cannot hold a chord",
                "per-note velocity is not in the result \u2014 it has no lane here",
                "per-note expression is not in the result",
                "a note runs past the end of the cycle, and a gate lane cannot say that \u2014 its "
                "gate ends with the cycle"}));
  // The second note ends exactly where the third begins; the third's gate runs to the cycle's end.
  EXPECT_EQ(points_of(pg->gate), (std::vector<Point>{P::plain(0, 1), P::plain(0.5f, 1)}));
  // The input resolution of 0 comes out as 1, and the free positions are kept, since this
  // conversion does not quantise.
  EXPECT_EQ(pg->gate.resolution, 1u);
  EXPECT_EQ(pg->gate.positions, Positions::Free);
}

TEST(FromGesture, CaptureInSeconds) {
  Gesture g;
  g.lanes.push_back(Lane{std::string("7:0.cutoff"), std::nullopt, std::nullopt,
                         Sequence::Ramp{100, 200, 0.0f, 2, std::nullopt}});
  g.notes = std::vector<NoteSpec>{{81, std::nullopt, 1, 1}};
  // No span is passed, so the gesture's own duration serves as the cycle: the ramp lasts 2, and
  // the note ends at 1 + 1 = 2. All times are divided by it, which turns the ramp's 2 into 1.
  const SequenceDoc doc = SequenceDoc::from_gesture("take", g);
  EXPECT_EQ(doc.name, "take");
  EXPECT_EQ(doc.version, 1u);
  EXPECT_EQ(doc.ref_dur_s, 2.0f);
  ASSERT_EQ(doc.lanes.size(), 2u);
  const SeqLane& cutoff = doc.lanes[0];
  EXPECT_EQ(cutoff.name, "cutoff");
  EXPECT_EQ(*cutoff.movement(), (Sequence(Sequence::Ramp{100, 200, 0.0f, 1, std::nullopt})));
  EXPECT_EQ(cutoff.resolution, CAPTURE_RESOLUTION);
  EXPECT_EQ(cutoff.positions, Positions::Free);
  EXPECT_EQ(cutoff.role, Role::Cv);
  // The gesture lane left its offset unset, and that is read as Natural.
  EXPECT_EQ(cutoff.space, ValueSpace::Natural);
  const SeqLane& notes = doc.lanes[1];
  EXPECT_EQ(notes.name, "notes");
  EXPECT_EQ(notes.role, Role::Pitch);
  EXPECT_EQ(notes.positions, Positions::Free);
  // Start 1 and duration 1 both become 0.5, and key 81 is twelve semitones above 69, pitch 1.0.
  // The missing velocity is filled with the same 0.8 that the fixture uses.
  EXPECT_EQ(*notes.note_events(), (std::vector<NoteEvent>{note(0.5f, 0.5f, 1.0f)}));
  EXPECT_TRUE(doc.validate());

  // A duration counted in beats is not a number of seconds, so ref_dur_s stays empty. The units
  // are reset afterwards because the span checks below expect a gesture in seconds.
  g.units = TimeUnits::Beats;
  EXPECT_FALSE(SequenceDoc::from_gesture("take", g).ref_dur_s);
  g.units.reset();
  // A span given wins; an invalid one falls back to the gesture's duration.
  const SequenceDoc four = SequenceDoc::from_gesture_in("t", g, 4);
  EXPECT_EQ(four.ref_dur_s, 4.0f);
  // Over a span of 4 the ramp's duration of 2 is half a cycle.
  EXPECT_EQ(std::get<Sequence::Ramp>(four.lanes[0].movement()->kind).dur, 0.5f);
  EXPECT_EQ(SequenceDoc::from_gesture_in("t", g, 0).ref_dur_s, 2.0f);
  EXPECT_EQ(SequenceDoc::from_gesture_in("t", g, kNaN).ref_dur_s, 2.0f);
}

TEST(FromGesture, LaneNamesAndEdgeCases) {
  Gesture g;
  const Sequence pts2 = pts({P::plain(0, 0), P::plain(3, 1)});
  g.lanes.push_back(Lane{std::nullopt, std::string("9:0.out -> 7:0.cutoff"), ValueSpace::Travel, pts2});
  g.lanes.push_back(Lane{std::string("macro"), std::nullopt, std::nullopt, pts2});
  g.lanes.push_back(Lane{std::string("a.b.depth"), std::nullopt, std::nullopt, pts2});
  g.lanes.push_back(Lane{std::nullopt, std::nullopt, std::nullopt, pts2});
  // A param lane is named by the text after its last dot, an edge lane is named "depth", and a
  // lane with neither, or whose param has no dot, is named by its position counted from 1. Names
  // are not made unique: lanes 1 and 3 are both "depth", and a binding by name could not tell them
  // apart.
  const SequenceDoc doc = SequenceDoc::from_gesture("n", g);
  ASSERT_EQ(doc.lanes.size(), 4u);
  EXPECT_EQ(doc.lanes[0].name, "depth");
  EXPECT_EQ(doc.lanes[0].space, ValueSpace::Travel);
  EXPECT_EQ(doc.lanes[1].name, "lane 2");
  EXPECT_EQ(doc.lanes[2].name, "depth");
  EXPECT_EQ(doc.lanes[3].name, "lane 4");
  EXPECT_EQ(doc.ref_dur_s, 3.0f);
  EXPECT_EQ(points_of(doc.lanes[1]), (std::vector<Point>{P::plain(0, 0), P::plain(1, 1)}));

  // An empty gesture still converts; the refusal comes only from validate(), so a caller has to
  // ask for it.
  const SequenceDoc empty = SequenceDoc::from_gesture("e", Gesture{});
  EXPECT_TRUE(empty.lanes.empty());
  EXPECT_FALSE(empty.ref_dur_s);
  EXPECT_EQ(empty.validate().error().message, "a sequence needs at least one lane");

  Gesture only_notes;
  // The second note's NaN start must not spoil the duration, which comes from the first note
  // alone: 0 + 2 = 2. Key 57 is an octave below 69, pitch -1.
  only_notes.notes = std::vector<NoteSpec>{{57, 0.5f, 0, 2}, {60, std::nullopt, kNaN, 1}};
  const SequenceDoc n = SequenceDoc::from_gesture("n", only_notes);
  ASSERT_EQ(n.lanes.size(), 1u);
  EXPECT_EQ(n.lanes[0].name, "notes");
  EXPECT_EQ(n.ref_dur_s, 2.0f);
  EXPECT_EQ(n.lanes[0].note_events()->at(0), note(0, 1, -1, 0.5f));
}

TEST(FromGesture, RoundTripThroughBinding) {
  // Capture → document → bound gesture gives the performance back over its own duration.
  Gesture g;
  g.lanes.push_back(Lane{std::string("7:0.cutoff"), std::nullopt, std::nullopt,
                         pts({P::plain(0, 200), P::curved(1.5f, 800, Curve::Exp), P::plain(3, 400)})});
  // The velocity is given on purpose. An unset one would be filled in on the way into the document
  // and come back as a number, so the notes would no longer compare equal.
  g.notes = std::vector<NoteSpec>{{60, 0.7f, 0.75f, 1.5f}};
  // The last breakpoint at 3 sets the cycle, as the note ends earlier, at 2.25. Dividing by 3
  // gives 0.5 for 1.5 and 0.25 for 0.75, which floats hold exactly, so the comparisons below can
  // ask for equality.
  const SequenceDoc doc = SequenceDoc::from_gesture("take", g);
  const auto bound = doc.to_gesture_bound({{"cutoff", std::string("7:0.cutoff"), std::nullopt}},
                                          *doc.ref_dur_s);
  EXPECT_TRUE(bound.warnings.empty());
  ASSERT_EQ(bound.gesture.lanes.size(), 1u);
  // Only the sequence is compared and not the whole lane, because the offset changes: it was unset
  // in the gesture and returns as Natural.
  EXPECT_EQ(bound.gesture.lanes[0].sequence, g.lanes[0].sequence);
  EXPECT_EQ(bound.gesture.lanes[0].offset, ValueSpace::Natural);
  EXPECT_EQ(bound.gesture.notes, g.notes);
}

}  // namespace
}  // namespace vesk
