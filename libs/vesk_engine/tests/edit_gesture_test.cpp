// The gesture builder and compiler: refusals naming field, value and range; target resolution and
// its texts; beats, notes, lengths and warnings.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "edit_authored_fixture.hpp"
#include "vesk_engine/edit/gesture_builder.hpp"
#include "vesk_engine/edit/gesture_compile.hpp"

namespace vesk {
namespace {

using authored::kFreq;
using authored::kLevel;
using authored::kSteps;

// Checks GestureBuilder on hand-made LaneTarget values, then gesture::compile, which resolves
// address strings into targets and returns lane names, warnings and a finished gesture. The
// compile tests start from a patch of two blocks joined by one cable, and build a new
// CompileContext from it whenever they need one. Times go in as seconds or beats and come out as
// frames at 48000 per second. Refusals and warnings are compared as whole strings, so a change of
// wording or number formatting fails here.
LaneTarget knob(float min, float max, Taper taper = Taper::Linear, float current = 0) {
  LaneTarget t;
  t.write = ParamRef{NodeId{1, 0}, ControlId{0}};
  t.taper = taper;
  t.min = min;
  t.max = max;
  t.current = current;
  return t;
}

// The 48000 is the frame rate, so a lane placed at 1 s starts on frame 48000.
GestureBuilder builder() { return GestureBuilder(LoopMode::once(), 48000, false); }

// An accepted call gives an empty string, so comparing with a message also fails when the builder
// wrongly accepts the input.
std::string refusal(const dorvek::Result<dorvek::Ok, GestureError>& r) { return r ? "" : r.error().message(); }

TEST(GestureBuilder, RefusalsNameFieldValueAndRange) {
  // A single builder takes all the calls below, which is what lets the lane count near the end
  // prove that the refusals left nothing behind.
  const LaneTarget cutoff = knob(20, 20000, Taper::Log, 440);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto b = builder();
  // The arguments after the target are from, to, at, dur and curve. An empty from is allowed and
  // means the lane starts at the knob's current value.
  EXPECT_EQ(refusal(b.ramp(cutoff, std::nullopt, 30000, 0, 1, Curve::Lin)),
            "gesture lane field \"to\" = 30000 is outside the allowed range [20, 20000]");
  // The to value of 100 is valid here, so from is the only field that can be refused.
  EXPECT_EQ(refusal(b.ramp(cutoff, 10.0f, 100, 0, 1, Curve::Lin)),
            "gesture lane field \"from\" = 10 is outside the allowed range [20, 20000]");
  EXPECT_EQ(refusal(b.ramp(cutoff, std::nullopt, 100, 0, 0, Curve::Lin)),
            "gesture lane field \"dur\" must be a finite number greater than 0, got 0");
  EXPECT_EQ(refusal(b.ramp(cutoff, std::nullopt, 100, -0.5f, 1, Curve::Lin)),
            "gesture lane field \"at\" must be a finite number at or above 0, got -0.5");
  // NaN is reported as not finite rather than as out of range, so the message quotes no bounds.
  EXPECT_EQ(refusal(b.ramp(cutoff, std::nullopt, nan, 0, 1, Curve::Lin)),
            "gesture lane field \"to\" must be a finite number, got NaN");
  // The rate, depth and phase are the fourth, fifth and sixth arguments. Each refusal spoils one
  // of them and keeps the others valid.
  EXPECT_EQ(refusal(b.lfo(cutoff, LfoShape::Sine, std::nullopt, 0, 0.5f, 0, 0, 1)),
            "gesture lane field \"rate_hz\" must be a finite number greater than 0, got 0");
  EXPECT_EQ(refusal(b.lfo(cutoff, LfoShape::Sine, std::nullopt, 1, 0.5f, 1.5f, 0, 1)),
            "gesture lane field \"phase\" = 1.5 is outside the allowed range [0, 1]");
  // Travel units stop at 1 on a plain knob; a natural-summed lane of a 0..10 knob reaches 10.
  EXPECT_EQ(refusal(b.lfo(knob(0, 10), LfoShape::Sine, std::nullopt, 1, 1.2f, 0, 0, 1)),
            "gesture lane field \"depth\" = 1.2 is outside the allowed range [-1, 1]");
  LaneTarget summed = knob(0, 10);
  // Clearing verbatim makes this a summed lane, whose depth is limited by the knob's natural span.
  // Depth 8 passes here, while 1.2 was refused on the same 0 to 10 range above.
  summed.verbatim = false;
  EXPECT_TRUE(b.lfo(summed, LfoShape::Sine, std::nullopt, 1, 8, 0, 0, 1));
  EXPECT_EQ(b.lanes().size(), 1u);  // the refusals appended nothing
  // Negative zero is at or above 0.
  EXPECT_TRUE(b.ramp(cutoff, std::nullopt, 100, -0.0f, 1, Curve::Lin));
}

TEST(GestureBuilder, InRangeOrdersItsBounds) {
  // The bounds may come in either order: 1 and 0 are read as [0, 1], so 0.5 is returned unchanged.
  EXPECT_EQ(*in_range("x", 0.5f, 1, 0), 0.5f);
  // When one bound is NaN the other still holds: with NaN and 3, the value 3 passes and 3.5 is
  // refused.
  EXPECT_EQ(*in_range("x", 3, std::nanf(""), 3), 3);
  EXPECT_FALSE(in_range("x", 3.5f, std::nanf(""), 3));
}

TEST(GestureBuilder, PointsLimitsAndOrder) {
  auto b = builder();
  const LaneTarget t = knob(0, 1);
  // The times do increase, but 0.00001 s is 0.48 of a frame and lands on frame 0 like the first
  // point. Order is therefore judged in frames, not seconds.
  std::vector<GestureBuilder::Breakpoint> same = {{0, 0, {}}, {0.00001f, 1, {}}};
  EXPECT_EQ(refusal(b.points(t, same, Curve::Lin)), "gesture points must be in strictly increasing time order (t = 0.00001)");
  // Every point here has a NaN time and a value outside the knob's range, yet the message is about
  // the count. The limit must be checked before any point is read.
  std::vector<GestureBuilder::Breakpoint> many(513, {std::nanf(""), 9, {}});
  EXPECT_EQ(refusal(b.points(t, many, Curve::Lin)), "too many points in one lane: 513 (limit 512)");
  // The single point left is still invalid, so the minimum count is also checked ahead of the
  // contents.
  EXPECT_EQ(refusal(b.points(t, std::span(many).first(1), Curve::Lin)), "a points lane needs at least two breakpoints");
  std::vector<GestureBuilder::Breakpoint> bad_t = {{0, 0, {}}, {-1, 1, {}}};
  EXPECT_EQ(refusal(b.points(t, bad_t, Curve::Lin)),
            "gesture lane field \"points[t]\" must be a finite number at or above 0, got -1");
  std::vector<GestureBuilder::Breakpoint> bad_v = {{0, 0, {}}, {1, 2, {}}};
  EXPECT_EQ(refusal(b.points(t, bad_v, Curve::Lin)),
            "gesture lane field \"points[value]\" = 2 is outside the allowed range [0, 1]");

  // 512 points is exactly the limit and must be accepted. At 0.01 s apart they sit 480 frames from
  // each other.
  std::vector<GestureBuilder::Breakpoint> full(512);
  for (size_t i = 0; i < full.size(); ++i) full[i] = {static_cast<float>(i) * 0.01f, 0.5f, {}};
  ASSERT_TRUE(b.points(t, full, Curve::Lin));
  const auto& lane = b.lanes().back();
  EXPECT_EQ(lane.start, 0u);
  // The end is exclusive: the last point is on frame 511 * 480 = 245280, so the lane ends at
  // 245281.
  EXPECT_EQ(lane.end, 511u * 480 + 1);
  EXPECT_EQ(std::get<SegmentsMotion>(lane.motion).segments.size(), 511u);
}

TEST(GestureBuilder, LaneFramesCurvesAndLimit) {
  auto b = builder();
  // Shorter than half a frame still spans one frame; the lane covers two.
  ASSERT_TRUE(b.ramp(knob(0, 1), 0.0f, 1, 1, 0.000001f, Curve::Lin));
  EXPECT_EQ(b.lanes()[0].start, 48000u);
  // The start at 48000 plus the one-frame minimum puts the last point on 48001, and the exclusive
  // end is one more.
  EXPECT_EQ(b.lanes()[0].end, 48002u);
  // A stepped knob plays a step whatever curve it was given; a verbatim lane interpolates in travel.
  ASSERT_TRUE(b.ramp(knob(0, 8, Taper::Stepped, 2), std::nullopt, 6, 0, 1, Curve::Exp));
  const Segment& seg = std::get<SegmentsMotion>(b.lanes()[1].motion).segments[0];
  // The ramp asked for Exp, so this shows the taper overriding the caller's curve.
  EXPECT_EQ(seg.curve, Curve::Step);
  // No from was given, so the segment starts at the target's current value.
  EXPECT_EQ(seg.from_value, 2);
  // Travel is the position within the knob's range: 2 of 0 to 8 is 0.25, and the end value 6 is
  // 0.75.
  EXPECT_EQ(seg.from, 0.25f);
  EXPECT_EQ(seg.to, 0.75f);
  // The restore value is the knob's current value, not the value the lane ends on.
  EXPECT_EQ(b.lanes()[1].restore, 2);
  // Two lanes exist already, so these 30 fill the builder to its limit of 32 and the next ramp is
  // the 33rd.
  for (int i = 2; i < 32; ++i) ASSERT_TRUE(b.ramp(knob(0, 1), 0.0f, 1, 0, 1, Curve::Lin));
  EXPECT_EQ(refusal(b.ramp(knob(0, 1), 0.0f, 1, 0, 1, Curve::Lin)), "too many lanes: 33 (limit 32)");
}

TEST(GestureBuilder, NotesAndBuild) {
  auto empty = builder();
  // build is called on an rvalue and consumes the builder, so a builder must not be used again
  // after it.
  auto none = std::move(empty).build(1);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "a gesture needs at least one lane or one note");

