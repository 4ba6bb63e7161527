/*
 * Checks how a CompositeKavel is read from JSON, written back and compiled into a list of timed
 * events. The reading tests are tables: check_rows compares the outcome of each row and sends
 * accepted scores through a round trip as well. The writing test compares exact text. The compile
 * tests look at length, event contents and order, mostly from JSON scores, with one built in code
 * because JSON has no NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dorvek_kavel/composite.hpp"
#include "kavel_check.hpp"

namespace dorvek::kavel {
namespace {

using testing::expect_round_trip;
using testing::json;
using testing::read_value;
using testing::written;

// A score read as the tool layer reads it: what is written at `at` (a JSON pointer into the
// written score), or "error: " and the refusal.
struct Row {
  const char* score;
  // An empty pointer selects the whole written score. Rows that expect a refusal leave it empty,
  // since it is not used for them.
  const char* at;
  const char* expect;
};

std::string outcome_at(const Row& row) {
  const auto r = serial::from_json_value<CompositeKavel>(json::parse(row.score));
  if (!r) return "error: " + r.error().to_string();
  const json out = serial::to_json_value(*r);
  // Value output has sorted keys, so expected texts list them alphabetically and not in declared
  // order. A pointer to something absent throws, which fails the test.
  return serial::value_text(out.at(json::json_pointer(row.at)));
}

void check_rows(std::span<const Row> rows) {
  for (const Row& row : rows) {
    EXPECT_EQ(outcome_at(row), row.expect) << row.score;
    // A refused score has no value to write and read back.
    if (std::string_view(row.expect).starts_with("error: ")) continue;
    // The round trip compares values, not text, so "forever" passes although it is written as
    // "loop".
    expect_round_trip(read_value<CompositeKavel>(row.score), row.score);
  }
}

constexpr const char* kNoteHelper =
    "error: data did not match any variant of untagged enum NoteItemHelper";

// Compact notes are [beat, note, duration, velocity, channel]. The first two are required; the
// others fall back to 1.0, 100 and 0 when missing or of the wrong type, so "loud" gives velocity
// 100. A whole number outside the byte range is refused instead: 300 is an error, while 255 is
// kept even though it is above 127. Elements past the fifth are ignored.
TEST(CompositeRead, ScoresAndNotes) {
  // Notes in array form keep their specific refusals, whereas objects and other values share one
  // sentence. The note must be an integer, so 60.0 is refused, but the beat may be negative. A
  // single bad entry refuses the whole score, as the row ending in 7 shows.
  const Row rows[] = {
      {"{}", "", R"({"ccs":{},"duration_beats":null,"loop_mode":"once","notes":[],"params":{},"raw_events":[]})"},
      {R"({"duration_beats":null,"tag":null,"cancel":null,"other":[1,2]})", "",
       R"({"ccs":{},"duration_beats":null,"loop_mode":"once","notes":[],"params":{},"raw_events":[]})"},
      {R"({"duration_beats":4,"loop_mode":"forever","tag":"m","cancel":{"tag":"m"}})", "",
       R"({"cancel":{"tag":"m"},"ccs":{},"duration_beats":4.0,"loop_mode":"loop","notes":[],"params":{},"raw_events":[],"tag":"m"})"},
      {"5", "", "error: invalid type: integer `5`, expected struct CompositeKavel"},
      {R"({"notes":{}})", "", "error: invalid type: map, expected a sequence"},
      {R"({"cancel":{"tag":"a","all":null}})", "",
       "error: invalid value: map, expected map with a single key"},
      {R"({"loop_mode":{"times":3}})", "/loop_mode", R"({"times":3})"},
      // Compact notes: defaults for what is missing or unreadable.
      {R"({"notes":[[0,60]]})", "/notes/0",
       R"({"beat":0.0,"channel":0,"duration":1.0,"note":60,"velocity":100})"},
      {R"({"notes":[[0,"C3",0.5,90,2]]})", "/notes/0",
       R"({"beat":0.0,"channel":2,"duration":0.5,"note":60,"velocity":90})"},
      {R"({"notes":[[1.5,60,"x"]]})", "/notes/0",
       R"({"beat":1.5,"channel":0,"duration":1.0,"note":60,"velocity":100})"},
      {R"({"notes":[[-1,127,2,"loud",1.5,"extra"]]})", "/notes/0",
       R"({"beat":-1.0,"channel":0,"duration":2.0,"note":127,"velocity":100})"},
      {R"({"notes":[[0,60,1,255,255]]})", "/notes/0",
       R"({"beat":0.0,"channel":255,"duration":1.0,"note":60,"velocity":255})"},
      {R"({"notes":[[0,128]]})", "", "error: MIDI note must be 0..127"},
      {R"({"notes":[[0,60.0]]})", "", "error: MIDI note must be 0..127"},
      {R"({"notes":[[0,-1]]})", "", "error: MIDI note must be 0..127"},
      {R"({"notes":[[0,true]]})", "", "error: note must be a MIDI integer or note string like 'C3'"},
      {R"({"notes":[["0",60]]})", "", "error: beat must be a number"},
      {R"({"notes":[[0]]})", "", "error: note array must have at least 2 elements: [beat, note]"},
      {R"({"notes":[[]]})", "", "error: note array must have at least 2 elements: [beat, note]"},
      {R"({"notes":[[0,"H3"]]})", "", "error: invalid note letter 'H' in 'H3'"},
      // Bytes above 255 are refused, not wrapped.
      {R"({"notes":[[0,60,1,300]]})", "", "error: velocity must be 0..255, got 300"},
      {R"({"notes":[[0,60,1,100,300]]})", "", "error: channel must be 0..255, got 300"},
      // Object notes: every failure is the one untagged sentence.
      {R"({"notes":[{"beat":0,"note":"C3"}]})", "/notes/0",
       R"({"beat":0.0,"channel":0,"duration":1.0,"note":60,"velocity":100})"},
      {R"({"notes":[{"beat":2,"note":61,"duration":0.25,"velocity":300}]})", "", kNoteHelper},
      {R"({"notes":[{"note":60}]})", "", kNoteHelper},
      {R"({"notes":[{"beat":0,"note":200}]})", "", kNoteHelper},
      {R"({"notes":[{"beat":0,"note":"X3"}]})", "", kNoteHelper},
      {R"({"notes":["C3"]})", "", kNoteHelper},
      {R"({"notes":[[0,60],{"beat":0,"note":60},7]})", "", kNoteHelper},
  };
  check_rows(rows);
}

// Points are [beat, value, curve], with further elements ignored. For controllers the two forms
// have different limits: an array stops at 127, while an object takes 200 and fails only at 300,
// which does not fit a byte. Unreadable curves such as "wobbly" or 3 become "none" in an array.
TEST(CompositeRead, LanesAndPoints) {
  // Parameter keys are 32-bit unsigned numbers, so 4294967295 is the last one accepted. Per-note
  // lanes may also be arrays of note, channel, points and interpolation, where a fifth element is
  // refused and not ignored. Accepted fractions such as 0.25 and 1.5 are exact in a float, so they
  // print unchanged after widening.
  const Row rows[] = {
      {R"({"ccs":{"74":[[0,64]]}})", "/ccs/74/0", R"({"beat":0.0,"curve":"none","value":64})"},
      {R"({"ccs":{"74":[[0,64,"linear"]]}})", "/ccs/74/0", R"({"beat":0.0,"curve":"linear","value":64})"},
      {R"({"ccs":{"74":[[0,64,{"exp":null},9]]}})", "/ccs/74/0", R"({"beat":0.0,"curve":"exp","value":64})"},
      {R"({"ccs":{"74":[[0,64,"wobbly"]]}})", "/ccs/74/0", R"({"beat":0.0,"curve":"none","value":64})"},
      {R"({"ccs":{"74":[[0,64,3]]}})", "/ccs/74/0", R"({"beat":0.0,"curve":"none","value":64})"},
      {R"({"ccs":{"74":[[0,200]]}})", "", "error: value must be 0..127"},
      {R"({"ccs":{"74":[[0,-1]]}})", "", "error: value must be 0..127"},
      {R"({"ccs":{"74":[[0]]}})", "", "error: CC point array must have at least [beat, value]"},
      {R"({"ccs":{"74":[[null,1]]}})", "", "error: beat must be a number"},
      {R"({"ccs":{"74":[{"beat":0,"value":200}]}})", "/ccs/74/0", R"({"beat":0.0,"curve":"none","value":200})"},
      {R"({"ccs":{"74":[{"beat":0,"value":1,"curve":{"log":{}}}]}})", "/ccs/74/0",
       R"({"beat":0.0,"curve":"log","value":1})"},
      {R"({"ccs":{"74":[{"beat":0,"value":300}]}})", "",
       "error: data did not match any variant of untagged enum CcPointHelper"},
      {R"({"ccs":{"74":["x"]}})", "", "error: data did not match any variant of untagged enum CcPointHelper"},
      {R"({"params":{"7":[[0,0.5,"exp"]]}})", "/params/7/0", R"({"beat":0.0,"curve":"exp","value":0.5})"},
      {R"({"params":{"4294967295":[{"beat":1,"value":-3}]}})", "/params/4294967295/0",
       R"({"beat":1.0,"curve":"none","value":-3.0})"},
      {R"({"params":{"7":[[0,"x"]]}})", "", "error: value must be a number"},
      {R"({"params":{"7":[[0]]}})", "", "error: param point array must have at least [beat, value]"},
      {R"({"params":{"7":[{"beat":0}]}})", "",
       "error: data did not match any variant of untagged enum ParamPointHelper"},
      {R"({"params":{"7":[[0,1e300]]}})", "", "error: invalid value: floating point `1e300`, expected f32"},
      {R"({"params":{"x":[]}})", "", "error: invalid type: string \"x\", expected u32"},
      {R"({"params":{"4294967296":[]}})", "", "error: invalid type: string \"4294967296\", expected u32"},
      // Per-note lanes: an absent curve stays absent, an unreadable one is an explicit none.
      {R"({"pitch_bends":[{"note":"C3","points":[[0,1.5]],"interpolation":"linear"}]})", "/pitch_bends/0",
       R"({"channel":0,"interpolation":"linear","note":60,"points":[{"beat":0.0,"value":1.5}]})"},
      {R"({"pressures":[{"note":61,"points":[[0,0.5,null],[1,0.25,"exp"],{"beat":2,"value":1,"curve":null}]}]})",
       "/pressures/0/points",
       R"([{"beat":0.0,"curve":"none","value":0.5},{"beat":1.0,"curve":"exp","value":0.25},{"beat":2.0,"value":1.0}])"},
      {R"({"pressures":[["C3",1]]})", "/pressures/0",
       R"({"channel":1,"interpolation":"none","note":60,"points":[]})"},
      {R"({"pressures":[[60,0,[],"none",5]]})", "", "error: invalid length 5, expected fewer elements in array"},
      {R"({"pressures":[5]})", "", "error: invalid type: integer `5`, expected struct PerNoteLane"},
      {R"({"pitch_bends":[{"note":"G#8"}]})", "", "error: note 'G#8' out of MIDI range 0..127 (calculated 128)"},
      {R"({"pitch_bends":[{"note":128}]})", "", "error: MIDI note 128 exceeds 127"},
      {R"({"pitch_bends":[{"channel":1}]})", "", "error: missing field `note`"},
      {R"({"pitch_bends":[{"note":60,"points":[[0,"x"]]}]})", "", "error: value must be a number"},
      {R"({"pitch_bends":[{"note":60,"points":[[0]]}]})", "",
       "error: per-note point array must have at least [beat, value]"},
      {R"({"pitch_bends":[{"note":60,"points":[{"value":1}]}]})", "",
       "error: data did not match any variant of untagged enum PerNotePointHelper"},
      // Raw events in either form.
      {R"({"raw_events":[[0,["note_on",0,60,100]],{"beat_offset":1,"event":{"type":"pressure","channel":0,"value":3}}]})",
       "/raw_events",
       R"([{"beat_offset":0.0,"event":{"channel":0,"note":60,"type":"note_on","velocity":100}},{"beat_offset":1.0,"event":{"channel":0,"type":"pressure","value":3}}])"},
      {R"({"raw_events":[[0,["note_on",0]]]})", "",
       "error: invalid length 1, expected struct variant KavelEvent::NoteOn with 3 elements"},
  };
  check_rows(rows);
}

// Keys are "controller" or "channel:controller", and channel 0 is dropped on writing. Spaces
// around either part and a leading plus are accepted, so " 1 : 74 " comes back as "1:74". The
// split is at the first colon: in "1:2:3" the channel is 1 and "2:3" fails as a controller.
TEST(CompositeRead, ControllerTargets) {
  // Number parsing comes before the range check, so channel 256 is too large for its type while 16
  // parses and is then refused. Key order is text order: "0:74" precedes "74", whose value 2
  // therefore wins, and "16:1" is refused before "9" is looked at.
  const Row rows[] = {
      {R"({"ccs":{"74":[]}})", "/ccs", R"({"74":[]})"},
      {R"({"ccs":{" 1 : 74 ":[],"+5":[]}})", "/ccs", R"({"1:74":[],"5":[]})"},
      {R"({"ccs":{"15:127":[]}})", "/ccs", R"({"15:127":[]})"},
      {R"({"ccs":{"16:74":[]}})", "", "error: MIDI channel 16 in CC target '16:74' must be 0..=15"},
      {R"({"ccs":{"128":[]}})", "", "error: MIDI controller 128 in CC target '128' must be 0..=127"},
      {R"({"ccs":{"x:74":[]}})", "", "error: invalid channel in CC target 'x:74': invalid digit found in string"},
      {R"({"ccs":{":74":[]}})", "",
       "error: invalid channel in CC target ':74': cannot parse integer from empty string"},
      {R"({"ccs":{"256:1":[]}})", "",
       "error: invalid channel in CC target '256:1': number too large to fit in target type"},
      {R"({"ccs":{"1:":[]}})", "",
       "error: invalid controller in CC target '1:': cannot parse integer from empty string"},
      {R"({"ccs":{"1:2:3":[]}})", "", "error: invalid controller in CC target '1:2:3': invalid digit found in string"},
      {R"({"ccs":{"-1":[]}})", "", "error: invalid controller in CC target '-1': invalid digit found in string"},
      {R"({"ccs":{"":[]}})", "", "error: invalid controller in CC target '': cannot parse integer from empty string"},
      // One target under two keys: the later key in ascending text order wins.
      {R"({"ccs":{"74":[[0,2]],"0:74":[[0,1]]}})", "/ccs", R"({"74":[{"beat":0.0,"curve":"none","value":2}]})"},
      // The first refusal in key order is the one told.
      {R"({"ccs":{"9":[[0,200]],"16:1":[]}})", "", "error: MIDI channel 16 in CC target '16:1' must be 0..=15"},
  };
  check_rows(rows);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((CcTarget{0, 74}.to_string()), "74");
  EXPECT_EQ((CcTarget{1, 74}.to_string()), "1:74");
}

// Text output follows declared order, unlike the sorted value output used in the tables above. An
// unset duration is still written as null, while an unset tag, cancel or per-note lane is left
// out.
TEST(CompositeWrite, KeysInDeclaredOrderAndOptionalOnesOnlyWhenThere) {
  CompositeKavel k;
  EXPECT_EQ(serial::to_json_text(k),
            R"({"notes":[],"ccs":{},"params":{},"raw_events":[],"duration_beats":null,"loop_mode":"once"})");
  // Channel 1 is inserted before channel 0, yet "74" is written first: order comes from the
  // targets, not from insertion.
  k.ccs[{1, 74}] = {{0.5, 3, InterpolationMode::Exp}};
  k.ccs[{0, 74}] = {};
  k.tag = "lead";
  k.cancel = CancelTarget::all();
  // The point has no curve of its own, so its text has no "curve" key, whereas the lane's
  // interpolation is written.
  k.pressures.push_back({60, 0, {{1.0, 0.5f, std::nullopt}}, InterpolationMode::Linear});
  EXPECT_EQ(serial::to_json_text(k),
            R"({"notes":[],"ccs":{"74":[],"1:74":[{"beat":0.5,"value":3,"curve":"exp"}]},"params":{},)"
            R"("raw_events":[],"duration_beats":null,"loop_mode":"once","tag":"lead","cancel":"all",)"
            R"("pressures":[{"note":60,"channel":0,"points":[{"beat":1.0,"value":0.5}],"interpolation":"linear"}]})");
  expect_round_trip(k, "a score with lanes");
}

// ---- Compile --------------------------------------------------------------------------------

CompiledKavel compiled(std::string_view score) { return read_value<CompositeKavel>(score).compile(); }

std::vector<std::string> kinds_of(const CompiledKavel& c) {
  std::vector<std::string> out;
  for (const auto& e : c.events) out.push_back(std::string(e.event.type_name()));
  return out;
}

// The length is the latest of the note ends, the lane points and the given duration, with 1.0 for
// an empty score. A note at 3 lasting 2 ends at 5, so a given 8 extends the score and a given 2
// does not shorten it. Raw events do not count: one at beat 10 still leaves 1.0.
TEST(CompositeCompile, Length) {
  const std::pair<const char*, double> cases[] = {
      {"{}", 1.0},
      {R"({"notes":[[3,60,2]]})", 5.0},
      {R"({"notes":[[3,60,2]],"duration_beats":8})", 8.0},
      {R"({"notes":[[3,60,2]],"duration_beats":2})", 5.0},
      {R"({"notes":[[0,60,4]],"ccs":{"1":[[10,1]]}})", 10.0},
      {R"({"params":{"3":[[6,1]]},"pitch_bends":[{"note":60,"points":[[7,1]]}]})", 7.0},
      {R"({"pressures":[{"note":60,"points":[[9,1]]}],"duration_beats":0.5})", 9.0},
      {R"({"raw_events":[[10,["note_on",0,60,100]]]})", 1.0},
      {R"({"notes":[[-4,60,1]]})", 1.0},
  };
  for (const auto& [score, length] : cases) EXPECT_EQ(compiled(score).duration_beats, length) << score;

  const CompiledKavel empty = compiled("{}");
  EXPECT_TRUE(empty.events.empty());
  EXPECT_EQ(empty.loop_mode, LoopMode::once());
  EXPECT_EQ(compiled(R"({"loop_mode":{"times":3}})").loop_mode, LoopMode::repeat(3));
}

// Sources sit at different beats from 0 to 5, so each event can be matched to the lane it came
// from. A per-note point without a curve takes the lane's interpolation: the bend at 3 becomes
// linear, while the one at 4 keeps its explicit "none".
TEST(CompositeCompile, EventsCarryTheirSources) {
  const CompiledKavel c = compiled(
      R"({"notes":[[0,"C3",0.5,90,2]],"ccs":{"1:74":[[1,64,"exp"]]},"params":{"9":[[2,0.25]]},)"
      R"("pitch_bends":[{"note":61,"channel":3,"interpolation":"linear","points":[[3,-2],[4,1,"none"]]}],)"
      R"("pressures":[{"note":62,"points":[[5,0.5,"log"]]}]})");
  EXPECT_EQ(written(c.events),
            R"([{"beat_offset":0.0,"event":{"channel":2,"duration_beats":0.5,"note":60,"type":"timed_note","velocity":90}},)"
            R"({"beat_offset":1.0,"event":{"channel":1,"controller":74,"interpolation":"exp","type":"cc","value":64}},)"
            R"({"beat_offset":2.0,"event":{"id":9,"interpolation":"none","type":"param","value":0.25}},)"
            R"({"beat_offset":3.0,"event":{"channel":3,"interpolation":"linear","note":61,"semitones":-2.0,"type":"per_note_pitch_bend"}},)"
            R"({"beat_offset":4.0,"event":{"channel":3,"interpolation":"none","note":61,"semitones":1.0,"type":"per_note_pitch_bend"}},)"
            R"({"beat_offset":5.0,"event":{"channel":0,"interpolation":"log","note":62,"pressure":0.5,"type":"per_note_pressure"}}])");
}

TEST(CompositeCompile, OrderAtOneBeat) {
  // Whatever the order given, other kinds precede the notes that start at their beat; raw events
  // come before composed ones of the same rank.
  const CompiledKavel c = compiled(
      R"({"notes":[[1,60],[0,62]],"ccs":{"74":[[1,5]]},)"
      R"("raw_events":[[1,["timed_note",0,64,1,1]],[1,["note_off",0,60,0]],[1,["note_on",0,65,1]]]})");
  // Note 62 at beat 0 comes first. At beat 1 the raw note_off and the cc precede the starts, which
  // are the two raw ones in their given order and then the composed note 60.
  EXPECT_EQ(kinds_of(c), (std::vector<std::string>{"timed_note", "note_off", "cc", "timed_note",
                                                   "note_on", "timed_note"}));
  EXPECT_EQ(c.events[0].beat_offset, 0.0);
  // Kind names cannot tell the timed notes apart, so their pitches show that the raw one precedes
  // the composed one.
  EXPECT_EQ(std::get<TimedNote>(c.events[3].event.kind).note, 64);
  EXPECT_EQ(std::get<TimedNote>(c.events[5].event.kind).note, 60);

  // Points out of order come out sorted; equal beats keep their list order; lanes of one rank at
  // one beat follow the targets' order (channel, then controller).
  const CompiledKavel lanes = compiled(R"({"ccs":{"74":[[2,1],[1,2],[1,3]],"1:3":[[1,4]],"10":[[1,5]]}})");
  std::vector<int> values;
  for (const auto& e : lanes.events) values.push_back(std::get<Cc>(e.event.kind).value);
  // At beat 1 controller 10 gives 5, controller 74 gives 2 and 3, and channel 1 gives 4; the point
  // at beat 2 comes last although it was listed first.
  EXPECT_EQ(values, (std::vector<int>{5, 2, 3, 4, 1}));
}

// NaN compares false with everything, so ordering by a plain less-than would break the consistent
// ordering that sorting requires.
TEST(CompositeCompile, BeatsThatDoNotCompareSortAfterTheRest) {
  const double nan = std::nan("");
  CompositeKavel k;
  // Every third note, from 0 to 39, starts at NaN: 14 of the 40. The others start at 40 - i, so
  // they are listed in descending order and have to be reversed. The pitch equals the list
  // position, which lets the checks below recognise a note.
  for (int i = 0; i < 40; ++i) k.notes.push_back({i % 3 == 0 ? nan : double(40 - i), uint8_t(i), 1.0, 100, 0});
  k.raw_events.push_back({nan, NoteOff{0, 1, 0}});
  k.raw_events.push_back({-0.0, NoteOff{0, 2, 0}});
  k.duration_beats = nan;
  const CompiledKavel c = k.compile();
  // Forty notes and two raw events. The assertion stops the test here if the count is off, before
  // the indexing below.
  ASSERT_EQ(c.events.size(), 42u);
  // Finds where the NaN group begins; the next two loops check that finite beats ascend before it
  // and that only NaN follows.
  size_t first_nan = 0;
  while (first_nan < c.events.size() && !std::isnan(c.events[first_nan].beat_offset)) ++first_nan;
  for (size_t i = 1; i < first_nan; ++i) EXPECT_LE(c.events[i - 1].beat_offset, c.events[i].beat_offset);
  for (size_t i = first_nan; i < c.events.size(); ++i) EXPECT_TRUE(std::isnan(c.events[i].beat_offset));
  // Among them the raw note-off first, then the notes in list order.
  EXPECT_EQ(c.events[first_nan].event.type_name(), "note_off");
  EXPECT_EQ(std::get<TimedNote>(c.events[first_nan + 1].event.kind).note, 0);
  EXPECT_EQ(std::get<TimedNote>(c.events.back().event.kind).note, 39);
  // Note 1 starts at 39 and lasts one beat, so it ends last, at 40; notes at NaN do not affect the
  // length.
  EXPECT_EQ(c.duration_beats, 40.0);  // the NaN length gives way
}

}  // namespace
}  // namespace dorvek::kavel
