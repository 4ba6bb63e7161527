// The transport cell: its readers and parsers, drags and typed entries of tempo, signature and
// position, the Tab chain, and the host-owned and unread modes that show without reacting.

#include <gtest/gtest.h>

#include <cmath>

#include "strip_rig.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_node/units.hpp"
#include "vesk_view/strip/transport.hpp"

namespace vesk::editor::strip::test {
namespace {

using transport::Reading;
using transport::TransportOutcome;

// Drives the transport cell without a window and compares what it returns with what the user did.
// A Reading is the snapshot the cell shows, the parsers turn typed text into values or a refusal,
// and the fixture's frame() runs the cell once over both. Edits come back as a TransportOutcome
// and are not written into the reading, so consecutive drags in a test start from the same values.
// The open entry lives in a slot that outlasts the frame, which is what the Tab chain and the
// refusals depend on.
TEST(TransportReading, OfTheTransportAndItsLabels) {
  Transport t;
  ASSERT_TRUE(t.set_time_signature(6, 8));
  (void)t.set_beats(4.0);  // bar 1 of 3-beat bars, 1 beat in: 2 eighths
  t.set_playing(false);
  t.set_bpm(97.0f);
  const Reading r = Reading::of(t);
  // Bars are counted from 0 in a reading and from 1 in the label. A 6/8 bar is 3 quarter notes, so
  // 4.0 leaves 1 quarter, or 2 of the 6 eighths, which gives the phase of 2/6.
  EXPECT_EQ(r.bar, 1);
  EXPECT_DOUBLE_EQ(r.beat, 2.0);
  EXPECT_DOUBLE_EQ(r.beats, 4.0);
  EXPECT_EQ(r.bpm, 97.0f);
  EXPECT_FLOAT_EQ(r.phase, 2.0f / 6.0f);
  EXPECT_EQ(r.signature, (TimeSignature{6, 8}));
  EXPECT_TRUE(r.paused);

  // The label adds 1 to the bar and to the whole part of the beat: bar 2, beat 1.5 reads 3.2. A
  // beat that is not a number reads as the first one.
  EXPECT_EQ(transport::position_label(Reading{.bar = 2, .beat = 1.5}), "3.2");
  EXPECT_EQ(transport::position_label(Reading{.bar = -2, .beat = 0.0}), "-1.1");
  EXPECT_EQ(transport::position_label(Reading{.bar = 0, .beat = std::nan("")}), "1.1");
}

TEST(TransportParse, PositionsInQuarterNotes) {
  struct Row {
    const char* text;
    TimeSignature sig;
    std::optional<double> beats;
    std::string error;
  };
  const TimeSignature four{4, 4}, six{6, 8};
  // The value is (bar - 1) times the bar's length plus (beat - 1) times the beat's, both in
  // quarter notes. So 3.2 is 2 * 4 + 1 = 9 in 4/4, but 2 * 3 + 0.5 = 6.5 in 6/8. Without a beat
  // the start of the bar is meant, and signs and outer spaces are accepted.
  const std::vector<Row> rows = {
      {"3.2", four, 9.0, ""},
      {"3.2", six, 6.5, ""},
      {" 7 ", four, 24.0, ""},
      {"+2.+3", four, 6.0, ""},
      {"3.5", four, {}, "\"3.5\" \u2014 a 4/4 bar counts to 4"},
      {"0.1", four, {}, "\"0.1\" \u2014 a bar counts from 1"},
      {"-1.1", four, {}, "\"-1.1\" \u2014 a bar counts from 1"},
      {".2", four, {}, "\".2\" \u2014 a bar counts from 1"},
      {"2.", four, {}, "\"2.\" \u2014 a beat counts from 1"},
      {"2.x", four, {}, "\"2.x\" \u2014 a beat counts from 1"},
      // Past 64 bits: refused, never wrapped.
      {"9223372036854775808", four, {}, "\"9223372036854775808\" \u2014 a bar counts from 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto read = transport::parse_position(row.text, row.sig);
    if (row.beats) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_DOUBLE_EQ(*read, *row.beats);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), row.error);
    }
  }
  // The last bar 64 bits hold: computed in double precision, no overflow.
  const auto top = transport::parse_position("9223372036854775807.4", four);
  // The bar is turned into a double before the multiplication by 4, which as a 64-bit integer
  // would overflow.
  ASSERT_TRUE(top);
  EXPECT_DOUBLE_EQ(*top, (4.0 * (9223372036854775807.0 - 1.0) + 3.0));
}

