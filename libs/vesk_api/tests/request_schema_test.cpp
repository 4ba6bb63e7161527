// The request encoding's schema: one alternative per tool, checked by ajv against requests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ajv.hpp"
#include "dorvek_serial/schema.hpp"
#include "vesk_api/meta.hpp"
#include "vesk_api/request.hpp"

using vesk::api::kToolCount;
using vesk::api::ToolId;
using vesk::api::VeskRequest;

namespace {

nlohmann::json request_schema() { return dorvek::serial::schema_of<VeskRequest>(); }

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
  ASSERT_EQ(alts.size(), kToolCount);
  for (size_t k = 0; k < kToolCount; ++k) {
    const auto& row = vesk::api::row(ToolId(k));
    const std::string name(row.name);
    const nlohmann::json& alt = alts[k];
    EXPECT_EQ(alt["type"], "object") << name;
    EXPECT_EQ(alt["required"], nlohmann::json::array({name})) << name;
    EXPECT_EQ(alt["additionalProperties"], false) << name;
    EXPECT_EQ(alt["description"], row.short_desc) << name;
    ASSERT_EQ(alt["properties"].size(), 1u) << name;
    const nlohmann::json& args = alt["properties"][name];
    EXPECT_EQ(args["type"], "object") << name;
    // The argument object carries no description of its own.
    EXPECT_FALSE(args.contains("description")) << name;
  }
  EXPECT_TRUE(alts[45]["properties"].contains("analyze"));
}

TEST(RequestSchema, AjvTellsExactlyOneToolPerRequest) {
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
