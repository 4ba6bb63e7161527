// The request encoding's schema: one alternative per tool, checked by ajv against requests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ajv.hpp"
#include "dorvek_serial/schema.hpp"
#include "vesk_api/meta.hpp"
#include "fake_service.hpp"
#include "vesk_api/request.hpp"

using vesk::api::kToolCount;
using vesk::api::ToolId;
using vesk::api::VeskRequest;

namespace {

// Builds the schema from the request type on each call and returns it by value. Tests that look
// into it keep it in a local first.
nlohmann::json request_schema() { return dorvek::serial::schema_of<VeskRequest>(); }

// Returns a reference into `schema`, so the caller must keep that object alive while using the
// result. Passing request_schema() directly would leave the reference dangling once the statement
// ends.
const nlohmann::json& arguments(const nlohmann::json& schema, std::string_view tool) {
  // Searches by property name instead of by position, so the tests that use it do not depend on
  // the order of the tools.
  for (const nlohmann::json& alt : schema["oneOf"]) {
    if (alt["properties"].contains(tool)) return alt["properties"][std::string(tool)];
  }
  // Static, so that a reference can be returned when no alternative matches. Subscripting this
  // const null by key throws, so a misspelt tool name ends the test with an error and does not
  // pass quietly.
  static const nlohmann::json none;
  return none;
}

}  // namespace

TEST(RequestSchema, OneAlternativePerToolInTableOrder) {
  const nlohmann::json s = request_schema();
  EXPECT_EQ(s["title"], "VeskRequest");
  EXPECT_EQ(s["description"],
            "Every [`VeskApi`] request as one **typed value** — a variant per method carrying the real "
            "parameter types. This is what enters machinery (dispatch, history provenance, journals, "
            "replay); JSON exists only at the transport edge. Wire shape: externally tagged by the "
            "method's wire name.");
  const nlohmann::json& alts = s["oneOf"];
  // The loop indexes `alts` by k, so the size must be known to match before it starts.
  ASSERT_EQ(alts.size(), kToolCount);
  // Alternative k must describe tool id k. Each expected value is read from the table row, so a
  // changed name or short description needs no edit here.
  for (size_t k = 0; k < kToolCount; ++k) {
    const auto& row = vesk::api::row(ToolId(k));
    const std::string name(row.name);
    const nlohmann::json& alt = alts[k];
    EXPECT_EQ(alt["type"], "object") << name;
    // One required key together with additionalProperties false means an instance has exactly this
    // tool's key. That keeps the alternatives apart: an object with two tool keys matches none of
    // them.
    EXPECT_EQ(alt["required"], nlohmann::json::array({name})) << name;
    EXPECT_EQ(alt["additionalProperties"], false) << name;
    EXPECT_EQ(alt["description"], row.short_desc) << name;
    ASSERT_EQ(alt["properties"].size(), 1u) << name;
    const nlohmann::json& args = alt["properties"][name];
    EXPECT_EQ(args["type"], "object") << name;
    // The argument object carries no description of its own.
    EXPECT_FALSE(args.contains("description")) << name;
  }
  // The loop above follows the table, so it would accept a reordering made in both places. This
  // fixed index does not: inserting a row before analyze moves it from 45 to 46 and fails here.
  EXPECT_TRUE(alts[45]["properties"].contains("analyze"));
}

TEST(RequestSchema, MatchesTheGoldenFile) {
  const std::string path = VESK_API_REQUEST_SCHEMA_GOLDEN;
  // The comparison is on bytes, so the two-space indent and the final newline are part of the
  // golden format.
  const std::string actual = request_schema().dump(2) + "\n";
  // Whether the variable exists is what counts, not its value: setting it to 0 or to nothing also
  // rewrites the golden file. The run is then reported as skipped, since it compared nothing.
  if (std::getenv("VESK_UPDATE_GOLDEN")) {
    std::ofstream(path) << actual;
    GTEST_SKIP() << "wrote " << path;
  }
  // A golden file that cannot be opened leaves `expected` empty. The actual text has at least its
  // newline, so a missing file ends in the failure below and not in a pass.
  std::ifstream in(path);
  std::stringstream expected;
  expected << in.rdbuf();
  if (expected.str() != actual) {
    // The path is relative, so the file lands in the directory the test runs from. It can be
    // compared with the golden file before the change is accepted.
    std::ofstream("request_schema.actual.json") << actual;
    FAIL() << "the request schema differs from " << path
           << "; the schema as built is in request_schema.actual.json (run with VESK_UPDATE_GOLDEN=1 "
              "to accept it)";
  }
}