TEST(TransportParse, SignaturesTheCellOffers) {
  const std::string offers = " \u2014 the cell offers 1\u201332 over 1, 2, 4, 8, 16, 32, 64; any pair is legal over the API";
  // 12 is not among the offered denominators and 33 is above the numerator's 32. Text without a
  // slash gets the general message for a malformed signature instead of the cell's offer.
  EXPECT_EQ(transport::parse_signature("7/12").error(), "7/12" + offers);
  EXPECT_EQ(transport::parse_signature("33/4").error(), "33/4" + offers);
  EXPECT_EQ(*transport::parse_signature("7/8"), (TimeSignature{7, 8}));
  EXPECT_EQ(transport::parse_signature("7-8").error(), time_signature_error_text(TimeSignatureError::Malformed));
}

struct TransportCell : ::testing::Test {
  ScriptLayout layout;
  EntrySlot slot;
  // The fields agree with each other: 2 bars of 4 plus 1.5 make 9.5 beats, and 1.5 of 4 is the
  // phase 0.375. Keep them in step when changing one, since the position tests use beats and the
  // drawing test uses phase.
  std::optional<Reading> reading = Reading{.bar = 2, .beat = 1.5, .beats = 9.5, .bpm = 120.0f, .phase = 0.375f,
                                           .signature = TimeSignature{4, 4}, .paused = false};
  bool host = false;
  // Runs the cell but does not begin a layout frame, so a test that scripts the pointer by hand
  // calls next_frame() first.
  TransportOutcome frame() { return transport::cell(layout, reading, host, slot); }
  // A drag of `dy` points down (negative: up) on the element, from a press in the frame before.
  TransportOutcome drag(const std::string& name, float dx, float dy) {
    // The press needs a frame of its own, whose outcome is dropped; the result is that of the drag
    // frame alone.
    layout.press(name);
    (void)frame();
    layout.drag(name, dx, dy);
    return frame();
  }
  bool entry_on(const Target& t) const { return slot && slot->target == t; }
};

TEST_F(TransportCell, TempoDragsClampAndTheValueReadsWithOneDecimal) {
  layout.next_frame();
  EXPECT_EQ(frame(), TransportOutcome{});
  EXPECT_EQ(layout.colour_of("120.0"), kValue);
  // Half a bpm per point, upwards for faster: 100 points add 50. The next two overshoot to 370 and
  // -130 and stop at the ends of the range, 300 and 20. The sideways 30 has no effect.
  EXPECT_EQ(drag("tempo", 0.0f, -100.0f).bpm, 170.0f);
  EXPECT_EQ(drag("tempo", 30.0f, -500.0f).bpm, 300.0f);
  EXPECT_EQ(drag("tempo", 0.0f, 500.0f).bpm, 20.0f);
  // No change, no bpm.
  EXPECT_EQ(drag("tempo", 0.0f, 0.0f).bpm, std::nullopt);
}

TEST_F(TransportCell, TypedTempoIsClampedAndWhatIsNotANumberIsRefused) {
  struct Row {
    const char* text;
    std::optional<float> bpm;
    bool refused;
  };
  // 400 is a number out of range, so it is clamped and accepted, while nan and inf are refused
  // like a word. Typing the present 120 closes the entry without reporting a tempo.
  for (const Row& row : {Row{"95", 95.0f, false}, Row{"400", 300.0f, false}, Row{"120", std::nullopt, false},
                         Row{"nan", std::nullopt, true}, Row{"inf", std::nullopt, true},
                         Row{"fast", std::nullopt, true}}) {
    SCOPED_TRACE(row.text);
    layout.double_click("tempo");
    (void)frame();
    ASSERT_TRUE(entry_on(Target{Target::Tempo{}}));
    EXPECT_EQ(slot->text, "120.0");
    layout.commit(row.text);
    const TransportOutcome out = frame();
    EXPECT_EQ(out.bpm, row.bpm);
    if (row.refused) {
      ASSERT_TRUE(out.message);
      // The expected text is built with the units parser itself, so this checks the prefix and
      // that the parser's reason is passed on unchanged.
      EXPECT_EQ(*out.message, "tempo: " + units::parse(Unit::None, row.text, 120.0f).error().message());
      EXPECT_TRUE(entry_on(Target{Target::Tempo{}}));
      // The entry asks for the focus again, so the user can correct the text at once.
      EXPECT_TRUE(slot->focus_request);
      // The caption stays under the open field.
      EXPECT_EQ(layout.colour_of("bpm"), kDimmed);
      // A refused entry stays open, so it is closed by hand before the next row opens its own.
      slot.reset();
    } else {
      EXPECT_EQ(out.message, std::nullopt);
      EXPECT_FALSE(slot);
    }
  }
}