  auto b = builder();
  // The leading fields are on or off, velocity, note id and frame, and the last is the key. The
  // off of note 1 and the on of note 2 share frame 96, where the off has to stay first.
  std::vector<NoteEdge> edges = {{true, 1, 1, 10, {}, 60}, {false, 0, 1, 96, {}, 60}, {true, 1, 2, 96, {}, 62},
                                 {true, 1, 3, 5, {}, 200}};
  ASSERT_TRUE(b.notes(edges));
  auto g = std::move(b).build(7);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->notes.size(), 3u);  // the key above 127 dropped
  EXPECT_FALSE(g->notes[1].on);    // off before on at frame 96
  EXPECT_EQ(g->length, 97u);       // the last edge's frame + 1
  EXPECT_EQ(g->id, 7u);
  // The count alone decides this refusal, since the 513 edges are all default values.
  EXPECT_EQ(builder().notes(std::vector<NoteEdge>(513)).error().message(),
            "too many note edges in one gesture: 513 (limit 512)");
}

// ---- Compiler ----

struct GestureCompile : authored::Fixture {
  // The member initializers add both blocks before the constructor body runs, so the ports it
  // looks up already exist. The names osc and amp are the ones messages show instead of node ids.
  NodeId a = block("osc");
  NodeId b = block("amp");
  Edge cable;

