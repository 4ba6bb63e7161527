// Per-note expressions: lanes and raw points landing on notes, channel-wide values held over the
// notes of their channel, and the warnings for what lands nowhere. Scores run through a patch with
// one keyboard on every channel, at 120 BPM and 48 kHz (one beat is 24000 frames).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_rig.hpp"
#include "vesk_mcp/render/expressions.hpp"

namespace vesk::mcp {
namespace {

using testing::Rig;

constexpr uint32_t kTuning = static_cast<uint32_t>(ExprDest::Tuning);
constexpr uint32_t kPressure = static_cast<uint32_t>(ExprDest::Pressure);

struct Played : ::testing::Test {
  Rig rig;
  Played() { rig.keyboard(0); }
  Translation run(std::string_view json) { return rig.translated(json); }
};

TEST_F(Played, ALinearPitchLaneRisesEveryControlFrameUpToItsLastPoint) {
  const Translation t = run(R"({"notes":[[0,60,2]],
      "pitch_bends":[{"note":60,"channel":0,"points":[[0,0,"linear"],[1,12,"linear"]]}]})");
  ASSERT_EQ(t.expressions.size(), 501u);
  EXPECT_EQ(t.expressions.front(), (ExpressionEvent{kTuning, 0.0f, 0, 0}));
  for (size_t i = 1; i < t.expressions.size(); ++i) {
    EXPECT_EQ(t.expressions[i].frame, 48 * i);
    EXPECT_GT(t.expressions[i].value, t.expressions[i - 1].value);
  }
  EXPECT_EQ(t.expressions.back(), (ExpressionEvent{kTuning, 1.0f, 24000, 0}));
  EXPECT_FLOAT_EQ(t.expressions[250].value, 0.5f);
  EXPECT_TRUE(t.warnings.empty());
}

TEST_F(Played, ALaneLandsByItsFirstPointOrIsReportedWhole) {
  // After the note: nothing lands, both points are counted, the first beat is named.
  const Translation after = run(R"({"notes":[[0,60,2]],
      "pitch_bends":[{"note":60,"channel":0,"points":[[2.5,0,"linear"],[3.5,12,"linear"]]}]})");
  EXPECT_TRUE(after.expressions.empty());
  EXPECT_EQ(after.warnings, std::vector<std::string>{
                                "2 per-note pitch bend point(s) for note 60 on channel 0 address no sounding note (at "
                                "beat(s) 2.5) and are skipped \u2014 an expression needs a note to land on"});
  // Starting inside the note, it plays all its points, past the note's end too.
  const Translation across = run(R"({"notes":[[0,60,2]],
      "pressures":[{"note":60,"points":[[1,0.5],[3,1]],"interpolation":"linear"}]})");
  ASSERT_FALSE(across.expressions.empty());
  EXPECT_EQ(across.expressions.front(), (ExpressionEvent{kPressure, 0.5f, 24000, 0}));
  EXPECT_EQ(across.expressions.back(), (ExpressionEvent{kPressure, 1.0f, 72000, 0}));
  EXPECT_TRUE(across.warnings.empty());
}

// Which of several notes of one key a point lands on.
TEST_F(Played, APointLandsOnTheNoteThatStillSoundsThenTheLatestStart) {
  struct Case {
    const char* notes;
    uint32_t lands_on;
  } cases[] = {
      {"[[0,60,1],[1,60,1]]", 1},      // one ends where the other starts: the starting one
      {"[[1,60,1],[0,60,1]]", 1},      // the same, whatever the list order (notes are sorted by beat)
      {"[[0,60,2],[0.5,60,2]]", 1},    // both sound: the later start
      {"[[0,60,1],[0,61,2]]", 0},      // another key is not a candidate
  };
  for (const Case& c : cases) {
    const Translation t = run(std::string(R"({"notes":)") + c.notes +
                              R"(,"raw_events":[[1,{"type":"per_note_pressure","channel":0,"note":60,"pressure":0.5}]]})");
    ASSERT_EQ(t.expressions.size(), 1u) << c.notes;
    EXPECT_EQ(t.expressions[0], (ExpressionEvent{kPressure, 0.5f, 24000, c.lands_on})) << c.notes;
  }
}

