/*
 * Checks the help texts built by ServiceMeta and MethodMeta, using the toy service's table and
 * rows made by hand. Expected texts are mostly written out in full, so a change in wording, blank
 * lines or tool order fails here.
 */
#include <gtest/gtest.h>

#include "toy.hpp"

using dorvek::api::ArgMeta;
using dorvek::api::MethodMeta;
using dorvek::api::ServiceMeta;

namespace {

constexpr std::string_view kEditPerform[] = {"edit", "perform"};

// Folds both outcomes into one string; the "error: " prefix makes an unexpected failure readable
// in the comparison instead of reading a value that is not there.
std::string help_text(std::optional<std::string_view> tool, std::span<const std::string_view> tiers) {
  auto r = toy::kService.help(tool, tiers);
  return r ? *r : "error: " + r.error();
}

}  // namespace

TEST(Help, IndexOfTheWorkedExample) {
  EXPECT_EQ(help_text(std::nullopt, kEditPerform),
            "## edit\n\n- `ping` \u2014 Check the service.\n\n"
            "## perform\n\n- `meter` \u2014 Read the level.\n\n");
  // Tiers in the order given; a tier without tools keeps its heading; no tiers, no text.
  constexpr std::string_view kOthers[] = {"perform", "t"};
  // The empty tier ends in three newlines: two after its heading and one that closes every tier's
  // block.
  EXPECT_EQ(help_text(std::nullopt, kOthers), "## perform\n\n- `meter` \u2014 Read the level.\n\n## t\n\n\n");
  EXPECT_EQ(help_text(std::nullopt, {}), "");
}

TEST(Help, References) {
  // Only window_ms is optional, so it alone carries the mark, between the name and the dash.
  EXPECT_EQ(help_text("meter", kEditPerform),
            "### `meter`\n\nRead the level, averaged.\n\n"
            "- `channel` \u2014 Channel index.\n"
            "- `window_ms` *(optional)* \u2014 Averaging window.\n\n"
            "Returns `LevelView` (structured JSON).\n");
  // Without arguments: one blank line before Returns. A tool outside the tiers is still found.
  EXPECT_EQ(help_text("ping", {}),
            "### `ping`\n\nCheck the service. Nothing changes.\n\nReturns confirmation text.\n");
}

// Names match exactly: another case, a trailing space or an empty string finds no tool, and the
// message quotes the name as it was asked for.
TEST(Help, NamesThatAreNoTool) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"pong", "\"pong\""}, {"hush", "\"hush\""}, {"", "\"\""}, {"Ping", "\"Ping\""},
      {"ping ", "\"ping \""},
      // Escaped so the message stays on one line.
      {"a\"b\\c\nd", R"("a\"b\\c\nd")"}, {"tab\there\r\x01", R"("tab\there\r\u{1}")"},
      {"caf\u00e9 'x'", "\"caf\u00e9 'x'\""},
  };
  for (const auto& [name, quoted] : cases) {
    auto r = toy::kService.help(name, kEditPerform);
    ASSERT_FALSE(r.has_value()) << name;
    // The list comes from the service's tools in table order, not from the tiers passed in.
    EXPECT_EQ(r.error(), "no tool named " + std::string(quoted) + "; tools: ping, meter");
    EXPECT_EQ(r.error().find('\n'), std::string::npos);
  }
}

TEST(Help, ReturnsPhraseTakesTheFirstCaseThatApplies) {
  // Rows set more than one condition to pin the precedence: both flags give the media phrase, and
  // text beats "AnyValue". "AnyValue2" shows that the type name is compared whole and not by
  // prefix.
  struct Case {
    bool media, text;
    std::string_view reply;
    std::string expected;
  };
  const Case cases[] = {
      {true, true, "ScreenshotView",
       "rich MCP content: a text summary plus the payload itself as an image/audio content block "
       "(`ScreenshotView` on the typed path)"},
      {true, false, "AnyValue",
       "rich MCP content: a text summary plus the payload itself as an image/audio content block "
       "(`AnyValue` on the typed path)"},
      {false, true, "AnyValue", "confirmation text"},
      {false, true, "GraphView", "confirmation text"},
      {false, false, "AnyValue", "the patch document (JSON)"},
      {false, false, "AnyValue2", "`AnyValue2` (structured JSON)"},
      {false, false, "std::vector<ModuleInfo>", "`std::vector<ModuleInfo>` (structured JSON)"},
  };
  for (const Case& c : cases) {
    // Sets what returns reads, plus a name; the remaining members keep their defaults.
    const MethodMeta m{.name = "x", .reply_type = c.reply, .text_reply = c.text, .media_reply = c.media};
    EXPECT_EQ(m.returns(), c.expected) << c.reply;
  }
}

TEST(Help, LazyViewsOfTheTable) {
  std::vector<std::string_view> tools, perform;
  for (const MethodMeta& m : toy::kService.tools()) tools.push_back(m.name);
  EXPECT_EQ(tools, (std::vector<std::string_view>{"ping", "meter"}));
  // The tier view keeps its own copy of the name.
  auto view = toy::kService.tier(std::string("perform"));
  for (const MethodMeta& m : view) perform.push_back(m.name);
  EXPECT_EQ(perform, (std::vector<std::string_view>{"meter"}));
  // A tier name that no tool carries, the empty one included, gives an empty view and no error.
  EXPECT_TRUE(toy::kService.tier("").empty());
  EXPECT_TRUE(toy::kService.tier("organise").empty());  // the row that is no tool has no tier
}
