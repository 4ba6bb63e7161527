// The tool framework's schemas: the generator's rules, each document checked by ajv as a strict
// 2020-12 schema, with instances it must accept and refuse.

#include <gtest/gtest.h>

#include <functional>

#include "ajv.hpp"
#include "toy.hpp"

using dorvek::api::schema_of;
using dorvek::serial::AnyValue;
using dorvek::serial::kSchemaDialect;
using dorvek::serial::OpaqueArray;
using dorvek::serial::OpaqueObject;
using nlohmann::json;

namespace {

// One generated schema with what is expected of it. valid and invalid each hold a JSON array whose
// elements are separate instances, so "[]" means there are none, and "[[]]" means one instance
// that is an empty array.
struct SchemaCase {
  const char* name;
  json doc;
  std::function<void(const json&)> check;
  const char* valid;    // instances it accepts, as JSON text
  const char* invalid;  // instances it refuses
};

std::vector<SchemaCase> schema_cases() {
  return {
      {"text", schema_of<std::string>(),
       [](const json& d) {
         // Comparing the whole document also catches a keyword too many, which checks on single
         // members would miss.
         EXPECT_EQ(d, json({{"$schema", kSchemaDialect}, {"title", "string"}, {"type", "string"}}));
       },
       R"(["x"])", "[1]"},
      {"any value", schema_of<AnyValue>(),
       [](const json& d) { EXPECT_EQ(d, json({{"$schema", kSchemaDialect}, {"title", "AnyValue"}})); },
       R"([null, 1, "x", [], {}])", "[]"},
      {"list of a record", schema_of<std::vector<toy::Target>>(),
       [](const json& d) {
         EXPECT_EQ(d["title"], "Array_of_Target");
         // A record used as an element is filed under $defs and referred to, while its name goes
         // into the title.
         EXPECT_EQ(d["items"], json({{"$ref", "#/$defs/Target"}}));
         // Only label is required: the accepted instance gives gain as null, and other cases leave
         // it out.
         EXPECT_EQ(d["$defs"]["Target"]["required"], json({"label"}));
       },
       R"([[], [{"label": "a", "gain": null}]])", R"([[{"gain": 1}], {"label": "a"}])"},
      {"list of strings", schema_of<std::vector<std::string>>(),
       [](const json& d) {
         EXPECT_EQ(d["title"], "Array_of_string");
         EXPECT_EQ(d["items"], json({{"type", "string"}}));
         // A plain string schema is written in place, so no $defs section appears.
         EXPECT_FALSE(d.contains("$defs"));
       },
       R"([["a", "b"]])", "[[1]]"},
      {"false root", schema_of<toy::Never>(),
       [](const json& d) {
         // The empty schema accepts everything, so its negation accepts nothing. That is why the
         // valid list is empty.
         EXPECT_EQ(d, json({{"$schema", kSchemaDialect}, {"title", "Never"}, {"not", json::object()}}));
       },
       "[]", "[null, 1, {}]"},
      {"self reference and a clash", schema_of<toy::Tree>(),
       [](const json& d) {
         // "#" points at the document's root, which is how a tree refers to itself. The refused
         // instance has its wrong number at children[0].same.b, so ajv reaches it through this
         // reference and then through Same to Same2.
         EXPECT_EQ(d["properties"]["children"]["items"], json({{"$ref", "#"}}));
         EXPECT_EQ(d["properties"]["same"], json({{"$ref", "#/$defs/Same"}}));
         // Filed side by side, the second "Same" as "Same2"; the root is never filed.
         EXPECT_EQ(d["$defs"]["Same"]["properties"]["b"], json({{"$ref", "#/$defs/Same2"}}));
         EXPECT_EQ(d["$defs"]["Same2"], json({{"type", "string"}}));
         // Two entries, Same and Same2, also show that Tree was not filed a second time.
         EXPECT_EQ(d["$defs"].size(), 2u);
       },
       R"([{"children": [{"children": []}], "same": {"b": "x"}}])",
       R"([{"children": [{"same": {"b": 1}}]}])"},
      {"record with opaque fields", schema_of<toy::MeterParams>(),
       [](const json& d) {
         // An optional value adds "null" to the type list, and its description stays beside the
         // type.
         EXPECT_EQ(d["properties"]["gesture"],
                   json({{"type", {"object", "null"}}, {"description", "A gesture."}}));
         EXPECT_EQ(d["properties"]["commands"], json({{"type", "array"},
                                                      {"items", {{"type", "object"}}},
                                                      {"description", "Edit commands."}}));
         // JSON arrays compare in order, so this fixes the order of the names as well. The two
         // absent members, gesture and window_ms, are those whose type allows null.
         EXPECT_EQ(d["required"], json({"channel", "target", "more", "commands"}));
         EXPECT_EQ(d["properties"]["window_ms"]["type"], json({"integer", "null"}));
         EXPECT_EQ(d["$defs"].size(), 1u);  // Target only: the opaque kinds are never filed
       },
       R"([{"channel": 2, "target": {"label": "a"}, "more": [], "commands": [{}], "gesture": null},
           {"channel": 2, "target": {"label": "a"}, "more": [], "commands": [], "gesture": {"lanes": 1},
            "window_ms": 40}])",
       R"([{"channel": -1, "target": {"label": "a"}, "more": [], "commands": []},
           {"channel": 1, "target": {"label": "a"}, "more": [], "commands": [1]},
           {"channel": 1, "target": {"label": "a"}, "more": [], "commands": [], "gesture": []},
           {"target": {"label": "a"}, "more": [], "commands": []}])"},
      {"record without fields", schema_of<toy::PingParams>(),
       [](const json& d) {
         // With no fields there is neither "properties" nor "required". Unknown members are not
         // refused, so {"x": 1} is a valid instance.
         EXPECT_EQ(d, json({{"$schema", kSchemaDialect}, {"title", "ToyPingParams"}, {"type", "object"},
                            {"description", "Arguments of [`Toy::ping`]."}}));
       },
       R"([{}, {"x": 1}])", "[[]]"},
      {"optional opaque object", schema_of<std::optional<OpaqueObject>>(),
       [](const json& d) { EXPECT_EQ(d["type"], json({"object", "null"})); }, "[null, {}]", "[[]]"},
      {"number formats", schema_of<std::vector<uint16_t>>(),
       [](const json& d) { EXPECT_EQ(d["items"]["format"], "uint16"); }, "[[0, 65535]]",
       "[[65536], [-1], [0.5]]"},
  };
}

}  // namespace

