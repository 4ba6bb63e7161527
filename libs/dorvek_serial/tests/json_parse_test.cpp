/*
 * Pins down what the JSON parser accepts, the tree it builds and the exact message and position of
 * each refusal. The same grammar is tested through parse_json, through parse_json_partial, which
 * also hands back what was complete before a fault, and through parse_json_members, which builds
 * only the named members of the root. The last is held against the full parse, so a change to one
 * path that the other does not share shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dorvek_serial/json.hpp"

using namespace dorvek::serial;

TEST(JsonParse, KeepsMemberOrderAndRepeats) {
  // The last number is 2^64 - 1, the largest that still fits UInt.
  auto n = parse_json(R"({"b":1,"a":[true,null,"x"],"b":-2,"c":1.5,"d":18446744073709551615})");
  ASSERT_TRUE(n);
  ASSERT_EQ(n->members.size(), 5u);
  EXPECT_EQ(n->members[0].first, "b");
  EXPECT_EQ(n->members[0].second.kind, JNode::Kind::UInt);
  EXPECT_EQ(n->members[2].second.kind, JNode::Kind::Int);
  EXPECT_EQ(n->members[2].second.i, -2);
  EXPECT_EQ(n->members[3].second.kind, JNode::Kind::Float);
  EXPECT_EQ(n->members[4].second.u, 18446744073709551615ull);
  // Both members named b are kept, and find returns the first, 1 and not -2.
  EXPECT_EQ(n->find("b")->u, 1u);
}

TEST(JsonParse, NumbersBeyondIntegersBecomeFloats) {
  // Only 1e400 is at fault, being beyond the range of a double; the two integers too large for 64
  // bits would become floats.
  auto n = parse_json("[18446744073709551616, -9223372036854775809, -0, 1e400]");
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message, "number out of range");
  n = parse_json("[18446744073709551616, -0, 1e-400]");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->items[0].kind, JNode::Kind::Float);
  // An integer cannot hold the sign of -0, so it is kept as a float.
  EXPECT_EQ(n->items[1].kind, JNode::Kind::Float);
  EXPECT_TRUE(std::signbit(n->items[1].f));
  // Too small is no fault, unlike too large: 1e-400 rounds to zero.
  EXPECT_EQ(n->items[2].f, 0.0);
}

TEST(JsonParse, Strings) {
  auto n = parse_json(R"("a\"b\\c\/\n\u00e9\ud83c\udfb9")");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->s, "a\"b\\c/\né🎹");
}

TEST(JsonParse, SyntaxErrorsWithPositions) {
  struct Case {
    const char* text;
    const char* message;
    // Columns count from 1 at the character at fault. When the text ends too soon the last
    // character read is given instead, so "[1," reports column 3 and an empty text column 0.
    uint32_t line, column;
  } cases[] = {
      {"", "EOF while parsing a value", 1, 0},
      {"x", "expected value", 1, 1},
      {"[1,2] x", "trailing characters", 1, 7},
      {"{\"a\":1,}", "trailing comma", 1, 8},
      {"[1,]", "trailing comma", 1, 4},
      {"{\"a\" 1}", "expected `:`", 1, 6},
      {"{1:2}", "key must be a string", 1, 2},
      {"[1 2]", "expected `,` or `]`", 1, 4},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}`", 1, 8},
      {"[\n  tru]", "expected ident", 2, 6},
      {"\"abc", "EOF while parsing a string", 1, 4},
      {"\"\\q\"", "invalid escape", 1, 3},
      {"01", "invalid number", 1, 2},
      {"{\"a\":", "EOF while parsing a value", 1, 5},
      {"[1,", "EOF while parsing a value", 1, 3},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
      // A control character is told after it, so a raw line break in a string starts a new line.
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string", 2, 0},
      // Numbers out of range at their end; a surrogate that cannot stand at its last hex digit; a
      // missing second escape at the character in its place; a bad hex digit where it stands.
      {"[1e400]", "number out of range", 1, 6},
      {"-1e400", "number out of range", 1, 6},
      {"\"\\udc00\"", "lone leading surrogate in hex escape", 1, 7},
      {"\"\\ud800\"", "unexpected end of hex escape", 1, 8},
      {"\"\\ud800\\n\"", "unexpected end of hex escape", 1, 9},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape", 1, 13},
      {"\"\\u00g1\"", "invalid escape", 1, 6},
      {"\"\\ug001\"", "invalid escape", 1, 4},
  };
  for (const auto& c : cases) {
    auto n = parse_json(c.text);
    ASSERT_FALSE(n) << c.text;
    EXPECT_EQ(n.error().message, c.message) << c.text;
    EXPECT_EQ(n.error().line, c.line) << c.text;
    EXPECT_EQ(n.error().column, c.column) << c.text;
  }
  EXPECT_EQ(parse_json("[1 2]").error().to_string(), "expected `,` or `]` at line 1 column 4");
}

TEST(JsonParse, AnyDepthParsesWithoutExhaustingTheStack) {
  // The depth limit belongs to reading; the parser takes any depth and drops it without recursion.
  auto n = parse_json(std::string(100000, '[') + std::string(100000, ']'));
  ASSERT_TRUE(n);
  // Depth counts from 1 at the outermost container.
  EXPECT_EQ(n->depth, 1u);
  EXPECT_EQ(n->items[0].depth, 2u);
  // Text that ends right after an opening bracket is an unfinished list; after a comma, as in
  // "[1,", it is a missing value.
  auto cut = parse_json(std::string(100000, '['));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "EOF while parsing a list");
}

TEST(JsonParse, SyntaxErrorKeepsWhatWasCompletedInEveryOpenContainer) {
  // The x stands where a comma or bracket is due, while f, d and the root are still open. Those
  // three are marked kCutOff; a was closed before and keeps a real end.
  const Parsed p = parse_json_partial(R"({"a": [1, {"b": 2, "c": [3]}, [], 4], "d": {"e": 5, "f": [6, 7 x)");
  ASSERT_TRUE(p.has_root);
  ASSERT_TRUE(p.syntax);
  EXPECT_EQ(p.syntax->message, "expected `,` or `]`");
  const JNode& root = p.root;
  EXPECT_EQ(root.end, kCutOff);
  ASSERT_EQ(root.members.size(), 2u);
  const JNode& a = root.members[0].second;
  ASSERT_EQ(a.items.size(), 4u);
  EXPECT_NE(a.end, kCutOff);
  EXPECT_EQ(a.items[0].u, 1u);
  ASSERT_EQ(a.items[1].members.size(), 2u);
  EXPECT_EQ(a.items[1].members[1].first, "c");
  EXPECT_EQ(a.items[1].members[1].second.items.at(0).u, 3u);
  EXPECT_TRUE(a.items[2].items.empty());
  EXPECT_EQ(a.items[3].u, 4u);
  const JNode& d = root.members[1].second;
  EXPECT_EQ(d.end, kCutOff);
  ASSERT_EQ(d.members.size(), 2u);
  EXPECT_EQ(d.members[0].second.u, 5u);
  const JNode& f = d.members[1].second;
  EXPECT_EQ(f.end, kCutOff);
  // The 7 was complete before the fault, so it is kept.
  ASSERT_EQ(f.items.size(), 2u);
  EXPECT_EQ(f.items[1].u, 7u);
  // The root is at 1, d at 2 and f at 3.
  EXPECT_EQ(f.depth, 3u);
}

TEST(JsonParse, MembersNotKeptAreCheckedAlikeButNotBuilt) {
  const std::string_view keep[] = {"a", "z"};
  auto n = parse_json_members(
      R"({"b":[{"c":"\ud83c\udfb9"},1e5,-0,true,null,{}],"a":{"x":[1,"s\u00e9"]},"bb":"x","z":[]})", keep);
  ASSERT_TRUE(n);
  // Of the four members b, a, bb and z, only the two listed in keep remain, in the order of the
  // text.
  ASSERT_EQ(n->members.size(), 2u);
  EXPECT_EQ(n->members[0].first, "a");
  EXPECT_EQ(n->members[0].second.find("x")->items[1].s, "s\u00e9");
  EXPECT_EQ(n->members[1].first, "z");
  // A root that is no object is read whole; the deepest dropped value is skipped without recursion.
  EXPECT_EQ(parse_json_members("[1,{\"b\":2}]", keep)->items[1].find("b")->u, 2u);
  EXPECT_TRUE(parse_json_members("{\"d\":" + std::string(100000, '[') + std::string(100000, ']') + "}", keep));

  // Every fault inside a dropped member is refused as the full parse refuses it, at the same place.
  const char* broken[] = {
      "x", "[1,2] x", "{\"a\":1,}", "[1,]", "{\"a\" 1}", "{1:2}", "[1 2]", "{\"a\":1 \"b\":2}", "[\n  tru]",
      "\"abc", "\"\\q\"", "01", "[1,", "\"a\tb\"", "\"a\nb\"", "[1e400]", "\"\\udc00\"", "\"\\ud800\\n\"",
      "\"\\u00g1\"", "\"\xff\"", "{\"k\":[{\"j\":}]}", "[[[", "{\"e\":{}",
  };
  for (const char* value : broken) {
    // The fault sits in a member that keep does not name, behind one that it does. The closing
    // brace is always added, so "{\"e\":{}" leaves the root open instead of the inner object.
    const std::string text = std::string("{\"a\":1,\"dropped\":") + value + "}";
    auto full = parse_json(text);
    auto kept = parse_json_members(text, keep);
    ASSERT_FALSE(full) << value;
    ASSERT_FALSE(kept) << value;
    // to_string includes line and column, so this one comparison covers both the message and the
    // place.
    EXPECT_EQ(kept.error().to_string(), full.error().to_string()) << value;
  }
}
