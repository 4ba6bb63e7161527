/*
 * Checks that records written as TOML have the expected text and read back equal, and that bad
 * input is refused with a message and a place. Row and Settings each have a field table and a
 * Serial specialization that passes it to read_record and write_record; to_toml_text and
 * from_toml_text reach the types through these. The specializations must be declared before the
 * first test that uses them. Plain string maps cover keys and control characters without a record.
 */
#include "dorvek_serial/toml.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace dorvek::serial;

namespace {

struct Row {
  std::string node;
  float value = 0;
  // TOML has no null, so an empty label is written by leaving its line out.
  std::optional<std::string> label;
  // Lets a round trip be checked with a single comparison, in which the floats must match exactly.
  bool operator==(const Row&) const = default;
};
constexpr auto kRow = record<Row>("Row", "", field("node", &Row::node), field("value", &Row::value),
                                  field("label", &Row::label));

struct Settings {
  // First in the record though last in the alphabet, so that declared order can be told from
  // sorted order.
  std::string zeta;
  uint32_t port = 0;
  std::vector<Row> mapping;
  Row first;
  bool operator==(const Settings&) const = default;
};
// The plain members come before mapping and first for a reason: in TOML, a key that follows a
// table header belongs to that table. port and mapping may be missing from the text, zeta and
// first may not.
constexpr auto kSettings =
    record<Settings>("Settings", "", field("zeta", &Settings::zeta), defaulted("port", &Settings::port),
                     defaulted("mapping", &Settings::mapping), field("first", &Settings::first));

}  // namespace

template <>
struct dorvek::serial::Serial<Row> {
  static Row read(In in) { return read_record(in, kRow); }
  static void write(Writer& w, const Row& r) { write_record(w, kRow, r); }
};
template <>
struct dorvek::serial::Serial<Settings> {
  static Settings read(In in) { return read_record(in, kSettings); }
  static void write(Writer& w, const Settings& s) { write_record(w, kSettings, s); }
};

TEST(Toml, WritesInDeclaredOrderAndReadsBack) {
  const Settings s{"z \"q\"", 3928, {{"4:0", 0.5f, "cut"}, {"5:1", 1.0f, std::nullopt}}, {"0:0", 0.1f, "x y"}};
  // Each line of the second argument becomes a comment line, and a blank line parts them from the
  // first key.
  const std::string text = to_toml_text(s, "Vesk settings.\nEdited by the program.");
  EXPECT_EQ(text,
            "# Vesk settings.\n"
            "# Edited by the program.\n"
            "\n"
            "zeta = \"z \\\"q\\\"\"\n"
            "port = 3928\n"
            "\n"
            "[[mapping]]\n"
            "node = \"4:0\"\n"
            "value = 0.5\n"
            "label = \"cut\"\n"
            "\n"
            "[[mapping]]\n"
            "node = \"5:1\"\n"
            "value = 1.0\n"
            "\n"
            "[first]\n"
            "node = \"0:0\"\n"
            "value = 0.1\n"
            "label = \"x y\"\n");
  auto back = from_toml_text<Settings>(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, s);
}

