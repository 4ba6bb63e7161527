// Record takes, captured phrases, free captures and the record-arm setting, over a headless host
// whose gesture deck has a transport the test sets and a clock it advances (no audio device):
// knob moves and notes are handed to the recorder and the rolling memory as the shell's input
// threads hand them, stamped with the transport's frame.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agent_rig.hpp"
#include "dorvek_serial/json.hpp"
#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_agent/gestures.hpp"
#include "vesk_agent/sequences.hpp"
#include "vesk_agent/takes.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/tap.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_library/persist.hpp"

namespace vesk::agent {
namespace {

using testing::AgentRig;

constexpr float kRate = 48000;
// At 120 BPM a beat lasts half a second, which is 24000 frames at 48000 frames a second. A 4/4 bar
// is therefore 96000 frames, or 2 s.
constexpr uint64_t kBeat = 24000;  // frames of one beat at 120 BPM
constexpr std::string_view kNothingArmed =
    "nothing is armed \u2014 arm a sequencer (`take` with action `arm`), play, then stop";
constexpr std::string_view kNoClock =
    "no audio is running here, so there is no clock to stamp a performance against \u2014 capture records what is "
    "being played on a live patch";
// This sentence closes the arming text of a take without a length. A take with a length says after
// how many bars it stops instead.
constexpr std::string_view kPunchOut = "Stop the take to punch out (`take` with action `stop`).";

// A service whose host has a deck with a running clock and a transport (120 BPM, 4/4, playing).
struct TakeRig : AgentRig {
  std::shared_ptr<GestureDeck> deck = std::make_shared<GestureDeck>();
  std::shared_ptr<Transport> transport = std::make_shared<Transport>();

