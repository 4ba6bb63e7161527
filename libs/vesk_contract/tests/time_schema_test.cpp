// The schemas the agent tools publish for the time values: shapes and a sample of the verbatim texts.

#include <gtest/gtest.h>

#include "dorvek_serial/schema.hpp"
#include "vesk_contract/gesture.hpp"
#include "vesk_contract/launch.hpp"
#include "vesk_contract/note_lane.hpp"

namespace vesk {
namespace {

using dorvek::serial::Contract;
using dorvek::serial::schema_of;
using nlohmann::json;

// Pins the JSON Schemas generated by `schema_of` by comparing selected parts with literals:
// required lists, defaults, `$ref` targets and description texts. Each test builds the schema of a
// root type and reaches nested types through its `$defs`, so it also checks that they are
// published there under those names. Enumerations go through `consts`, which gathers each choice's
// `const` in schema order; reordering the choices therefore fails a test, and a choice without a
// `const` makes `at` throw. The tests share no state and can run in any order.
std::vector<std::string> consts(const json& one_of) {
  std::vector<std::string> out;
  for (const auto& s : one_of) out.push_back(s.at("const").get<std::string>());
  return out;
}

TEST(TimeSchemas, SequenceIsAChoiceOfTaggedObjects) {
  const json s = schema_of<Sequence>();
  // ASSERT rather than EXPECT: the indexing below uses `[]` on a const json, which does not check
  // bounds, so a shorter list has to end the test here.
  ASSERT_EQ(s.at("oneOf").size(), 3u);
  const json& ramp = s["oneOf"][0];
  // Brace depth decides the JSON kind: a list of key and value pairs becomes an object, while the
  // flat list of strings on the next line becomes an array. Array comparison is ordered, so the
  // order of required fields is pinned too.
  EXPECT_EQ(ramp.at("properties").at("type"), (json{{"type", "string"}, {"const", "ramp"}}));
  EXPECT_EQ(ramp.at("required"), (json{"type", "to", "dur"}));
  EXPECT_EQ(ramp.at("properties").at("dur").at("description"), "Length. Must be > 0.");
  EXPECT_EQ(s["oneOf"][1].at("required"), (json{"type", "points"}));
  EXPECT_EQ(s["oneOf"][2].at("required"), (json{"type", "rate_hz", "depth", "dur"}));
  // `center` may be left out, as the required list above shows, or be sent as an explicit null.
  EXPECT_EQ(s["oneOf"][2]["properties"]["center"]["type"], (json{"number", "null"}));
  EXPECT_EQ(s["oneOf"][1].at("description"),
            "A breakpoint list: arbitrary shapes, one point per turn of the knob.\n"
            "This is also what a **captured** performance comes back as (#35).");
  EXPECT_TRUE(s.at("description").get<std::string>().starts_with(
      "How a value moves over time, addressed to **nothing** — the portable half\n"));
}

TEST(TimeSchemas, LaneMergesItsBindingWithTheSequenceChoice) {
  const json g = schema_of<Gesture>();
  const json& lane = g.at("$defs").at("Lane");
  EXPECT_EQ(lane.at("oneOf").size(), 3u);
  // The lane's own fields sit beside the `oneOf`, and none is mandatory at that level. The key
  // must be absent altogether; an empty array would fail.
  EXPECT_FALSE(lane.contains("required"));
  EXPECT_EQ(lane.at("properties").at("offset").at("anyOf")[0], (json{{"$ref", "#/$defs/ValueSpace"}}));
  EXPECT_EQ(g.at("required"), (json{"lanes"}));
  EXPECT_EQ(g.at("properties").at("units").at("description"),
            "`\"s\"` (default) or `\"beats\"`. Beats are converted to seconds once,\n"
            "against the transport tempo — a conversion, not a running sync.");
  const json& note = g.at("$defs").at("NoteSpec");
  EXPECT_EQ(note.at("required"), (json{"key", "start_s", "duration_s"}));
  EXPECT_EQ(note.at("properties").at("key").at("maximum"), 127);
}

TEST(TimeSchemas, PointsAndEnumerations) {
  const json p = schema_of<Point>();
  ASSERT_EQ(p.at("oneOf").size(), 2u);
  // The length bounds keep the two forms apart: a two-element point fails the first form's minimum
  // of 3, and a three-element point fails the second form's maximum of 2.
  EXPECT_EQ(p["oneOf"][0].at("minItems"), 3);
  EXPECT_EQ(p["oneOf"][0].at("prefixItems")[2], (json{{"$ref", "#/$defs/Curve"}}));
  EXPECT_EQ(p["oneOf"][1].at("maxItems"), 2);
  EXPECT_EQ(p["oneOf"][0].at("description"), "`[t, value, curve]`.");

  EXPECT_EQ(consts(schema_of<Curve>().at("oneOf")),
            (std::vector<std::string>{"lin", "exp", "log", "step", "nat"}));
  // Held by value, since a reference into the schema returned by the call could outlive it.
  const json shapes = schema_of<LfoShape>().at("oneOf");
  EXPECT_EQ(consts(shapes), (std::vector<std::string>{"sine", "tri", "saw", "ramp", "square", "sh"}));
  // A choice without text has no `description` key at all, not an empty string.
  EXPECT_FALSE(shapes[0].contains("description"));
  EXPECT_EQ(shapes[1].at("description"), "Triangle, −1 at phase 0, +1 at phase ½.");
  EXPECT_EQ(consts(schema_of<TimeUnits>().at("oneOf")), (std::vector<std::string>{"s", "beats"}));
  EXPECT_EQ(consts(schema_of<ExprDest>().at("oneOf")),
            (std::vector<std::string>{"pressure", "timbre", "tuning", "pan", "volume"}));
}

TEST(TimeSchemas, NoteLane) {
  const json s = schema_of<NoteLane>();
  EXPECT_EQ(s.at("required"), (json{"resolution", "notes"}));
  // `positions` has a default, which is why it is missing from the required list above.
  EXPECT_EQ(s.at("properties").at("positions").at("default"), "metrical");
  const json& ev = s.at("$defs").at("NoteEvent");
  EXPECT_EQ(ev.at("required"), (json{"at", "len", "pitch"}));
  EXPECT_EQ(ev.at("description"),
            "One note: on at `at`, off `len` later.\n\n**One event, not an on/off pair** — the author "
            "writes a note and the\nplayer synthesises the off, which is the form an LLM emits and the "
            "form a\nstep editor produces, because a note's right edge is one drag.");
  EXPECT_EQ(s.at("$defs").at("ExprLane").at("required"), (json{"dest", "points"}));
}

TEST(TimeSchemas, LaunchAndItsParts) {
  const json read = schema_of<Launch>();
  EXPECT_EQ(read.at("required"), (json{"target", "state"}));
  // The write contract also requires the two fields that have defaults; a reader may omit them and
  // gets the defaults checked below.
  EXPECT_EQ(schema_of<Launch>(Contract::Write).at("required"), (json{"target", "state", "quantize", "from_top"}));
  // The braces spell {"Bar": {"count": 1}}, the same tagged shape as the second `LaunchQuantize`
  // choice below.
  EXPECT_EQ(read.at("properties").at("quantize").at("default"), (json{{"Bar", {{"count", 1}}}}));
  EXPECT_EQ(read.at("properties").at("from_top").at("default"), false);
  EXPECT_TRUE(read.at("description").get<std::string>().starts_with("One thing to do, on the grid."));

  const json& state = read.at("$defs").at("LaunchState");
  ASSERT_EQ(state.at("oneOf").size(), 4u);
  // A choice without data is a bare string such as "On"; one with data is an object whose single
  // required key is its name, such as "Pattern", with other keys refused.
  EXPECT_EQ(state["oneOf"][0].at("const"), "On");
  EXPECT_EQ(state["oneOf"][1].at("description"), "Mute — the part goes away and stops costing its CPU.");
  EXPECT_EQ(state["oneOf"][3].at("required"), (json{"Pattern"}));
  EXPECT_EQ(state["oneOf"][3].at("additionalProperties"), false);

  const json& target = read.at("$defs").at("LaunchTarget");
  ASSERT_EQ(target.at("oneOf").size(), 3u);
  EXPECT_EQ(target["oneOf"][0].at("properties").at("Node"), (json{{"$ref", "#/$defs/NodeId"}}));
  EXPECT_EQ(target["oneOf"][2].at("required"), (json{"Scene"}));

  const json& q = read.at("$defs").at("LaunchQuantize");
  ASSERT_EQ(q.at("oneOf").size(), 3u);
  EXPECT_EQ(q["oneOf"][0].at("const"), "Immediate");
  EXPECT_EQ(q["oneOf"][1].at("properties").at("Bar").at("required"), (json{"count"}));
  // `Grid` needs both fields, where `Bar` needs `count` alone.
  EXPECT_EQ(q["oneOf"][2].at("properties").at("Grid").at("required"), (json{"div", "count"}));
  EXPECT_EQ(q["oneOf"][0].at("description"), "Now — the next block boundary. Wispen' `Immediate`.");
}

}  // namespace
}  // namespace vesk
