// SortedTextWriter against the value's own text: the same writer calls given to a ValueWriter,
// written out by value_text, must give the same bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "dorvek_serial/json_value.hpp"

using dorvek::serial::SortedTextWriter;
using dorvek::serial::ValueWriter;
using dorvek::serial::Writer;

namespace {

struct SortedCase {
  // Printed with a failed expectation, to tell which case it was.
  const char* what;
  // Takes the base Writer so that one sequence of calls can drive both writers. It runs twice per
  // case and so must make the same calls each time.
  std::function<void(Writer&)> write;
  // What SortedTextWriter::valid_utf8 should answer after the calls.
  bool valid_utf8 = true;
};

// A record of six members written in declared order, a pattern only on some.
void action(Writer& w, int i) {
  // The keys arrive as node, name, state, pattern, quantize, from_top and must leave as from_top,
  // name, node, pattern, quantize, state. An odd i has no pattern, so neighbouring records differ
  // in their member count.
  w.begin_object();
  w.key("node");
  w.string(std::to_string(i) + ":0");
  w.key("name");
  w.string("gain " + std::to_string(i));
  w.key("state");
  w.string(i % 2 ? "on" : "pattern");
  if (i % 2 == 0) {
    w.key("pattern");
    w.string("verse");
  }
  w.key("quantize");
  w.string("bar");
  w.key("from_top");
  w.boolean(i % 3 == 0);
  w.end_object();
}

}  // namespace

TEST(SortedTextWriter, WritesTheValueText) {
  const double nan = std::nan("");
  const SortedCase cases[] = {
      {"scalars at the root", [](Writer& w) { w.string("a \"b\" \\ \n\x01\x7f é"); }},
      {"a negative integer", [](Writer& w) { w.sint(-42); }},
      {"a null root", [](Writer& w) { w.null(); }},
      {"numbers as a value holds them",
       [nan](Writer& w) {
         w.begin_array();
         w.f32(0.1f);
         w.f32(440.0f);
         w.f64(1e-7);
         // JSON has no spelling for NaN or infinity, so both writers must put the same substitute
         // in their place.
         w.f64(nan);
         w.f32(std::numeric_limits<float>::infinity());
         w.sint(-1);
         w.sint(5);
         // The two ends of the 64-bit range: 18446744073709551615 fits no signed type and the
         // minimum below fits no unsigned one, and a double would round the first up by one.
         w.uint(std::numeric_limits<uint64_t>::max());
         w.sint(std::numeric_limits<int64_t>::min());
         w.boolean(true);
         w.end_array();
       }},
      {"empty containers",
       [](Writer& w) {
         // The members must still change places when their values are empty, giving
         // {"a":{},"z":[]}.
         w.begin_object();
         w.key("z");
         w.begin_array();
         w.end_array();
         w.key("a");
         w.begin_object();
         w.end_object();
         w.end_object();
       }},
      {"nested records put in order at every depth",
       [](Writer& w) {
         // Order has to be restored at three depths: count before scenes at the root, actions
         // before active and name in each scene, and the members of each action inside that.
         w.begin_object();
         w.key("scenes");
         w.begin_array();
         for (int s = 0; s < 3; ++s) {
           w.begin_object();
           w.key("name");
           w.string("scene " + std::to_string(s));
           w.key("active");
           w.boolean(s == 1);
           w.key("actions");
           w.begin_array();
           for (int i = 0; i < 4; ++i) action(w, i);
           w.end_array();
           w.end_object();
         }
         w.end_array();
         w.key("count");
         w.uint(3);
         w.end_object();
       }},
      {"a key written twice holds its last value",
       [](Writer& w) {
         // Each key changes kind on its second writing, b from a number to an object and a from an
         // array to a string. The result is {"a":"last","b":{"x":3,"y":2}}, with nothing left of
         // the first values.
         w.begin_object();
         w.key("b");
         w.uint(1);
         w.key("a");
         w.begin_array();
         w.uint(1);
         w.end_array();
         w.key("b");
         w.begin_object();
         w.key("y");
         w.uint(2);
         w.key("x");
         w.uint(3);
         w.end_object();
         w.key("a");
         w.string("last");
         w.end_object();
       }},
      {"keys in byte order, not in the order of their escaped text",
       [](Writer& w) {
         // A quote is byte 0x22 and comes before # at 0x23, but its escaped form starts with a
         // backslash, 0x5c, and would come after it. The right order is the empty key, A, a with
         // newline, a with quote, a#, é.
         w.begin_object();
         w.key("a#");
         w.uint(1);
         w.key("a\"");
         w.uint(2);
         w.key("a\n");
         w.uint(3);
         w.key("\xc3\xa9");
         w.uint(4);
         w.key("");
         w.uint(5);
         w.key("A");
         w.uint(6);
         w.end_object();
       }},
      {"spliced text read and written again",
       [](Writer& w) {
         w.begin_object();
         w.key("raw");
         // The spliced object has loose spacing, unsorted keys, odd number spellings and a
         // repeated z, so copying it through unchanged would not match the value's text.
         w.raw(R"( { "z" : [1, -2, 2.50, 1E2], "a" : {"d": null, "c": "x"} , "z": true } )");
         w.key("after");
         w.begin_array();
         w.raw("7");
         w.raw("\"s\"");
         w.end_array();
         w.end_object();
       }},
      {"text that is not UTF-8 is written but flagged",
       [](Writer& w) {
         w.begin_object();
         w.key("ok");
         w.string("bad \xff");
         w.end_object();
       },
       false},
      {"a key that is not UTF-8 is flagged",
       [](Writer& w) {
         w.begin_object();
         w.key("\xfe");
         w.uint(1);
         w.end_object();
       },
       false},
  };
  for (const SortedCase& c : cases) {
    // Both writers are new for each case, so a flag raised by bad UTF-8 cannot reach the next one.
    ValueWriter value;
    c.write(value);
    SortedTextWriter sorted;
    c.write(sorted);
    EXPECT_EQ(sorted.valid_utf8(), c.valid_utf8) << c.what;
    const nlohmann::json v = value.take();
    EXPECT_EQ(sorted.is_object(), v.is_object()) << c.what;
    // The bytes must agree even in the cases flagged as bad UTF-8.
    EXPECT_EQ(sorted.take(), dorvek::serial::value_text(v)) << c.what;
  }
}

// Spliced text that is no JSON value is refused in the value writer's own words.
TEST(SortedTextWriter, RefusesSplicedTextLikeTheValueWriter) {
  // The spliced text stops after a colon. The outer object is never closed here, so the refusal
  // cannot wait for end_object or take.
  auto splice = [](Writer& w) {
    w.begin_object();
    w.key("raw");
    w.raw("{\"a\":");
  };
  ValueWriter value;
  SortedTextWriter sorted;
  const auto from_value = dorvek::serial::catch_faults([&] {
    splice(value);
    // Reached only if nothing was refused, which then fails the assertion below.
    return true;
  });
  const auto from_text = dorvek::serial::catch_faults([&] {
    splice(sorted);
    return true;
  });
  ASSERT_FALSE(from_value);
  ASSERT_FALSE(from_text);
  EXPECT_EQ(from_text.error().message, from_value.error().message);
}