TEST_F(TransportCell, SignatureDragsStepTheNumeratorAndTheDenominatorLadder) {
  // Six points make a step, so 12 up take 4 to 6. The numerator stops at 1 and the denominator at
  // 64, the last rung of its ladder.
  EXPECT_EQ(drag("time signature numerator", 0.0f, -12.0f).signature, (TimeSignature{6, 4}));
  EXPECT_EQ(drag("time signature numerator", 0.0f, 600.0f).signature, (TimeSignature{1, 4}));
  EXPECT_EQ(drag("time signature denominator", 0.0f, -6.0f).signature, (TimeSignature{4, 8}));
  EXPECT_EQ(drag("time signature denominator", 0.0f, -600.0f).signature, (TimeSignature{4, 64}));
  // A denominator off the ladder starts at 4's place.
  reading->signature = TimeSignature{3, 6};
  EXPECT_EQ(drag("time signature denominator", 0.0f, -6.0f).signature, (TimeSignature{3, 8}));
  // Unlike the tempo, a drag of no distance can report a change here: 6 is not a rung, so the
  // value already lands on 4.
  EXPECT_EQ(drag("time signature denominator", 0.0f, 0.0f).signature, (TimeSignature{3, 4}));
}

TEST_F(TransportCell, PositionDragsABeatPerThirtySixPointsSnapped) {
  // 9.5 beats; 45 points right is 1.25 beats on: 10.75, snapped to 11.
  EXPECT_EQ(drag("position", 45.0f, -40.0f).locate, 11.0);
  // 1000 points left are nearly 28 beats, more than the 9.5 there are, so the position stops at
  // the start.
  EXPECT_EQ(drag("position", -1000.0f, 0.0f).locate, 0.0);
  // In 6/8 a beat is an eighth: half a quarter note.
  reading->signature = TimeSignature{6, 8};
  EXPECT_EQ(drag("position", 36.0f, 0.0f).locate, 10.0);
}

TEST_F(TransportCell, TabChainsTempoSignatureAndPosition) {
  layout.double_click("tempo");
  (void)frame();
  // The second argument commits with Tab instead of Enter: the value is reported and the next
  // entry opens in the same frame.
  layout.commit("130", true);
  TransportOutcome out = frame();
  EXPECT_EQ(out.bpm, 130.0f);
  ASSERT_TRUE(entry_on(Target{Target::Signature{}}));
  EXPECT_EQ(slot->text, "4/4");

  // A refusal keeps the entry open, labelled.
  layout.commit("7/12", true);
  out = frame();
  EXPECT_EQ(out.message, "signature: 7/12 \u2014 the cell offers 1\u201332 over 1, 2, 4, 8, 16, 32, 64; any pair is "
                         "legal over the API");
  EXPECT_TRUE(entry_on(Target{Target::Signature{}}));
  EXPECT_EQ(out.signature, std::nullopt);
  layout.next_frame();  // the field takes the focus again
  (void)frame();

  layout.commit("7/8", true);
  out = frame();
  EXPECT_EQ(out.signature, (TimeSignature{7, 8}));
  ASSERT_TRUE(entry_on(Target{Target::Position{}}));
  // The text comes from the unchanged reading. It is also still 4/4, although 7/8 was just
  // committed, which is why 3.5 is refused below with a 4/4 message and 3.2 means 9 quarter notes.
  EXPECT_EQ(slot->text, "3.2");

  layout.commit("3.5", true);
  out = frame();
  EXPECT_EQ(out.message, "position: \"3.5\" \u2014 a 4/4 bar counts to 4");
  layout.next_frame();
  (void)frame();
  layout.commit("3.2", true);
  out = frame();
  EXPECT_EQ(out.locate, 9.0);
  EXPECT_FALSE(slot);  // Tab in the position entry only commits
}

TEST_F(TransportCell, ButtonsToggleAndStop) {
  layout.next_frame();
  // The button is named after what a click will do, so it is "pause" while the clock runs and
  // "play" once the reading is paused.
  layout.pointer.over = "pause";
  layout.pointer.click = true;
  EXPECT_TRUE(frame().toggle);
  EXPECT_EQ(layout.hint_text, "pause \u2014 freeze the musical position (space)");
  reading->paused = true;
  layout.next_frame();
  layout.pointer.over = "stop";
  layout.pointer.click = true;
  const TransportOutcome out = frame();
  EXPECT_TRUE(out.stop);
  // Stop is reported alone, even when already paused, so the caller does not also toggle playback.
  EXPECT_FALSE(out.toggle);
  EXPECT_EQ(layout.roles.at("play"), Role::Button);
  EXPECT_EQ(layout.roles.at("stop"), Role::Button);
  // Paused: the bar label dimmed, the beat part secondary.
  EXPECT_EQ(layout.colour_of("3"), kDimmed);
  EXPECT_EQ(layout.colour_of(".2"), kUnknown);
}

