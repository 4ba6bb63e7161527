// The record machinery over a small test record, read from text and from a parsed value.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/json_value.hpp"

using namespace dorvek::serial;

namespace {

struct Knob {
  std::string name;
  float value = 0;
  std::optional<uint8_t> slot;
  // Not empty by default, so a test can tell a kept default from an empty list that was read.
  std::vector<uint32_t> steps = {7};
  bool operator==(const Knob&) const = default;
};

// Takes any u32 first and then narrows it: 9 passes, while 12 is refused in this function's own
// words.
uint32_t read_small(In in) {
  const auto v = read<uint32_t>(in);
  if (v > 9) invalid_value(in.node, "a step below 10");
  return v;
}

// The order here is the order of elements in the array form and of members when written. A `field`
// that is missing is a fault unless its type is optional; a `defaulted` one keeps the value from
// the struct.
constexpr auto kKnob = record<Knob>("Knob", "", field("name", &Knob::name), field("value", &Knob::value),
                                    field("slot", &Knob::slot), defaulted("steps", &Knob::steps));

struct Pair {
  uint32_t a = 0;
  uint32_t b = 0;
};
// Only b goes through read_small; a accepts any u32.
constexpr auto kPair = record<Pair>("Pair", "", field("a", &Pair::a), field("b", &Pair::b).reading(read_small));

}  // namespace

// Nested lists of any depth.
struct Tree {
  // A vector of the type still being defined is allowed since C++17, and it gives lists nested
  // without a bound of their own.
  std::vector<Tree> kids;
};
template <>
struct dorvek::serial::Serial<Tree> {
  // The full name is needed: inside this struct a plain `read` would find the static member being
  // defined, which hides the namespace's template.
  static Tree read(In in) { return Tree{dorvek::serial::read<std::vector<Tree>>(in)}; }
};

template <>
struct dorvek::serial::Serial<Knob> {
  static Knob read(In in) { return read_record(in, kKnob); }
  static void write(Writer& w, const Knob& k) { write_record(w, kKnob, k); }
};
template <>
struct dorvek::serial::Serial<Pair> {
  static Pair read(In in) { return read_record(in, kPair); }
};

TEST(Record, ObjectAndArrayFormsReadAlike) {
  // The object form takes members in any order, skips the unknown `other` and reads the integer
  // 440 as a float. The array form goes by position alone.
  const Knob expected{"cutoff", 440.0f, 3, {1, 2}};
  for (const char* text : {R"({"value":440,"name":"cutoff","slot":3,"steps":[1,2],"other":{"x":[1]}})",
                           R"(["cutoff",440.0,3,[1,2]])"}) {
    auto k = from_json_text<Knob>(text);
    ASSERT_TRUE(k) << k.error().message;
    EXPECT_EQ(*k, expected) << text;
  }
}

TEST(Record, OptionalAndDefaultedMembers) {
  // In the object form a missing optional reads as absent, just like an explicit null below.
  auto k = from_json_text<Knob>(R"({"name":"a","value":1})");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->slot, std::nullopt);
  EXPECT_EQ(k->steps, std::vector<uint32_t>{7});
  k = from_json_text<Knob>(R"({"name":"a","value":1,"slot":null})");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->slot, std::nullopt);
  // In the array form an optional member must be given (as null); a defaulted one may be left off.
  k = from_json_text<Knob>(R"(["a",1,null])");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->steps, std::vector<uint32_t>{7});
}

TEST(Record, WritesEveryFieldInDeclaredOrder) {
  // write_record keeps an absent optional as null, where write_record_present would leave it out.
  EXPECT_EQ(to_json_text(Knob{"a\"b", 0.1f, std::nullopt, {}}),
            R"({"name":"a\"b","value":0.1,"slot":null,"steps":[]})");
  // The in-memory value sorts keys and widens floats.
  EXPECT_EQ(value_text(to_json_value(Knob{"a", 0.1f, 2, {1}})),
            R"({"name":"a","slot":2,"steps":[1],"value":0.10000000149011612})");
}

