// Score translation: loops unrolled, the length and schedule bounds, raw note pairing, channel
// routing against the compiled patch, and controller lanes reaching macro slots and knobs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_rig.hpp"
#include "vesk_engine/edit/gesture_compile.hpp"
#include "vesk_midi/resolve.hpp"

namespace vesk::mcp {
namespace {

using testing::Rig;
using testing::score_of;

// Keeps the order of `t.notes`, so comparing the result with a literal vector pins the count, the
// order and the times at once.
std::vector<float> starts(const Translation& t) {
  std::vector<float> out;
  for (const NoteSpec& n : t.notes) out.push_back(n.start_s);
  return out;
}
// Returns a reference into the lane, so the `Translation` that owns it has to outlive the use: a
// named local, or a temporary read within the same expression. `std::get` throws
// `std::bad_variant_access` if the lane's sequence is of another kind, which fails the calling
// test.
const std::vector<Point>& points_of(const Lane& lane) { return std::get<SequencePoints>(lane.sequence.kind).points; }

TEST(Translate, EndlessLoopsAreRefusedAndRepeatsUnrolled) {
  Rig rig;
  rig.keyboard(0);
  auto loop = rig.translate(score_of(R"({"notes":[[0,60]],"loop_mode":"loop"})"));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error(),
            "loop_mode \"loop\" applies to live playback, not an offline render \u2014 an endless timeline has no "
            "length to render. Use \"once\" (the default) or {\"times\": n}.");
  // Only the start of this message is compared; the full wording is pinned once, by the "loop"
  // case above.
  auto bounce = rig.translate(score_of(R"({"notes":[[0,60]],"loop_mode":"ping_pong"})"));
  ASSERT_FALSE(bounce);
  EXPECT_TRUE(bounce.error().starts_with("loop_mode \"ping_pong\" applies to live playback")) << bounce.error();

  // Four beats played three times: every event again at 4 and 8 beats (2 and 4 s).
  const Translation three = rig.translated(R"({"notes":[[0,60],[1,62]],"duration_beats":4,"loop_mode":{"times":3}})");
  // Exact float equality is fair here, because at 120 BPM a beat is 0.5 s and every expected time
  // is a multiple of that, which binary floats hold exactly.
  EXPECT_EQ(starts(three), (std::vector<float>{0, 0.5f, 2, 2.5f, 4, 4.5f}));
  EXPECT_EQ(three.seconds, 6.0);
  // Zero repeats still means one pass: the note sounds once and the render lasts the four beats, 2
  // s.
  const Translation zero = rig.translated(R"({"notes":[[0,60]],"duration_beats":4,"loop_mode":{"times":0}})");
  EXPECT_EQ(starts(zero), std::vector<float>{0});
  EXPECT_EQ(zero.seconds, 2.0);
}

TEST(Translate, TheLengthMustFitTheRenderCeiling) {
  Rig rig;
  rig.keyboard(0);
  // The bound is inclusive: 1800 beats at 0.5 s each are exactly 900 s and pass, while one beat
  // more makes 900.5 s and is refused.
  EXPECT_EQ(rig.translated(R"({"notes":[[0,60]],"duration_beats":1800})").seconds, 900.0);
  auto over = rig.translate(score_of(R"({"notes":[[0,60]],"duration_beats":1801})"));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(),
            "kavel is 1801 beats at 120 BPM = 900.5 s; the render ceiling is 900 s (the fixed 1 s release tail is "
            "added on top and is not counted against it)");
  // The ceiling applies to the unrolled length and follows the tempo. One pass of 7.5 beats lasts
  // under 5 s, but 200 passes are 1500 beats, and 1500 * 60 / 97.5 = 923.08 s, which the message
  // rounds to one decimal.
  rig.tempo = 97.5;
  auto slow = rig.translate(score_of(R"({"notes":[[0,60]],"duration_beats":7.5,"loop_mode":{"times":200}})"));
  ASSERT_FALSE(slow);
  EXPECT_TRUE(slow.error().starts_with("kavel is 1500 beats at 97.5 BPM = 923.1 s;")) << slow.error();
}

