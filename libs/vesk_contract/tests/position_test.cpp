// Where a refusal read from text points: each kind of fault at the byte the JSON reader reports it
// at, the first fault in the text winning over a later one; the same inputs read from a parsed
// value carry no position.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/json_value.hpp"
#include "vesk_contract/gesture.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_contract/morph.hpp"
#include "vesk_contract/sample.hpp"

using namespace vesk;
namespace serial = dorvek::serial;

namespace {

template <class T>
std::string text_error(std::string_view text) {
  auto r = serial::from_json_text<T>(text);
  return r ? std::string("(read)") : r.error().to_string();
}

template <class T>
std::string value_error(std::string_view text) {
  auto r = serial::from_json_value<T>(nlohmann::json::parse(text));
  return r ? std::string("(read)") : r.error().to_string();
}

struct Row {
  const char* text;
  std::string (*from_text)(std::string_view);
  std::string (*from_value)(std::string_view);  // null: the text is no JSON value
  const char* message;                           // without position
  const char* position;                          // " at line L column C"
};

template <class T>
constexpr Row row(const char* text, const char* message, const char* position, bool value = true) {
  return Row{text, &text_error<T>, value ? &value_error<T> : nullptr, message, position};
}

}  // namespace

TEST(ReaderPositions, EachFaultWhereTheReaderMeetsIt) {
  const Row rows[] = {
      // A wrong scalar: at its last byte.
      row<ParamRef>(R"({"node":"1:0","control":true})", "invalid type: boolean `true`, expected u16",
                    " at line 1 column 28"),
      row<ParamRef>("{\n  \"node\": \"1:0\",\n  \"control\": 70000\n}",
                    "invalid value: integer `70000`, expected u16", " at line 3 column 18"),
      row<ParamRef>(R"("x")", "invalid type: string \"x\", expected struct ParamRef", " at line 1 column 3"),
      // A wrong container: before its opening bracket.
      row<ParamRef>(R"({"node":"1:0","control":[1]})", "invalid type: sequence, expected u16",
                    " at line 1 column 24"),
      row<ParamRef>("{\"node\":\"1:0\",\"control\":\n{}}", "invalid type: map, expected u16",
                    " at line 2 column 0"),
      // Missing fields, incomplete records and wrong lengths: at the closing bracket.
      row<ParamRef>(R"({"node":"1:0"})", "missing field `control`", " at line 1 column 14"),
      row<ParamRef>(R"(["1:0"])", "invalid length 1, expected struct ParamRef with 2 elements",
                    " at line 1 column 7"),
      row<PortEntry>(R"(["1:0","in"])", "invalid length 2, expected a tuple of size 3", " at line 1 column 12"),
      row<NodeId>(R"({"index":7})", "NodeId: an id object needs both \"index\" and \"generation\"",
                  " at line 1 column 11"),
      // Repeated fields and unknown names: at the closing quote of the key or name.
      // (A parsed value has already kept one of a repeated key's values.)
      row<ParamRef>(R"({"node":"1:0","node":"2:0","control":1})", "duplicate field `node`",
                    " at line 1 column 20", false),
      row<PortEntry>(R"(["1:0","in","In"])", "unknown variant `In`, expected `Input` or `Output`",
                     " at line 1 column 16"),
      row<PortDir>(R"({"Inpt":null})", "unknown variant `Inpt`, expected `Input` or `Output`",
                   " at line 1 column 7"),
      // Extra elements: from text at the first of them; a parsed value counts them.
      row<PortEntry>(R"(["1:0","in","Input", 5])", "trailing characters", " at line 1 column 22"),
      // An identifier's array form reads its first element before it counts them.
      row<NodeId>("[7.5]", "invalid type: floating point `7.5`, expected u32", " at line 1 column 4"),
      // A tagged sequence is read whole before its variant: its refusals stand at its end.
      row<Sequence>(R"({"type":"ramp","dur":"x"})", "invalid type: string \"x\", expected f32",
                    " at line 1 column 25"),
      row<Sequence>(R"({"type":"rmp","dur":1})", "unknown variant `rmp`, expected one of `ramp`, `points`, `lfo`",
                    " at line 1 column 13"),
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.from_text(r.text), std::string(r.message) + r.position) << r.text;
    if (r.from_value) {
      std::string from_value = r.message;
      if (from_value == "trailing characters") from_value = "invalid length 4, expected fewer elements in array";
      EXPECT_EQ(r.from_value(r.text), from_value) << r.text;
    }
  }
}