  TakeRig() {
    // The sample rate is what makes the deck count as having a running clock. Tests take it away
    // again to reach the kNoClock refusals.
    deck->set_sample_rate(kRate);
    // The deck and the rig share one transport, so a call to advance moves the time the recorder
    // measures its grid lines against.
    deck->set_transport(transport);
    host->set_gesture_deck(deck);
  }
  // Time stands still between calls. Everything a test does without advancing happens on the same
  // frame, which makes the expected seconds exact.
  void advance(uint64_t frames) { transport->advance(frames, kRate); }
  uint64_t now() const { return transport->frames(); }
  GestureRecorder& recorder() { return deck->recorder(); }
  // A note edge from MIDI input: into the recorder and the rolling memory, as the shell hands it on.
  void play(uint8_t key, bool on, uint8_t channel = 0) {
    // Both receivers get each edge at the same transport position: the recorder serves armed takes
    // and free captures, the rolling memory serves capture_last. A note off carries velocity 0.
    recorder().note_on_stream(now(), key, on, channel, on ? 0.8f : 0.0f);
    deck->rolling().note(TransportSnapshot::of(*transport, kRate), key, on, channel, on ? 0.8f : 0.0f);
  }
  std::string arm(std::optional<NodeId> target, ArmChoice choice = {}) {
    auto r = arm_take(*service, target, choice);
    // Success and refusal come back as one string, so a test can compare either with a single
    // EXPECT_EQ. The prefix keeps a refusal from passing as an arming text.
    return r ? *r : "refused: " + r.error().message;
  }
  // A success yields a marker that matches none of the expected refusals, so a call that lands by
  // mistake fails the comparison and does not read a missing error.
  std::string error_of(const Served<api::RecordResult>& r) { return r ? "(landed)" : r.error().message; }
  std::optional<NodeId> named(std::string_view name) const {
    // The loop runs over a member of the returned document, which keeps that document alive until
    // the loop ends. The id is copied out, and when names repeat the first match wins.
    for (const auto& [id, node] : doc().nodes)
      if (node.name == name) return id;
    return std::nullopt;
  }
};

std::string arming(std::string_view destination, std::string_view seconds, std::string_view length,
                   std::string_view div = "1/16") {
  // Builds the whole expected sentence, so each arming test also pins its wording. The seconds are
  // passed as text because the message rounds them to two decimals.
  return "armed: " + std::string(destination) + " records on the next grid line, in " + std::string(seconds) +
         " s \u2014 play now; anything before the line is a count-in and is dropped. " + std::string(length) +
         " Quantised to " + std::string(div) + ".";
}

// ---- Arming -------------------------------------------------------------------------------------

TEST(Takes, ArmWaitsForTheGridItsArgumentsAndTheSettingName) {
  struct Case {
    ArmChoice choice;
    std::string seconds;  // from beat 1.5 of a 4/4 bar at 120 BPM
    std::string length = std::string(kPunchOut);
    std::string div = "1/16";
  };
  // At beat 1.5 the next bar line is beat 4, which is 2.5 beats or 1.25 s away. For two bars the
  // line is beat 8, 6.5 beats or 3.25 s away. A count of 3 replaces the 2 in "2 bars" and does not
  // multiply it: the line is beat 12, 10.5 beats or 5.25 s away. The next quarter note is beat 2,
  // 0.25 s away.
  const std::vector<Case> cases = {
      {{}, "1.25"},  // the setting's next bar
      {{.quantize = "bar"}, "1.25"},
      {{.quantize = "2 bars"}, "3.25"},
      {{.quantize = "2 bars", .count = 3}, "5.25"},
      {{.quantize = "immediate", .count = 3}, "0.00"},
      {{.quantize = "1/4"}, "0.25"},
      {{.count = 2}, "3.25"},  // the setting's grid with the count replaced
      {{.div = "1/8", .length_bars = 4}, "1.25", "It stops itself after 4 bar(s).", "1/8"},
      {{.length_bars = 0}, "1.25"},  // 0 bars is a punch-out take
  };
  TakeRig rig;
  // 36000 frames, a beat and a half. Starting off the grid matters, since on a bar line the waits
  // for several grids would all be zero.
  rig.advance(3 * kBeat / 2);
  for (const Case& c : cases) {
    EXPECT_EQ(rig.arm(std::nullopt, c.choice), arming("a new curve block", c.seconds, c.length, c.div))
        << c.seconds << " " << c.choice.quantize.value_or("-");
    // The transport does not move in this loop, so dropping the take puts the next case at the
    // same beat with nothing armed.
    rig.recorder().cancel();
  }
  // A later setting is what an arm without arguments reads.
  ASSERT_TRUE(record_arm_set(*rig.service, {.quantize = "2 bars", .length_bars = 1}));
  // Still at beat 1.5, so the stored two-bar grid gives 3.25 s again, now without any argument.
  EXPECT_EQ(rig.arm(std::nullopt), arming("a new curve block", "3.25", "It stops itself after 1 bar(s)."));
  EXPECT_EQ(rig.recorder().armed()->length_bars, 1u);
}

TEST(Takes, ArmRefusalsArmNothing) {
  TakeRig rig;
  const NodeId seq = rig.add("sequencer", "seq");
  const NodeId filter = rig.add("svf", "filter");
  // The refusals for a grid and for a division list the same values, from longest to shortest,
  // with t for triplets and a dot for dotted notes.
  const std::string grid =
      "1/1., 1/1, 1/2., 1/1t, 1/2, 1/4., 1/2t, 1/4, 1/8., 1/4t, 1/8, 1/16., 1/8t, 1/16, 1/32., 1/16t, 1/32, 1/32t";
  struct Case {
    std::string node;
    ArmChoice choice;
    std::string refusal;
  };
  // A target has to be an id, so the name "seq" is refused although a block bears it. Grid names
  // are case-sensitive: "Bar" is not "bar".
  const std::vector<Case> cases = {
      {"seq", {}, "malformed node id \"seq\" (expected \"index:generation\", e.g. \"3:0\")"},
      {"99:0", {}, "no node 99:0 in the graph (see get_graph)"},
      {filter.text(), {}, "filter holds no step arrays, plays no file and is not a keyboard \u2014 a take records "
                           "into a sequencer, records into a sampler, freezes a keyboard, or makes a curve with "
                           "nothing selected"},
      {seq.text(), {.quantize = "Bar"}, "\"Bar\" is not a grid \u2014 say \"bar\", \"immediate\", or one of " + grid},
      {seq.text(), {.div = "1/5"}, "\"1/5\" is not a division \u2014 the grid is " + grid},
  };
  for (const Case& c : cases) {
    // arm_record takes the target as text and so can refuse a malformed id; the rig's arm helper
    // goes through arm_take, which takes a parsed id.
    auto r = arm_record(*rig.service, c.node, c.choice);
    ASSERT_FALSE(r) << c.node;
    EXPECT_EQ(r.error().message, c.refusal);
    // Checked after each case, because a refusal that left a take armed would start recording at
    // the next grid line.
    EXPECT_FALSE(rig.recorder().armed());
  }
  // The recorder's own refusals pass through: a stopped transport, a capture already running.
  rig.transport->set_playing(false);
  EXPECT_EQ(rig.arm(seq), "refused: the transport is stopped, so there is no grid line to start on \u2014 start the "
                          "transport, then arm");
  // The transport must play again before the next check, or the stopped transport could be what
  // refuses the arm.
  rig.transport->set_playing(true);
  ASSERT_TRUE(start_capture(*rig.service, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(rig.arm(seq), "refused: a gesture capture is already running \u2014 stop_capture returns it (and frees the "
                          "recorder) before another can start");
  EXPECT_FALSE(rig.recorder().armed());
  // The refused arm must not end the capture, or what has been performed so far would be lost.
  EXPECT_TRUE(rig.recorder().is_recording()) << "the capture goes on";

  // Without a running clock, and without a deck at all.
  rig.deck->set_sample_rate(std::nullopt);
  // The free capture is still running here, yet the answer speaks of the clock, so the clock is
  // checked before the recorder's state.
  EXPECT_EQ(rig.arm(seq), "refused: " + std::string(kNoClock));
  rig.host->set_gesture_deck(nullptr);
  // With the deck gone, arming, stopping and capturing give the same refusal. Reading the setting
  // still succeeds, since it needs no deck.
  EXPECT_EQ(rig.arm(seq), "refused: " + std::string(kNoLivePatch));
  EXPECT_EQ(rig.error_of(stop_record(*rig.service)), kNoLivePatch);
  EXPECT_EQ(rig.error_of(capture_last(*rig.service, std::nullopt, std::nullopt)), kNoLivePatch);
  EXPECT_EQ(start_capture(*rig.service, std::nullopt, std::nullopt, std::nullopt).error().message, kNoLivePatch);
  EXPECT_EQ(stop_capture(*rig.service, std::nullopt).error().message, kNoLivePatch);
  EXPECT_FALSE(record_arm_get(*rig.service)->running) << "no deck, no running take";
}

// ---- Running, stopping, landing -----------------------------------------------------------------

TEST(Takes, GetFollowsTheTakeAndAStopWhileCountingInDisarmsAndLandsNothing) {
  TakeRig rig;
  const NodeId seq = rig.add("sequencer", "seq");
  rig.advance(kBeat / 2);
  // Half a beat into the bar, the next line is 3.5 beats away, which is 1.75 s.
  EXPECT_EQ(rig.arm(seq, {.length_bars = 2}), arming("seq", "1.75", "It stops itself after 2 bar(s)."));

  auto view = record_arm_get(*rig.service);
  ASSERT_TRUE(view && view->running);
  EXPECT_EQ(view->running->destination, "seq");
  EXPECT_EQ(view->running->phase, "count_in");
  // The remainder is rounded up, so the count shows 4 for 3.5 beats and does not reach 0 before
  // the take starts.
  EXPECT_EQ(view->running->beats_until_start, 4u) << "3.5 beats to go, counted whole";
  EXPECT_EQ(view->running->length_bars, 2u);
  EXPECT_FALSE(view->running->bar);

  // 3.5 beats finish the count-in and 4 beats fill the first bar. The 10 frames more put the
  // position clearly inside the second bar and not on its line.
  rig.advance(7 * kBeat / 2 + 4 * kBeat + 10);  // into the second bar of the take
  view = record_arm_get(*rig.service);
  EXPECT_EQ(view->running->phase, "recording");
  // Bars are counted from 1. The bar and the beats until the start exclude each other: each is
  // empty in the other's phase.
  EXPECT_EQ(view->running->bar, 2u);
  EXPECT_FALSE(view->running->beats_until_start);

  // Cancel drops the take without landing it, so the history position read below is not affected
  // by this first take.
  rig.recorder().cancel();
  // The transport is 10 frames past a bar line, so the wait is 95990 frames, or 1.9998 s, which
  // prints as 2.00.
  EXPECT_EQ(rig.arm(seq), arming("seq", "2.00", std::string(kPunchOut)));
  const size_t before = rig.position();
  // A stop during the count-in has nothing to land and answers as if nothing had been armed. The
  // checks below show that it still disarms the take.
  EXPECT_EQ(rig.error_of(stop_record(*rig.service)), kNothingArmed);
  EXPECT_FALSE(rig.recorder().armed()) << "the stop disarmed the take";
  EXPECT_FALSE(record_arm_get(*rig.service)->running);
  EXPECT_EQ(rig.position(), before);
  EXPECT_EQ(rig.error_of(stop_record(*rig.service)), kNothingArmed) << "nothing armed at all";
}

TEST(Takes, AStoppedTakeLandsAsOneAgentEntryWithItsPattern) {
  TakeRig rig;
  const NodeId seq = rig.add("sequencer", "seq");
  // At frame 0 the transport stands on a bar line, so the take starts at once and the first note
  // falls on its first step.
  EXPECT_EQ(rig.arm(seq), arming("seq", "0.00", std::string(kPunchOut)));
  // One bar of quarter notes, then the punch-out.
  for (uint8_t i = 0; i < 4; ++i) {
    // Each key is held for half a beat and followed by half a beat of rest. The four rounds add up
    // to 4 beats, exactly one 4/4 bar.
    rig.play(57 + i, true);
    rig.advance(kBeat / 2);
    rig.play(57 + i, false);
    rig.advance(kBeat / 2);
  }
  const size_t before = rig.position();
  auto r = stop_record(*rig.service);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->target, "seq");
  // One bar of 4 beats in sixteenth notes, the setting's default division, gives 16 steps. The 4
  // beats last 2 s at 120 BPM.
  EXPECT_EQ(r->resolution, 16u);
  EXPECT_DOUBLE_EQ(r->cycle_beats, 4.0);
  EXPECT_FLOAT_EQ(r->cycle_s, 2.0f);
  EXPECT_EQ(r->landed, (std::vector<std::string>{"pitch (16 steps)", "gate (16 steps)"}));
  EXPECT_TRUE(r->summary.starts_with("recorded 16 step(s) into pitch, gate on seq")) << r->summary;
  // The returned pattern must be valid as it stands, because a caller may hand it on without
  // repairing it.
  EXPECT_TRUE(r->sequence.validate()) << "the pattern passes to save_sequence as it is";

  // Pitch and gate are two arrays but share one history entry, so a single undo takes the whole
  // take back.
  EXPECT_EQ(rig.position(), before + 1) << "one undo entry";
  EXPECT_EQ(rig.last_label(), "record into seq");
  EXPECT_EQ(author_str(rig.entry()->author), "agent:mcp");
  EXPECT_FALSE(rig.recorder().armed());
  EXPECT_FALSE(rig.recorder().is_recording());
  ASSERT_TRUE(rig.undo());
  EXPECT_EQ(rig.position(), before);
}

TEST(Takes, ARefusedLandingHandsThePerformanceBackAsASequence) {
  TakeRig rig;
  const NodeId seq = rig.add("sequencer", "seq");
  ASSERT_TRUE(arm_take(*rig.service, seq, {}));
  rig.play(60, true);
  // The note lasts one beat and a beat of rest follows, so its note off is recorded before the
  // block disappears.
  rig.advance(kBeat);
  rig.play(60, false);
  rig.advance(kBeat);
  // The human deletes the block while the take runs.
  ASSERT_TRUE(rig.host->document()->builder_mut().apply(cmd::RemoveNode{seq}));
  // Read after the removal, whose own history entry would otherwise be counted against the refused
  // landing.
  const size_t before = rig.position();
  auto r = stop_record(*rig.service);
  ASSERT_FALSE(r);
  const std::string& text = r.error().message;
  // The marker separates the refusal from the JSON. Whatever follows it has to parse on its own,
  // so nothing may be added after the sequence.
  const std::string marker = " \u2014 the take as played, to keep with save_sequence: ";
  const size_t at = text.find(marker);
  // The check is fatal because the substr below needs a real position; with npos the offset would
  // wrap around.
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_GT(at, 0u) << "the refusal comes first: " << text;
  auto sequence = dorvek::serial::from_json_text<SequenceDoc>(text.substr(at + marker.size()));
  ASSERT_TRUE(sequence) << text;
  ASSERT_EQ(sequence->lanes.size(), 1u);
  // With the target block gone there are no step arrays to fill, so the performance comes back as
  // notes and not as pitch and gate lanes.
  EXPECT_EQ(sequence->lanes[0].name, "notes");
  EXPECT_EQ(sequence->lanes[0].note_events()->size(), 1u) << "the note played survives";
  EXPECT_TRUE(save_sequence(*rig.service, "rescued", *sequence, std::nullopt, std::nullopt)) << "and can be kept";
  EXPECT_EQ(rig.position(), before) << "nothing landed";
}

// ---- Captured phrases -------------------------------------------------------------------------

TEST(Takes, CaptureLandsTheLastBarsBesideTheKeyboardWithTheirLengthInBeatsAndSeconds) {
  TakeRig rig;
  const NodeId keys = rig.add("keyboard", "keys");
  // A 7/8 bar holds seven eighth notes, which is 3.5 beats. This shows whether lengths are derived
  // from the meter or assume 4 beats a bar.
  ASSERT_TRUE(rig.transport->set_time_signature(7, 8));
  // Four bars of 3.5 beats; a note in the last two.
  rig.advance(7 * kBeat);
  // Seven beats have passed, so the note starts exactly where the last two bars begin and has to
  // be counted in.
  rig.play(60, true);
  rig.advance(kBeat);
  rig.play(60, false);
  // The transport now stands at beat 14, the fourth bar line, so the last two bars run from beat 7
  // to beat 14.
  rig.advance(6 * kBeat);

  const size_t before = rig.position();
  auto r = capture_last(*rig.service, keys.text(), 2);
  ASSERT_TRUE(r) << r.error().message;
  // Two bars of 3.5 beats are 7 beats, and at half a second each they last 3.5 s.
  EXPECT_DOUBLE_EQ(r->cycle_beats, 7.0);
  EXPECT_FLOAT_EQ(r->cycle_s, 3.5f);
  EXPECT_EQ(r->landed, std::vector<std::string>{"notes (1 notes)"});
  EXPECT_EQ(r->sequence.name, "capture");
  ASSERT_EQ(r->sequence.lanes.size(), 1u);
  const SeqLane& lane = r->sequence.lanes[0];
  EXPECT_EQ(lane.name, "notes");
  EXPECT_EQ(lane.bars, 2.0f);
  EXPECT_EQ(lane.role, Role::Pitch);
  EXPECT_EQ(lane.space, ValueSpace::Natural);
  EXPECT_EQ(lane.resolution, r->resolution);
  EXPECT_FALSE(r->sequence.ref_dur_s);
  EXPECT_TRUE(save_sequence(*rig.service, "phrase", r->sequence, std::nullopt, std::nullopt))
      << "save_sequence takes it unchanged";
  EXPECT_EQ(rig.position(), before + 1);
  EXPECT_EQ(author_str(rig.entry()->author), "agent:mcp");
  // The result names the block it landed in, and a name has to be turned back into an id before
  // the record can be looked up.
  const std::optional<NodeId> clip_id = rig.named(r->target);
  ASSERT_TRUE(clip_id) << r->target;
  const Document doc = rig.doc();  // a snapshot: the record below points into it
  const NodeRecord* clip = doc.node(*clip_id);
  ASSERT_NE(clip, nullptr) << r->target;
  EXPECT_EQ(clip->kind, "clip");
}

TEST(Takes, CaptureLengthIsTheGivenBarsElseTheSettingsElseFour) {
  TakeRig rig;
  rig.add("keyboard", "keys");
  // Four bars of silence come before the note, so the captures of one to four bars ending at beat
  // 20 all contain it.
  rig.advance(4 * 4 * kBeat);
  rig.play(64, true);
  rig.advance(kBeat);
  rig.play(64, false);
  rig.advance(3 * kBeat);  // the fifth bar line
  const auto beats_of = [&](std::optional<uint32_t> bars) {
    // The same four bars are captured again and again, so reading the rolling memory must not
    // empty it. The lambda returns a value, which rules out ASSERT; a failure gives -1, which no
    // expected length equals.
    auto r = capture_last(*rig.service, std::nullopt, bars);
    EXPECT_TRUE(r) << r.error().message;
    return r ? r->cycle_beats : -1.0;
  };
  EXPECT_DOUBLE_EQ(beats_of(std::nullopt), 16.0);
  // 0 bars counts as no length given and falls back in the same way as a missing argument.
  EXPECT_DOUBLE_EQ(beats_of(0), 16.0);
  EXPECT_DOUBLE_EQ(beats_of(1), 4.0);
  ASSERT_TRUE(record_arm_set(*rig.service, {.length_bars = 2}));
  EXPECT_DOUBLE_EQ(beats_of(std::nullopt), 8.0);
  // The argument wins over the setting of 2 bars: 3 bars of 4 beats are 12.
  EXPECT_DOUBLE_EQ(beats_of(3), 12.0);
}

TEST(Takes, CaptureRefusalsNameTheKeyboardTheBarsAndTheClock) {
  TakeRig rig;
  const NodeId filter = rig.add("svf", "filter");
  // Without a target the keyboard has to be the only one on the grid. The checks here cover none
  // and then two.
  EXPECT_EQ(rig.error_of(capture_last(*rig.service, std::nullopt, std::nullopt)),
            "no keyboard on the grid \u2014 a capture lands beside the keyboard you played into");
  rig.add("keyboard", "left");
  rig.add("keyboard", "right");
  EXPECT_EQ(rig.error_of(capture_last(*rig.service, std::nullopt, std::nullopt)),
            "2 keyboards on the grid \u2014 select the one you played into");
  EXPECT_EQ(rig.error_of(capture_last(*rig.service, filter.text(), std::nullopt)),
            "filter is not a keyboard \u2014 capture lands beside the keyboard you played into; select one, or "
            "nothing with one keyboard on the grid");
  EXPECT_EQ(rig.error_of(capture_last(*rig.service, "left", std::nullopt)),
            "malformed node id \"left\" (expected \"index:generation\", e.g. \"3:0\")");
  // The target is now a real keyboard given by id, so the remaining refusals can come from the
  // transport and the clock alone.
  const NodeId left = *rig.named("left");
  rig.transport->set_playing(false);
  EXPECT_EQ(rig.error_of(capture_last(*rig.service, left.text(), std::nullopt)),
            "the transport is stopped, so there is no bar line to capture up to \u2014 start the transport, play, then "
            "capture");
  rig.deck->set_sample_rate(std::nullopt);
  // The transport is still stopped, so the missing clock is reported ahead of it.
  EXPECT_EQ(rig.error_of(capture_last(*rig.service, left.text(), std::nullopt)), kNoClock);
}

// ---- The record-arm setting -------------------------------------------------------------------

TEST(Takes, SetReadsItsPartsOverTheSettingAndRefusesWhatTheBarCannotHold) {
  TakeRig rig;
  auto view = record_arm_get(*rig.service);
  EXPECT_EQ(view->quantize, "bar");
  EXPECT_EQ(view->count, 1u);
  EXPECT_EQ(view->div, "1/16");
  EXPECT_FALSE(view->length_bars);

  // Fields left out keep their stored value, and a length of 0 clears it. The count of 3 has no
  // effect with "immediate", which has no grid line to count.
  view = record_arm_set(*rig.service, {.quantize = "immediate", .count = 3, .length_bars = 0});
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(view->quantize, "immediate");
  EXPECT_EQ(view->count, 1u) << "immediate keeps its count";
  EXPECT_FALSE(view->length_bars) << "0 bars: punch out";
  EXPECT_EQ(record_arm_set(*rig.service, {.count = 0})->count, 1u) << "immediate reads no count, 0 included";

  // "2x1/8" carries both the count and the grid in one text, which is why the count reads 2
  // without being given.
  view = record_arm_set(*rig.service, {.quantize = "2x1/8", .div = " 1/8t ", .length_bars = 8});
  EXPECT_EQ(view->quantize, "1/8");
  EXPECT_EQ(view->count, 2u);
  EXPECT_EQ(view->div, "1/8t") << "trimmed";
  EXPECT_EQ(view->length_bars, 8u);
  view = record_arm_set(*rig.service, {.count = 5});
  EXPECT_EQ(view->count, 5u) << "a count alone replaces the grid's";
  // Read back separately, to show that the change was stored and not just echoed in the answer.
  EXPECT_EQ(record_arm_get(*rig.service)->count, 5u);
  EXPECT_FALSE(record_arm_get(*rig.service)->running);

  // A 7/8 bar cannot hold half notes: neither as the division nor as the grid.
  rig.service->offline_transport().set_time_signature(7, 8);
  struct Case {
    ArmChoice choice;
    std::string prefix;
  };
  // The stored division 1/8t does not fit this bar either: a third of a beat goes into 3.5 beats
  // 10.5 times. The cases about the grid and the count therefore pass 1/8, which goes in 7 times,
  // so that the division is not what refuses them. "soon" needs no such help, since an unknown
  // grid name is refused first.
  for (const Case& c : std::vector<Case>{{{.div = "1/2"}, "a 3.5-beat bar cannot be divided evenly into 1/2"},
                                         {{.quantize = "1/2", .div = "1/8"}, "a 3.5-beat bar cannot be divided evenly into 1/2"},
                                         {{.quantize = "soon"}, "\"soon\" is not a grid"},
                                         {{.quantize = "bar", .count = 0, .div = "1/8"}, "count must be at least 1, got 0"},
                                         {{.count = 0, .div = "1/8"}, "count must be at least 1, got 0"}}) {
    auto refused = record_arm_set(*rig.service, c.choice);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with(c.prefix)) << refused.error().message;
  }
  // The rejected calls also carried parts that were valid alone, such as 1/8. None of them may be
  // stored when another part is refused.
  view = record_arm_get(*rig.service);
  EXPECT_EQ(view->quantize, "1/8") << "a refusal changes nothing";
  EXPECT_EQ(view->count, 5u);
  EXPECT_EQ(view->div, "1/8t");
}

// A host with an editor's record-arm control that refuses changes while its take runs.
class ArmHost final : public DocumentHost {
 public:
  explicit ArmHost(std::shared_ptr<HeadlessHost> inner) : inner_(std::move(inner)) {}
  RecordArmSetting setting;
  bool recording = false;

