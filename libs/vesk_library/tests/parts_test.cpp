/*
 * Compares the whole message of several `LibraryError` kinds with literal text, quoting and
 * wording included; the bad-name refusal is checked only for two fragments.
 */
#include "vesk_library/parts.hpp"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(Parts, ErrorTexts) {
  struct Case {
    LibraryError error;
    std::string text;
  };
  const Case cases[] = {
      {LibraryError::unreadable("missing field `nodes`"), "subgrid definition doesn't read: missing field `nodes`"},
      {LibraryError::not_a_subgrid(NodeId{3, 0}), "node NodeId { index: 3, generation: 0 } is not a subgrid — nothing to save"},
      {LibraryError::no_shell(), "subgrid definition holds no subgrid shell"},
      {LibraryError::not_found("Big \"Verb\""), "no document called \"Big \\\"Verb\\\"\" on the shelves"},
      {LibraryError::io("can't write /x: denied"), "can't write /x: denied"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.text);
  // The name refusal is the shelf's own, naming a subgrid and its example.
  const std::string bad = LibraryError::bad_name("a\\b").message();
  // Past the C++ escapes, this looks for the three-character name a\b in double quotes with its
  // backslash doubled, the same escaping the quotes in `not_found` get above.
  EXPECT_NE(bad.find("\"a\\\\b\""), std::string::npos) << bad;
  EXPECT_NE(bad.find("reverb"), std::string::npos) << bad;
}

}  // namespace
}  // namespace vesk
