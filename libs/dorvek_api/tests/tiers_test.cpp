/*
 * Checks how Tiers turns requested tier names into the enabled set, and that creating it ends the
 * process when a tool's tier is not among the given names. The set tests run on the toy service
 * and its four names; the death tests use small tables of their own, each with a different reason
 * to fail or pass.
 */
#include "dorvek_api/meta/tiers.hpp"

#include <gtest/gtest.h>

#include "toy.hpp"

using dorvek::api::MethodMeta;
using dorvek::api::ServiceMeta;
using dorvek::api::Tiers;
using Names = std::vector<std::string_view>;

TEST(Tiers, EnabledSets) {
  struct Case {
    std::vector<std::string> requested;
    Names enabled;
  };
  // The first tier name is enabled whatever is requested. Unknown names are dropped, repeats count
  // once and matching is exact: "Perform" and " perform" add nothing to "edit".
  const Case cases[] = {
      {{}, {"edit"}},
      {{"perform", "edit"}, {"edit", "perform"}},  // tier order, not request order
      {{"session", "x", "session"}, {"edit", "session"}},
      {{"Perform"}, {"edit"}},
      {{" perform"}, {"edit"}},
      {{"perform "}, {"edit"}},
      {{"organise", "session", "perform"}, {"edit", "organise", "perform", "session"}},
  };
  for (const Case& c : cases) {
    auto tiers = Tiers::create(toy::kService, toy::kTierNames, c.requested);
    EXPECT_EQ(tiers->enabled(), c.enabled);
    // Applying the same request again to a live object must give what create gave, so both ways in
    // follow one rule.
    EXPECT_EQ(tiers->set(c.requested), c.enabled);
  }
}

TEST(Tiers, EachSetReplacesTheWholeSet) {
  auto tiers = Tiers::create(toy::kService, toy::kTierNames, std::vector<std::string>{"session"});
  EXPECT_EQ(tiers->set(std::vector<std::string>{"organise"}), (Names{"edit", "organise"}));
  // An empty request is a real request: it takes "organise" away again instead of leaving the set
  // as it was.
  EXPECT_EQ(tiers->set({}), (Names{"edit"}));
  EXPECT_EQ(tiers->enabled(), (Names{"edit"}));
  // The enabled names are the static names themselves.
  EXPECT_EQ(tiers->enabled()[0].data(), toy::kTierNames[0].data());
  // Without tier names nothing is enabled.
  static constexpr ServiceMeta kEmpty{"Empty", {}, ""};
  EXPECT_EQ(Tiers::create(kEmpty, {}, std::vector<std::string>{"edit"})->enabled(), Names{});
}

namespace {
// "edits" is one letter longer than the tier name "edit", so a check by prefix would wrongly let
// this row through.
constexpr MethodMeta kEditsRows[] = {
    {.name = "hush", .method = "hush"},  // no tool, empty tier: passes
    {.name = "x", .method = "x", .tier = "edits", .is_tool = true},
};
constexpr ServiceMeta kEditsService{"VeskApi", kEditsRows, ""};
constexpr MethodMeta kQuotedRows[] = {
    {.name = "a\"b", .method = "a\"b\nc", .tier = "e\\", .is_tool = true},
};
constexpr ServiceMeta kQuotedService{"Q", kQuotedRows, ""};
// The row without a tier stands first, so with no tier names the check has to pass over it and
// fail on ping.
constexpr MethodMeta kFineRows[] = {
    {.name = "hush", .method = "hush"},
    {.name = "ping", .method = "ping", .tier = "edit", .is_tool = true},
};
constexpr ServiceMeta kFineService{"Fine", kFineRows, ""};
}  // namespace

TEST(TiersDeathTest, ToolInATierThatIsNoTierName) {
  EXPECT_DEATH(Tiers::create(kEditsService, toy::kTierNames, {}),
               "VeskApi::x is in tier \"edits\", which is not one of "
               "\\[\"edit\", \"organise\", \"perform\", \"session\"\\]");
  // Names from the table stay on one line.
  EXPECT_DEATH(Tiers::create(kQuotedService, toy::kTierNames, {}),
               "Q::a\\\\\"b\\\\nc is in tier \"e\\\\\\\\\", which");
  // With no tier names, the first tool fails.
  EXPECT_DEATH(Tiers::create(kFineService, {}, {}), "Fine::ping is in tier \"edit\", which is not one of \\[\\]");
}

TEST(Tiers, RowsThatAreNoToolAreNotChecked) {
  EXPECT_EQ(Tiers::create(kFineService, toy::kTierNames, {})->enabled(), (Names{"edit"}));
}