  std::unique_ptr<DocGuard> document() override { return inner_->document(); }
  void replace_document(GraphBuilder b, PatchMeta m, std::optional<std::filesystem::path> f, std::string s) override {
    inner_->replace_document(std::move(b), std::move(m), std::move(f), std::move(s));
  }
  std::optional<std::filesystem::path> document_dir() override { return std::nullopt; }
  std::shared_ptr<GestureDeck> gesture_deck() override { return inner_->gesture_deck(); }
  std::shared_ptr<Transport> transport() override { return nullptr; }
  std::shared_ptr<MacroBank> macros() override { return nullptr; }
  // Returning a value makes the host the owner of the setting; the other hosts here return
  // nullopt, and the service then uses its own.
  std::optional<RecordArmSetting> record_arm() override { return setting; }
  // False means refused with nothing changed. The service has to look at this answer before it
  // updates its own copy.
  bool set_record_arm(RecordArmSetting s) override {
    if (recording) return false;
    setting = std::move(s);
    return true;
  }
  std::optional<LaunchQuantize> launch_quantize() override { return std::nullopt; }
  bool set_launch_quantize(LaunchQuantize) override { return false; }
  std::shared_ptr<LinkHandle> link() override { return nullptr; }
  std::shared_ptr<OscHandle> osc() override { return nullptr; }
  bool macro_turned(size_t, float) override { return false; }
  bool with_bindings(const std::function<void(midi::ActiveBindings&)>&) override { return false; }
  bool with_editor(const std::function<void(editor::Editor&)>&) override { return false; }