  // Sets up known values for the restore checks: the cable depth becomes 0.25 and the frequency
  // 1000. The connection has to come first, because the amount is set on an existing cable.
  GestureCompile() {
    const PortId out = *g.doc().port_by_name_and_dir(a, "out", PortDir::Output);
    const PortId in = *g.doc().port_by_name_and_dir(b, "level", PortDir::Input);
    ok(cmd::Connect{out, in});
    cable = Edge{out, in};
    ok(cmd::SetEdgeAmount{cable, 0.25f});
    ok(cmd::SetParam{ParamRef{a, ControlId{kFreq}}, 1000});
  }

  // The context points at the fixture's live document rather than a copy, so it sees later edits
  // and must not outlive the fixture. Slot 3 of the macro bank is the only one that is not zero,
  // which makes its restore value recognisable.
  gesture::CompileContext context() const {
    gesture::CompileContext c;
    c.document = &g.doc();
    c.registry = &authored::registry();
    c.id = 5;
    c.macros = {0, 0, 0, 0.5f, 0, 0, 0, 0};
    return c;
  }
  std::string id(NodeId n) const { return n.text(); }

  // Sets only the end value and the duration. The unset from makes the lane start at the current
  // value, or at 0 when the lane is summed.
  static Lane ramp(std::string param, float to, float dur = 1) {
    Lane l;
    l.param = std::move(param);
    l.sequence = Sequence::Ramp{std::nullopt, to, std::nullopt, dur, std::nullopt};
    return l;
  }
  static Gesture of(std::vector<Lane> lanes) {
    Gesture gs;
    gs.lanes = std::move(lanes);
    return gs;
  }
  // Gives an empty string when the gesture compiles, so a case that expects a message fails if the
  // gesture is accepted.
  std::string error(const Gesture& gs) const {
    auto r = gesture::compile(context(), gs);
    return r ? "" : r.error().text;
  }
};

