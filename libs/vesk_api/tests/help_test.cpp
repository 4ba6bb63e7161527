// The interface's own operation: help over the tool table.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <shared_mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "dorvek_api/mcp/result.hpp"
#include "vesk_api/api.hpp"
#include "vesk_api/meta.hpp"

using dorvek::api::ApiError;
using dorvek::api::MethodMeta;
using vesk::api::VESK_API_META;
using vesk::api::VeskApi;
using vesk::api::VeskApiHelpParams;

namespace {

// Splits at each newline and drops the newline itself. An empty line is kept as an empty string,
// and a closing newline adds no extra entry: "a\n\n" gives "a" and "".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Asks through the static entry point, so no implementation is needed. A refusal is folded into a
// string that starts with "error: ", which makes a comparison with expected help text fail and
// print the reason.
std::string help_text(std::optional<std::string> tool) {
  auto r = VeskApi::answer_help(VeskApiHelpParams{std::move(tool)});
  return r ? *r : "error: " + r.error().message;
}

// Joins the names in table order with a comma and a space, the same form the refusal message uses,
// so tests can compare that message as a whole.
std::string all_tool_names() {
  std::string names;
  for (const MethodMeta& m : VESK_API_META.tools()) {
    if (!names.empty()) names += ", ";
    names += m.name;
  }
  return names;
}

}  // namespace

TEST(Help, IndexOfAllFourTiers) {
  const std::string index = help_text(std::nullopt);
  // "## tier", a blank line, one line per tool, a blank line: for each tier in order.
  const auto lines = lines_of(index);
  // Index of the next unread line. It moves forward only as lines are matched, so order, content
  // and spacing are all checked in one pass.
  size_t at = 0;
  // The counts are pinned by hand and sum to 89, the number the total line count below relies on.
  // Adding a tool or moving it to another tier means updating both.
  const std::pair<std::string_view, size_t> tiers[] = {
      {"edit", 34}, {"organise", 28}, {"perform", 17}, {"session", 10}};
  for (const auto& [tier, count] : tiers) {
    // Covers the heading and the blank line after it, the two reads that follow.
    ASSERT_LT(at + 1, lines.size());
    EXPECT_EQ(lines[at++], "## " + std::string(tier));
    EXPECT_EQ(lines[at++], "");
    for (const MethodMeta& m : VESK_API_META.tier(tier)) {
      ASSERT_LT(at, lines.size());
      EXPECT_EQ(lines[at++], "- `" + std::string(m.name) + "` \u2014 " + std::string(m.short_desc));
    }
    ASSERT_LT(at, lines.size());
    EXPECT_EQ(lines[at++], "");
  }
  // Every line has been consumed, so nothing follows the last tier.
  EXPECT_EQ(at, lines.size());
  // Each tier adds three lines besides its tools: the heading, the blank after it and the closing
  // blank. That makes 12 + 89 = 101.
  EXPECT_EQ(lines.size(), 4u * 3u + 89u);
  // The backquotes keep this from matching the longer name analyze_sample, which is a listed tool.
  EXPECT_EQ(index.find("`analyze`"), std::string::npos);
  EXPECT_TRUE(index.starts_with("## edit\n\n- `list_modules` \u2014 Every module kind"));
  EXPECT_TRUE(index.ends_with("- `leave_scope` \u2014 " + std::string(vesk::api::row(vesk::api::ToolId::leave_scope).short_desc) + "\n\n"));
}

TEST(Help, NamesThatAreNoToolListEveryTool) {
  const std::string list = all_tool_names();
  EXPECT_TRUE(list.starts_with("list_modules, get_graph, get_document, "));
  EXPECT_TRUE(list.ends_with(", bindings, help"));
  // The list is given a separator at both ends so that the first and last names could match too,
  // and the commas stop analyze_sample from counting as analyze.
  EXPECT_EQ((", " + list + ",").find(", analyze,"), std::string::npos);
  EXPECT_NE(list.find(", analyze_sample,"), std::string::npos);
  // Lookup is exact: a different case, a trailing space, a hyphen for an underscore and an empty
  // name are all refused, and the name is quoted back as it was given.
  const std::pair<std::string, std::string> cases[] = {
      {"analyze", "\"analyze\""}, {"Help", "\"Help\""}, {"help ", "\"help \""}, {"", "\"\""},
      {"add-node", "\"add-node\""},
      // Quotes, backslashes and controls come back escaped, on one line.
      {"a\"b\\c\nd\te\x01", R"("a\"b\\c\nd\te\u{1}")"},
  };
  for (const auto& [name, quoted] : cases) {
    // Asked directly rather than through the text helper, because the error's kind is checked as
    // well as its message.
    auto r = VeskApi::answer_help(VeskApiHelpParams{name});
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error().message, "no tool named " + quoted + "; tools: " + list);
    EXPECT_EQ(r.error().kind, ApiError::kNoSuchTool);
    EXPECT_EQ(r.error().message.find('\n'), std::string::npos);
  }
}