TEST(Translate, TheScheduleIsBoundedBeforeAnythingIsBuilt) {
  Rig rig;
  rig.keyboard(0);
  // A thousand events in one beat: a thousand passes fit, one more event does not.
  const auto score = [](int events) {
    // The events are points of one controller lane, all at beat 0. No mapping or macro slot takes
    // cc 74 here, so what is counted is what the score holds, not what would end up in a rendered
    // lane.
    std::string json = R"({"ccs":{"74":[)";
    // The `std::string` around the event is what makes the concatenation legal: without it the
    // line would add two character pointers. The comma goes before each event but the first.
    for (int i = 0; i < events; ++i) json += (i ? "," : "") + std::string("[0,1]");
    return json + R"(]},"loop_mode":{"times":1000}})";
  };
  // The bound is inclusive too: 1000 passes of 1000 events are exactly 1000000. A thousand beats
  // at 120 BPM last 500 s, so the length ceiling stays out of the way and the refusal below can
  // only come from the event count.
  EXPECT_TRUE(rig.translate(score_of(score(1000))));
  auto over = rig.translate(score_of(score(1001)));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(),
            "kavel schedules 1001000 events (1000 passes of 1001); an offline render takes at most 1000000 \u2014 "
            "lower the repeat count");
}

// Silence repeated four billion times at a very fast tempo is still 800 s of silence, found at once.
TEST(Translate, AnEmptyScoreRepeatsForNothing) {
  Rig rig;
  rig.keyboard(0);
  // At this tempo 4000000000 beats last 4e9 * 60 / 3e8 = 800 s, just inside the 900 s ceiling. The
  // repeat count is too large for a signed 32-bit integer, and walking through the passes one by
  // one would show as a very slow test; with no events there is nothing to multiply, so the event
  // bound does not object either.
  rig.tempo = 3e8;
  const Translation t = rig.translated(R"({"duration_beats":1,"loop_mode":{"times":4000000000}})");
  EXPECT_EQ(t.seconds, 800.0);
  EXPECT_TRUE(t.notes.empty());
  EXPECT_TRUE(t.warnings.empty());
}

TEST(Translate, RawNotesPairUpAndWhatDoesNotIsCounted) {
  Rig rig;
  rig.keyboard(0);
  // Each case is played over four beats, 2 s at the rig's tempo. In the first case the note-off
  // pairs with the oldest pending note-on of its key: lengths 1 and 1.5 s. Pairing with the newest
  // would give 2 and 0.5 s instead.
  struct Case {
    const char* raw;
    std::vector<float> starts, lengths;
    std::vector<std::string> warnings;
  } cases[] = {
      // Two note-ons and one note-off: the first lasts two beats, the second is held to the end.
      {R"([[0,["note_on",0,60,100]],[1,["note_on",0,60,90]],[2,["note_off",0,60,0]]])",
       {0, 0.5f},
       {1, 1.5f},
       {"1 raw note_on event(s) had no matching note_off and are held to the end of the render"}},
      // A note-on at the very end: held, with no length.
      {R"([[4,["note_on",0,60,100]]])",
       {},
       {},
       {"1 zero-duration note(s) skipped: a note with no length has no note-on and no note-off",
        "1 raw note_on event(s) had no matching note_off and are held to the end of the render"}},
      // Velocity 0 with nothing pending: a note-off, and an unmatched one.
      {R"([[1,["note_on",0,60,0]]])",
       {},
       {},
       {"1 raw note_off event(s) had no matching note_on and were dropped",
        "1 note_on event(s) with velocity 0 were read as note_off, the MIDI running-status convention a hosted "
        "plugin would also apply"}},
      // Velocity 0 ends a pending note.
      {R"([[0,["note_on",0,60,127]],[3,["note_on",0,60,0]]])",
       {0},
       {1.5f},
       {"1 note_on event(s) with velocity 0 were read as note_off, the MIDI running-status convention a hosted "
        "plugin would also apply"}},
      // A timed note of no length.
      {R"([[1,["timed_note",0,60,100,0]]])",
       {},
       {},
       {"1 zero-duration note(s) skipped: a note with no length has no note-on and no note-off"}},
  };
  for (const Case& c : cases) {
    // `raw` is spliced in as JSON text, so each case has to be a complete array. The fixed
    // duration gives held notes a known end to run to.
    const Translation t = rig.translated(std::string(R"({"duration_beats":4,"raw_events":)") + c.raw + "}");
    std::vector<float> lengths;
    for (const NoteSpec& n : t.notes) lengths.push_back(n.duration_s);
    EXPECT_EQ(starts(t), c.starts) << c.raw;
    EXPECT_EQ(lengths, c.lengths) << c.raw;
    // The whole list is compared, so an additional warning or a different order fails as well as a
    // missing one.
    EXPECT_EQ(t.warnings, c.warnings) << c.raw;
  }
}