 private:
  std::shared_ptr<HeadlessHost> inner_;
};

TEST(Takes, TheHostsSettingWinsAndIsNotChangedWhileItsTakeRuns) {
  AgentRig base;
  auto host = std::make_shared<ArmHost>(base.host);
  // Set on the host directly, not through the service, so the count of 2 read below can't come
  // from the service's own copy.
  host->setting.quantize = LaunchQuantize::bars(2);
  auto service = GridService::on(host, base.storage, base.reg);
  EXPECT_EQ(record_arm_get(*service)->count, 2u) << "the host's setting is read";

  ASSERT_TRUE(record_arm_set(*service, {.div = "1/8"}));
  EXPECT_EQ(host->setting.div, "1/8");
  EXPECT_EQ(service->session.record_arm.div, "1/8") << "the copy follows";

  host->recording = true;
  // The request is valid in itself, so the refusal can come only from the running take.
  auto refused = record_arm_set(*service, {.div = "1/4", .length_bars = 2});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "a take is already recording \u2014 its grid and length were read when it was armed, so changing them now "
            "would move the control without moving the take. Stop the take first (`take` with action `stop`).");
  EXPECT_EQ(host->setting.div, "1/8");
  // Neither the host nor the service's copy may take the new values, or the two would disagree
  // once the take ends.
  EXPECT_EQ(service->session.record_arm.div, "1/8");
  EXPECT_FALSE(service->session.record_arm.length_bars);
  EXPECT_EQ(record_arm_get(*service)->div, "1/8");
}

// ---- Free captures ----------------------------------------------------------------------------

TEST(Takes, StartCaptureSaysWhatItRecordsAndRefusesBadCeilingsAndASecondStart) {
  TakeRig rig;
  const NodeId lfo = rig.add("lfo", "lfo");
  const NodeId filter = rig.add("svf", "filter");
  {
    auto guard = rig.host->document();
    // The cable has to exist before it can be named as a capture target below.
    ASSERT_TRUE(guard->builder_mut().connect_in(kRootId, {lfo, "out"}, {filter, "cutoff"}));
  }
  const std::string knob = filter.text() + ".cutoff";
  // A cable target is written as its two port references with an arrow between, from output to
  // input.
  const std::string cable = lfo.text() + ".out -> " + filter.text() + ".cutoff";

  struct Refused {
    std::optional<std::vector<std::string>> params;
    std::optional<float> max_seconds;
    std::string refusal;
  };
  // Infinity is refused with the same text as 0 and negative values, so a ceiling has to be
  // finite. The last case names a cable that the graph does not have; its message is left open and
  // just the refusal is checked.
  const std::vector<Refused> refusals = {
      {std::nullopt, 0.0f, "max_seconds must be greater than 0, got 0"},
      {std::nullopt, -5.0f, "max_seconds must be greater than 0, got -5"},
      {std::nullopt, std::numeric_limits<float>::infinity(), "max_seconds must be greater than 0, got inf"},
      {std::vector<std::string>{"cutoff"},
       std::nullopt,
       "malformed gesture param \"cutoff\" \u2014 expected \"<node>.<control>\", e.g. \"7:0.cutoff\" (node ids come from "
       "get_graph)"},
      {std::vector<std::string>{filter.text() + ".out -> " + lfo.text() + ".rate"}, std::nullopt, ""},
  };
  for (const Refused& r : refusals) {
    auto out = start_capture(*rig.service, r.params, std::nullopt, r.max_seconds);
    ASSERT_FALSE(out);
    if (!r.refusal.empty()) {
      EXPECT_EQ(out.error().message, r.refusal);
    }
    // A refused start must leave the recorder free, or the next case would be refused for a
    // capture already running.
    EXPECT_FALSE(rig.recorder().is_recording());
  }

  // Leaving the notes argument out records them; the last start below passes false to leave them
  // out.
  EXPECT_EQ(*start_capture(*rig.service, std::vector<std::string>{knob, cable}, std::nullopt, std::nullopt),
            "recording 2 target(s) and the notes played \u2014 perform now, then call stop_capture");
  auto again = start_capture(*rig.service, std::nullopt, false, std::nullopt);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "a gesture capture is already running \u2014 stop_capture returns it (and frees "
                                   "the recorder) before another can start");
  EXPECT_TRUE(rig.recorder().is_recording()) << "the first goes on";
  // The stop frees the recorder, which the next start depends on.
  ASSERT_TRUE(stop_capture(*rig.service, std::nullopt));
  EXPECT_EQ(*start_capture(*rig.service, std::nullopt, false, std::nullopt),
            "recording every knob and cable depth that moves and no notes \u2014 perform now, then call stop_capture");
}

