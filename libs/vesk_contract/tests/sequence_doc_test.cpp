// Sequence documents: their JSON form, schema and validation.

#include <gtest/gtest.h>

#include <limits>

#include "dorvek_testkit/floats.hpp"
#include "dorvek_serial/schema.hpp"
#include "json_check.hpp"
#include "vesk_contract/sequence_doc.hpp"
#include "note_fixture.hpp"

namespace vesk {
namespace {

using dorvek::serial::schema_of;
using dorvek::serial::to_json_text;
using nlohmann::json;
using testing::read_error;
using testing::read_ok;
using testing::round_trip;
using testing::value_error;

using dorvek::testkit::kNaN;
using dorvek::testkit::kInf;

// Only the name, resolution and content are set, so positions, role, space and polarity keep
// SeqLane's defaults. A lane made here is therefore metrical, and a test that wants free times has
// to change positions afterwards, as free_nan does.
SeqLane points_lane(std::string name, uint32_t resolution, std::vector<Point> pts) {
  SeqLane l;
  l.name = std::move(name);
  l.resolution = resolution;
  l.content = Sequence(Sequence::Points{std::move(pts), std::nullopt});
  return l;
}

// Folds the outcome of validate() into one string, so a table can list accepted and refused
// documents in the same column. A row expecting "(valid)" fails with the real message when
// validation refuses it.
std::string fault_of(const SequenceDoc& doc) {
  const auto r = doc.validate();
  return r ? std::string("(valid)") : r.error().message;
}

TEST(SequenceDocJson, ReadsDefaultsAndWritesOnlyWhatIsSet) {
  // The lane's own keys and its content keys sit side by side in one flat object, and "type" says
  // which content to read. The integers 0 and 4 in the points come back as floats, hence 0.0 and
  // 4.0 in the written text.
  const auto doc = read_ok<SequenceDoc>(
      R"({"lanes":[{"resolution":9,"type":"points","points":[[0,0.2],[4,0.9]]}]})");
  EXPECT_EQ(doc.version, 1u);
  EXPECT_EQ(doc.name, "");
  EXPECT_FALSE(doc.ref_dur_s);
  // ASSERT, not EXPECT: the test has to stop here if the lane is missing, because lanes[0] is
  // taken right after.
  ASSERT_EQ(doc.lanes.size(), 1u);
  const SeqLane& lane = doc.lanes[0];
  EXPECT_EQ(lane.positions, Positions::Metrical);
  EXPECT_EQ(lane.role, Role::Cv);
  EXPECT_EQ(lane.space, ValueSpace::Travel);
  EXPECT_EQ(lane.polarity, Polarity::Unipolar);
  EXPECT_FALSE(lane.bars);
  // Every declaration at its default: only "resolution" and "role" are written.
  EXPECT_EQ(to_json_text(doc),
            R"({"version":1,"lanes":[{"resolution":9,"role":"cv","type":"points","points":[[0.0,0.2],[4.0,0.9]]}]})");

  // Nulls count as absent.
  EXPECT_EQ(round_trip<SequenceDoc>(
                R"({"version":null,"name":null,"ref_dur_s":null,"lanes":[{"name":null,"resolution":2,"positions":null,"role":null,"space":null,"polarity":null,"bars":null,"type":"ramp","to":1,"dur":2}]})"),
            R"({"version":1,"lanes":[{"resolution":2,"role":"cv","type":"ramp","to":1.0,"dur":2.0}]})");
}

TEST(SequenceDocJson, EveryKeyInOrder) {
  // The text is already in the writer's key order and number form (2.0, not 2), because it is
  // compared with the output character for character. Keys at their default, such as the second
  // lane's positions and polarity, are left out, since the writer would drop them.
  const char* text =
      R"({"version":1,"name":"groove","lanes":[{"name":"accent","resolution":9,"positions":"free","role":"gate","space":"natural","polarity":"bipolar","bars":2.0,"type":"lfo","shape":"tri","rate_hz":2.0,"depth":0.5,"dur":1.0},{"name":"lead","resolution":16,"role":"pitch","space":"natural","type":"notes","notes":[{"at":4.0,"len":2.0,"pitch":-0.75,"velocity":0.5}]}],"ref_dur_s":2.5})";
  EXPECT_EQ(round_trip<SequenceDoc>(text), text);
  const auto doc = read_ok<SequenceDoc>(text);
  EXPECT_EQ(doc.lanes[0].bars, 2.0f);
  EXPECT_EQ(doc.lanes[0].kind_word(), "lfo");
  // Stops the test before note_events() is dereferenced on a lane that holds other content.
  ASSERT_TRUE(doc.lanes[1].is_notes());
  EXPECT_EQ(doc.lanes[1].note_events()->at(0).velocity, 0.5f);
  // The same from an already parsed value.
  const auto v = dorvek::serial::from_json_value<SequenceDoc>(json::parse(text));
  ASSERT_TRUE(v.has_value());
  // Reading from text and reading from a parsed value must give equal documents, not merely two
  // that both succeed.
  EXPECT_EQ(*v, doc);
  // Keys in any order; unknown keys skipped in the document and in a note lane's content.
  const auto shuffled = read_ok<SequenceDoc>(
      R"({"extra":1,"lanes":[{"notes":[],"what":true,"type":"notes","resolution":4}],"version":1})");
  // In this text "notes" comes before "type" and "resolution" comes last, so the reader may not
  // rely on having seen the type first. The empty note list is accepted on reading; it is
  // validate() that refuses it.
  EXPECT_EQ(shuffled.lanes[0].resolution, 4u);
  EXPECT_EQ(shuffled.lanes[0].role, Role::Cv);
  EXPECT_TRUE(shuffled.lanes[0].is_notes());
}

TEST(SequenceDocJson, NoteLaneBuilderPinsTheDeclarations) {
  // Resolution 0 would fail validation, but the builder does not validate: it carries the value
  // over as it is, along with the positions.
  NoteLane score{0, {note(0, 1, 0.5f)}, Positions::Free};
  const SeqLane lane = SeqLane::notes("lead", score);
  EXPECT_EQ(lane.resolution, 0u);
  EXPECT_EQ(lane.positions, Positions::Free);
  // Pitch and Natural come from the builder. A lane read from JSON without these keys gets Cv and
  // Travel instead, even when its type is "notes".
  EXPECT_EQ(lane.role, Role::Pitch);
  EXPECT_EQ(lane.space, ValueSpace::Natural);
  EXPECT_EQ(lane.polarity, Polarity::Unipolar);
  EXPECT_FALSE(lane.bars);
  EXPECT_EQ(*lane.note_events(), score.notes);
  // make() takes only a name and lanes; it stamps the current version and leaves the reference
  // duration empty.
  const SequenceDoc doc = SequenceDoc::make("x", {lane});
  EXPECT_EQ(doc.version, SEQUENCE_VERSION);
  EXPECT_FALSE(doc.ref_dur_s);
}

TEST(SequenceDocJson, Refusals) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Messages are compared whole, so a change of wording in the reader shows up here. A "type" that
  // is absent and one that is not a string give the same message, while an unknown string is
  // quoted back.
  const Case cases[] = {
      {R"({"version":1})", "missing field `lanes`"},
      {R"({"lanes":[],"lanes":[]})", "duplicate field `lanes`"},
      {R"({"lanes":[{"type":"points","points":[]}]})", "missing field `resolution`"},
      {R"({"lanes":[{"resolution":1,"points":[]}]})",
       "a lane needs a \"type\": one of \"points\", \"ramp\", \"lfo\", \"notes\""},
      {R"({"lanes":[{"resolution":1,"type":7}]})",
       "a lane needs a \"type\": one of \"points\", \"ramp\", \"lfo\", \"notes\""},
      {R"({"lanes":[{"resolution":1,"type":"steps"}]})",
       "a lane's \"type\" is one of \"points\", \"ramp\", \"lfo\", \"notes\" \u2014 got \"steps\""},
      {R"({"lanes":[{"resolution":1,"type":"notes"}]})", "missing field `notes`"},
      {R"({"lanes":[{"resolution":1,"type":"ramp","to":1}]})", "missing field `dur`"},
      {R"({"lanes":[{"resolution":1,"role":"trig","type":"ramp","to":1,"dur":1}]})",
       "unknown variant `trig`, expected one of `pitch`, `gate`, `cv`"},
      {R"({"lanes":[{"resolution":1,"polarity":"both","type":"ramp","to":1,"dur":1}]})",
       "unknown variant `both`, expected `unipolar` or `bipolar`"},
      {R"({"lanes":[{"resolution":1,"name":"a","name":"b","type":"ramp","to":1,"dur":1}]})",
       "duplicate field `name`"},
      {R"({"lanes":[{"resolution":-1,"type":"ramp","to":1,"dur":1}]})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"lanes":[{"resolution":1,"type":"points","points":[[0]]}]})",
       "data did not match any variant of untagged enum Point"},
      {R"({"lanes":[7]})", "invalid type: integer `7`, expected struct SeqLane"},
      {R"({"lanes":[],"version":-2})", "invalid value: integer `-2`, expected u32"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_error<SequenceDoc>(c.text), c.error) << c.text;
    // A parsed value cannot hold a repeated key.
    if (!std::string_view(c.error).starts_with("duplicate")) {
      // The same fault must read the same whether the document came as text or as a parsed value.
      EXPECT_EQ(value_error<SequenceDoc>(c.text), c.error) << c.text;
    }
  }
}

TEST(SequenceDocJson, Bindings) {
  // Output order is fixed with "lane" first, whatever the input order, and the unknown "x" is
  // dropped.
  EXPECT_EQ(round_trip<SeqBinding>(R"({"param":"7:0.cutoff","lane":"accent","x":1})"),
            R"({"lane":"accent","param":"7:0.cutoff"})");
  // A null "param" counts as absent and is not written back, so a binding to an edge keeps only
  // its lane and edge.
  EXPECT_EQ(round_trip<SeqBinding>(R"({"lane":"a","edge":"9:0.out -> 7:0.cutoff","param":null})"),
            R"({"lane":"a","edge":"9:0.out -> 7:0.cutoff"})");
  EXPECT_EQ(read_error<SeqBinding>(R"({"param":"7:0.cutoff"})"), "missing field `lane`");
}

TEST(SequenceDocSchema, ShapesAndTexts) {
  const json s = schema_of<SequenceDoc>();
  EXPECT_EQ(s.at("description"), "A `.vesksequence`: named lanes over one cycle, and no address anywhere.");
  // Braces around a single string make a one-element JSON array, so this compares with ["lanes"],
  // not with the bare string. The outer parentheses keep the macro from splitting on commas in
  // longer lists.
  EXPECT_EQ(s.at("required"), (json{"lanes"}));
  EXPECT_EQ(s.at("properties").at("version").at("default"), 1);
  EXPECT_EQ(s.at("properties").at("version").at("description"),
            "Schema version. Absent means 1, so a hand-written file works.");
  const json& lane = s.at("$defs").at("SeqLane");
  EXPECT_EQ(lane.at("required"), (json{"resolution"}));
  EXPECT_EQ(lane.at("properties").at("role").at("default"), "cv");
  // A lane's schema is its own properties plus exactly one of two content shapes: note lanes have
  // their own definition, and the other types share Sequence.
  EXPECT_EQ(lane.at("oneOf"),
            (json{{{"$ref", "#/$defs/Sequence"}}, {{"$ref", "#/$defs/NoteLaneSchema"}}}));
  EXPECT_TRUE(lane.at("properties").at("role").at("description").get<std::string>().ends_with(
      "so nothing reads\nthem back, and [`SeqLane::notes`] pins them to what is true."));
  EXPECT_TRUE(lane.at("properties").at("resolution").at("description").get<std::string>().starts_with(
      "Ticks per cycle. "));
  const json& notes = s.at("$defs").at("NoteLaneSchema");
  EXPECT_EQ(notes.at("required"), (json{"type", "notes"}));
  EXPECT_EQ(notes.at("properties").at("type").at("description"), "`\"notes\"`.");
  EXPECT_EQ(notes.at("properties").at("notes").at("items"), (json{{"$ref", "#/$defs/NoteEvent"}}));
  const json& role = s.at("$defs").at("Role");
  // Must stop the test on a mismatch: the next line indexes a const json array with [], which does
  // not check bounds.
  ASSERT_EQ(role.at("oneOf").size(), 3u);
  EXPECT_EQ(role["oneOf"][2].at("description"), "`Signal::Control` — anything else, and the default.");
  EXPECT_EQ(s.at("$defs").at("Polarity").at("oneOf")[1].at("const"), "bipolar");

  const json b = schema_of<SeqBinding>();
  EXPECT_EQ(b.at("required"), (json{"lane"}));
  EXPECT_EQ(b.at("properties").at("param").at("description"),
            "Target knob, `\"<node>.<control>\"`. Mutually exclusive with `edge`.");
}

TEST(SequenceDocValidate, DocumentFaults) {
  SequenceDoc doc = SequenceDoc::make("x", {points_lane("a", 4, {Point::plain(0, 1)})});
  EXPECT_EQ(fault_of(doc), "(valid)");
  doc.version = 2;
  EXPECT_EQ(fault_of(doc), "this sequence is version 2 and this build reads 1");
  // Version 0 passes, so the check refuses versions later than the build's rather than demanding
  // an equal one.
  doc.version = 0;
  EXPECT_EQ(fault_of(doc), "(valid)");
  // Read from a file: a later version reads, and validation names both versions.
  const auto later = read_ok<SequenceDoc>(R"({"version":2,"lanes":[]})");
  // This document also has no lanes, yet the version is what gets reported: it is checked before
  // the lane count.
  EXPECT_EQ(fault_of(later), "this sequence is version 2 and this build reads 1");
  EXPECT_EQ(fault_of(read_ok<SequenceDoc>(R"({"lanes":[]})")), "a sequence needs at least one lane");
}

TEST(SequenceDocValidate, LaneFaults) {
  // The start is optional, so a ramp can be tried with and without one; the target value is fixed
  // at 1 and plays no part in these cases.
  auto ramp = [](std::optional<float> at, float dur) {
    SeqLane l;
    l.name = "r";
    l.resolution = 8;
    l.content = Sequence(Sequence::Ramp{std::nullopt, 1, at, dur, std::nullopt});
    return l;
  };
  // The NaN sits in the second point of a free lane, which shows that finiteness is required of
  // free times too, and not of the first point only.
  SeqLane free_nan = points_lane("f", 8, {Point::plain(0, 1), Point::plain(kNaN, 2)});
  free_nan.positions = Positions::Free;
  struct Case {
    SeqLane lane;
    const char* fault;
  };
  // Infinity in a metrical lane gives the non-finite message, so that test precedes the whole-tick
  // one. A ramp starting at tick 1 for 2.5 ticks is refused although its start is whole; with
  // length 3 it passes. Tick 12 in a lane of 8 is accepted. An unnamed lane is called "a lane",
  // and a quote inside a name is escaped in the message.
  const Case cases[] = {
      {points_lane("x", 0, {Point::plain(0, 1)}),
       "lane \"x\" declares resolution 0 \u2014 a lane's resolution is its ticks per cycle, and for a "
       "plain step lane its step count"},
      {points_lane("", 0, {}),
       "a lane declares resolution 0 \u2014 a lane's resolution is its ticks per cycle, and for a "
       "plain step lane its step count"},
      {points_lane("x", 8, {Point::plain(0, 1), Point::plain(2.5f, 2)}),
       "lane \"x\" is metrical, so its times are integer ticks in [0, 8) \u2014 use \"positions\": "
       "\"free\" for a captured performance"},
      {points_lane("x", 8, {Point::plain(0, 1), Point::plain(12, 2)}), "(valid)"},
      {points_lane("x", 8, {Point::plain(kInf, 1)}), "lane \"x\" has a non-finite time"},
      {free_nan, "lane \"f\" has a non-finite time"},
      {ramp(1, 2.5f),
       "lane \"r\" is metrical, so its times are integer ticks in [0, 8) \u2014 use \"positions\": "
       "\"free\" for a captured performance"},
      {ramp(1, 3), "(valid)"},
      {ramp(std::nullopt, 3), "(valid)"},
      {points_lane("q\"x", 4, {Point::plain(0.5f, 1)}),
       "lane \"q\\\"x\" is metrical, so its times are integer ticks in [0, 4) \u2014 use "
       "\"positions\": \"free\" for a captured performance"},
  };
  for (const auto& c : cases) EXPECT_EQ(fault_of(SequenceDoc::make("d", {c.lane})), c.fault);
  // The first faulty lane is the one reported.
  EXPECT_EQ(fault_of(SequenceDoc::make("d", {points_lane("ok", 4, {}), points_lane("bad", 0, {})})),
            "lane \"bad\" declares resolution 0 \u2014 a lane's resolution is its ticks per cycle, and "
            "for a plain step lane its step count");
}

TEST(SequenceDocValidate, NoteFaults) {
  auto with_velocity = [](float v) {
    NoteEvent n = note(0, 1);
    n.velocity = v;
    return n;
  };
  // The timbre lane in front is well formed, so a message naming pressure proves that the check
  // goes on past the first expression and names the one at fault.
  auto with_expr = [](std::vector<Point> pts) {
    NoteEvent n = note(0, 1);
    n.expr = std::vector<ExprLane>{ExprLane{ExprDest::Timbre, {Point::plain(0, 0)}, std::nullopt},
                                   ExprLane{ExprDest::Pressure, std::move(pts), std::nullopt}};
    return n;
  };
  struct Case {
    std::vector<NoteEvent> notes;
    Positions positions;
    const char* fault;
  };
  const auto M = Positions::Metrical;
  const auto F = Positions::Free;
  // Notes are numbered from 1 in messages. The cycle is the resolution for metrical lanes, but 1
  // for free ones, whatever the resolution. Starts are half-open while ends may overrun: at 16
  // ticks, a note at 16 is refused, yet one at 14 lasting 4 ends at 18 and passes. A NaN velocity
  // gets the velocity message, not the non-finite one. Expression positions include both 0 and 1,
  // but 0.5 twice is refused because the order is strict.
  const Case cases[] = {
      {{}, M, "lane \"lead\" is a note lane with no notes"},
      {{note(0, 1), note(1, 1), note(2, 1, kNaN)}, M, "lane \"lead\", note 3 has a non-finite number"},
      {{note(-1, 1)}, M, "lane \"lead\", note 1 starts at -1 \u2014 a note starts inside the cycle"},
      {{note(0, -1)}, M,
       "lane \"lead\", note 1 is -1 long \u2014 a length is a delta forward, and 0 means the note "
       "does not exist"},
      {{note(0, 0)}, M, "(valid)"},
      {{note(16, 1)}, M,
       "lane \"lead\", note 1 starts at 16 and the cycle is 16 long \u2014 a note may run *past* the "
       "end of the cycle, but it starts inside it"},
      {{note(14, 4)}, M, "(valid)"},
      {{note(1, 0.5f)}, F,
       "lane \"lead\", note 1 starts at 1 and the cycle is 1 long \u2014 a note may run *past* the end "
       "of the cycle, but it starts inside it"},
      {{note(0.75f, 0.5f)}, F, "(valid)"},
      {{note(0.5f, 1)}, M,
       "lane \"lead\" is metrical, so its times are integer ticks in [0, 16) \u2014 use "
       "\"positions\": \"free\" for a captured performance"},
      {{with_velocity(100)}, M,
       "lane \"lead\", note 1 has velocity 100 \u2014 velocity is 0..1 here, not 0..127"},
      {{with_velocity(kNaN)}, M,
       "lane \"lead\", note 1 has velocity NaN \u2014 velocity is 0..1 here, not 0..127"},
      {{with_velocity(1)}, M, "(valid)"},
      {{with_expr({})}, M, "lane \"lead\", note 1: its pressure expression has no points"},
      {{with_expr({Point::plain(0, kInf)})}, M,
       "lane \"lead\", note 1: its pressure expression has a non-finite number"},
      {{with_expr({Point::plain(1.25f, 0)})}, M,
       "lane \"lead\", note 1: its pressure expression has a point at 1.25 \u2014 an expression's "
       "positions are [0, 1] of the note's own life, so it survives the note being lengthened"},
      {{with_expr({Point::plain(0, 0), Point::plain(0.5f, 1), Point::plain(0.5f, 0)})}, M,
       "lane \"lead\", note 1: its pressure expression's points must be in strictly increasing "
       "order (t = 0.5)"},
      {{with_expr({Point::plain(0, 0), Point::plain(1, 1)})}, M, "(valid)"},
  };
  // Each row becomes a single lane named "lead" with resolution 16, which is where the 16 in the
  // metrical messages comes from.
  for (const auto& c : cases)
    EXPECT_EQ(fault_of(SequenceDoc::make("d", {note_lane("lead", 16, c.notes, c.positions)})), c.fault);
  // A not-a-number onset is passed over by the span check and caught per note.
  EXPECT_EQ(fault_of(SequenceDoc::make("d", {note_lane("", 16, {note(kNaN, 1)}, F)})),
            "a lane, note 1 has a non-finite number");
}

}  // namespace
}  // namespace vesk
