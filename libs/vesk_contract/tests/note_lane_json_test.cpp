/*
 * Checks the JSON form of note lanes, with their notes, expression lanes and points. The main rule
 * is that optional parts are left out on writing when they are absent or hold the default, so
 * several inputs come back shorter than they went in. Refusals are compared by full message
 * through both readers.
 */
#include <gtest/gtest.h>

#include "json_check.hpp"
#include "vesk_contract/note_lane.hpp"

namespace vesk {
namespace {

using dorvek::serial::to_json_text;
using testing::read_error;
using testing::read_ok;
using testing::round_trip;
using testing::value_error;

TEST(NoteLaneJson, MetricalPositionsAreLeftOut) {
  // The keys come in reverse order and the numbers are integers; the writer restores its own order
  // and writes the float fields with a decimal point.
  const auto lane = read_ok<NoteLane>(R"({"notes":[{"at":0,"len":1,"pitch":0}],"resolution":16})");
  EXPECT_EQ(lane.resolution, 16u);
  EXPECT_EQ(lane.positions, Positions::Metrical);
  ASSERT_EQ(lane.notes.size(), 1u);
  EXPECT_FALSE(lane.notes[0].velocity);
  EXPECT_FALSE(lane.notes[0].expr);
  EXPECT_EQ(to_json_text(lane), R"({"resolution":16,"notes":[{"at":0.0,"len":1.0,"pitch":0.0}]})");
  // Metrical is the default, so spelling it out or giving null both read as metrical and then
  // vanish on writing. Free has to be written, or the lane would read back as metrical.
  EXPECT_EQ(round_trip<NoteLane>(R"({"resolution":4,"notes":[],"positions":"metrical"})"),
            R"({"resolution":4,"notes":[]})");
  EXPECT_EQ(round_trip<NoteLane>(R"({"resolution":4,"notes":[],"positions":null})"),
            R"({"resolution":4,"notes":[]})");
  EXPECT_EQ(round_trip<NoteLane>(R"({"resolution":4,"notes":[],"positions":"free"})"),
            R"({"resolution":4,"notes":[],"positions":"free"})");
}

TEST(NoteLaneJson, NotesWithVelocityAndExpression) {
  // Must already be in written form to survive unchanged. It covers points with two and with three
  // elements, an expression lane with and without a curve, and a second note whose expression list
  // is present but empty.
  const char* text =
      R"({"resolution":1,"notes":[{"at":0.25,"len":0.5,"pitch":-0.75,"velocity":0.5,"expr":[{"dest":"tuning","points":[[0.0,0.0],[1.0,0.1,"exp"]],"curve":"log"},{"dest":"pan","points":[]}]},{"at":0.5,"len":0.0,"pitch":1.0,"expr":[]}],"positions":"free"})";
  EXPECT_EQ(round_trip<NoteLane>(text), text);
  const auto lane = read_ok<NoteLane>(text);
  EXPECT_EQ((*lane.notes[0].expr)[1].dest, ExprDest::Pan);
  // An empty list is not the same as a missing one: the first half checks that the list is set,
  // the second that it has no lanes.
  EXPECT_TRUE(lane.notes[1].expr && lane.notes[1].expr->empty());
  const auto v = dorvek::serial::from_json_value<NoteLane>(nlohmann::json::parse(text));
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, lane);
  EXPECT_EQ(expr_dest_debug(ExprDest::Volume), "Volume");
}

TEST(NoteLaneJson, Refusals) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A point may take several forms, and one that fits none of them gets only the general message,
  // without a hint at what is wrong. The other refusals name the field or the value.
  const Case cases[] = {
      {R"({"notes":[]})", "missing field `resolution`"},
      {R"({"resolution":1})", "missing field `notes`"},
      {R"({"resolution":-1,"notes":[]})", "invalid value: integer `-1`, expected u32"},
      {R"({"resolution":1,"notes":[],"positions":"loose"})",
       "unknown variant `loose`, expected `metrical` or `free`"},
      {R"({"resolution":1,"notes":[{"at":0,"pitch":0}]})", "missing field `len`"},
      {R"({"resolution":1,"notes":[{"at":0,"len":1,"pitch":0,"expr":[{"dest":"bend","points":[]}]}]})",
       "unknown variant `bend`, expected one of `pressure`, `timbre`, `tuning`, `pan`, `volume`"},
      {R"({"resolution":1,"notes":[{"at":0,"len":1,"pitch":0,"expr":[{"dest":"pan","points":[[0]]}]}]})",
       "data did not match any variant of untagged enum Point"},
      {R"("lane")", "invalid type: string \"lane\", expected struct NoteLane"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_error<NoteLane>(c.text), c.error) << c.text;
    EXPECT_EQ(value_error<NoteLane>(c.text), c.error) << c.text;
  }
  // Tried on text only, because parsing into a JSON object would already have merged the repeated
  // key.
  EXPECT_EQ(read_error<NoteLane>(R"({"resolution":1,"notes":[],"notes":[]})"), "duplicate field `notes`");
}

}  // namespace
}  // namespace vesk
