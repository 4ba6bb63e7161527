/*
 * Pins the exact text written for floats, debug strings and characters, JSON strings and Base64,
 * and checks how UTF-8 is judged and repaired. Tables pair an input with its expected text, and a
 * float has three such forms that differ in when they use an exponent and whether a whole number
 * keeps its ".0". Other tests read JSON text back, comparing floats bit by bit and checking which
 * numbers are refused as too large for 32 bits. The tests share no state.
 */
#include "dorvek_serial/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "dorvek_serial/base64.hpp"
#include "dorvek_serial/json.hpp"

using namespace dorvek::serial;

namespace {

// Makes a float from its bit pattern, for subnormals that are awkward to write as literals:
// from_bits(1) is the smallest positive float and 0x007fffff the largest subnormal. Copying the
// bytes avoids the undefined behaviour of reading the integer through a float pointer.
float from_bits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

struct F32Case {
  float value;
  // Keeps ".0" on whole numbers and turns to an exponent at both extremes, as in 1e-7 and 1e13.
  const char* json;
  // Never uses an exponent, however long the digits get, and drops the ".0": 440.0f gives 440.
  const char* display;
  // Close to the JSON form but with other limits: 1e-6f already takes an exponent here, while
  // 1e13f is still written out in full.
  const char* debug;
};

}  // namespace

TEST(FloatText, ShortestFormsOfAwkwardValues) {
  const F32Case cases[] = {
      {0.1f, "0.1", "0.1", "0.1"},
      {1e-7f, "1e-7", "0.0000001", "1e-7"},
      {1e-6f, "0.000001", "0.000001", "1e-6"},
      {3.4028235e38f, "3.4028235e38", "340282350000000000000000000000000000000", "3.4028235e38"},
      {440.0f, "440.0", "440", "440.0"},
      {-0.0f, "-0.0", "-0", "-0.0"},
      {0.0f, "0.0", "0", "0.0"},
      {1.5f, "1.5", "1.5", "1.5"},
      {-2.25f, "-2.25", "-2.25", "-2.25"},
      {1e13f, "1e13", "10000000000000", "10000000000000.0"},
      {123456.79f, "123456.79", "123456.79", "123456.79"},
      {from_bits(1), "1e-45", "0.000000000000000000000000000000000000000000001", "1e-45"},
      {from_bits(0x007fffff), "1.1754942e-38", "0.000000000000000000000000000000000000011754942",
       "1.1754942e-38"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_f32(c.value), c.json) << c.json;
    EXPECT_EQ(display_f32(c.value), c.display) << c.json;
    EXPECT_EQ(debug_f32(c.value), c.debug) << c.json;
  }
}

TEST(FloatText, JsonTextReadsBackToTheSameFloat) {
  // The list leans on edges: 1.17549435e-38f is the smallest normal float, 9.999999e-5f lies just
  // under 1e-4, and 16777217 is 2^24 + 1, which a float cannot hold and rounds to 16777216.
  const float values[] = {0.1f, 1e-7f, 3.4028235e38f, 440.0f, -0.0f, from_bits(1), from_bits(0x007fffff),
                          0.3f, 2.0f / 3.0f, 1.17549435e-38f, 16777217.0f, 9.999999e-5f};
  for (float v : values) {
    auto back = from_json_text<float>(json_f32(v));
    ASSERT_TRUE(back) << json_f32(v);
    // The bytes are compared because == would take -0.0 and 0.0 as equal and miss a lost sign.
    EXPECT_EQ(std::memcmp(&*back, &v, sizeof v), 0) << json_f32(v);
  }
}

TEST(FloatText, WidenedAndNonFinite) {
  // Widening keeps the float's exact value, so the shortest text that identifies it as a double is
  // longer than 0.1.
  EXPECT_EQ(json_f64(static_cast<double>(0.1f)), "0.10000000149011612");
  EXPECT_EQ(json_f64(1e16), "1e16");
  EXPECT_EQ(json_f64(1e15), "1000000000000000.0");
  // The limits for doubles differ from those for floats: 0.000001 takes an exponent here, where
  // the 32-bit form writes it out.
  EXPECT_EQ(json_f64(0.0001), "0.0001");
  EXPECT_EQ(json_f64(0.00001), "0.00001");
  EXPECT_EQ(json_f64(0.000001), "1e-6");
  EXPECT_EQ(display_f32(std::numeric_limits<float>::quiet_NaN()), "NaN");
  EXPECT_EQ(display_f32(std::numeric_limits<float>::infinity()), "inf");
  EXPECT_EQ(display_f32(-std::numeric_limits<float>::infinity()), "-inf");
  EXPECT_EQ(to_json_text(std::numeric_limits<float>::infinity()), "null");
  EXPECT_EQ(to_json_text(std::vector<float>{1.0f, std::nanf("")}), "[1.0,null]");
}