TEST(Translate, NotesKeepTheirChannelAndVelocity) {
  Rig rig;
  rig.keyboard(0);
  // The fields are beat, key, length in beats, velocity and channel. Half a beat becomes 0.25 s,
  // one and a half beats 0.75 s, and velocity 127 becomes 1.0.
  const Translation t = rig.translated(R"({"notes":[[0.5,64,1.5,127,2]]})");
  ASSERT_EQ(t.notes.size(), 1u);
  EXPECT_EQ(t.notes[0], (NoteSpec{64, 1.0f, 0.25f, 0.75f}));
  // Channels travel beside the notes rather than inside `NoteSpec`, one entry per note at the same
  // index, and the two lists are handed to the schedule together.
  EXPECT_EQ(t.streams, std::vector<std::optional<uint8_t>>{2});
  // What the render schedules from them.
  const auto edges = gesture::note_schedule(t.notes, t.streams, 0, 48000);
  ASSERT_TRUE(edges);
  ASSERT_EQ(edges->size(), 2u);
  // At 48000 frames a second the note-on falls at 0.25 * 48000 = 12000 and the note-off at (0.25 +
  // 0.75) * 48000 = 48000. The note-off carries the channel too, so that it can reach the same
  // voices as its note-on.
  EXPECT_EQ((*edges)[0].frame, 12000u);
  EXPECT_EQ((*edges)[1].frame, 48000u);
  EXPECT_EQ((*edges)[1].channel, std::optional<uint8_t>(2));
}

TEST(Translate, ChannelsAreRoutedAgainstTheKeyboards) {
  // Two notes at the same beat, the first on channel 0 and the second on channel 1.
  const std::string two_parts = R"({"notes":[[0,60,1,100,0],[0,64,1,100,1]]})";
  const std::string stacked =
      "channels 0, 1 stack onto one instrument \u2014 no note terminal in this patch names a channel, so every "
      "keyboard hears every note. Set each keyboard's `channel` row to split the parts.";
  const std::string unheard =
      "notes on channel 1 reach no block in this patch and are not rendered \u2014 no note terminal's `channel` row "
      "names it. A keyboard's `channel` of 2 hears this part; `any` hears every channel.";
  struct Case {
    // Values of the `channel` row, one per keyboard. The row counts from 1 while the score counts
    // from 0: a row of 1 hears channel 0, a row of 2 hears channel 1, and 0 stands for `any`. That
    // is why the unheard channel 1 is answered with the advice to set 2.
    std::vector<float> keyboards;
    std::vector<std::string> warnings;
  } cases[] = {
      {{1, 2}, {}},
      {{0}, {stacked}},
      {{1}, {unheard}},
      {{}, {stacked}},  // a patch without voices is not asked which channels it hears
  };
  for (const Case& c : cases) {
    // A new rig for each case, since keyboards add up in a patch and would otherwise leak into the
    // next one.
    Rig rig;
    for (float k : c.keyboards) rig.keyboard(k);
    const Translation t = rig.translated(two_parts);
    EXPECT_EQ(t.warnings, c.warnings) << c.keyboards.size();
    EXPECT_EQ(t.notes.size(), 2u);  // unheard notes stay in the result
  }
}

TEST(Translate, ParameterLanesAndCancelTargetsAreReported) {
  Rig rig;
  rig.keyboard(0);
  // Lane 9 is written before lane 2, but the warnings come in order of the lane id, with the one
  // about `cancel` last.
  const Translation t = rig.translated(R"({"notes":[[0,60]],"params":{"9":[[0,0.5]],"2":[[1,0.5]]},"cancel":"all"})");
  EXPECT_EQ(t.warnings, (std::vector<std::string>{
                            "params lane 2 addresses a plugin parameter id, which vesk has none of \u2014 not "
                            "rendered. Reach a vesk knob with a cc 1-8 lane (they drive the patch's macro slots) "
                            "instead.",
                            "params lane 9 addresses a plugin parameter id, which vesk has none of \u2014 not "
                            "rendered. Reach a vesk knob with a cc 1-8 lane (they drive the patch's macro slots) "
                            "instead.",
                            "cancel applies to play, not to an offline render \u2014 ignored"}));
  EXPECT_TRUE(t.lanes.empty());
  // "none" asks for nothing to be cancelled and so stays silent; a tag, like "all" above, earns
  // one warning.
  EXPECT_TRUE(rig.translated(R"({"notes":[[0,60]],"cancel":"none"})").warnings.empty());
  EXPECT_EQ(rig.translated(R"({"notes":[[0,60]],"cancel":{"tag":"x"}})").warnings.size(), 1u);
}

