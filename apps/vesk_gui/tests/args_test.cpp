/*
 * Feeds argument lists to parse_args and compares either the parsed Args or the full error text.
 * Each row pairs a line with a dorvek::Result, so success or failure and its content stand side by
 * side. The help and unknown-argument rows build their text from kUsage, whose length and single
 * line are pinned on their own.
 */
#include "vesk_gui/args.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vesk::gui {
namespace {

using Strings = std::vector<std::string>;

// Starts from a default Args, so a row states just the fields its line changes. The setter edits
// the local by reference before it is returned.
Args with(std::function<void(Args&)> set) {
  Args a;
  set(a);
  return a;
}

TEST(Args, TheUsageIsOneLineOf124Characters) {
  EXPECT_EQ(kUsage.size(), 124u);
  EXPECT_EQ(kUsage.find('\n'), std::string_view::npos);
}

TEST(Args, ParsesTheLine) {
  const std::string usage(kUsage);
  const std::vector<std::string> all = {"edit", "organise", "perform", "session"};
  struct Case {
    Strings line;
    dorvek::Result<Args, std::string> expected;
  };
  // A repeated option takes its last value: "--port 1 --port 2" gives 2. Reading goes left to
  // right and ends at the first problem, so "--x --help" reports --x while "--help --x" gives the
  // usage. An option takes the next word as its value even when it looks like a flag, hence
  // invalid port "--mcp".
  const Case cases[] = {
      {{}, Args{}},
      {{"--mcp", "--no-mcp"}, with([](Args& a) { a.mcp = false; })},
      {{"--no-mcp", "--mcp"}, with([](Args& a) { a.mcp = true; })},
      {{"--link", "--no-link", "--osc"}, with([](Args& a) { a.link = false, a.osc = true; })},
      {{"--no-osc", "--osc-port", "9000"}, with([](Args& a) { a.osc = false, a.osc_port = 9000; })},
      {{"--port"}, dorvek::unexpected(std::string("--port needs a value"))},
      {{"-p"}, dorvek::unexpected(std::string("--port needs a value"))},
      {{"--mcp", "--tools"}, dorvek::unexpected(std::string("--tools needs a value"))},
      {{"--osc-port"}, dorvek::unexpected(std::string("--osc-port needs a value"))},
      {{"--port", "65535"}, with([](Args& a) { a.port = 65535; })},
      {{"-p", "+80"}, with([](Args& a) { a.port = 80; })},
      {{"--port", "0"}, with([](Args& a) { a.port = 0; })},
      {{"--port", "1", "--port", "2"}, with([](Args& a) { a.port = 2; })},
      {{"--port", "65536"}, dorvek::unexpected(std::string("invalid port \"65536\""))},
      {{"--port", "-1"}, dorvek::unexpected(std::string("invalid port \"-1\""))},
      {{"--port", "+"}, dorvek::unexpected(std::string("invalid port \"+\""))},
      {{"--port", ""}, dorvek::unexpected(std::string("invalid port \"\""))},
      {{"--port", "99999999999999999999"}, dorvek::unexpected(std::string("invalid port \"99999999999999999999\""))},
      {{"--osc-port", "8 0"}, dorvek::unexpected(std::string("invalid port \"8 0\""))},
      {{"--port", "--mcp"}, dorvek::unexpected(std::string("invalid port \"--mcp\""))},
      {{"--port", "a\"b"}, dorvek::unexpected(std::string("invalid port \"a\\\"b\""))},
      {{"--x", "--help"}, dorvek::unexpected("unknown argument \"--x\"\n" + usage)},
      {{"--MCP"}, dorvek::unexpected("unknown argument \"--MCP\"\n" + usage)},
      {{"-h"}, dorvek::unexpected(usage)},
      {{"--help", "--x"}, dorvek::unexpected(usage)},
      {{"--port", "70000", "--help"}, dorvek::unexpected(std::string("invalid port \"70000\""))},
      {{"--tools", " all "}, with([&](Args& a) { a.tools = all; })},
      {{"--tools", "edit,,perform"}, with([](Args& a) { a.tools = Strings{"edit", "perform"}; })},
      {{"--tools", ""}, with([](Args& a) { a.tools = Strings{}; })},
      {{"--tools", "all", "--tools", "session"}, with([](Args& a) { a.tools = Strings{"session"}; })},
      {{"a.veskpatch", "--osc", "b", ""},
       with([](Args& a) { a.osc = true, a.files = Strings{"a.veskpatch", "b", ""}; })},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Brackets keep empty arguments visible in a failure: "b" followed by "" prints as [b][].
    for (const auto& s : c.line) shown += "[" + s + "]";
    const auto got = parse_args(c.line);
    // Must be an ASSERT: the lines below pick value or error from got alone and then read the same
    // side of c.expected.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << shown << (got ? std::string() : got.error());
    if (got) EXPECT_EQ(*got, *c.expected) << shown;
    else EXPECT_EQ(got.error(), c.expected.error()) << shown;
  }
}

}  // namespace
}  // namespace vesk::gui
