/*
 * Checks how gestures, lanes, sequences, points and notes read from JSON and write back, and how
 * loop modes read from plain text. Good input goes through `read_ok` or `round_trip`, whose fixed
 * output shows key order, number form and which absent fields are left out. Bad input goes through
 * `read_error` and, for points and sequences, also `value_error`, so both readers must give the
 * same message. Messages are compared whole, so rewording one means changing it here too. The
 * cases share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "json_check.hpp"
#include "vesk_contract/gesture.hpp"

namespace vesk {
namespace {

using dorvek::serial::to_json_text;
using testing::read_error;
using testing::read_ok;
using testing::round_trip;
using testing::value_error;

// Absent `notes` leaves the optional unset and writes no key, while an empty list survives as
// `[]`. Merging the two states would break the round trip.
TEST(GestureJson, EmptyGestureKeepsAbsentAndEmptyNotesApart) {
  const auto g = read_ok<Gesture>(R"({"lanes":[]})");
  EXPECT_TRUE(g.lanes.empty());
  EXPECT_FALSE(g.notes);
  EXPECT_FALSE(g.units);
  EXPECT_FALSE(g.release);
  EXPECT_EQ(to_json_text(g), R"({"lanes":[]})");
  EXPECT_EQ(round_trip<Gesture>(R"({"lanes":[],"notes":[]})"), R"({"lanes":[],"notes":[]})");
  // An explicit null reads as absent, so `release` and `units` vanish on writing.
  EXPECT_EQ(round_trip<Gesture>(R"({"release":null,"lanes":[],"units":null})"), R"({"lanes":[]})");
  // The unknown key `extra` is ignored, and the output order is lanes, units, release although the
  // input began with `release`.
  EXPECT_EQ(round_trip<Gesture>(R"({"release":"hold","units":"beats","lanes":[],"extra":1})"),
            R"({"lanes":[],"units":"beats","release":"hold"})");
}

// The sequence's tag and fields sit beside `param` or `edge` in one object, not nested under a key
// of their own.
TEST(GestureJson, LaneIsFlatWithTheBindingFirst) {
  const auto lane = read_ok<Lane>(R"({"param":"7:0.cutoff","type":"ramp","to":1,"dur":2})");
  EXPECT_EQ(lane.param, "7:0.cutoff");
  const auto* ramp = std::get_if<Sequence::Ramp>(&lane.sequence.kind);
  // Must be an ASSERT: `get_if` gives null when the variant holds another kind, and the lines
  // below dereference the pointer.
  ASSERT_NE(ramp, nullptr);
  EXPECT_FALSE(ramp->from);
  EXPECT_FALSE(ramp->at);
  EXPECT_FALSE(ramp->curve);
  // Integers come back as floats (1 becomes 1.0), and the three unset optionals are left out, not
  // written as null.
  EXPECT_EQ(to_json_text(lane), R"({"param":"7:0.cutoff","type":"ramp","to":1.0,"dur":2.0})");

  // The tag anywhere; the binding keys written first whatever the order read.
  EXPECT_EQ(round_trip<Lane>(
                R"({"dur":2,"from":200,"type":"ramp","edge":"9:0.out -> 7:0.cutoff","to":8000,"offset":"natural","curve":"exp","at":0.5})"),
            R"({"edge":"9:0.out -> 7:0.cutoff","offset":"natural","type":"ramp","from":200.0,"to":8000.0,"at":0.5,"dur":2.0,"curve":"exp"})");
  EXPECT_EQ(round_trip<Lane>(
                R"({"param":"macro.3","type":"lfo","rate_hz":2,"depth":0.4,"dur":8,"shape":"sh","phase":0.25})"),
            R"({"param":"macro.3","type":"lfo","shape":"sh","rate_hz":2.0,"depth":0.4,"phase":0.25,"dur":8.0})");
  // Each point keeps its own length, two elements or three. The lane's `curve` is a separate field
  // from the "step" inside the second point.
  EXPECT_EQ(round_trip<Lane>(R"({"param":"1:0.x","type":"points","points":[[0,1],[1,2,"step"]],"curve":"nat"})"),
            R"({"param":"1:0.x","type":"points","points":[[0.0,1.0],[1.0,2.0,"step"]],"curve":"nat"})");
}

// Reading accepts a lane with no target or with both. `lane_target_error` is a separate step on
// the value read, so a successful read says nothing about the target.
TEST(GestureJson, LaneTargets) {
  const auto edge_only = read_ok<Lane>(R"({"edge":"9:0.out -> 7:0.cutoff","type":"ramp","to":1,"dur":1})");
  EXPECT_EQ(lane_target_error(edge_only), std::nullopt);
  const auto neither = read_ok<Lane>(R"({"type":"ramp","to":1,"dur":1})");
  const auto both = read_ok<Lane>(R"({"param":"7:0.cutoff","edge":"9:0.out -> 7:0.cutoff","type":"ramp","to":1,"dur":1})");
  ASSERT_EQ(lane_target_error(neither), TargetError::NoTarget);
  ASSERT_EQ(lane_target_error(both), TargetError::BothTargets);
  EXPECT_EQ(target_error_text(TargetError::NoTarget),
            "a lane needs a target: \"param\" for a knob (e.g. \"7:0.cutoff\") or \"edge\" for a "
            "cable's depth (e.g. \"9:0.out -> 7:0.cutoff\")");
  EXPECT_EQ(target_error_text(TargetError::BothTargets),
            "a lane names both \"param\" and \"edge\" — it drives one thing, so give it one target "
            "(use two lanes to drive both)");
}

TEST(GestureJson, Points) {
  EXPECT_EQ(read_ok<Point>("[0, 1]"), Point::plain(0, 1));
  EXPECT_EQ(read_ok<Point>(R"([0, 1, "exp"])"), Point::curved(0, 1, Curve::Exp));
  EXPECT_EQ(to_json_text(Point::plain(0.5f, 2)), "[0.5,2.0]");
  EXPECT_EQ(to_json_text(Point::curved(1, 2, Curve::Log)), R"([1.0,2.0,"log"])");
  // Whichever element is wrong, the message is the same, because it only says that neither point
  // form matched.
  const std::string untagged = "data did not match any variant of untagged enum Point";
  // The last case matters: a null curve is refused here, although null stands for an absent
  // optional in gestures and in the array form of a ramp.
  for (const char* bad : {R"([0, 1, "bogus"])", "[0]", "[0, 1, 2, 3]", R"({"t":0,"value":1})",
                          R"(["0", 1])", "7", "[0, 1, null]"}) {
    EXPECT_EQ(read_error<Point>(bad), untagged) << bad;
    EXPECT_EQ(value_error<Point>(bad), untagged) << bad;
  }
}

TEST(GestureJson, SequenceRefusals) {
  struct Case {
    const char* text;
    const char* error;
  };
  // In the array form, the reported length is the position, after the tag, of the first required
  // field that is missing. `["ramp"]` gives 1 because the optional `from` may be missing at 0 and
  // `to` is then needed at 1; `["points"]` gives 0 because its first field is required.
  const Case cases[] = {
      {R"({"type":"points"})", "missing field `points`"},
      {R"({"type":"steps","points":[]})",
       "unknown variant `steps`, expected one of `ramp`, `points`, `lfo`"},
      {R"({"to":1,"dur":2})", "missing field `type`"},
      {R"({"type":"ramp","to":1,"dur":2,"type":"ramp"})", "duplicate field `type`"},
      {R"({"type":"ramp","to":1,"to":2,"dur":2})", "duplicate field `to`"},
      {R"({"type":"ramp","dur":2})", "missing field `to`"},
      {R"({"type":"lfo","rate_hz":1,"dur":2})", "missing field `depth`"},
      {R"({"type":7})", "invalid type: integer `7`, expected variant identifier"},
      {R"({"type":"ramp","to":"x","dur":2})", "invalid type: string \"x\", expected f32"},
      {R"({"type":"ramp","to":1,"dur":2,"curve":"cubic"})",
       "unknown variant `cubic`, expected one of `lin`, `exp`, `log`, `step`, `nat`"},
      {"3", "invalid type: integer `3`, expected internally tagged enum Sequence"},
      {"[]", "missing field `type`"},
      {R"(["ramp"])", "invalid length 1, expected struct variant Sequence::Ramp with 5 elements"},
      {R"(["points"])", "invalid length 0, expected struct variant Sequence::Points with 2 elements"},
      {R"(["lfo", null])", "invalid length 1, expected struct variant Sequence::Lfo with 7 elements"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_error<Sequence>(c.text), c.error) << c.text;
    // A parsed value cannot repeat a key.
    if (std::string_view(c.error).starts_with("duplicate")) continue;
    EXPECT_EQ(value_error<Sequence>(c.text), c.error) << c.text;
  }
  // The array form: the tag, then the fields in order; null and missing optionals are absent.
  const auto s = read_ok<Sequence>(R"(["ramp", null, 1, null, 2])");
  // The fields run from, to, at, dur, curve: null, 1, null, 2, and a missing fifth that reads as
  // absent.
  EXPECT_EQ(s, Sequence(Sequence::Ramp{std::nullopt, 1, std::nullopt, 2, std::nullopt}));
}

TEST(GestureJson, LaneRefusals) {
  EXPECT_EQ(read_error<Lane>(R"({"param":"a","param":"b","type":"ramp","to":1,"dur":1})"),
            "duplicate field `param`");
  EXPECT_EQ(read_error<Lane>(R"({"param":"a"})"), "missing field `type`");
  // The same array reads as a `Sequence` above, but a lane has to be an object.
  EXPECT_EQ(read_error<Lane>(R"(["ramp", null, 1, null, 2])"),
            "invalid type: sequence, expected struct Lane");
  EXPECT_EQ(read_error<Gesture>("{}"), "missing field `lanes`");
  EXPECT_EQ(read_error<Gesture>(R"({"lanes":[],"units":"ms"})"),
            "unknown variant `ms`, expected `s` or `beats`");
}

TEST(GestureJson, NoteSpec) {
  const auto n = read_ok<NoteSpec>(R"({"key":60,"start_s":0.5,"duration_s":1})");
  EXPECT_EQ(n.key, 60);
  EXPECT_FALSE(n.velocity);
  // Unlike the optional keys of a gesture or ramp, an unset velocity is written as null.
  EXPECT_EQ(to_json_text(n), R"({"key":60,"velocity":null,"start_s":0.5,"duration_s":1.0})");
  EXPECT_EQ(round_trip<NoteSpec>(R"({"duration_s":2,"velocity":0.5,"start_s":0,"key":127})"),
            R"({"key":127,"velocity":0.5,"start_s":0.0,"duration_s":2.0})");
  // 300 fails as a byte before the MIDI limit is looked at, hence the different wording from 128
  // and 200, which fit a byte.
  EXPECT_EQ(read_error<NoteSpec>(R"({"key":300,"start_s":0,"duration_s":1})"),
            "invalid value: integer `300`, expected u8");
  // Keys are MIDI keys: the byte range alone would let 128..255 through.
  EXPECT_EQ(read_error<NoteSpec>(R"({"key":128,"start_s":0,"duration_s":1})"),
            "invalid value: integer `128`, expected a MIDI key from 0 to 127");
  EXPECT_EQ(read_error<NoteSpec>(R"({"key":200,"start_s":0,"duration_s":1})"),
            "invalid value: integer `200`, expected a MIDI key from 0 to 127");
  EXPECT_EQ(read_error<NoteSpec>(R"({"key":60,"start_s":0})"), "missing field `duration_s`");
}

TEST(GestureJson, ValueFormMatchesTextForm) {
  const char* text =
      R"({"lanes":[{"param":"7:0.cutoff","type":"points","points":[[0,0],[1,10,"exp"]]}],"notes":[{"key":69,"velocity":null,"start_s":0,"duration_s":1}],"units":"s"})";
  const auto from_text = read_ok<Gesture>(text);
  const auto from_value = dorvek::serial::from_json_value<Gesture>(nlohmann::json::parse(text));
  ASSERT_TRUE(from_value.has_value()) << from_value.error().message;
  EXPECT_EQ(*from_value, from_text);
  // Comparing parsed values checks content, not key order or whether a number is spelled 1 or 1.0.
  EXPECT_EQ(dorvek::serial::to_json_value(from_text), nlohmann::json::parse(to_json_text(from_text)));
}

TEST(GestureJson, CopiesAreDeep) {
  const Gesture original = read_ok<Gesture>(
      R"({"lanes":[{"param":"1:0.a","type":"points","points":[[0,0],[1,1]]}],"notes":[]})");
  Gesture copy = original;
  // One change at each depth: a point inside a lane, the lane's string, and the notes list.
  // Storage shared at any of them would show up in `original`.
  std::get<Sequence::Points>(copy.lanes[0].sequence.kind).points[1].value = 5;
  copy.lanes[0].param->append("x");
  copy.notes->push_back(NoteSpec{});
  EXPECT_EQ(std::get<Sequence::Points>(original.lanes[0].sequence.kind).points[1].value, 1);
  EXPECT_EQ(*original.lanes[0].param, "1:0.a");
  EXPECT_TRUE(original.notes->empty());
}

TEST(LoopMode, ParseNameAndRepeats) {
  struct Case {
    const char* text;
    std::optional<LoopMode> mode;
  };
  const Case cases[] = {
      {"  once\t", LoopMode::once()}, {"1", LoopMode::once()},        {"0", LoopMode::once()},
      {"+4", LoopMode::passes(4)},    {"4x", std::nullopt},           {"-1", std::nullopt},
      {"4294967296", std::nullopt},   {"4294967295", LoopMode::passes(4294967295u)},
      {"forever", LoopMode::forever()}, {"Forever", std::nullopt},    {"", std::nullopt},
      {"   ", std::nullopt},          {"+", std::nullopt},            {"\u00a03\u3000", LoopMode::passes(3)},
  };
  for (const auto& c : cases) EXPECT_EQ(LoopMode::parse(c.text), c.mode) << c.text;

  for (const auto& m : {LoopMode::once(), LoopMode::passes(3), LoopMode::forever()})
    EXPECT_EQ(LoopMode::parse(m.name()), m) << m.name();
  EXPECT_EQ(LoopMode::passes(3).name(), "3");

  const auto three = LoopMode::passes(3);
  // The argument counts finished passes from zero: with three passes, playing goes on after 0 and
  // 1 and stops after 2.
  EXPECT_TRUE(three.repeats_after(0));
  EXPECT_TRUE(three.repeats_after(1));
  EXPECT_FALSE(three.repeats_after(2));
  EXPECT_FALSE(LoopMode::once().repeats_after(0));
  // At the largest 32-bit value, adding one would wrap to 0, so forever must not depend on such a
  // sum.
  EXPECT_TRUE(LoopMode::forever().repeats_after(4294967295u));
  EXPECT_FALSE((LoopMode{LoopMode::Kind::Count, 0}).repeats_after(0));  // a count below 1 is 1
}

}  // namespace
}  // namespace vesk