TEST(ToolSchemas, GeneratorRulesAndAjv) {
  // Each schema is checked in C++ first, for its exact form, and then collected here so that a
  // single ajv step can judge them all with their instances.
  json cases = json::array();
  for (const SchemaCase& c : schema_cases()) {
    // The checks run inside lambdas, so the trace is what names the failing case in the output.
    SCOPED_TRACE(c.name);
    c.check(c.doc);
    EXPECT_EQ(c.doc["$schema"], kSchemaDialect);
    cases.push_back({{"name", c.name}, {"schema", c.doc}, {"valid", json::parse(c.valid)},
                     {"invalid", json::parse(c.invalid)}});
  }
  // Every other number kind, the opaque array and the map, compiled by ajv too.
  const json more[] = {schema_of<uint8_t>(), schema_of<uint32_t>(), schema_of<uint64_t>(),
                       schema_of<int16_t>(), schema_of<int64_t>(), schema_of<float>(),
                       schema_of<double>(), schema_of<bool>(), schema_of<OpaqueArray>(),
                       schema_of<std::map<std::string, toy::Target>>(),
                       schema_of<std::array<uint8_t, 3>>(), schema_of<toy::LevelView>(),
                       schema_of<std::optional<toy::Target>>()};
  // These entries carry no instances: ajv only has to compile them. Each is named by its own
  // title.
  for (const json& s : more) cases.push_back({{"name", s["title"]}, {"schema", s}});
  EXPECT_AJV_ACCEPTS(cases);
}

// Numbered names such as Same2 must start afresh on each call; a counter kept between calls would
// make the second document differ.
TEST(ToolSchemas, EachCallIsIndependent) {
  EXPECT_EQ(schema_of<toy::Tree>(), schema_of<toy::Tree>());
  EXPECT_EQ(schema_of<toy::MeterParams>(), schema_of<toy::MeterParams>());
}

// The rows hold functions that build a schema when called, not finished documents. The indices
// depend on the order of toy::kRows: row 0 replies with a string, row 2 takes the meter arguments.
TEST(ToolSchemas, TableRowsCarryTheirSchemaFunctions) {
  EXPECT_EQ(toy::kRows[0].reply_schema(), schema_of<std::string>());
  EXPECT_EQ(toy::kRows[2].args_schema()["title"], "ToyMeterParams");
}