TEST(Takes, StopCaptureFitsTheMovesDescribesThemAndSavesThem) {
  TakeRig rig;
  const NodeId filter = rig.add("svf", "filter");
  // The controls are addressed by number here. That 0 is the cutoff and 1 the resonance is
  // confirmed by the names in the result.
  const ParamRef cutoff{filter, ControlId{0}};
  const ParamRef resonance{filter, ControlId{1}};
  ASSERT_TRUE(start_capture(*rig.service, std::nullopt, std::nullopt, 30.0f));
  for (int i = 0; i <= 20; ++i) {
    // Four steps double the value, so 20 steps sweep five octaves, from 100 to 3200.
    rig.recorder().param(rig.now(), cutoff, 100.0f * std::pow(2.0f, static_cast<float>(i) / 4.0f));
    rig.recorder().param(rig.now(), resonance, 0.5f + 0.001f * static_cast<float>(i % 2));  // below tolerance
    // 2400 frames are 50 ms, so the 21 rounds span 1.05 s, far below the ceiling of 30 s.
    rig.advance(2400);
  }
  rig.play(60, true);
  rig.advance(kBeat);
  rig.play(60, false);

  auto r = stop_capture(*rig.service, "sweeps/one");
  ASSERT_TRUE(r) << r.error().message;
  // The resonance alternates by 0.001 and gets no lane. It is reported as idle, so the caller
  // learns that it was seen and left out.
  EXPECT_EQ(r->gesture.lanes.size(), 1u);
  EXPECT_EQ(r->params, std::vector<std::string>{"filter.cutoff"});
  EXPECT_EQ(r->idle, std::vector<std::string>{"filter.resonance"}) << "moved less than 0.005 of its travel";
  EXPECT_EQ(static_cast<uint64_t>(r->notes), 1u);
  // 21 rounds with two knobs make 42 samples, and the note on and note off bring the total to 44.
  EXPECT_EQ(static_cast<uint64_t>(r->samples), 44u);
  ASSERT_EQ(r->described.size(), 1u);
  // The description addresses the block by its id, while the list of params above uses its name.
  EXPECT_EQ(r->described[0].target, cutoff.node.text() + ".cutoff");
  EXPECT_EQ(r->saved_as, "sweeps/one");
  EXPECT_TRUE(r->warnings.empty()) << r->warnings.front();
  // Loaded back from storage, so the check covers the file and not just the name in the answer.
  auto saved = persist::load_gesture(rig.storage, "sweeps/one");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->lanes.size(), 1u);

  auto twice = stop_capture(*rig.service, std::nullopt);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message,
            "nothing is being captured \u2014 call start_capture first, then perform, then stop_capture");
}