TEST_F(GestureCompile, ResolvesKnobsCablesAndMacros) {
  Lane depth;
  // The stray outer spaces and the arrow without spaces must both be tolerated and resolve to the
  // same cable.
  depth.edge = "  " + id(a) + ".out->" + id(b) + ".level ";
  depth.sequence = Sequence::Ramp{std::nullopt, -1, std::nullopt, 1, std::nullopt};
  // Both macro addresses mean slot 3, since a leading zero and a plus sign are accepted. Slots
  // count from 0 in addresses but from 1 in display names, hence "macro 4" below.
  auto r = gesture::compile(context(), of({ramp(id(a) + ".freq", 2000), depth, ramp("macro.03", 1), ramp("macro.+3", 0)}));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->lanes, (std::vector<std::string>{"osc.freq", "osc -> amp depth", "macro 4", "macro 4"}));
  // Only parameter lanes are listed as knobs; the cable and macro lanes are left out.
  EXPECT_EQ(r->knobs, (std::vector<ParamRef>{ParamRef{a, ControlId{kFreq}}}));
  const auto& lanes = r->gesture.lanes;
  EXPECT_EQ(lanes[0].restore, 1000);
  EXPECT_EQ(lanes[1].restore, 0.25f);
  EXPECT_EQ(std::get<Edge>(lanes[1].write), cable);
  EXPECT_EQ(lanes[2].restore, 0.5f);
  EXPECT_EQ(std::get<MacroWrite>(lanes[2].write).slot, 3);
  // Nothing reads the bank: one warning per macro lane, then the two-lanes warning.
  EXPECT_EQ(r->warnings,
            (std::vector<std::string>{
                "macro.03 reaches nothing in this patch: no macro_in block reads the bank and no knob is bound to "
                "macro slot 3 \u2014 the lane is played and nothing hears it",
                "macro.+3 reaches nothing in this patch: no macro_in block reads the bank and no knob is bound to "
                "macro slot 3 \u2014 the lane is played and nothing hears it",
                "two lanes target macro 4; within a control block the last one written wins, so the earlier lane is "
                "inaudible"}));
  EXPECT_EQ(r->gesture.length, 48001u);
}

TEST_F(GestureCompile, RefusalTexts) {
  // Each of these lanes has one fault: two targets, no target, a dash instead of an arrow, two
  // real ports with no cable between them, and a port name that does not exist.
  Lane both = ramp(id(a) + ".freq", 1);
  both.edge = "x";
  Lane neither = ramp("", 1);
  neither.param.reset();
  Lane bad_edge;
  bad_edge.edge = id(a) + ".out - " + id(b) + ".level";
  Lane no_cable;
  no_cable.edge = id(b) + ".out -> " + id(a) + ".level";
  Lane no_port;
  no_port.edge = id(a) + ".nope -> " + id(b) + ".level";
  // The rows also fix how addresses are split. Without the dot after "macro", "macro3.freq" is
  // read as a node address, and "1:0.x.freq" splits at its last dot, so "1:0.x" is refused as the
  // node id. A refusal from the builder gains the lane's name in front.
  const struct {
    Gesture gesture;
    std::string text;
  } cases[] = {
      {Gesture{}, "a gesture needs at least one lane (ramp, points, or lfo) or one note"},
      {of(std::vector<Lane>(33, ramp(id(a) + ".freq", 100))), "a gesture may carry at most 32 lanes, got 33"},
      {of({neither}), std::string(target_error_text(TargetError::NoTarget))},
      {of({both}), std::string(target_error_text(TargetError::BothTargets))},
      {of({ramp("macro.8", 1)}), "\"macro.8\" names no host macro \u2014 a macro lane is \"macro.<slot>\" with slot 0-7"},
      {of({ramp("macro.", 1)}), "\"macro.\" names no host macro \u2014 a macro lane is \"macro.<slot>\" with slot 0-7"},
      {of({ramp("macro.-1", 1)}), "\"macro.-1\" names no host macro \u2014 a macro lane is \"macro.<slot>\" with slot 0-7"},
      {of({ramp("macro3.freq", 1)}), "malformed node id \"macro3\" (expected \"index:generation\", e.g. \"3:0\")"},
      {of({ramp("macro", 1)}),
       "malformed gesture param \"macro\" \u2014 expected \"<node>.<control>\", e.g. \"7:0.cutoff\" (node ids come "
       "from get_graph)"},
      {of({ramp("1:0.x.freq", 1)}), "malformed node id \"1:0.x\" (expected \"index:generation\", e.g. \"3:0\")"},
      {of({ramp("9:0.freq", 1)}), "no node 9:0 in the graph (see get_graph)"},
      {of({ramp(id(a) + ".cutof", 1)}),
       "node osc has no param \"cutof\"; its params are: freq, steps, voices, level"},
      {of({ramp(id(a) + ".freq", 30000)}),
       "lane on osc.freq: gesture lane field \"to\" = 30000 is outside the allowed range [20, 20000]"},
      {of({bad_edge}),
       "malformed gesture edge \"" + *bad_edge.edge +
           "\" \u2014 expected \"<node>.<port> -> <node>.<port>\", e.g. \"9:0.out -> 7:0.cutoff\" (node ids and port "
           "names come from get_graph)"},
      {of({no_cable}), "there is no cable " + *no_cable.edge +
                           " in the patch \u2014 a depth lane moves an existing cable's depth (see get_graph's edges, "
                           "or connect one first)"},
      {of({no_port}), "node osc has no port \"nope\"; its ports are: freq, steps, voices, level, out"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.gesture), c.text);
}