// Controller lanes reach the macro bank, the knob bound to a slot, or a machine-local mapping row.
struct Controllers : ::testing::Test {
  Rig rig;
  // The keyboard hears any channel, so notes or controllers on a single channel raise no routing
  // warning and the tests can compare the warnings of their lanes alone.
  Controllers() { rig.keyboard(0); }
  // The address a knob lane carries in `param`: the node's id, not its name, then the control.
  std::string gain_level() const { return midi::node_id_str(rig.gain) + ".level"; }
  std::vector<std::string> targets(const Translation& t) const {
    std::vector<std::string> out;
    // A lane without a param shows up as "?" in the comparison, so a failure prints readable lists
    // instead of throwing.
    for (const Lane& l : t.lanes) out.push_back(l.param.value_or("?"));
    return out;
  }
};

TEST_F(Controllers, ASlotControllerDrivesTheMacroBankAndItsBoundKnob) {
  rig.macro_in();
  // Slots are counted from 0 here and in the lane's "macro.2", but from 1 in controller numbers
  // and warnings: cc 3 drives index 2, which messages call macro slot 3.
  rig.bind_slot(2, rig.knob(rig.gain, "level"));
  // The curve named on a point belongs to that point; the first names none and comes out as
  // `Step`. Value 127 becomes 1 in the macro lane, and the top of the knob's own range, 2, in the
  // knob lane.
  const Translation t = rig.translated(R"({"ccs":{"3":[[0,0],[1,127,"linear"]]}})");
  // One controller lane becomes two, the macro bank's first and the bound knob's after it; the
  // indices below rely on that order.
  EXPECT_EQ(targets(t), (std::vector<std::string>{"macro.2", gain_level()}));
  EXPECT_TRUE(t.warnings.empty());
  EXPECT_EQ(points_of(t.lanes[0]), (std::vector<Point>{Point::curved(0, 0, Curve::Step),
                                                       Point::curved(0.5f, 1, Curve::Lin)}));
  const auto& knob = points_of(t.lanes[1]);
  ASSERT_EQ(knob.size(), 2u);
  EXPECT_EQ(knob[0], Point::curved(0, 0, Curve::Step));
  EXPECT_EQ(knob[1].t, 0.5f);
  EXPECT_FLOAT_EQ(knob[1].value, 2);  // the knee taper's top, within a rounding of its exponential
  EXPECT_FALSE(t.lanes[0].edge || t.lanes[0].offset || std::get<SequencePoints>(t.lanes[0].sequence.kind).curve);

  // Unbound: the macro lane alone.
  rig.bind_slot(2, std::nullopt);
  // Removing the binding drops the knob's lane but leaves the macro lane, which depends on the
  // `macro_in` block alone.
  EXPECT_EQ(targets(rig.translated(R"({"ccs":{"3":[[0,64]]}})")), std::vector<std::string>{"macro.2"});
}

TEST_F(Controllers, ASlotBoundToWhatCannotBeSweptIsReported) {
  rig.macro_in();
  // A plan compiled before the oscillator came has no slot for its knobs.
  rig.compiled_from = rig.builder.doc();
  // This has to come after `compiled_from` is set. Added earlier, the oscillator would be part of
  // the compiled document and the second case would lose its reason.
  const NodeId late = *rig.builder.add("sine_osc");
  struct Case {
    // The first case names a node id that is not in the document, the second a node that is in the
    // document but not in the compiled plan; the two get different reasons.
    ParamRef knob;
    std::string reason;
  } cases[] = {
      {ParamRef{NodeId{99, 0}, ControlId{0}}, "is no longer in the patch"},
      {rig.knob(late, "freq"),
       "carries a knob the compiled patch has no slot for \u2014 nothing it feeds reaches audio_out, so it makes no "
       "sound to sweep"},
  };
  for (const Case& c : cases) {
    rig.bind_slot(2, c.knob);
    const Translation t = rig.translated(R"({"ccs":{"3":[[0,64]]}})");
    // A bad binding costs only the knob's lane; the macro bank is still driven.
    EXPECT_EQ(targets(t), std::vector<std::string>{"macro.2"});
    EXPECT_EQ(t.warnings, std::vector<std::string>{"cc 3 is bound to macro slot 3, but that param " + c.reason +
                                                   ", so the lane is not rendered"});
  }
}