TEST(Takes, NothingPerformedIsASuccessAndASaveThatFailsLosesNothing) {
  TakeRig rig;
  ASSERT_TRUE(start_capture(*rig.service, std::nullopt, std::nullopt, std::nullopt));
  rig.advance(kBeat);
  // A name that can never be written is refused before the recorder stops.
  auto refused = stop_capture(*rig.service, "../outside");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("\"../outside\" is not a usable gesture name")) << refused.error().message;
  // Because the name is checked first, the caller can stop again with a better one and keep the
  // performance.
  EXPECT_TRUE(rig.recorder().is_recording()) << "the capture still runs";

  auto empty = stop_capture(*rig.service, "quiet");
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->gesture.lanes.empty());
  EXPECT_EQ(static_cast<uint64_t>(empty->notes), 0u);
  // Silence is a warning and not an error: the recorder has already stopped, so the answer has to
  // be a success.
  EXPECT_EQ(empty->warnings, std::vector<std::string>{"nothing was performed while the capture was running \u2014 no "
                                                      "knob moved and no note was played"});
  EXPECT_EQ(empty->saved_as, "quiet") << "the empty gesture is saved too";

  // A folder that cannot be made: the answer keeps the capture and says why it was not saved.
  auto file = persist::kGestures.path(rig.storage, "blocked/take");
  ASSERT_TRUE(file);
  std::filesystem::create_directories(file->parent_path().parent_path());
  // An ordinary file takes the name "blocked", so the folder of that name can't be created. Its
  // parent is created first so that this file can be written.
  std::ofstream(file->parent_path()) << "a file where the folder would go";
  ASSERT_TRUE(start_capture(*rig.service, std::nullopt, std::nullopt, std::nullopt));
  rig.play(62, true);
  rig.advance(kBeat);
  rig.play(62, false);
  auto kept = stop_capture(*rig.service, "blocked/take");
  ASSERT_TRUE(kept) << kept.error().message;
  // The failed save leaves this empty and adds a warning, while the captured note is still in the
  // answer.
  EXPECT_FALSE(kept->saved_as);
  EXPECT_EQ(static_cast<uint64_t>(kept->notes), 1u);
  // The check is fatal because back() on an empty vector is undefined.
  ASSERT_FALSE(kept->warnings.empty());
  EXPECT_TRUE(kept->warnings.back().starts_with("can't create ")) << kept->warnings.back();
}