TEST_F(GestureCompile, BeatsNotesAndLengths) {
  Gesture gs = of({ramp(id(a) + ".level", 1, 2)});
  gs.units = TimeUnits::Beats;
  auto c = context();
  c.bpm = 120;
  EXPECT_EQ(gesture::compile(c, gs)->gesture.length, 48001u);  // 2 beats at 120 BPM: one second
  // Both tempos give the length for 1 BPM: two beats of 60 s are 120 s, or 5760000 frames plus
  // one. A tempo below the floor or NaN therefore never yields an endless or invalid length.
  for (float bpm : {0.5f, std::nanf("")}) {
    c.bpm = bpm;
    EXPECT_EQ(gesture::compile(c, gs)->gesture.length, 2u * 60 * 48000 + 1) << bpm;
  }

  Gesture notes;
  // The fields are key, velocity, start and duration. The first note is shorter than one frame and
  // has no velocity, so it shows both the one-frame minimum and the default of 0.8.
  notes.notes = std::vector<NoteSpec>{{60, std::nullopt, 0, 0.000001f}, {64, 0.5f, 0.5f, 0.5f}};
  c = context();
  auto r = gesture::compile(c, notes);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_TRUE(r->gesture.lanes.empty());
  EXPECT_EQ(r->notes, 2u);
  // Both edges of a note share an id made of the context id shifted left by 20 bits plus the
  // note's index: 5242880 for the first and 5242881 for the second. The note-off must carry the
  // same id as its note-on.
  const std::vector<NoteEdge> want = {{true, 0.8f, (5u << 20) | 0, 0, {}, 60},
                                      {false, 0, (5u << 20) | 0, 1, {}, 60},
                                      {true, 0.5f, (5u << 20) | 1, 24000, {}, 64},
                                      {false, 0, (5u << 20) | 1, 48000, {}, 64}};
  EXPECT_EQ(r->gesture.notes, want);
  EXPECT_EQ(r->gesture.length, 48001u);

  notes.notes = std::vector<NoteSpec>{{128, std::nullopt, 0, 1}};
  EXPECT_EQ(error(notes), "note key must be 0..=127, got 128");
  notes.notes = std::vector<NoteSpec>{{60, 1.5f, 0, 1}};
  EXPECT_EQ(error(notes), "note velocity must be in [0, 1], got 1.5");
  notes.notes = std::vector<NoteSpec>{{60, std::nullopt, -1, 1}};
  EXPECT_EQ(error(notes), "note start_s must be >= 0, got -1");
  notes.notes = std::vector<NoteSpec>{{60, std::nullopt, 0, 0}};
  EXPECT_EQ(error(notes), "note duration_s must be > 0, got 0");
  // Each note makes two edges, so 257 notes become 514 and exceed the limit; 256 would just fit.
  notes.notes = std::vector<NoteSpec>(257, NoteSpec{60, std::nullopt, 0, 1});
  EXPECT_EQ(error(notes), "too many note edges in one gesture: 514 (limit 512)");
}