TEST_F(Controllers, MappingRowsReachKnobsWithAWarning) {
  // Two rows for the same controller: the first names a control the gain does not have and is
  // passed over without a warning, because the second one resolves.
  rig.mapping = {{.cc = 20, .node = midi::node_id_str(rig.gain), .control = "nope"},
                 {.cc = 20, .node = midi::node_id_str(rig.gain), .control = "level"}};
  // A key may carry a channel before the colon: "1:20" is cc 20 on channel 1, and a bare "20"
  // counts as channel 0.
  const Translation t = rig.translated(R"({"ccs":{"20":[[0,127]],"1:20":[[2,0]]}})");
  EXPECT_EQ(targets(t), std::vector<std::string>{gain_level()});
  // The warning uses the node's display name, whereas the lane's target uses its id.
  const std::string label = rig.builder.doc().node(rig.gain)->name + ".level";
  // The controller's channel counts as a part of the score.
  EXPECT_EQ(t.warnings, (std::vector<std::string>{
                            "channels 0, 1 stack onto one instrument \u2014 no note terminal in this patch names a "
                            "channel, so every keyboard hears every note. Set each keyboard's `channel` row to split "
                            "the parts.",
                            "cc 20 reached " + label +
                            " through this MACHINE's local MIDI map, not the patch \u2014 the same kavel renders "
                            "differently elsewhere. Bind a macro slot (cc 1-8) for a portable lane."}));
  // Both channels' points make one lane.
  const auto& p = points_of(t.lanes[0]);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_FLOAT_EQ(p[0].value, 2);
  // The channel 1 point at beat 2 lands at 1 s, after the channel 0 point at 0. The warning about
  // the local map is given once for both channels.
  EXPECT_EQ(p[1], Point::curved(1, 0, Curve::Step));
}

TEST_F(Controllers, ALaneThatReachesNothingListsWhatWould) {
  const std::string nothing =
      "cc 3 reaches nothing in this patch, so its lane is not rendered. Reachable today: nothing \u2014 bind a knob to "
      "a macro slot (cc 1-8 drive macro slots 1-8), or add a machine-local MIDI mapping";
  // The patch has no `macro_in`, no bound slot and no mapping row yet, so even a macro controller
  // such as cc 3 has nowhere to go.
  EXPECT_EQ(rig.translated(R"({"ccs":{"3":[[0,64]]}})").warnings, std::vector<std::string>{nothing});

  rig.macro_in();
  // Index 4 is the slot driven by cc 5, and it is listed under that number below.
  rig.bind_slot(4, rig.knob(rig.gain, "level"));
  rig.mapping = {{.cc = 30, .node = midi::node_id_str(rig.gain), .control = "nope"}};
  const Translation t = rig.translated(R"({"ccs":{"30":[[0,64]]}})");
  EXPECT_TRUE(t.lanes.empty());
  EXPECT_EQ(t.warnings, std::vector<std::string>{
                            "cc 30 reaches nothing in this patch, so its lane is not rendered. Reachable today: cc 1-8 "
                            "-> the macro bank (its macro_in blocks); cc 5 -> macro slot 5 (" +
                            gain_level() + "); cc 30 -> " + midi::node_id_str(rig.gain) + ".nope (machine-local)"});
}

