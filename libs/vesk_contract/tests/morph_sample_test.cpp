/*
 * Checks how morphs and sample references are read, written, refused, compared and described by a
 * JSON schema. Most tests build a value in code, write it and compare the exact text, or read a
 * text and compare the value or the full error message. The sample tests also fix the rules that
 * go beyond plain field reading: which names are allowed, when two paths count as equal, and what
 * happens to a path that JSON cannot hold. The tests keep their values local and do not depend on
 * one another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

#include "dorvek_serial/json_value.hpp"
#include "dorvek_serial/schema.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_contract/morph.hpp"
#include "vesk_contract/sample.hpp"

using namespace vesk;
namespace serial = dorvek::serial;
using nlohmann::json;

TEST(Morph, EmptyObjectReadsAndWritesEveryKey) {
  // No key of a morph is required, but the writer still puts out all three, with null for an empty
  // slot.
  auto m = serial::from_json_text<Morph>("{}");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->a.empty() && m->b.empty() && !m->slot);
  EXPECT_EQ(serial::to_json_text(*m), R"({"a":[],"b":[],"slot":null})");
  // The array form may be empty for the same reason: no element has to be there.
  EXPECT_EQ(*serial::from_json_text<Morph>("[]"), Morph{});
}

TEST(Morph, RoundTrip) {
  Morph m;
  // The value has to be written as 0.1, the short decimal that reads back to the same float.
  // Widening it to double first would give a long tail of digits, and the text comparison below
  // would fail.
  m.a.push_back({ParamRef{NodeId(4, 1), ControlId{2}}, 0.1f});
  m.b.push_back({ParamRef{NodeId(4, 1), ControlId{2}}, -3.5f});
  m.slot = 7;
  const std::string text = serial::to_json_text(m);
  EXPECT_EQ(text,
            R"({"a":[{"param":{"node":"4:1","control":2},"value":0.1}],)"
            R"("b":[{"param":{"node":"4:1","control":2},"value":-3.5}],"slot":7})");
  EXPECT_EQ(*serial::from_json_text<Morph>(text), m);
  EXPECT_EQ(*serial::from_json_text<Morph>(R"([[],[],7])"), (Morph{{}, {}, 7}));
}

TEST(Morph, Refusals) {
  // The slot passes two checks in turn. 256 does not fit u8 and fails at the first; 8 fits and
  // then fails the range 0 to 7, so the two messages differ.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"slot":8})", "invalid value: integer `8`, expected a macro slot from 0 to 7"},
      {R"({"slot":256})", "invalid value: integer `256`, expected u8"},
      {R"({"a":[],"a":[]})", "duplicate field `a`"},
      {R"(3)", "invalid type: integer `3`, expected struct Morph"},
      {R"({"a":[{"param":{"node":"1:0","control":1}}]})", "missing field `value`"},
      {R"({"a":[{}]})", "missing field `param`"},
      {R"({"a":[[{"node":"1:0","control":1}]]})", "invalid length 1, expected struct MorphValue with 2 elements"},
      {R"({"a":["x"]})", "invalid type: string \"x\", expected struct MorphValue"},
  };
  for (const auto& [text, message] : cases)
    EXPECT_EQ(serial::from_json_text<Morph>(text).error().message, message) << text;
}

TEST(Morph, EndsAndValues) {
  EXPECT_EQ(*serial::from_json_text<MorphEnd>("\"b\""), MorphEnd::B);
  EXPECT_EQ(*serial::from_json_text<MorphEnd>(R"({"a":null})"), MorphEnd::A);
  // Matching is by exact case. The upper-case letter appears only in the debug name, which is not
  // a form that can be read.
  EXPECT_EQ(serial::from_json_text<MorphEnd>("\"A\"").error().message,
            "unknown variant `A`, expected `a` or `b`");
  EXPECT_EQ(serial::to_json_text(MorphEnd::A), "\"a\"");
  EXPECT_EQ(morph_end_debug(MorphEnd::B), "B");
  const ParamRef p{NodeId(1, 0), ControlId{0}};
  // Equality follows float comparison, not the bits: -0.0 equals 0.0, and a value holding NaN does
  // not equal even its own copy.
  EXPECT_EQ((MorphValue{p, -0.0f}), (MorphValue{p, 0.0f}));
  EXPECT_NE((MorphValue{p, NAN}), (MorphValue{p, NAN}));

  // Compared as a JSON value, so the order of the object keys does not matter, but an extra or
  // missing key fails.
  EXPECT_EQ(serial::schema_of<MorphEnd>(),
            json({{"$schema", serial::kSchemaDialect}, {"title", "MorphEnd"}, {"type", "string"},
                  {"enum", {"a", "b"}}, {"description", "Which end of the morph a capture lands on."}}));
  const json mv = serial::schema_of<MorphValue>();
  EXPECT_EQ(mv["required"], json({"param", "value"}));
  EXPECT_EQ(mv["properties"]["value"], json({{"type", "number"}, {"format", "float"}}));
  EXPECT_EQ(mv["properties"]["param"], json({{"$ref", "#/$defs/ParamRef"}}));
  EXPECT_EQ(mv["description"], "One captured knob: the param and the natural value it held.");
}

TEST(SampleRef, SixKeysAlwaysWritten) {
  const SampleRef kick{"drums/kick", std::nullopt, std::nullopt, 22050, 1, 44100};
  EXPECT_EQ(serial::to_json_text(kick),
            R"({"name":"drums/kick","sha256":null,"path":null,"frames":22050,"channels":1,"sample_rate":44100})");
  // The keys are out of order, the two optional ones are missing, and `gain` is unknown. An
  // unknown key is skipped together with its whole value, here an array.
  auto read = serial::from_json_text<SampleRef>(R"({"sample_rate":44100,"channels":1,"gain":[1,2],"frames":22050,"name":"drums/kick"})");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, kick);
  // The array form needs all six positions, with null standing for the optional ones.
  auto arr = serial::from_json_text<SampleRef>(R"(["a",null,null,10,2,48000])");
  ASSERT_TRUE(arr);
  EXPECT_EQ(*arr, (SampleRef{"a", std::nullopt, std::nullopt, 10, 2, 48000}));
}

TEST(SampleRef, Refusals) {
  // Missing fields are reported in field order, so an empty object names `name`. An array that is
  // too short is refused by its length, 5 of 6, while a seventh element is refused as trailing
  // characters.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"name":"a","frames":1,"channels":1})", "missing field `sample_rate`"},
      {R"({})", "missing field `name`"},
      {R"({"name":"a","frames":1,"sample_rate":1})", "missing field `channels`"},
      {R"({"name":"a","frames":1,"channels":256,"sample_rate":1})", "invalid value: integer `256`, expected u8"},
      {R"({"name":"a","frames":-1,"channels":1,"sample_rate":1})", "invalid value: integer `-1`, expected u32"},
      {R"({"name":"a","name":"b","frames":1,"channels":1,"sample_rate":1})", "duplicate field `name`"},
      {R"(["a",null,null,10,2])", "invalid length 5, expected struct SampleRef with 6 elements"},
      {R"(["a",null,null,10,2,1,0])", "trailing characters"},
      {R"("drums/kick")", "invalid type: string \"drums/kick\", expected struct SampleRef"},
      {R"({"name":3,"frames":1,"channels":1,"sample_rate":1})", "invalid type: integer `3`, expected a string"},
  };
  for (const auto& [text, message] : cases)
    EXPECT_EQ(serial::from_json_text<SampleRef>(text).error().message, message) << text;
}

TEST(SampleRef, NamesThatReachOutsideTheLibraryAreRefused) {
  const std::string expect = ", expected a shelf name without a leading slash, a `..` segment or a NUL";
  // The NUL case needs the explicit length 3, since a plain literal would end at the NUL and give
  // the allowed name "a". The last name is one backslash and an x: a leading backslash counts as a
  // leading slash.
  for (std::string name : std::vector<std::string>{"/etc/passwd", "../x", "drums/../../x", "a/..", std::string("a\0b", 3), "\\x"}) {
    // The name goes through the writer so that the NUL and the backslash are escaped; pasted in
    // raw, they would make the JSON itself invalid.
    const std::string text = R"({"name":)" + serial::to_json_text(name) + R"(,"frames":1,"channels":1,"sample_rate":1})";
    auto r = serial::from_json_text<SampleRef>(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message, "invalid value: string " + serial::debug_str(name) + expect);
  }
  // Dots are refused only when a whole segment is exactly `..`, so two dots inside a segment,
  // three dots and a hidden file name all pass.
  for (const char* name : {"drums/kick", "a..b/c", "...", "x/.hidden"}) {
    const std::string text = R"({"name":")" + std::string(name) + R"(","frames":1,"channels":1,"sample_rate":1})";
    EXPECT_TRUE(serial::from_json_text<SampleRef>(text)) << name;
  }
}

TEST(SampleRef, EqualityAndHash) {
  SampleRef a{"s", std::nullopt, std::string("/x/y"), 1, 2, 48000};
  SampleRef b = a;
  // A doubled or trailing slash does not make a different path. The hash has to follow the same
  // rule, or equal references could both end up in an unordered set.
  b.path = "/x//y/";
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<SampleRef>{}(a), std::hash<SampleRef>{}(b));
  SampleRef c = a;
  c.sha256 = std::string(64, 'a');
  EXPECT_NE(a, c);
  SampleRef d = a;
  d.sample_rate = 44100;
  EXPECT_NE(a, d);
  // A missing path differs from a given one, and the same holds for the checksum above.
  SampleRef e = a;
  e.path.reset();
  EXPECT_NE(a, e);
  // b equals a and is dropped, while d differs by its sample rate, which leaves two entries.
  std::unordered_set<SampleRef> store{a, b, d};
  EXPECT_EQ(store.size(), 2u);
}

TEST(SampleRef, PathThatIsNotUtf8CannotBeWritten) {
  // The byte 0xff never occurs in valid UTF-8. The path can hold it in memory, but writing reports
  // an error through both the text and the value writer.
  SampleRef r{"s", std::nullopt, std::string("/tmp/\xff"), 1, 1, 1};
  auto t = serial::try_to_json_text(r);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message, "path contains invalid UTF-8 characters");
  EXPECT_FALSE(serial::try_to_json_value(r));
}

TEST(SampleRef, Schema) {
  const json s = serial::schema_of<SampleRef>();
  // The default schema describes reading, where the two optional keys may be missing. The write
  // contract at the end requires all six, since the writer puts out every key.
  EXPECT_EQ(s["required"], json({"name", "frames", "channels", "sample_rate"}));
  EXPECT_EQ(s["properties"]["sha256"]["type"], json({"string", "null"}));
  EXPECT_EQ(s["properties"]["channels"], json({{"type", "integer"}, {"format", "uint8"}, {"minimum", 0}, {"maximum", 255}}));
  EXPECT_EQ(s["properties"]["path"]["description"],
            "The escape hatch: an absolute path, tried ahead of the name. Written\n"
            "only by the API and by a drop the user asked not to copy; the app's\n"
            "own gestures never produce one.");
  EXPECT_TRUE(s["description"].get<std::string>().starts_with(
      "One audio file a patch expects, addressed the way the user addresses it.\n\n"));
  EXPECT_EQ(serial::schema_of<SampleRef>(serial::Contract::Write)["required"],
            json({"name", "sha256", "path", "frames", "channels", "sample_rate"}));
}

TEST(SampleRefJson, PathIsExpectedAsAPathString) {
  const auto r = serial::from_json_text<SampleRef>(
      R"({"name":"a","sha256":null,"path":7,"frames":1,"channels":1,"sample_rate":48000})");
  ASSERT_FALSE(r);
  // to_string adds the position that message leaves out. Columns count from 1, and the 7 is the
  // 34th character of the line.
  EXPECT_EQ(r.error().to_string(), "invalid type: integer `7`, expected path string at line 1 column 34");
}