TEST(Help, References) {
  const std::string help = help_text("help");
  EXPECT_TRUE(help.starts_with("### `help`\n\n" + std::string(vesk::api::row(vesk::api::ToolId::help).long_desc) + "\n\n"));
  // The newlines on both sides require the argument to stand on a line of its own.
  EXPECT_NE(help.find("\n- `tool` *(optional)* \u2014 A tool's name, e.g. \"gesture\". Omit for the index.\n"),
            std::string::npos);
  EXPECT_TRUE(help.ends_with("\nReturns confirmation text.\n"));

  // The closing line depends on what the tool returns: confirmation text, a document, rich content
  // or a named type.
  EXPECT_TRUE(help_text("get_document").ends_with("\nReturns the patch document (JSON).\n"));
  EXPECT_TRUE(help_text("screenshot").ends_with(
      "\nReturns rich MCP content: a text summary plus the payload itself as an image/audio content "
      "block (`ScreenshotView` on the typed path).\n"));
  // A list reply shows its type in the one list notation, the string `returns` compares.
  EXPECT_TRUE(help_text("list_modules").ends_with("\nReturns `ModuleInfo[]` (structured JSON).\n"));
  EXPECT_TRUE(help_text("browser_search").ends_with("\nReturns `string[]` (structured JSON).\n"));
  EXPECT_TRUE(help_text("load_sequence").ends_with("\nReturns `SequenceDoc` (structured JSON).\n"));
  // Every tool has a reference: its long description, one line per argument in order.
  for (const MethodMeta& m : VESK_API_META.tools()) {
    const std::string ref = help_text(std::string(m.name));
    // A refused name would come back as an "error: " string, so this also proves that help finds
    // each listed tool by its own name.
    EXPECT_EQ(ref, m.reference()) << m.name;
  }
}

namespace vesk::api {
namespace {

// An implementation whose every operation takes the service's write lock and keeps it until the
// test lets go.
class LockingGrid : public VeskApi {
 public:
  std::shared_mutex service;
  std::promise<void> release;
  // Must stay declared after the promise it takes its future from. A shared future lets more than
  // one operation wait for the same release.
  std::shared_future<void> released = release.get_future().share();
  // Raised only once the lock has been taken, so a nonzero count tells the test that the lock is
  // held.
  std::atomic<int> holding{0};

// Expands each table row to an operation that takes the lock, waits for the release and then
// answers with a failure. The callback runs before the lock is dropped, since the lock lives until
// the body ends.
#define VESK_TOOL(id_, name_, Camel_, tier_, kind_, Reply_, ...)                      \
  void id_(vesk::api::VeskApi##Camel_##Params, vesk::api::Done<Reply_> done) {      \
    std::unique_lock lock(service);                                                 \
    ++holding;                                                                      \
    released.wait();                                                                \
    done(dorvek::unexpected(ApiError{"released", ApiError::kFailed}));               \
  }
// Argument rows and row ends add nothing to these bodies, so both macros expand to nothing.
#define VESK_ARG(...)
#define VESK_END(id_)
// The interface's own `help` stays: the row's expansion becomes an unrelated member.
#define help help_of_the_implementation
#include "vesk_api/tools.inc"
#undef help
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
};

}  // namespace
}  // namespace vesk::api

TEST(Help, AnswersWhileAnotherOperationHoldsTheServiceLock) {
  vesk::api::LockingGrid grid;
  VeskApi& api = grid;
  // Runs on its own thread because the operation blocks until the release at the end of the test.
  std::thread edit([&] { api.add_node({}, [](auto) {}); });
  while (grid.holding.load() == 0) std::this_thread::yield();
  // Confirms that even a reader is shut out before help is asked; otherwise the answers below
  // would prove nothing.
  ASSERT_FALSE(grid.service.try_lock_shared());

  std::optional<dorvek::Result<std::string, ApiError>> answer;
  // Asked on the thread that will later release the lock, so a help that waited for the lock would
  // hang here. The callback must also have run by the time the call returns, as the next line
  // checks.
  api.help(VeskApiHelpParams{"connect"}, [&](auto r) { answer.emplace(std::move(r)); });
  ASSERT_TRUE(answer.has_value());
  // The outer optional says that the callback ran, the inner result that the answer is not a
  // refusal.
  ASSERT_TRUE(answer->has_value());
  EXPECT_TRUE((*answer)->starts_with("### `connect`\n\n"));
  api.help({}, [&](auto r) { answer.emplace(std::move(r)); });
  EXPECT_TRUE((*answer)->starts_with("## edit\n\n"));
  api.help(VeskApiHelpParams{"analyze"}, [&](auto r) { answer.emplace(std::move(r)); });
  EXPECT_FALSE(answer->has_value());

  // The release has to come before the join, or the waiting operation would never finish. The join
  // in turn keeps the grid alive until the thread is done with it.
  grid.release.set_value();
  edit.join();
}

TEST(Help, ARefusalReachesTheAgentAsAnErrorResult) {
  // Nothing is released in this test: help takes no lock and waits on no future, so only an
  // instance is needed.
  vesk::api::LockingGrid grid;
  VeskApi& api = grid;
  std::optional<dorvek::api::ToolResult> result;
  // Turns the refusal into an ordinary tool result with the error flag set, so the agent receives
  // the sentence as text.
  api.help(VeskApiHelpParams{"analyze"}, [&](auto r) { result = dorvek::api::text_response(std::move(r)); });
  ASSERT_TRUE(result.has_value());
  const nlohmann::json written = dorvek::api::result_json(*result);
  EXPECT_EQ(written["isError"], true);
  ASSERT_EQ(written["content"].size(), 1u);
  EXPECT_EQ(written["content"][0]["type"], "text");
  EXPECT_EQ(written["content"][0]["text"], "no tool named \"analyze\"; tools: " + all_tool_names());
  EXPECT_FALSE(written.contains("structuredContent"));
  // An answer is a plain text result.
  api.help(VeskApiHelpParams{"undo"}, [&](auto r) { result = dorvek::api::text_response(std::move(r)); });
  EXPECT_FALSE(result->is_error);
  // Compared as a whole list, so an extra block next to the reference would fail too.
  EXPECT_EQ(result->content, std::vector{dorvek::api::ContentBlock::of_text(vesk::api::row(vesk::api::ToolId::undo).reference())});
}