TEST(RequestSchema, FieldsAreTypedInFullWithTheirFirstParagraph) {
  const nlohmann::json s = request_schema();
  // This and the later references point into `s`, which must stay alive and unchanged to the end
  // of the test.
  const nlohmann::json& add = arguments(s, "add_node");
  EXPECT_EQ(add["required"], nlohmann::json::array({"kind"}));
  // An optional scalar field is marked in two ways: it is missing from "required", and its type is
  // a list that ends in "null". Both absence and an explicit null are therefore valid.
  for (const char* f : {"x", "y", "with_companion"}) {
    const nlohmann::json& t = add["properties"][f]["type"];
    EXPECT_TRUE(t.is_array() && t.back() == "null") << f;
  }
  // The fields the tools' input schemas leave opaque.
  EXPECT_EQ(arguments(s, "apply")["properties"]["commands"]["items"], nlohmann::json({{"$ref", "#/$defs/EditCommand"}}));
  // A required field of a named type is a plain reference to its definition. The loops below cover
  // the optional ones, which wrap the reference in anyOf and put it first.
  EXPECT_EQ(arguments(s, "set_sequence")["properties"]["sequence"]["$ref"], "#/$defs/Sequence");
  EXPECT_EQ(arguments(s, "save_gesture")["properties"]["gesture"]["$ref"], "#/$defs/Gesture");
  for (const char* tool : {"listen", "gesture", "save_sequence", "analyze"}) {
    EXPECT_EQ(arguments(s, tool)["properties"]["gesture"]["anyOf"][0]["$ref"], "#/$defs/Gesture") << tool;
  }
  for (const char* tool : {"save_sequence", "queue_sequence"}) {
    EXPECT_EQ(arguments(s, tool)["properties"]["sequence"]["anyOf"][0]["$ref"], "#/$defs/SequenceDoc") << tool;
  }
  // Any value: the description alone.
  const nlohmann::json& document = arguments(s, "set_document")["properties"]["document"];
  // With a description as its single keyword the field has no constraint, so any JSON value is
  // accepted as a document.
  EXPECT_EQ(document.size(), 1u);
  EXPECT_TRUE(document.contains("description"));
  const std::string instance = arguments(s, "render_audio")["properties"]["instance"]["description"];
  EXPECT_TRUE(instance.ends_with("ends in .veskpatch).")) << instance;
  // The schema's description of a field and the doc in the tool table are different strings, so
  // one cannot stand in for the other in a check.
  EXPECT_NE(std::string(vesk::api::row(ToolId::render_audio).args[0].doc), instance);
  for (const char* def : {"Gesture", "Sequence", "SequenceDoc", "NoteLane", "NoteSpec", "SeqBinding",
                          "EditCommand", "CompositeKavel", "OutputFormat", "WarpMarker", "LaunchStateArg",
                          "SceneAction", "SceneActionArg", "PatternAction", "MorphAction", "GestureAction",
                          "TakeAction", "MidiAction", "OscAction", "LibraryKind", "CameraFit"}) {
    EXPECT_TRUE(s["$defs"].contains(def)) << def;
  }
  // 241 fields, 138 of them optional.
  size_t fields = 0, optional = 0;
  for (const nlohmann::json& alt : s["oneOf"]) {
    // Each alternative has exactly one property, the tool, so the first entry is its argument
    // object.
    const nlohmann::json& args = alt["properties"].begin().value();
    // The lookups are guarded because a const object must not be subscripted with a key it lacks.
    // A tool whose schema lists no properties adds 0 to both counts.
    const size_t n = args.contains("properties") ? args["properties"].size() : 0;
    fields += n;
    // What is not required is optional. For add_node, 4 fields less 1 required adds 3.
    optional += n - (args.contains("required") ? args["required"].size() : 0);
  }
  // The two totals leave 241 - 138 = 103 required fields. A new optional argument raises both
  // totals by one, a new required argument just the first.
  EXPECT_EQ(fields, 241u);
  EXPECT_EQ(optional, 138u);
}

TEST(RequestSchema, AjvTellsExactlyOneToolPerRequest) {
  // The refused instances are, in order: a bare tool name, two tools in one object, null in place
  // of the argument object, a tool that does not exist, and an object with no tool at all.
  EXPECT_AJV_ACCEPTS(nlohmann::json::array({{
      {"name", "VeskRequest"},
      {"schema", request_schema()},
      {"valid", {{{"list_modules", nlohmann::json::object()}}, {{"undo", nlohmann::json::object()}}}},
      {"invalid",
       {"list_modules",
        {{"list_modules", nlohmann::json::object()}, {"undo", nlohmann::json::object()}},
        {{"list_modules", nullptr}},
        {{"no_such_tool", nlohmann::json::object()}},
        nlohmann::json::object()}},
  }}));
}

TEST(RequestSchema, AjvAcceptsEveryFiniteEncoding) {
  nlohmann::json valid = nlohmann::json::array();
  for (size_t k = 0; k < kToolCount; ++k) {
    // Each tool gives two instances, its default record and its full one, so the schema is tried
    // on both forms and `valid` ends up with 2 * kToolCount entries.
    for (const VeskRequest& r : {vesk_api_fake::default_request(ToolId(k)), vesk_api_fake::full_request(ToolId(k))}) {
      auto v = r.serialize();
      ASSERT_TRUE(v.has_value()) << r.name();
      valid.push_back(*v);
    }
  }
  // A value that is not finite writes null, which the schema refuses where null is not allowed.
  auto nan = VeskRequest(vesk::api::VeskApiSetParamParams{.node = "7:0", .control = "c",
                                                          .value = std::numeric_limits<float>::quiet_NaN()})
                 .serialize();
  // Encoding a NaN succeeds and writes null, so serialize() gives no warning of it. The schema is
  // what turns the request away.
  ASSERT_TRUE(nan.has_value());
  // One run takes both lists. The refused NaN request also shows that the schema really constrains
  // values and does not simply accept whatever is well formed.
  EXPECT_AJV_ACCEPTS(nlohmann::json::array(
      {{{"name", "VeskRequest encodings"}, {"schema", request_schema()}, {"valid", valid}, {"invalid", {*nan}}}}));
}