TEST_F(Controllers, PointsInOneFrameCoalesceAndALoneValueHolds) {
  rig.macro_in();
  // 0.0001 beats is 2.4 frames: both kept.
  const Translation apart = rig.translated(R"({"ccs":{"1":[[0,0],[0.0001,127]]}})");
  ASSERT_EQ(apart.lanes.size(), 1u);
  // With two points left the lane is taken as it stands, with no extra point to hold the value.
  EXPECT_EQ(points_of(apart.lanes[0]).size(), 2u);
  EXPECT_TRUE(apart.warnings.empty());
  // 0.00001 beats is 0.24 frames: the first gives way, and the one left holds for the whole render.
  const Translation together = rig.translated(R"({"ccs":{"1":[[0,0],[0.00001,127]]}})");
  ASSERT_EQ(together.lanes.size(), 1u);
  // The surviving point keeps its own time, and a second one with the same value is added at the
  // end of the render, 0.5 s. The product is taken in double and then narrowed, since comparing
  // points is exact and arithmetic in float could round differently.
  EXPECT_EQ(points_of(together.lanes[0]),
            (std::vector<Point>{Point::curved(static_cast<float>(0.00001 * 0.5), 1, Curve::Step),
                                Point::curved(0.5f, 1, Curve::Step)}));
  EXPECT_EQ(together.warnings,
            std::vector<std::string>{"1 cc 1 point(s) landed inside the same audio frame as their neighbour and were "
                                     "coalesced, last value winning"});
  // A lone point at the very end is held from the start.
  const Translation last = rig.translated(R"({"ccs":{"1":[[1,64]]}})");
  // Here the lone point already sits at the end, so the added one goes to the start instead, and
  // the value 64 / 127 covers the whole render.
  EXPECT_EQ(points_of(last.lanes[0]),
            (std::vector<Point>{Point::plain(0, 64.0f / 127.0f), Point::curved(0.5f, 64.0f / 127.0f, Curve::Step)}));
}

// The controller's full travel gives each taper its range.
TEST_F(Controllers, ControllerValuesFollowTheKnobsTaper) {
  struct Case {
    NodeId node;
    const char* knob;
    float lo, hi;
  } cases[] = {
      {rig.sub, "track", 0, 1},        // linear
      {rig.sub, "freq", 0.01f, 20000}, // exponential
      {rig.sub, "octaves", 1, 4},      // stepped
      {rig.gain, "level", 0, 2},       // knee
  };
  for (const Case& c : cases) {
    // Assigning replaces the previous case's row. cc 40 is no macro controller, so the mapped
    // knob's lane is the only one.
    rig.mapping = {{.cc = 40, .node = midi::node_id_str(c.node), .control = c.knob}};
    const Translation t = rig.translated(R"({"ccs":{"40":[[0,0],[0.5,127],[1,64]]}})");
    ASSERT_EQ(t.lanes.size(), 1u) << c.knob;
    const auto& p = points_of(t.lanes[0]);
    EXPECT_FLOAT_EQ(p[0].value, c.lo) << c.knob;
    EXPECT_FLOAT_EQ(p[1].value, c.hi) << c.knob;
    // 64 of 127 is just past half the travel, so each taper has to give something strictly between
    // its ends; this catches one that jumps straight to a limit.
    EXPECT_GT(p[2].value, c.lo) << c.knob;
    EXPECT_LT(p[2].value, c.hi) << c.knob;
  }
  // The stepped knob rounds; the knee knob runs linearly below a tenth of its travel, to its knee.
  rig.mapping = {{.cc = 40, .node = midi::node_id_str(rig.sub), .control = "octaves"}};
  // 1 + (64 / 127) * 3 is about 2.51, which rounds to 3; cutting off the fraction would give 2.
  EXPECT_EQ(points_of(rig.translated(R"({"ccs":{"40":[[0,64]]}})").lanes[0])[0].value, 3.0f);
  rig.mapping = {{.cc = 40, .node = midi::node_id_str(rig.gain), .control = "level"}};
  // Values on both sides of a tenth of the travel: 6 / 127 = 0.047 and 12 / 127 = 0.094 lie below
  // it, 13 / 127 = 0.102 above.
  const Translation kneed = rig.translated(R"({"ccs":{"40":[[0,6],[0.5,12],[1,13]]}})");
  const auto& knee = points_of(kneed.lanes[0]);
  // On the linear stretch the value is the travel's share of the way to the knee: 0.047 / 0.1 of
  // 0.001, about 0.00047. The two checks after it place the knee, 0.001, between controller values
  // 12 and 13.
  EXPECT_FLOAT_EQ(knee[0].value, (6.0f / 127.0f) * 0.001f / 0.1f);
  EXPECT_LT(knee[1].value, 0.001f);
  EXPECT_GT(knee[2].value, 0.001f);
}

}  // namespace
}  // namespace vesk::mcp