TEST_F(Played, RawPointsAreSortedAndRunTogetherUntilOneMisses) {
  const Translation t = run(R"({"notes":[[0,60,3]],"raw_events":[
      [1,{"type":"per_note_pitch_bend","channel":0,"note":60,"semitones":12}],
      [5,{"type":"per_note_pitch_bend","channel":0,"note":60,"semitones":24}],
      [2,{"type":"per_note_pitch_bend","channel":0,"note":60,"semitones":6}]]})");
  // One run over beats 1 and 2 (held steps), the point at 5 missed.
  EXPECT_EQ(t.expressions, (std::vector<ExpressionEvent>{{kTuning, 1.0f, 24000, 0}, {kTuning, 0.5f, 48000, 0}}));
  EXPECT_EQ(t.warnings, std::vector<std::string>{
                            "1 per-note pitch bend point(s) for note 60 on channel 0 address no sounding note (at "
                            "beat(s) 5) and are skipped \u2014 an expression needs a note to land on"});
}

TEST_F(Played, PolyPressureIsAHeldStepOfItsByte) {
  const Translation t = run(R"({"notes":[[0,60,2]],"raw_events":[
      [0,{"type":"poly_pressure","channel":0,"note":60,"value":127}],
      [1,{"type":"poly_pressure","channel":0,"note":60,"value":0}]]})");
  EXPECT_EQ(t.expressions, (std::vector<ExpressionEvent>{{kPressure, 1.0f, 0, 0}, {kPressure, 0.0f, 24000, 0}}));
}

TEST_F(Played, AChannelBendIsHeldOverTheNotesOfItsChannel) {
  // 4096 is a semitone, 1/12 octave; a second bend inside the note moves it, one after it does not.
  const Translation t = run(R"({"notes":[[0,60,2,100,1]],"raw_events":[
      [0,{"type":"pitch_bend","channel":1,"value":4096}],
      [1,{"type":"pitch_bend","channel":1,"value":-8192}],
      [3,{"type":"pitch_bend","channel":1,"value":0}]]})");
  EXPECT_EQ(t.expressions,
            (std::vector<ExpressionEvent>{{kTuning, 1.0f / 12.0f, 0, 0}, {kTuning, -2.0f / 12.0f, 24000, 0}}));
  // The largest bend is a hair under two semitones.
  const Translation top = run(R"({"notes":[[0,60,2]],"raw_events":[[0,{"type":"pitch_bend","channel":0,"value":8191}]]})");
  ASSERT_EQ(top.expressions.size(), 1u);
  EXPECT_FLOAT_EQ(top.expressions[0].value, static_cast<float>(1.999755859375 / 12.0));
}

TEST_F(Played, PerNoteValuesRideOnTheHeldChannelValue) {
  const Translation t = run(R"({"notes":[[0,60,2]],
      "pressures":[{"note":60,"points":[[1,0.5],[2,1]],"interpolation":"linear"}],
      "raw_events":[[0,{"type":"pressure","channel":0,"value":127}]]})");
  ASSERT_GE(t.expressions.size(), 3u);
  // Before the first per-note point only the channel's value counts.
  EXPECT_EQ(t.expressions[0], (ExpressionEvent{kPressure, 1.0f, 0, 0}));
  EXPECT_EQ(t.expressions[1], (ExpressionEvent{kPressure, 1.5f, 24000, 0}));
  EXPECT_EQ(t.expressions.back(), (ExpressionEvent{kPressure, 2.0f, 48000, 0}));
  EXPECT_EQ(t.expressions.size(), 502u);  // 0, then 24000 to 48000 every 48 frames
}

