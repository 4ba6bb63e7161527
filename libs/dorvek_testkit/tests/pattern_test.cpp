/*
 * Runs each row of a table through regex_match or regex_search and compares the returned groups
 * with the expected ones.
 */
#include "dorvek_testkit/pattern.hpp"

#include <gtest/gtest.h>

namespace dorvek::testkit {
namespace {

// Whole-text matches and first matches within, with their groups; an unmatched group is empty.
TEST(Pattern, MatchTakesTheWholeTextSearchTheFirstPartWithTheirGroups) {
  struct Case {
    bool search;
    const char* text;
    const char* pattern;
    // nullopt expects no match; otherwise the matched part comes first, then the captures in
    // order.
    std::optional<std::vector<std::string>> groups;
  };
  // In the kVersion row, the backslash keeps the parenthesis and quote from ending the raw string
  // early; the pattern still matches a plain quote.
  const Case cases[] = {
      {false, "vesk-render-12-3.wav", R"(vesk-render-(\d+)-(\d+)\.wav)", {{"vesk-render-12-3.wav", "12", "3"}}},
      {false, "xvesk-render-12-3.wav", R"(vesk-render-(\d+)-(\d+)\.wav)", std::nullopt},
      {false, "1.2.3+abc", R"([0-9]+\.[0-9]+\.[0-9]+\+[0-9a-f]+)", {{"1.2.3+abc"}}},
      {false, "ab", "a(x)?b", {{"ab", ""}}},
      {true, "Pk lev dB   -3.01\nRMS lev dB -9.5", R"(RMS lev dB\s+(-?[0-9.]+|-inf))", {{"RMS lev dB -9.5", "-9.5"}}},
      {true, "kVersion = \"1.2\"", R"(kVersion = "([0-9.]+)\")", {{"kVersion = \"1.2\"", "1.2"}}},
      {true, "nothing here", R"(\d)", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = c.search ? regex_search(c.text, c.pattern) : regex_match(c.text, c.pattern);
    // A mismatch does not end the loop, so later rows still run.
    EXPECT_EQ(got, c.groups) << c.text << " / " << c.pattern;
  }
}

}  // namespace
}  // namespace dorvek::testkit