TEST(Record, Refusals) {
  struct Case {
    const char* text;
    // With several fields missing, the first declared is named, so {} reports `name`. The array
    // form counts what was given against all 4 fields, even though three elements are enough when
    // `steps` is left off.
    const char* message;
  } cases[] = {
      {R"({"value":1})", "missing field `name`"},
      {R"({})", "missing field `name`"},
      {R"({"name":"a"})", "missing field `value`"},
      {R"({"name":"a","name":"b","value":1})", "duplicate field `name`"},
      {R"({"name":7,"value":1})", "invalid type: integer `7`, expected a string"},
      {R"({"name":"a","value":"loud"})", "invalid type: string \"loud\", expected f32"},
      {R"({"name":"a","value":1,"slot":256})", "invalid value: integer `256`, expected u8"},
      {R"({"name":"a","value":1,"slot":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"name":"a","value":1,"slot":1.5})", "invalid type: floating point `1.5`, expected u8"},
      {R"({"name":"a","value":1,"slot":true})", "invalid type: boolean `true`, expected u8"},
      {R"({"name":"a","value":1,"steps":{}})", "invalid type: map, expected a sequence"},
      {R"(["a"])", "invalid length 1, expected struct Knob with 4 elements"},
      {R"([])", "invalid length 0, expected struct Knob with 4 elements"},
      {R"(["a",1,null,[],5])", "trailing characters"},
      {R"(null)", "invalid type: null, expected struct Knob"},
      {R"("knob")", "invalid type: string \"knob\", expected struct Knob"},
      {R"({"a":1,"b":12})", nullptr},
  };
  for (const auto& c : cases) {
    // A row without a message is not meant for Knob: its text is read as a Pair after the loop.
    if (!c.message) continue;
    auto k = from_json_text<Knob>(c.text);
    ASSERT_FALSE(k) << c.text;
    EXPECT_EQ(k.error().message, c.message) << c.text;
  }
  auto p = from_json_text<Pair>(R"({"a":1,"b":12})");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message, "invalid value: integer `12`, expected a step below 10");
  p = from_json_text<Pair>(R"([1])");
  EXPECT_EQ(p.error().message, "invalid length 1, expected struct Pair with 2 elements");
}

TEST(Record, FirstFaultInWrittenOrderWins) {
  // A bad value met before a repeated key is reported first, as a streaming reader would.
  auto k = from_json_text<Knob>(R"({"value":"x","value":1})");
  EXPECT_EQ(k.error().message, "invalid type: string \"x\", expected f32");
  // The repeat is noticed at the key, before its value is read, so the wrong type of "x" goes
  // unreported.
  k = from_json_text<Knob>(R"({"value":1,"value":"x"})");
  EXPECT_EQ(k.error().message, "duplicate field `value`");
}

TEST(Record, ExtraElementsFromAParsedValue) {
  // A parsed value knows its length, so the fault names all 5 elements. The same array read from
  // text stops at the fifth with "trailing characters".
  auto k = from_json_value<Knob>(nlohmann::json::parse(R"(["a",1,null,[],5])"));
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error().message, "invalid length 5, expected fewer elements in array");
}

namespace {
enum class Shape { Sine, Square, Steps };
// Readers return an index into this list, which the tests below turn back into a name.
constexpr std::string_view kShapeNames[] = {"Sine", "Square", "Steps"};
constexpr std::string_view kTwoNames[] = {"a", "b"};
constexpr std::string_view kOneName[] = {"only"};
}  // namespace