TEST(Toml, RefusalsReadLikeJson) {
  auto r = from_toml_text<Settings>("zeta = 1\n[first]\nnode = \"a\"\nvalue = 1\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "invalid type: integer `1`, expected a string");
  r = from_toml_text<Settings>("zeta = \"a\"\n");
  // port and mapping are missing too, but they are defaulted, so first is the only one reported.
  EXPECT_EQ(r.error().message, "missing field `first`");
  r = from_toml_text<Settings>("zeta = \"a\"\nport = -2\n[first]\nnode = \"a\"\nvalue = 1\n");
  // The number has the right kind but is out of range, hence "invalid value" where a wrong kind
  // gives "invalid type".
  EXPECT_EQ(r.error().message, "invalid value: integer `-2`, expected u32");
}

// TOML can spell the infinities and NaN where JSON cannot: a refusal names them as written, and
// says where they stand (in characters, so a wide character before counts once).
TEST(Toml, RefusalsNameNonFiniteValuesAndTheirPlace) {
  struct Case {
    std::string_view text;
    std::string_view message;
    // Both count from 1: in "zeta = inf" the value starts at column 8.
    uint32_t line, column;
  };
  const Case cases[] = {
      {"zeta = inf\n", "invalid type: floating point `inf`, expected a string", 1, 8},
      {"zeta = +inf\n", "invalid type: floating point `inf`, expected a string", 1, 8},
      {"zeta = \"é\"\nport = -inf\n", "invalid type: floating point `-inf`, expected u32", 2, 8},
      {"zeta = \"a\"\nport = nan\n", "invalid type: floating point `nan`, expected u32", 2, 8},
      {"zeta = \"a\"\nport = -nan\n", "invalid type: floating point `nan`, expected u32", 2, 8},
      {"zeta = \"a\"\n[first]\nnode = \"é\"\nvalue = 1\nlabel = nan\n",
       "invalid type: floating point `nan`, expected a string", 5, 9},
      {"zeta = \"a\"\n\n[[mapping]]\nnode = \"a\"\nvalue = 1\n\n[[mapping]]\nvalue = 2\n[first]\nnode = \"b\"\nvalue = 1\n",
       "missing field `node`", 7, 1},
      // A number field holds finite values only, so that whatever was read writes and reads back.
      {"zeta = \"a\"\n[first]\nnode = \"b\"\nvalue = -inf\n", "invalid value: floating point `-inf`, expected f32",
       4, 9},
  };
  for (const Case& c : cases) {
    const auto r = from_toml_text<Settings>(c.text);
    ASSERT_FALSE(r) << c.text;
    // Compares message, line and column in one go.
    EXPECT_EQ(r.error(), (Error{std::string(c.message), c.line, c.column})) << c.text;
  }
}

TEST(Toml, SyntaxErrorsCarryAPosition) {
  auto r = from_toml_text<Settings>("zeta = \"a\"\nport = = 3\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().line, 2u);
  // Only the presence of a message is checked, which leaves its wording free.
  EXPECT_FALSE(r.error().message.empty());
  r = from_toml_text<Settings>("a = 1\na = 2\n");
  ASSERT_FALSE(r);  // a repeated key is a syntax error in TOML
}

TEST(Toml, QuotesKeysThatNeedIt) {
  EXPECT_EQ(toml_key("osc_port"), "osc_port");
  EXPECT_EQ(toml_key("my key"), "\"my key\"");
  EXPECT_EQ(toml_key(""), "\"\"");
  // Unquoted, a.b would mean a key b inside a table a, so the dot forces quotes. The map iterates
  // in key order, which fixes the order of the lines.
  const std::map<std::string, uint32_t> m{{"a.b", 1}, {"plain", 2}};
  EXPECT_EQ(to_toml_text(m), "\"a.b\" = 1\nplain = 2\n");
}

// TOML forbids DEL and the control characters raw in a string: every one is escaped, so whatever
// text was written reads back.
TEST(Toml, ControlCharactersAndDeleteAreEscaped) {
  // The literals are split where the next letter is a hex digit and would otherwise join the
  // escape before it.
  const std::map<std::string, std::string> m{{"k\x7f", std::string("a\x7f" "b\x01" "c\x1f\t\u00e9")}};
  const std::string text = to_toml_text(m);
  // Tab has a short escape, the other controls and DEL take the four-digit form, and é needs none.
  // The DEL in the key also forces it into quotes.
  EXPECT_EQ(text, "\"k\\u007f\" = \"a\\u007fb\\u0001c\\u001f\\t\u00e9\"\n");
  using Texts = std::map<std::string, std::string>;
  auto back = from_toml_text<Texts>(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, m);
}