TEST(ReaderPositions, TheFirstFaultInTheTextWins) {
  const Row rows[] = {
      // A wrong value before the text is cut off, or before a later syntax error, is the one told.
      row<ParamRef>(R"({"node":"1:0","control":true,"x":[1,2)", "invalid type: boolean `true`, expected u16",
                    " at line 1 column 28", false),
      row<ParamRef>(R"({"node":"1:0","control":true} x)", "invalid type: boolean `true`, expected u16",
                    " at line 1 column 28", false),
      row<ParamRef>(R"({"node":"1:0","control":true)", "invalid type: boolean `true`, expected u16",
                    " at line 1 column 28", false),
      row<PortEntry>(R"(["1:0",7)", "invalid type: integer `7`, expected a string", " at line 1 column 8", false),
      // A syntax error before any wrong value is the one told, as are missing pieces of a cut text.
      row<ParamRef>(R"({"node":"1:0" "control":true})", "expected `,` or `}`", " at line 1 column 15", false),
      row<ParamRef>(R"({"node":"1:0")", "EOF while parsing an object", " at line 1 column 13", false),
      row<PortEntry>(R"(["1:0","in")", "EOF while parsing a list", " at line 1 column 11", false),
      row<ParamRef>(R"({"node":"1:0","x":[1,}],"control":true})", "expected value", " at line 1 column 22", false),
  };
  for (const Row& r : rows) EXPECT_EQ(r.from_text(r.text), std::string(r.message) + r.position) << r.text;
}

TEST(ReaderPositions, SkippedMembersMayNestDeeperThanTheLimit) {
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  EXPECT_EQ(text_error<ParamRef>(R"({"x":)" + deep + R"(,"node":"1:0","control":true})"),
            "invalid type: boolean `true`, expected u16 at line 1 column 633");
  EXPECT_EQ(text_error<ParamRef>(R"({"x":)" + deep + R"(,"node":"1:0","control":1})"), "(read)");
}

TEST(ReaderPositions, ExtraElementsAndBadEscapesWhereTheyStand) {
  struct Case {
    const char* text;
    std::string (*read)(std::string_view);
    const char* error;
  };
  const Case cases[] = {
      // An array longer than its record: at the first character of the first extra element, past
      // the blanks before it, whichever record is read from an array form.
      {"[7, 0, 1]", &text_error<NodeId>, "trailing characters at line 1 column 8"},
      {R"(["1:0","2:0","3:0"])", &text_error<Edge>, "trailing characters at line 1 column 14"},
      {R"(["1:0", 3, 4])", &text_error<ParamRef>, "trailing characters at line 1 column 12"},
      {"[\"1:0\",\n  \"2:0\",\n  \"3:0\"]", &text_error<Edge>, "trailing characters at line 3 column 3"},
      {R"({"entries":[["1:0","in","Input",  "x"]]})", &text_error<PortTable>,
       "trailing characters at line 1 column 35"},
      {R"([[], 7])", &text_error<PortTable>, "trailing characters at line 1 column 6"},
      {R"([[],[],null, 0])", &text_error<Morph>, "trailing characters at line 1 column 14"},
      {R"(["a",null,null,10,2,1,0])", &text_error<SampleRef>, "trailing characters at line 1 column 23"},
      // A high surrogate without a second escape: where that escape should begin, or at the
      // character standing where its "u" should; a bad hex digit where it stands.
      {R"("\ud800")", &text_error<NodeId>, "unexpected end of hex escape at line 1 column 8"},
      {R"(["1:0","\ud800x"])", &text_error<Edge>, "unexpected end of hex escape at line 1 column 15"},
      {R"("\ud800\n")", &text_error<NodeId>, "unexpected end of hex escape at line 1 column 9"},
      {R"("\u00g0")", &text_error<NodeId>, "invalid escape at line 1 column 6"},
      {R"({"from":"1:0","to":"\uZ000"})", &text_error<Edge>, "invalid escape at line 1 column 23"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.text), c.error) << c.text;
}