TEST(DebugStr, QuotesWithEscapes) {
  EXPECT_EQ(debug_str("plain"), "\"plain\"");
  EXPECT_EQ(debug_str("say \"hi\"\\\n\t\r"), "\"say \\\"hi\\\"\\\\\\n\\t\\r\"");
  // The length is given because a plain literal would end at the embedded zero byte.
  EXPECT_EQ(debug_str(std::string_view("a\0b\x1b", 4)), "\"a\\0b\\u{1b}\"");
  EXPECT_EQ(debug_str("it's é"), "\"it's é\"");
  // Every character that does not print is written by its number: other controls, format
  // characters, separators, spaces other than U+0020, private use and unassigned code points.
  const struct {
    const char* in;
    const char* out;
  } unprintable[] = {
      {"a\u0085b", "\"a\\u{85}b\""},         {"\u00a0", "\"\\u{a0}\""},
      {"zero\u200Bwidth", "\"zero\\u{200b}width\""}, {"\uFEFFbom", "\"\\u{feff}bom\""},
      {"\u2028\u2029", "\"\\u{2028}\\u{2029}\""}, {"\u3000", "\"\\u{3000}\""},
      {"\uE000", "\"\\u{e000}\""},           {"\U000E0001", "\"\\u{e0001}\""},
      {"\u0378", "\"\\u{378}\""},            {"\U0010FFFF", "\"\\u{10ffff}\""},
      {"\x7f", "\"\\u{7f}\""},                {"日本 🎹 ✓", "\"日本 🎹 ✓\""},
  };
  // The last row is the counterpart: wide characters and symbols that do print stay as they are.
  for (const auto& c : unprintable) EXPECT_EQ(debug_str(c.in), c.out) << c.in;
}

TEST(DebugStr, CharacterQuotesWithEscapes) {
  EXPECT_EQ(debug_char(U' '), "' '");
  EXPECT_EQ(debug_char(U'*'), "'*'");
  EXPECT_EQ(debug_char(U'\t'), "'\\t'");
  EXPECT_EQ(debug_char(U'\x7f'), "'\\u{7f}'");
  EXPECT_EQ(debug_char(U'\x85'), "'\\u{85}'");
  // Only the quote that delimits the text is escaped, so the two quotes swap roles compared with
  // debug_str.
  EXPECT_EQ(debug_char(U'\''), "'\\''");
  EXPECT_EQ(debug_char(U'"'), "'\"'");
  EXPECT_EQ(debug_char(U'é'), "'é'");
  EXPECT_EQ(debug_char(U'🎹'), "'🎹'");
}

TEST(Utf8, Validity) {
  EXPECT_TRUE(valid_utf8("abc é 漢 🎹"));
  EXPECT_FALSE(valid_utf8("\xff"));
  EXPECT_FALSE(valid_utf8("\xc3"));
  EXPECT_FALSE(valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(valid_utf8("\xc0\xaf"));      // overlong
  // The first byte that is not part of well-formed UTF-8.
  EXPECT_EQ(utf8_valid_up_to("abc é"), 6u);
  // The literal is split because c and d are hex digits and would be read as part of the \xff
  // escape.
  EXPECT_EQ(utf8_valid_up_to("ab\xff" "cd"), 2u);
  EXPECT_EQ(utf8_valid_up_to("é\xe6\xbc"), 2u);  // a sequence cut short
  // The answer is where the bad sequence starts, not the byte that breaks it: 0xed is a valid lead
  // byte, and it is the 0xa0 after it that makes a surrogate.
  EXPECT_EQ(utf8_valid_up_to("a\xed\xa0\x80"), 1u);
}

TEST(Utf8, LossyFormReplacesEachBadByte) {
  EXPECT_EQ(utf8_lossy("kick é"), "kick é");
  EXPECT_EQ(utf8_lossy("k\xff" "ck\xc3"), "k\uFFFDck\uFFFD");
  // Two bad bytes give two replacement characters, not one for the sequence.
  EXPECT_EQ(utf8_lossy("\xc0\xaf"), "\uFFFD\uFFFD");
}

TEST(FloatText, NumbersBeyondThe32BitRangeAreRefused) {
  EXPECT_TRUE(from_json_text<float>("3.4028235e38"));
  // Just above the largest float, 3.4028235e38; rounding it to infinity would give a value that
  // JSON cannot write back.
  EXPECT_EQ(from_json_text<float>("3.5e38").error().message, "invalid value: floating point `3.5e38`, expected f32");
  EXPECT_EQ(from_json_text<float>("-1e300").error().message, "invalid value: floating point `-1e300`, expected f32");
  EXPECT_EQ(*from_json_text<float>("1e-50"), 0.0f);  // underflow reads as zero, which writes back
}

// Escapes wherever they fall in a text: first, last, side by side, between long plain runs.
TEST(JsonString, EscapesAnywhereInTheText) {
  const std::string plain(1000, 'x');
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"\"quoted\"", R"("\"quoted\"")"},
      {"a\\b", R"("a\\b")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01") + "x\x1f", R"("\u0001x\u001f")"},
      {"\x7f\u00e9/", "\"\x7f\u00e9/\""},
      {plain + "\"" + plain + "\n", "\"" + plain + "\\\"" + plain + "\\n\""},
  };
  // The DEL row stays unescaped, since JSON demands escapes only for the quote, the backslash and
  // controls below U+0020.
  for (const auto& c : cases) {
    // Starting from a bracket shows that the function appends and keeps what was there.
    std::string out = "[";
    append_json_string(out, c.in);
    EXPECT_EQ(out, "[" + c.out) << c.out;
  }
}

TEST(Base64, TheStandardAlphabetWithPadding) {
  // RFC 4648's test vectors, and the two characters only this alphabet has.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="},
  };
  // In the last row the bits 11111011 11111111 split into 62, 63 and 60, which are +, / and 8,
  // with one = to fill the group.
  for (const auto& [text, coded] : cases) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_EQ(dorvek::serial::base64({p, text.size()}), coded) << text;
  }
}