TEST(Enums, UnitVariantsFromTextAndValue) {
  // Gives the variant's name or the fault's message, whether parsing or reading failed, so each
  // case is one string comparison. The node n must live as long as the In that refers to it.
  auto text = [](const char* t) -> std::string {
    auto n = parse_json(t);
    if (!n) return n.error().message;
    auto r = catch_faults([&] { return read_unit_enum(In{*n, Source::Text}, kShapeNames); });
    return r ? std::string(kShapeNames[*r]) : r.error().message;
  };
  // The same check by way of to_node and Source::Value; some faults are worded differently there.
  auto value = [](const char* t) -> std::string {
    const JNode n = to_node(nlohmann::json::parse(t));
    auto r = catch_faults([&] { return read_unit_enum(In{n, Source::Value}, kShapeNames); });
    return r ? std::string(kShapeNames[*r]) : r.error().message;
  };
  EXPECT_EQ(text(R"("Square")"), "Square");
  // A variant without data may also be given as a map with one key and null as its body. Anything
  // but null there is refused, as the 1 below.
  EXPECT_EQ(text(R"({"Steps":null})"), "Steps");
  EXPECT_EQ(text(R"("square")"), "unknown variant `square`, expected one of `Sine`, `Square`, `Steps`");
  EXPECT_EQ(text(R"({"Steps":1})"), "invalid type: integer `1`, expected unit");
  // From text, a number or an empty map is simply no variant; from a parsed value the type found
  // is named.
  EXPECT_EQ(text("7"), "expected value");
  EXPECT_EQ(text("{}"), "expected value");
  EXPECT_EQ(value("7"), "invalid type: integer `7`, expected string or map");
  EXPECT_EQ(value(R"({"Sine":null,"Steps":null})"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(value(R"({"Sine":null})"), "Sine");

  // Two names are joined by "or" and one stands alone; "one of" appears from three names, as in
  // the unknown variant message above.
  EXPECT_EQ(one_of(kTwoNames), "`a` or `b`");
  EXPECT_EQ(one_of(kOneName), "`only`");
}

TEST(Enums, DataVariantGivenBare) {
  auto n = parse_json(R"("Sine")");
  auto r = catch_faults([&] {
    // A string alone brings no data for the variant, so these two calls must end in a fault and
    // the 0 is not returned.
    const VariantIn v = read_variant(In{*n, Source::Text}, kShapeNames);
    expect_body(v);
    return 0;
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "invalid type: unit variant, expected struct variant");
}

TEST(Record, NullIsNullFromEitherSource) {
  const auto from_text = from_json_text<Knob>(R"({"name":null,"value":1})");
  EXPECT_EQ(from_text.error().message, "invalid type: null, expected a string");
  const auto from_value = from_json_value<Knob>(nlohmann::json::parse(R"({"name":null,"value":1})"));
  EXPECT_EQ(from_value.error().message, "invalid type: null, expected a string");
  // A default nlohmann::json is null, so here the record itself is null and not one of its
  // members.
  EXPECT_EQ(from_json_value<Knob>(nlohmann::json()).error().message,
            "invalid type: null, expected struct Knob");
}

TEST(Record, DepthLimitAppliesToWhatIsRead) {
  const auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  // Tree reads one level for each bracket: 127 open lists pass, and the 128th is refused where it
  // opens, at column 128.
  EXPECT_TRUE(from_json_text<Tree>(nested(127)));
  const auto deep = from_json_text<Tree>(nested(128));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().to_string(), "recursion limit exceeded at line 1 column 128");
  // Skipped members are not read, whatever their depth.
  EXPECT_TRUE(from_json_text<Knob>(R"({"name":"a","value":1,"slot":null,"x":)" + nested(5000) + "}"));
}

namespace {
// Members of one type read by different readers, and a record inside a record.
struct Gate {
  std::optional<uint32_t> low;
  std::optional<uint32_t> high;
  std::optional<Pair> pair;
};
// low and high have the same type but different readers, so a mix-up shows: 12 is fine for high
// and refused for low. The reader returns a plain u32 although the member is optional.
constexpr auto kGate = record<Gate>("Gate", "", field("low", &Gate::low).reading(read_small),
                                    field("high", &Gate::high), field("pair", &Gate::pair));
// A record with no fields, the smallest case for both reading forms and for writing.
struct Empty {};
constexpr auto kEmpty = record<Empty>("Empty", "");
}  // namespace

template <>
struct dorvek::serial::Serial<Gate> {
  static Gate read(In in) { return read_record(in, kGate); }
};
template <>
struct dorvek::serial::Serial<Empty> {
  static Empty read(In in) { return read_record(in, kEmpty); }
  static void write(Writer& w, const Empty& e) { write_record(w, kEmpty, e); }
};

TEST(Record, EachFieldKeepsItsOwnReader) {
  // Members come in the reverse of their declared order, so each reader must be matched by name
  // and not by position.
  auto g = from_json_text<Gate>(R"({"pair":{"b":2,"a":1},"high":12,"low":3})");
  ASSERT_TRUE(g) << g.error().message;
  EXPECT_EQ(g->low, 3u);
  EXPECT_EQ(g->high, 12u);
  ASSERT_TRUE(g->pair);
  EXPECT_EQ(g->pair->a, 1u);
  EXPECT_EQ(g->pair->b, 2u);
  // Null is an absent value before any reader is asked.
  g = from_json_text<Gate>(R"([null,null,null])");
  ASSERT_TRUE(g) << g.error().message;
  EXPECT_FALSE(g->low || g->high || g->pair);
  struct Case {
    const char* text;
    // A fault inside the nested Pair comes out with its own message unchanged. [1,2] is too short
    // because `pair`, though optional, is not defaulted and must be given in the array form.
    const char* message;
  } cases[] = {
      {R"({"low":12})", "invalid value: integer `12`, expected a step below 10"},
      {R"({"high":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"pair":{"a":1,"b":12}})", "invalid value: integer `12`, expected a step below 10"},
      {R"({"pair":[1]})", "invalid length 1, expected struct Pair with 2 elements"},
      {R"([1,2])", "invalid length 2, expected struct Gate with 3 elements"},
  };
  for (const auto& c : cases) {
    auto r = from_json_text<Gate>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

TEST(Record, WithoutFields) {
  // Unknown members are skipped even when no field is known, and an empty array has exactly the
  // right length.
  for (const char* text : {"{}", R"({"x":[1]})", "[]"}) EXPECT_TRUE(from_json_text<Empty>(text)) << text;
  // With no fields, the first element is already one too many.
  EXPECT_EQ(from_json_text<Empty>("[1]").error().message, "trailing characters");
  EXPECT_EQ(from_json_text<Empty>("3").error().message, "invalid type: integer `3`, expected struct Empty");
  EXPECT_EQ(to_json_text(Empty{}), "{}");
}
