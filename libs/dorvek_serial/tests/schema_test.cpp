/*
 * Checks the JSON Schema documents that schema_of builds for standard types, for hand-written
 * Schema specializations and for records described by a field table. A specialization supplies a
 * name, an id, an inline flag and a build function; build asks the generator for the schemas of
 * its parts through g.sub, or hands a field table to record_schema. The specializations must stand
 * before the first schema_of that uses them. Expected documents are compared as JSON values, so
 * the order of object members does not count but the order of array elements does.
 */
#include "dorvek_serial/schema.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "dorvek_serial/json_value.hpp"

using namespace dorvek::serial;
using nlohmann::json;

namespace {
// A tree that contains itself, two types sharing one schema name, and a record using them.
struct Tree {};
struct NameA {};
struct NameB {};
struct Nothing {};
struct Bare {};
struct Holder {
  std::string label;
  std::optional<uint16_t> width;
  std::vector<float> values;
  std::optional<std::string> note;
  uint8_t slot = 0;
};
// width, note and slot may each be missing on reading, for different reasons: the first two are
// optional types, while slot is a plain uint8_t made skippable by defaulted. That keeps slot out
// of both required lists checked below.
constexpr auto kHolder = record<Holder>(
    "Holder", "Holds things.\nTwo lines.", field("label", &Holder::label, "The label."),
    field("width", &Holder::width), field("values", &Holder::values),
    field("note", &Holder::note, "A note."), defaulted("slot", &Holder::slot));
constexpr auto kBare = record<Bare>("Bare", "Nothing to say.");
}  // namespace

template <>
struct dorvek::serial::Schema<Tree> {
  static std::string name() { return "Tree"; }
  static std::string id() { return "test::Tree"; }
  static constexpr bool is_inline = false;
  static json build(SchemaGen& g) {
    // Tree is met again through its own vector while its build is still running. g.sub has to
    // answer with a reference there, since building Tree afresh would recurse without end.
    return {{"type", "object"}, {"properties", {{"children", g.sub<std::vector<Tree>>()}, {"a", g.sub<NameA>()}}}};
  }
};
template <>
struct dorvek::serial::Schema<NameA> {
  static std::string name() { return "Same"; }
  static std::string id() { return "test::a::Same"; }
  static constexpr bool is_inline = false;
  // NameB is reached only from within this build, so it asks for a name while the definition of
  // NameA is still being made.
  static json build(SchemaGen& g) { return {{"type", "object"}, {"properties", {{"b", g.sub<NameB>()}}}}; }
};
template <>
struct dorvek::serial::Schema<NameB> {
  static std::string name() { return "Same"; }
  static std::string id() { return "test::b::Same"; }
  static constexpr bool is_inline = false;
  static json build(SchemaGen&) { return {{"type", "string"}}; }
};
template <>
struct dorvek::serial::Schema<Nothing> {
  static std::string name() { return "Nothing"; }
  static std::string id() { return "test::Nothing"; }
  [[maybe_unused]] static constexpr bool is_inline = false;
  // In JSON Schema the bare boolean false is a schema that no value satisfies.
  static json build(SchemaGen&) { return false; }
};
template <>
struct dorvek::serial::Schema<Bare> {
  static std::string name() { return "Bare"; }
  static std::string id() { return "test::Bare"; }
  [[maybe_unused]] static constexpr bool is_inline = false;
  static json build(SchemaGen& g) { return record_schema(g, kBare); }
};
template <>
struct dorvek::serial::Schema<Holder> {
  static std::string name() { return "Holder"; }
  static std::string id() { return "test::Holder"; }
  [[maybe_unused]] static constexpr bool is_inline = false;
  static json build(SchemaGen& g) { return record_schema(g, kHolder); }
};