// ---- Real time ----------------------------------------------------------------------------------

// The audio thread only advances the clock and feeds the audio tap; knob moves and notes arrive on an input thread; the
// agent arms, stops and reads meanwhile. The audio side allocates nothing in 2,000 blocks.
TEST(Takes, TheAudioThreadAllocatesNothingWhileTheAgentArmsStopsAndReads) {
  TakeRig rig;
  const NodeId seq = rig.add("sequencer", "seq");
  const NodeId filter = rig.add("svf", "filter");
  // A sampler's sound recorded alongside: the plan's tap binding writes every block.
  ASSERT_TRUE(rig.deck->tap().arm(*rig.doc().port_by_name(filter, "out"), 0));
  // The binding is made before the audio thread starts, so memory it may need is taken outside the
  // guarded loop.
  TapBinding binding = TapBinding::bind(*rig.deck->tap().request(), 0, std::nullopt, 512);
  const std::vector<float> left(512, 0.25f), right(512, -0.25f);
  std::atomic<bool> done{false};
  std::atomic<size_t> allocations{0};
  std::thread audio([&] {
    // The guard lives on the audio thread, around its loop; the other two threads are free to
    // allocate.
    dorvek::testkit::AllocGuard guard;
    for (int block = 0; block < 2000; ++block) {
      // Each block is stamped with its first frame, so the tap has to be written before the
      // transport advances.
      binding.finish_block(left, right, rig.transport->frames());
      // 2000 blocks of 512 frames are 1,024,000 frames, about 21 s of transport time that pass
      // without waiting for a device.
      rig.transport->advance(512, kRate);
      std::this_thread::yield();
    }
    // The count is stored before the flag is raised, and the flag is what ends the other two
    // loops.
    allocations = guard.release();
    done = true;
  });
  std::thread input([&] {
    uint8_t key = 48;
    while (!done) {
      rig.recorder().controller_param(rig.now(), ParamRef{filter, ControlId{0}}, 200.0f + static_cast<float>(key));
      rig.play(key, true);
      rig.play(key, false);
      // Runs through keys 48 to 72 and starts over, which keeps the key in the MIDI range however
      // long the loop lasts.
      key = key == 72 ? 48 : key + 1;
      std::this_thread::yield();
    }
  });
  size_t landed = 0;
  while (!done) {
    (void)arm_take(*rig.service, seq, {.quantize = "1/16"});
    (void)record_arm_get(*rig.service);
    // A sixteenth is 6000 frames, about 12 blocks, so a stop often comes during the count-in and
    // is refused. How many takes land depends on thread timing, so the number is not checked.
    if (stop_record(*rig.service)) ++landed;
  }
  // Both threads use locals of this test by reference, so they have to end before those go out of
  // scope.
  audio.join();
  input.join();
  EXPECT_EQ(allocations.load(), 0u);
  (void)landed;
}

}  // namespace
}  // namespace vesk::agent