TEST_F(Played, ChannelExpressionWithoutANoteIsReported) {
  const Translation t = run(R"({"notes":[[0,60,1]],"raw_events":[[0,{"type":"pressure","channel":3,"value":64}]]})");
  EXPECT_TRUE(t.expressions.empty());
  EXPECT_EQ(t.warnings.size(), 2u);  // and the stacking of channels 0 and 3
  EXPECT_EQ(t.warnings.back(),
            "1 channel pressure event(s) on channel 3 shape nothing \u2014 no note sounds on that channel; a "
            "channel-wide expression bends or presses the notes sounding on its channel while it is in force");
}

// At one frame: lanes in the order added, then the collected points by key, then the notes that
// carry only channel values.
TEST_F(Played, EventsOfOneFrameKeepTheOrderTheyWereMadeIn) {
  const Translation t = run(R"({"notes":[[0,60,1],[0,62,1],[0,64,1]],
      "pressures":[{"note":62,"points":[[0,0.25]]}],
      "pitch_bends":[{"note":64,"points":[[0,1]]}],
      "raw_events":[[0,{"type":"poly_pressure","channel":0,"note":60,"value":127}],
                    [0,{"type":"pitch_bend","channel":0,"value":4096}]]})");
  const float semitone = 1.0f / 12.0f;
  EXPECT_EQ(t.expressions, (std::vector<ExpressionEvent>{
                               {kTuning, 1.0f / 12.0f + semitone, 0, 2},  // pitch lane on 64, with the bend
                               {kPressure, 0.25f, 0, 1},                  // pressure lane on 62
                               {kPressure, 1.0f, 0, 0},                   // poly pressure on 60
                               {kTuning, semitone, 0, 0},                 // the bend alone on 60
                               {kTuning, semitone, 0, 1}}));              // and on 62
}

TEST(Expressions, FramesAndNames) {
  const NoteSpan spans[] = {{0, 0, 60, 1}};
  const Expressions e(spans, 0.5, 48000, {});
  EXPECT_EQ(e.frame_of(0), 0u);
  EXPECT_EQ(e.frame_of(1), 24000u);
  EXPECT_EQ(e.frame_of(-1), 0u);
  EXPECT_EQ(e.frame_of(0.00001), 0u);
  EXPECT_EQ(e.frame_of(0.0001), 2u);
  EXPECT_EQ(expression_name(ExprDest::Tuning), "pitch bend");
  EXPECT_EQ(expression_name(ExprDest::Pressure), "pressure");
  EXPECT_EQ(curve_of(dorvek::kavel::InterpolationMode::None), Curve::Step);
  EXPECT_EQ(curve_of(dorvek::kavel::InterpolationMode::Log), Curve::Log);
}

}  // namespace
}  // namespace vesk::mcp

namespace vesk::mcp {
namespace {

// A lane sounding long enough asks for more events than the ceiling: the output stops there and
// says so, whatever comes after.
TEST(Expressions, TheEventCeilingCutsTheOutputShort) {
  const NoteSpan spans[] = {{0, 0, 60, 4}, {0, 0, 62, 4}};
  dorvek::kavel::PerNoteLane lane{60, 0, {{0, 0, {}}, {4, 12, {}}}, dorvek::kavel::InterpolationMode::Linear};
  Expressions capped(spans, 0.5, 48000, {}, 1000);
  capped.lane(ExprDest::Tuning, lane, 0);
  lane.note = 62;
  capped.lane(ExprDest::Pressure, lane, 0);
  const FinishedExpressions cut = std::move(capped).finish();
  EXPECT_TRUE(cut.overflowed);
  EXPECT_EQ(cut.events.size(), 1000u);
  for (const ExpressionEvent& e : cut.events) EXPECT_EQ(e.note, 0u);

  Expressions roomy(spans, 0.5, 48000, {}, 4001);
  roomy.lane(ExprDest::Tuning, lane, 0);
  const FinishedExpressions whole = std::move(roomy).finish();
  EXPECT_FALSE(whole.overflowed);
  EXPECT_EQ(whole.events.size(), 2001u);  // every 48 frames over 96000, and the last point
}

}  // namespace
}  // namespace vesk::mcp
