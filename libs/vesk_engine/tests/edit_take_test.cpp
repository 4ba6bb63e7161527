// Landing takes: the take's step count, a sequencer take written as one transaction (and refused
// without changing anything), curve takes, and the outcome's summary lines.

#include <gtest/gtest.h>

#include <cmath>

#include "edit_take_fixture.hpp"
#include "vesk_engine/edit/take.hpp"

namespace vesk::take_test {
namespace {

// 120 BPM: a beat is half a second, 24,000 frames.
constexpr uint64_t kBeat = 24000;
// The built-in sequencer's step arrays.
constexpr uint16_t kPitchArray = 4, kGateArray = 5, kCvArray = 6;

struct Take : TakeFixture {
  ArmedRecord armed_on(std::optional<NodeId> into, std::string div = "1/16") {
    ArmedRecord a;
    a.div = std::move(div);
    a.into = into;
    a.bpm = 120;
    a.bar_beats = 4;
    a.sample_rate = kRate;
    a.step_beats = 0.25;
    return a;
  }
  // A keyboard phrase of four one-beat notes: A3, C4, E4, A4.
  void phrase() {
    const uint8_t keys[] = {57, 60, 64, 69};
    for (uint64_t i = 0; i < 4; ++i) {
      note(i * kBeat, keys[i], true);
      note((i + 1) * kBeat - 1, keys[i], false);
    }
    cap.frames = 4 * kBeat;
  }
  size_t entries() const { return g.history().tree().live_count(); }
};

TEST(ResolutionFor, WholeStepsOnly) {
  EXPECT_EQ(resolution_for("1/16", 4).value(), 16u);
  EXPECT_EQ(resolution_for("1/4", 1).value(), 1u);
  struct Case {
    std::string_view div;
    double beats;
    std::string message;
  };
  const Case cases[] = {
      {"1/16", 4.1,
       "4.100 beat(s) is 16.400 steps of 1/16, and a pattern's resolution is its step count \u2014 record a whole "
       "number of 1/16 steps, or quantise to a division that divides the take"},
      {"1/4", 0.2,
       "a take of 0.200 beat(s) is shorter than one 1/4 step \u2014 record at least one step, or quantise to a finer "
       "grid"},
      {"1/4", std::nan(""),
       "a take of nan beat(s) is shorter than one 1/4 step \u2014 record at least one step, or quantise to a finer "
       "grid"},
      {"1/7", 4,
       "\"1/7\" is not a division \u2014 the grid is 1/1., 1/1, 1/2., 1/1t, 1/2, 1/4., 1/2t, 1/4, 1/8., 1/4t, 1/8, "
       "1/16., 1/8t, 1/16, 1/32., 1/16t, 1/32, 1/32t"},
      {"1/16", 1073741824.0, "4294967296 steps is more pattern than a lane can hold"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolution_for(c.div, c.beats).error(), c.message) << c.beats;
}

TEST_F(Take, AKeyboardTakeLandsAsPitchAndGateInOneUndoEntry) {
  const NodeId seq = block("sequencer", "seq");
  phrase();
  const size_t before = entries();
  auto out = land_recording(g, reg, kRootId, armed_on(seq), 4, cap);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(entries(), before + 1);
  EXPECT_EQ(g.history().entry(g.history_position())->label, "record into seq");

  const std::vector<float>& pitch = *g.doc().node(seq)->array(ControlId{kPitchArray});
  ASSERT_EQ(pitch.size(), 16u);
  EXPECT_EQ(pitch[0], -1.0f);  // A3, an octave below A4
  EXPECT_EQ(pitch[4], -0.75f);
  EXPECT_EQ(pitch[12], 0.0f);
  EXPECT_EQ(g.doc().node(seq)->array(ControlId{kGateArray})->size(), 16u);

  EXPECT_EQ(out->kind, RecordOutcome::Kind::Steps);
  EXPECT_EQ(out->count, 16u);
  EXPECT_EQ(out->seconds, 2.0f);
  EXPECT_EQ(out->node, seq);
  EXPECT_EQ(out->arrays, (std::vector<ParamRef>{{seq, ControlId{kPitchArray}}, {seq, ControlId{kGateArray}}}));
  EXPECT_EQ(out->landed_lines(), (std::vector<std::string>{"pitch (16 steps)", "gate (16 steps)"}));
  EXPECT_TRUE(out->summary().starts_with("recorded 16 step(s) into pitch, gate on seq; ")) << out->summary();
  EXPECT_EQ(out->sequence.ref_dur_s, 2.0f);

  ASSERT_TRUE(g.undo());
  EXPECT_NE(g.doc().node(seq)->array(ControlId{kPitchArray})->size(), 16u);
}

TEST_F(Take, KnobLanesLandInTravelAndADeletedKnobCostsOnlyItsLane) {
  const NodeId seq = block("sequencer", "seq");
  const NodeId filt = block("svf", "filt");
  const NodeId gone = block("svf", "gone");
  for (uint64_t i = 0; i <= 16; ++i) {
    move(filt, kResonance, i * kBeat / 4, 0.98f * static_cast<float>(i) / 16.0f);
    move(gone, kTrack, i * kBeat / 4, static_cast<float>(i % 2));
  }
  phrase();
  ASSERT_TRUE(g.apply(cmd::RemoveNode{gone}).has_value());
  auto out = land_recording(g, reg, kRootId, armed_on(seq), 4, cap);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(out->landed_lines(), (std::vector<std::string>{"pitch (16 steps)", "gate (16 steps)", "cv (16 steps)"}));
  // The resonance sweep, re-read in travel, spans the cv array's range (-10..10).
  const std::vector<float>& cv = *g.doc().node(seq)->array(ControlId{kCvArray});
  EXPECT_FLOAT_EQ(cv[0], -10.0f);
  EXPECT_FLOAT_EQ(cv[8], 0.0f);
  EXPECT_EQ(out->warnings.front(), "node " + gone.text() +
                                       " moved during the capture but is no longer in the patch, so its lane was "
                                       "dropped");
}

TEST_F(Take, RefusalsChangeNothing) {
  const NodeId seq = block("sequencer", "seq");
  const NodeId filt = block("svf", "filt");
  phrase();
  const Document before = g.doc();
  const size_t n = entries();
  const auto refused = [&](const ArmedRecord& a, double beats) {
    auto out = land_recording(g, reg, kRootId, a, beats, cap);
    EXPECT_EQ(entries(), n);
    EXPECT_EQ(g.doc().nodes, before.nodes);
    return out ? std::string("landed") : out.error();
  };
  EXPECT_EQ(refused(armed_on(filt), 4), "filt is a svf and holds no step arrays \u2014 a take lands in a sequencer");
  EXPECT_EQ(refused(armed_on(std::nullopt), 4),
            "this take has no block to land in \u2014 the one it was armed on is no longer in the patch");
  ArmedRecord stopped = armed_on(seq);
  stopped.bpm = 0;
  EXPECT_EQ(refused(stopped, 4), "a take of 4 beat(s) at 0 BPM has no length");
  EXPECT_EQ(refused(armed_on(seq), 4.1).substr(0, 40), "4.100 beat(s) is 16.400 steps of 1/16, a");
  ASSERT_TRUE(g.apply(cmd::RemoveNode{seq}).has_value());
  EXPECT_EQ(land_recording(g, reg, kRootId, armed_on(seq), 4, cap).error(),
            "this take has no block to land in \u2014 the one it was armed on is no longer in the patch");
}

TEST_F(Take, AFailedCommandRollsTheWholeTakeBack) {
  const NodeId seq = block("sequencer", "seq");
  RecordedPattern pattern;
  pattern.steps = 4;
  pattern.arrays = {{kPitchArray, {1, 2, 3, 4}}, {kGateArray, std::vector<float>(65, 1.0f)}, {kCvArray, {0, 0, 0, 0}}};
  const Document before = g.doc();
  const size_t n = entries();
  auto out = land_pattern(g, reg, kRootId, seq, pattern, 1, 120);
  ASSERT_FALSE(out.has_value());
  EXPECT_TRUE(out.error().starts_with("the take did not land: ")) << out.error();
  EXPECT_EQ(g.doc().nodes, before.nodes);
  EXPECT_EQ(entries(), n);
}

TEST_F(Take, NothingWrittenIsNothingLanded) {
  const NodeId seq = block("sequencer", "seq");
  cap.frames = 4 * kBeat;
  const size_t n = entries();
  auto out = land_recording(g, reg, kRootId, armed_on(seq), 4, cap);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(out->summary(), "nothing landed on seq");
  EXPECT_EQ(entries(), n);
}

TEST(RecordOutcomeText, SummaryAndLandedLinesPerKind) {
  RecordOutcome o;
  o.block = "keys";
  o.count = 2;
  o.seconds = 3.14159f;
  o.warnings = {"w1", "w2"};
  o.landed = {{"clip", 12}, {"cutoff", 3}, {"res", 4}};
  o.kind = RecordOutcome::Kind::Freeze;
  EXPECT_EQ(o.summary(), "froze 12 note(s) over 2 bar(s), with a 2-lane curve cabled to cutoff, res on keys; w1; w2");
  EXPECT_EQ(o.landed_lines(), (std::vector<std::string>{"clip (12 note(s))", "cutoff (3 breakpoints)", "res (4 breakpoints)"}));
  o.kind = RecordOutcome::Kind::Curve;
  EXPECT_EQ(o.summary(), "made a 3-lane curve over 2 pulse(s), cabled to clip, cutoff, res on keys; w1; w2");
  o.kind = RecordOutcome::Kind::Audio;
  o.landed = {{"take.wav", 1}};
  EXPECT_EQ(o.summary(), "recorded 3.14 s over 2 bar(s) into take.wav (1 frames) on keys; w1; w2");
  EXPECT_EQ(o.landed_lines(), (std::vector<std::string>{"take.wav (1 frames)"}));
  o.kind = RecordOutcome::Kind::Freeze;
  o.landed = {{"clip", 5}};
  EXPECT_EQ(o.summary(), "froze 5 note(s) over 2 bar(s) on keys; w1; w2");
  o.landed.clear();
  EXPECT_EQ(o.summary(), "nothing landed on keys; w1; w2");
}

// ---- Curve takes ----

struct Curve : Take {
  CurveLimits limits{8, {-2, 2}, {1, 64}};
  dorvek::Result<CurveTake, std::string> run(double beats = 4) {
    return curve_take(g.doc(), reg, armed_on(std::nullopt), cap, limits, beats);
  }
};

TEST_F(Curve, TenKnobsKeepTheEightLargestMovements) {
  for (int i = 0; i < 5; ++i) {
    const NodeId n = block("svf", "f" + std::to_string(i));
    for (uint16_t control : {kResonance, kTrack}) {
      const auto rank = static_cast<float>(cap.params.size() / 2 + 1);
      move(n, control, 0, 0);
      move(n, control, 2 * kBeat, rank / 20.0f);
    }
  }
  cap.frames = 4 * kBeat;
  auto out = run();
  ASSERT_TRUE(out.has_value()) << out.error();
  ASSERT_EQ(out->lanes.size(), 8u);
  EXPECT_EQ(out->lanes.front().label, "f4.track");
  EXPECT_EQ(out->warnings, (std::vector<std::string>{"10 knobs moved but one curve block carries at most 8; the "
                                                     "smallest movements were left out: f0.track, f0.resonance"}));
  EXPECT_EQ(out->lanes.front().port, "track");
  EXPECT_EQ(out->depth, 1.0f);
  EXPECT_EQ(out->steps, 16.0f);
  EXPECT_EQ(out->seconds, 2.0f);
  EXPECT_EQ(out->sequence.name, "take");
}

TEST_F(Curve, NothingToMakeACurveOf) {
  const NodeId a = block("svf", "a");
  const NodeId b = block("svf", "b");
  move(a, kTrack, 0, 0.5f);
  move(a, kTrack, 100, 0.501f);
  move(b, kTrack, 0, 0.2f);
  cap.frames = 4 * kBeat;
  EXPECT_EQ(run().error(),
            "nothing moved by more than the fit tolerance, so there is no curve to make (a.track, b.track barely moved)");
  cap.params.clear();
  EXPECT_EQ(run().error(),
            "nothing moved in that take, so there is no curve to make \u2014 perform a knob or a mapped controller "
            "while it runs");
  ArmedRecord bad = armed_on(std::nullopt);
  bad.bpm = std::nanf("");
  EXPECT_EQ(curve_take(g.doc(), reg, bad, cap, limits, 4).error(), "a take of 4 beat(s) at NaN BPM has no length");
}

TEST_F(Curve, PointsAreRelativeToTheKnobAndEndAtTheTakesEnd) {
  const NodeId filt = block("svf", "filt");
  ASSERT_TRUE(g.set_param(ParamRef{filt, ControlId{kTrack}}, 0.25f).has_value());
  move(filt, kTrack, 0, 0.0f);
  move(filt, kTrack, 2 * kBeat, 1.0f);
  move(filt, kTrack, 4 * kBeat, 0.0f);  // the take's last frame: position 1
  move(filt, kTrack, 5 * kBeat, 1.0f);  // past the end: clamped to 1, dropped
  cap.frames = 5 * kBeat;
  auto out = run();
  ASSERT_TRUE(out.has_value()) << out.error();
  const CurveLane& lane = out->lanes.at(0);
  EXPECT_EQ(lane.value_now, 0.25f);
  EXPECT_EQ(lane.travel_now, 0.25f);
  EXPECT_EQ(lane.content.points,
            (std::vector<Point>{Point::plain(0, -0.25f), Point::plain(0.5f, 0.75f), Point::plain(1, -0.25f)}));
  EXPECT_EQ(lane.node, filt);
  EXPECT_EQ(lane.control, ControlId{kTrack});
  EXPECT_EQ(lane.scale, 1.0f);
}

TEST_F(Curve, DepthRepeatsAndCablesAreReported) {
  const NodeId filt = block("svf", "filt");
  const NodeId lfo = block("lfo", "wob");
  const Edge depth = cable(lfo, "out", filt, "resonance");
  move(filt, kCutoff, 0, 100);
  move(filt, kCutoff, 8 * kBeat, 10000);
  move(filt, kResonance, 0, 0.1f);
  move(filt, kResonance, 8 * kBeat, 0.5f);
  move_depth(depth, 0, 0);
  move_depth(depth, 8 * kBeat, 1);
  cap.frames = 32 * kBeat;
  auto out = run(32);
  ASSERT_TRUE(out.has_value()) << out.error();
  ASSERT_EQ(out->lanes.size(), 2u);
  // Five octaves of cutoff per cable unit: a full sweep needs a depth of about 2.19.
  EXPECT_EQ(out->depth, 2.0f);
  EXPECT_EQ(out->lanes[0].label, "filt.cutoff");
  EXPECT_EQ(out->lanes[0].scale, 1.0f);
  EXPECT_NEAR(out->lanes[1].scale, 0.456f, 0.001f);
  EXPECT_EQ(out->steps, 64.0f);
  EXPECT_EQ(out->warnings,
            (std::vector<std::string>{
                lfo.text() + ".out -> " + filt.text() +
                    ".resonance is a cable's depth, and a curve lane drives a knob \u2014 that lane was not carried over",
                "this take needs a depth of 2.19 and the block's amount knob stops at 2.00, so it replays at 91 % of "
                "what you played \u2014 turn the destination knob down to give the sweep room",
                "the take is 128 1/16 pulses long and one pass of a curve holds 64, so the curve repeats inside it"}));
}

}  // namespace
}  // namespace vesk::take_test
