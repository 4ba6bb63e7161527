// The schemas the table's rows point at.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vesk_api/meta.hpp"
#include "vesk_api/params.hpp"

using vesk::api::ToolId;

// The first record is checked down to its properties, the second only by its title, description
// and type. Names with underscores stay as they are in the description but turn to camel case in
// the title: `set_modulation_amount` gives "VeskApiSetModulationAmountParams".
TEST(ToolSchemas, ArgumentRecordsAreNamedObjects) {
  const nlohmann::json help = vesk::api::row(ToolId::help).args_schema();
  EXPECT_EQ(help["title"], "VeskApiHelpParams");
  EXPECT_EQ(help["type"], "object");
  EXPECT_EQ(help["description"], "Arguments of [`VeskApi::help`].");
  EXPECT_EQ(help["properties"]["tool"]["description"], vesk::api::row(ToolId::help).args[0].doc);
  // An optional argument admits null as well as its own type. JSON arrays compare in order, so
  // "string" has to come first.
  EXPECT_EQ(help["properties"]["tool"]["type"], nlohmann::json({"string", "null"}));
  // With no mandatory argument the key is left out altogether, not written as an empty list.
  EXPECT_FALSE(help.contains("required"));

  const nlohmann::json add = vesk::api::row(ToolId::set_modulation_amount).args_schema();
  EXPECT_EQ(add["title"], "VeskApiSetModulationAmountParams");
  EXPECT_EQ(add["description"], "Arguments of [`VeskApi::set_modulation_amount`].");
  EXPECT_EQ(add["type"], "object");
}

TEST(ToolSchemas, ReplySchemasCarryTheirTypeNames) {
  const std::pair<ToolId, std::string_view> titled[] = {
      {ToolId::get_graph, "GraphView"},
      {ToolId::load_gesture, "Gesture"},
      {ToolId::load_sequence, "SequenceDoc"},
      {ToolId::render_audio, "RenderAudioResponse"},
      {ToolId::screenshot, "ScreenshotView"},
  };
  for (const auto& [id, title] : titled) {
    const nlohmann::json s = vesk::api::row(id).reply_schema();
    EXPECT_EQ(s["title"], title) << vesk::api::row(id).name;
  }
  // A list reply's items refer to the element's filed definition; any value admits everything.
  const nlohmann::json modules = vesk::api::row(ToolId::list_modules).reply_schema();
  EXPECT_EQ(modules["type"], "array");
  EXPECT_EQ(modules["items"]["$ref"], "#/$defs/ModuleInfo");
  // A "#/" reference resolves inside the same document, so the reply schema has to carry the
  // definition itself or the item type would point at nothing.
  EXPECT_TRUE(modules["$defs"].contains("ModuleInfo"));
  EXPECT_EQ(vesk::api::row(ToolId::get_document).reply_schema()["title"], "AnyValue");
}

// Every record describes itself: an object schema titled with the record's name.
TEST(ToolSchemas, EveryRecordHasAnObjectSchema) {
  // The cast from index to ToolId needs the enumerators to run from 0 without gaps. The loop also
  // covers `analyze`, which is a row but no tool.
  for (size_t i = 0; i < vesk::api::kToolCount; ++i) {
    const auto& m = vesk::api::row(ToolId(i));
    const nlohmann::json s = m.args_schema();
    EXPECT_EQ(s["type"], "object") << m.name;
    EXPECT_EQ(s["title"], vesk::api::params_name(ToolId(i))) << m.name;
    // A record without arguments has no "properties" key at all, so the key's presence must match
    // the row's argument list in both directions.
    EXPECT_EQ(s.contains("properties"), !m.args.empty()) << m.name;
  }
}