TEST(Schema, StandardKindsAreInline) {
  // The dialect and title belong to the root only: the items schema of the vector below carries
  // just its type.
  EXPECT_EQ(schema_of<std::string>(),
            json({{"$schema", kSchemaDialect}, {"title", "string"}, {"type", "string"}}));
  EXPECT_EQ(schema_of<AnyValue>(), json({{"$schema", kSchemaDialect}, {"title", "AnyValue"}}));
  EXPECT_EQ(schema_of<std::vector<std::string>>(),
            json({{"$schema", kSchemaDialect}, {"title", "Array_of_string"}, {"type", "array"},
                  {"items", {{"type", "string"}}}}));
  EXPECT_EQ(schema_of<OpaqueArray>(),
            json({{"$schema", kSchemaDialect}, {"title", "OpaqueArray"}, {"type", "array"},
                  {"items", {{"type", "object"}}}}));
  // In nlohmann::json a brace list of plain strings makes an array; it makes an object only when
  // each element is itself a pair that starts with a string.
  EXPECT_EQ(schema_of<std::optional<OpaqueObject>>()["type"], json({"object", "null"}));
  EXPECT_EQ(schema_of<uint8_t>()["maximum"], 255);
  // The bounds differ by width: uint8_t states its maximum, while uint32_t leaves it out and is
  // told apart by its format.
  EXPECT_EQ(schema_of<uint32_t>().contains("maximum"), false);
  EXPECT_EQ(schema_of<uint32_t>()["format"], "uint32");
  EXPECT_EQ(schema_of<int16_t>()["minimum"], -32768);
  EXPECT_EQ(schema_of<float>()["format"], "float");
}

TEST(Schema, SelfReferenceAndNameCollisions) {
  const json doc = schema_of<Tree>();
  EXPECT_EQ(doc["title"], "Tree");
  // The reference "#" points at the document root, which is where the schema of Tree itself
  // stands, so Tree needs no entry in $defs.
  EXPECT_EQ(doc["properties"]["children"]["items"], json({{"$ref", "#"}}));
  EXPECT_EQ(doc["properties"]["a"], json({{"$ref", "#/$defs/Same"}}));
  // Definitions sit side by side: the type met inside NameA gets the next free name.
  EXPECT_EQ(doc["$defs"]["Same"]["properties"]["b"], json({{"$ref", "#/$defs/Same2"}}));
  EXPECT_EQ(doc["$defs"]["Same2"], json({{"type", "string"}}));
  EXPECT_FALSE(doc["$defs"].contains("Tree"));
  EXPECT_EQ(schema_of<Tree>(), doc);  // nothing carried over between calls
}

TEST(Schema, FalseRoot) {
  // A boolean has no room for $schema and title, so the root becomes an object. The empty schema
  // {} accepts everything, and its negation therefore rejects everything, just as false does.
  EXPECT_EQ(schema_of<Nothing>(),
            json({{"$schema", kSchemaDialect}, {"title", "Nothing"}, {"not", json::object()}}));
}

TEST(Schema, RecordFields) {
  const json doc = schema_of<Holder>();
  EXPECT_EQ(doc["description"], "Holds things.\nTwo lines.");
  EXPECT_EQ(doc["required"], json({"label", "values"}));
  EXPECT_EQ(doc["properties"]["label"], json({{"type", "string"}, {"description", "The label."}}));
  EXPECT_EQ(doc["properties"]["width"]["type"], json({"integer", "null"}));
  EXPECT_EQ(doc["properties"]["note"]["type"], json({"string", "null"}));
  // The members are strings, numbers, a vector and optionals of these, which are all written in
  // place.
  EXPECT_FALSE(doc.contains("$defs"));
  // Described as output, optional members are always present (possibly null).
  EXPECT_EQ(schema_of<Holder>(Contract::Write)["required"], json({"label", "width", "values", "note"}));
  // Keys come out sorted in the value's text.
  EXPECT_EQ(value_text(json({{"b", 1}, {"a", 0.5}})), R"({"a":0.5,"b":1})");
}

TEST(Schema, RecordWithoutFieldsHasNoPropertiesOrRequired) {
  // Comparing the whole document also proves that empty properties and required are left out, not
  // written as {} or [].
  EXPECT_EQ(schema_of<Bare>(), json({{"$schema", kSchemaDialect}, {"title", "Bare"},
                                     {"type", "object"}, {"description", "Nothing to say."}}));
}

TEST(Schema, Nullable) {
  EXPECT_EQ(nullable({{"type", "object"}}), json({{"type", {"object", "null"}}}));
  EXPECT_EQ(nullable({{"type", {"string", "integer"}}}), json({{"type", {"string", "integer", "null"}}}));
  // A type that already admits null is left as it is, so null is not listed twice.
  EXPECT_EQ(nullable({{"type", {"string", "null"}}}), json({{"type", {"string", "null"}}}));
  // A reference has no type of its own to extend, so null is offered as a second branch of anyOf.
  EXPECT_EQ(nullable({{"$ref", "#/$defs/X"}}),
            json({{"anyOf", {{{"$ref", "#/$defs/X"}}, {{"type", "null"}}}}}));
}