TEST_F(TransportCell, HostOwnedAndUnreadCellsShowWithoutReacting) {
  struct Mode {
    const char* what;
    bool has_reading;
    bool host;
    std::vector<std::string> texts;
    std::string owner_hint;
  };
  const std::string dash = "\u2013";
  // The order matters: the unread mode clears the fixture's reading and nothing restores it, so a
  // mode that needs one has to come before it.
  const std::vector<Mode> modes = {
      {"host-owned", true, true, {"host", "120.0", "bpm", "4/4", "sig", "3", ".2"},
       "transport \u2014 the host's. Play, stop and locate live in the DAW."},
      {"unread", false, false, {dash, dash, "bpm", dash, "sig", dash, "bar"},
       "transport \u2014 nothing yet: the plugin has not been activated, so there is no plan and no clock to read."},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.what);
    if (!mode.has_reading) reading.reset();
    host = mode.host;
    for (const char* name : {"tempo", "time signature numerator", "position"}) {
      layout.double_click(name);
      // The outcome stays empty and no entry opens for a double-click or for a drag, so the
      // controls are inert in both modes.
      EXPECT_EQ(frame(), TransportOutcome{});
      EXPECT_FALSE(slot);
      EXPECT_EQ(drag(name, 40.0f, -40.0f), TransportOutcome{});
    }
    layout.next_frame();
    layout.pointer.over = "transport owner";
    (void)frame();
    EXPECT_EQ(layout.hint_text, mode.owner_hint);
    EXPECT_EQ(layout.texts(), mode.texts);
    // Neither name may be present, since the button's name depends on whether the clock is paused.
    EXPECT_EQ(layout.roles.count("play") + layout.roles.count("pause"), 0u);
    EXPECT_EQ(layout.roles.at("tempo"), Role::Label);
  }
  // A host that never sent a signature.
  reading = Reading{};
  reading->signature.reset();
  // Set again because the unread mode left it false; the blank signature's hint is the one for a
  // host that owns the clock.
  host = true;
  layout.next_frame();
  layout.pointer.over = "time signature numerator";
  (void)frame();
  EXPECT_EQ(layout.hint_text,
            "signature \u2014 blank because this host has never sent one. Vesk will not guess a 4/4 and call it the "
            "host's.");
  EXPECT_EQ(layout.colour_of(dash), kUnknown);
}

TEST_F(TransportCell, DrawsItsFrameDividersAndPhaseTrack) {
  layout.next_frame();
  (void)frame();
  using K = paint::Shape::Kind;
  const auto fills = layout.paint.of(K::RectFilled);
  // Guards the indexing below: the first fill is the frame, and the last two are the track and its
  // lit part.
  ASSERT_GE(fills.size(), 3u);
  EXPECT_EQ(fills[0].points, (std::vector<Pt>{{10, 20}, {238, 50}}));
  EXPECT_EQ(fills[0].fill, Color32::rgb(0x24272c));
  const auto lines = layout.paint.of(K::Line);
  ASSERT_EQ(lines.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].points[0], (Pt{10.0f + transport::kDividers[i], 24.0f}));
    EXPECT_EQ(lines[i].points[1], (Pt{10.0f + transport::kDividers[i], 46.0f}));
    EXPECT_EQ(lines[i].stroke.colour, Color32::rgb(0x2d3238));
  }
  // The track from 160 to 8 before the right edge, its fill as far as the phase.
  const auto& track = fills[fills.size() - 2];
  const auto& lit = fills.back();
  EXPECT_EQ(track.points, (std::vector<Pt>{{170, 40}, {230, 43}}));
  // The track is 60 wide, so a phase of 0.375 lights 22.5 points, from 170 to 192.5.
  EXPECT_EQ(lit.points, (std::vector<Pt>{{170, 40}, {170 + 60 * 0.375f, 43}}));
  EXPECT_EQ(lit.fill, Color32::rgb(0xf4f6f8));
}

}  // namespace
}  // namespace vesk::editor::strip::test