TEST_F(GestureCompile, RenderTailHoldAndSteppedWarnings) {
  auto c = context();
  c.render = true;
  Gesture gs = of({ramp(id(a) + ".level", 1, 1)});  // length 48001
  c.render_frames = 48001;
  EXPECT_TRUE(gesture::compile(c, gs)->warnings.empty());
  // One frame short is enough to warn. Both times still print as 1.000 s, because the difference
  // vanishes at three decimals.
  c.render_frames = 48000;
  EXPECT_EQ(gesture::compile(c, gs)->warnings,
            (std::vector<std::string>{"the gesture runs to 1.000 s but the render is 1.000 s long \u2014 the tail past "
                                      "the end is not rendered"}));
  gs = of({ramp(id(a) + ".steps", 5)});
  gs.release = Release::Hold;
  // This context leaves render unset, so neither warning below depends on rendering.
  auto r = gesture::compile(context(), gs);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->gesture.hold);
  EXPECT_EQ(r->warnings,
            (std::vector<std::string>{
                "osc.steps is a stepped selector, so its lane holds each value and jumps rather than interpolating "
                "(interpolating a selector would be meaningless)",
                "release \"hold\" leaves every swept knob where its lane ended for the rest of the render; the patch "
                "itself is unchanged, so call set_param to make a value real (that is an undoable edit)"}));
  // A macro slot bound to a knob is heard.
  g.doc_mut().set_macro_slot(2, ParamRef{a, ControlId{kLevel}});
  EXPECT_TRUE(gesture::compile(context(), of({ramp("macro.2", 1)}))->warnings.empty());
}

TEST_F(GestureCompile, OffsetsMakeSummedLanes) {
  // With a travel offset, 0.5 is a share of the knob's travel. Read as a plain value it would be
  // refused, since the range starts at 20.
  Lane l = ramp(id(a) + ".freq", 0.5f);
  l.offset = ValueSpace::Travel;
  auto r = gesture::compile(context(), of({l}));
  ASSERT_TRUE(r);
  const CompiledLane& lane = r->gesture.lanes[0];
  EXPECT_FALSE(lane.landing.verbatim);
  EXPECT_EQ(std::get<SegmentsMotion>(lane.motion).segments[0].from_value, 0);  // summed: no from is 0
  // Offsets are bounded by [-1, 1] in travel, not by the knob's own 20 to 20000.
  l.sequence = Sequence::Ramp{std::nullopt, 1.5f, std::nullopt, 1, std::nullopt};
  EXPECT_EQ(error(of({l})), "lane on osc.freq: gesture lane field \"to\" = 1.5 is outside the allowed range [-1, 1]");
  // On a cable the offset is ignored.
  Lane d;
  d.edge = id(a) + ".out -> " + id(b) + ".level";
  d.offset = ValueSpace::Travel;
  d.sequence = Sequence::Ramp{std::nullopt, 1, std::nullopt, 1, std::nullopt};
  EXPECT_TRUE(gesture::compile(context(), of({d}))->gesture.lanes[0].landing.verbatim);
}

TEST_F(GestureCompile, ResolutionHelpers) {
  // There are three outcomes: a slot, an empty optional for an address that is not a macro at all,
  // and an error for a macro address with a bad slot.
  EXPECT_EQ(*gesture::macro_slot("macro.7"), std::optional<uint8_t>(7));
  EXPECT_EQ(*gesture::macro_slot("macr.7"), std::nullopt);
  EXPECT_FALSE(gesture::macro_slot("macro.+"));
  // A number too large for an integer has to be refused, not wrapped into a valid slot.
  EXPECT_FALSE(gesture::macro_slot("macro.99999999999999999999999"));
  EXPECT_EQ(gesture::macro_address(3), "macro.3");
  EXPECT_FALSE(gesture::has_macro_in(g.doc()));
  EXPECT_EQ(*gesture::param_ref(authored::registry(), g.doc(), id(a) + ".level"), (ParamRef{a, ControlId{kLevel}}));
  EXPECT_EQ(*gesture::edge_ref(g.doc(), id(a) + ".out->" + id(b) + ".level"), cable);
  // A port that exists only as an input on the from node is still found (direction falls back).
  EXPECT_TRUE(gesture::resolve_port_dir(g.doc(), a, "level", PortDir::Output));
  (void)kSteps;
}

}  // namespace
}  // namespace vesk
