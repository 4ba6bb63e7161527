/*
 * Checks the path from a C++ type to a listed MCP tool: tool_spec generates the input schema,
 * output_schema_for gives an output schema or null, and tool_json puts them into the form sent to
 * clients. Schemas are held by pointer, so comparing the pointers tests sharing while comparing
 * the pointed-to values tests content. An input type whose root is not an object ends the process,
 * which is why those cases are death tests.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ajv.hpp"
#include "toy.hpp"

using dorvek::api::output_schema_for;
using dorvek::api::SharedJson;
using dorvek::api::Tool;
using dorvek::api::tool_json;
using dorvek::api::tool_spec;
using dorvek::serial::AnyValue;
using dorvek::serial::kSchemaDialect;
using nlohmann::json;

TEST(ToolSpec, WithoutArgumentsOnlySchemaAndType) {
  const Tool t = tool_spec<toy::PingParams>("ping", "Check the service.");
  EXPECT_EQ(t.name, "ping");
  EXPECT_EQ(t.description, "Check the service.");
  // The record of PingParams has a name and a description, yet the exact comparison shows that
  // neither gets in, nor an empty "properties".
  EXPECT_EQ(*t.input_schema, json({{"$schema", kSchemaDialect}, {"type", "object"}}));
  EXPECT_EQ(t.output_schema, nullptr);
  // Listed without "outputSchema", "title" or "annotations".
  EXPECT_EQ(tool_json(t), json({{"name", "ping"}, {"description", "Check the service."},
                                {"inputSchema", {{"$schema", kSchemaDialect}, {"type", "object"}}}}));
}

TEST(ToolSpec, KeepsPropertiesAndDefsWithoutTheRootTitle) {
  const SharedJson out = output_schema_for<toy::LevelView>();
  const Tool t = tool_spec<toy::MeterParams>("meter", "Read the level.", out);
  const json& in = *t.input_schema;
  EXPECT_FALSE(in.contains("title"));
  EXPECT_FALSE(in.contains("description"));
  // Only the root loses its texts. Descriptions on properties and under "$defs" tell a client what
  // each argument means and have to survive.
  EXPECT_EQ(in["properties"]["channel"]["description"], "Channel index.");
  EXPECT_EQ(in["$defs"]["Target"]["description"], "Where a reading comes from.");
  EXPECT_EQ(in["$schema"], kSchemaDialect);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(t.output_schema, out);  // passed on, not copied
  EXPECT_FALSE(out->contains("title"));
  EXPECT_FALSE(out->contains("description"));
  // Two plain strings in braces make a JSON array; nlohmann builds an object only when every
  // element is itself a pair that starts with a string.
  EXPECT_EQ((*out)["required"], json({"level", "from"}));
  EXPECT_EQ(tool_json(t)["outputSchema"], *out);
  EXPECT_EQ(tool_json(t)["inputSchema"], in);
  // Copied by value because the Tool is a temporary that is gone after this statement; a reference
  // into its schema could dangle.
  const json none = *tool_spec<toy::PingParams>("ping", "").input_schema;
  // The third schema is also tried on a value: with no argument declared, an empty object must
  // still pass.
  EXPECT_AJV_ACCEPTS(json::array({{{"name", "inputSchema"}, {"schema", in}},
                                  {{"name", "outputSchema"}, {"schema", *out}},
                                  {{"name", "no arguments"}, {"schema", none}, {"valid", {json::object()}}}}));
}

TEST(ToolSpec, OutputSchemaOnlyForAnObjectRoot) {
  // Clients refuse a tool list with an output schema that is not rooted in an object: lists,
  // texts and any value are sent as text and declared without one.
  EXPECT_EQ(output_schema_for<std::vector<toy::Target>>(), nullptr);
  EXPECT_EQ(output_schema_for<std::vector<std::string>>(), nullptr);
  EXPECT_EQ(output_schema_for<std::string>(), nullptr);
  EXPECT_EQ(output_schema_for<AnyValue>(), nullptr);
  // Never's schema is the bare value false, not a JSON object, so the root has to be checked
  // before a "type" is looked up in it.
  EXPECT_EQ(output_schema_for<toy::Never>(), nullptr);
  // LevelView alone does get an output schema; making it optional also admits null, so the root is
  // no longer plainly an object.
  EXPECT_EQ(output_schema_for<std::optional<toy::LevelView>>(), nullptr);
  // Generated afresh on every call: equal, not shared.
  const SharedJson a = output_schema_for<toy::LevelView>(), b = output_schema_for<toy::LevelView>();
  EXPECT_EQ(*a, *b);
  EXPECT_NE(a, b);
}

TEST(ToolSpec, OneThreadGeneratesOnceAndShares) {
  // A fresh thread: its memo starts empty.
  std::thread([] {
    // The counter is shared by the whole process and other tests may have raised it, so only the
    // difference from here means anything.
    const int before = toy::counted_builds;
    const Tool first = tool_spec<toy::CountedParams>("counted", "First.");
    EXPECT_EQ(toy::counted_builds, before + 1);
    const Tool again = tool_spec<toy::CountedParams>("counted", "Again.");
    EXPECT_EQ(toy::counted_builds, before + 1);  // generated nothing
    EXPECT_EQ(again.input_schema, first.input_schema);  // the same object
    // The memo covers the schema alone: name and description come from each call, even when the
    // schema is reused.
    EXPECT_EQ(again.description, "Again.");
  }).join();
}

TEST(ToolSpec, TwoThreadsGiveEqualSeparateObjects) {
  SharedJson a, b;
  // Each thread writes only its own pointer, and both are joined before the pointers are read, so
  // no lock is needed. The schemas must stay readable after the threads that generated them have
  // ended.
  std::thread ta([&] { a = tool_spec<toy::MeterParams>("meter", "Read.").input_schema; });
  std::thread tb([&] { b = tool_spec<toy::MeterParams>("meter", "Read.").input_schema; });
  ta.join();
  tb.join();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(*a, *b);
}

TEST(ToolSpecDeathTest, InputSchemaNotRootedInAnObject) {
  EXPECT_DEATH(tool_spec<AnyValue>("x", ""),
               "invalid input schema for tool \"x\": Schema is missing 'type' field\\. MCP "
               "specification requires inputSchema to have root type 'object'\\.");
  EXPECT_DEATH(tool_spec<std::vector<std::string>>("list", ""),
               "invalid input schema for tool \"list\": MCP specification requires tool inputSchema "
               "to have root type 'object', but found 'array'\\.");
  EXPECT_DEATH(tool_spec<std::optional<toy::Target>>("opt", ""),  // {"anyOf": [...]}
               "invalid input schema for tool \"opt\": Schema is missing 'type' field");
  // Here null is admitted by widening "type" to a list instead of by an anyOf, so the field is
  // present. Having "object" among its entries is still not enough.
  EXPECT_DEATH(tool_spec<std::optional<dorvek::serial::OpaqueObject>>("opt", ""),
               "invalid input schema for tool \"opt\": Schema 'type' field has unexpected format: "
               "\\[\"object\",\"null\"\\]; expected \"object\"\\.");
  // The tool name stays on one line.
  EXPECT_DEATH(tool_spec<toy::Never>("a\"b\\c\nd", ""),
               "invalid input schema for tool \"a\\\\\"b\\\\\\\\c\\\\nd\": Schema is missing");
}
