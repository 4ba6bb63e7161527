/*
 * Checks the JSON form of launches, scenes, launch states and quantize values, for reading,
 * writing and refusing. Accepted input is compared with values built by the factory functions, so
 * these checks rest on the equality of the contract types, while written output is compared
 * character by character. Refusals compare the whole message, and the tables of bad input run each
 * text through both the text reader and the parsed-value reader, which have to give the same
 * words. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "json_check.hpp"
#include "vesk_contract/launch.hpp"

namespace vesk {
namespace {

using dorvek::serial::to_json_text;
using testing::read_error;
using testing::read_ok;
using testing::round_trip;
using testing::value_error;

TEST(LaunchJson, DefaultsFillQuantizeAndFromTop) {
  // Only the two required keys are given, and the state uses its lower-case alias, so this one
  // input exercises both the defaults and the alias.
  const auto l = read_ok<Launch>(R"({"target":{"Node":"4:1"},"state":"off"})");
  EXPECT_EQ(l.target, LaunchTarget::of_node(NodeId(4, 1)));
  EXPECT_EQ(l.state, LaunchState::off());
  EXPECT_EQ(l.quantize, LaunchQuantize::bars(1));
  EXPECT_FALSE(l.from_top);
  // Defaults are not left out on writing: quantize and from_top appear although the input had
  // neither, and the alias "off" comes back as "Off". The comparison is on text, so the key order
  // is fixed too.
  const std::string written =
      R"({"target":{"Node":"4:1"},"state":"Off","quantize":{"Bar":{"count":1}},"from_top":false})";
  EXPECT_EQ(to_json_text(l), written);
  EXPECT_EQ(to_json_text(Launch::off(NodeId(4, 1))), written);
  EXPECT_EQ(l, Launch::off(NodeId(4, 1)));
}

TEST(LaunchJson, ArrayFormTakesTwoToFourElements) {
  // Elements are taken by position: target, state, quantize, from_top. The last two may be missing
  // and then get the same defaults as missing keys.
  EXPECT_EQ(read_ok<Launch>(R"([{"Node":"4:1"},"Off"])"), Launch::off(NodeId(4, 1)));
  const auto l = read_ok<Launch>(R"([{"Scene":"drop"},"On","Immediate",true])");
  EXPECT_EQ(l.target, LaunchTarget::of_scene("drop"));
  EXPECT_EQ(l.quantize, LaunchQuantize::immediate());
  EXPECT_TRUE(l.from_top);
  // The message names the full count of 4 although 2 elements would be enough. Scene has no
  // optional element, so its count of 2 is also its minimum.
  EXPECT_EQ(read_error<Launch>(R"([{"Node":"4:1"}])"),
            "invalid length 1, expected struct Launch with 4 elements");
  EXPECT_EQ(read_error<Scene>(R"(["intro"])"), "invalid length 1, expected struct Scene with 2 elements");
}

TEST(LaunchJson, RoundTrips) {
  for (const char* text : {
           R"({"target":{"Tag":"drums"},"state":{"Pattern":"verse"},"quantize":{"Grid":{"div":"1/8","count":3}},"from_top":true})",
           R"({"target":{"Scene":"drop"},"state":"Toggle","quantize":"Immediate","from_top":false})",
       }) {
    // Input and output can only match if the input is already in written form: all keys present,
    // in written order, main spellings and no spaces. A new sample has to follow that.
    EXPECT_EQ(round_trip<Launch>(text), text);
  }
  const char* scene =
      R"({"name":"intro","actions":[{"target":{"Node":"2:0"},"state":"On","quantize":{"Bar":{"count":2}},"from_top":false}]})";
  EXPECT_EQ(round_trip<Scene>(scene), scene);
  // The same scene is read by the other route, from an already parsed value, and must equal the
  // one read from text.
  const auto v = dorvek::serial::from_json_value<Scene>(nlohmann::json::parse(scene));
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, read_ok<Scene>(scene));
}

TEST(LaunchJson, StatesAndTheirAliases) {
  struct Case {
    const char* text;
    LaunchState state;
  };
  // A state without data is accepted as a bare string or as an object with one key and a null
  // value. Pattern carries a name, so it is read from the object form, under either spelling.
  const Case cases[] = {
      {R"("On")", LaunchState::on()},          {R"("on")", LaunchState::on()},
      {R"("off")", LaunchState::off()},        {R"("toggle")", LaunchState::toggle()},
      {R"({"Off":null})", LaunchState::off()}, {R"({"pattern":"b"})", LaunchState::select("b")},
      {R"({"Pattern":"a"})", LaunchState::select("a")},
  };
  for (const auto& c : cases) EXPECT_EQ(read_ok<LaunchState>(c.text), c.state) << c.text;
  EXPECT_EQ(LaunchState::select("verse").debug(), "Pattern(\"verse\")");
  EXPECT_EQ(LaunchState::toggle().debug(), "Toggle");
  EXPECT_EQ(LaunchTarget::of_node(NodeId(4, 1)).debug(), "Node(NodeId { index: 4, generation: 1 })");
}

TEST(LaunchJson, Refusals) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Names match by exact case: `On` and `on` are both listed, so "ON" matches neither and the
  // message lists all eight spellings.
  const std::string states =
      "one of `On`, `on`, `Off`, `off`, `Toggle`, `toggle`, `Pattern`, `pattern`";
  // Kept in a named string because the table below stores only the pointer from c_str(), which has
  // to stay valid until the loop ends.
  const std::string on_error = "unknown variant `ON`, expected " + states;
  // A bare "Pattern" or "Node" is a known name without its data, so the refusal is about the form
  // of the variant, not about an unknown name.
  const Case cases[] = {
      {R"({"state":"off"})", "missing field `target`"},
      {R"({"target":{"Node":"4:1"}})", "missing field `state`"},
      {R"({"target":{"Node":"4:1"},"state":"ON"})", on_error.c_str()},
      {R"({"target":{"Node":"4:1"},"state":"Pattern"})",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"target":{"node":"4:1"},"state":"On"})",
       "unknown variant `node`, expected one of `Node`, `Tag`, `Scene`"},
      {R"({"target":"Node","state":"On"})", "invalid type: unit variant, expected newtype variant"},
      {R"({"target":{"Scene":3},"state":"On"})", "invalid type: integer `3`, expected a string"},
      {R"({"target":{"Node":"4:1"},"state":{"Pattern":null}})",
       "invalid type: null, expected a string"},
      {R"({"target":{"Node":"4:1"},"state":"On","quantize":{"Beat":{"count":1}}})",
       "unknown variant `Beat`, expected one of `Immediate`, `Bar`, `Grid`"},
      {"7", "invalid type: integer `7`, expected struct Launch"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_error<Launch>(c.text), c.error) << c.text;
    EXPECT_EQ(value_error<Launch>(c.text), c.error) << c.text;
  }
  EXPECT_EQ(read_error<Scene>(R"({"actions":[]})"), "missing field `name`");
  EXPECT_EQ(read_error<Scene>(R"({"name":"a"})"), "missing field `actions`");
  // The repeated key is tried on text only. A parsed JSON object holds one value per key, so the
  // repeat would be gone before the value reader saw it.
  EXPECT_EQ(read_error<Scene>(R"({"name":"a","name":"b","actions":[]})"), "duplicate field `name`");
  EXPECT_EQ(read_error<Scene>("true"), "invalid type: boolean `true`, expected struct Scene");
}

TEST(LaunchQuantizeJson, FormsAndRefusals) {
  EXPECT_EQ(to_json_text(LaunchQuantize::immediate()), R"("Immediate")");
  EXPECT_EQ(to_json_text(LaunchQuantize::bars(2)), R"({"Bar":{"count":2}})");
  EXPECT_EQ(to_json_text(LaunchQuantize::grid("1/8", 3)), R"({"Grid":{"div":"1/8","count":3}})");
  EXPECT_EQ(read_ok<LaunchQuantize>(R"({"Immediate":null})"), LaunchQuantize::immediate());
  // Keys may come in any order in the object form, whereas the array form below is positional,
  // with div before count.
  EXPECT_EQ(read_ok<LaunchQuantize>(R"({"Grid":{"count":3,"div":"1/8"}})"),
            LaunchQuantize::grid("1/8", 3));
  EXPECT_EQ(read_ok<LaunchQuantize>(R"({"Grid":["1/16t",2]})"), LaunchQuantize::grid("1/16t", 2));
  EXPECT_EQ(read_ok<LaunchQuantize>(R"({"Bar":[4]})"), LaunchQuantize::bars(4));
  // An unknown division label is kept; it has no interval.
  EXPECT_EQ(read_ok<LaunchQuantize>(R"({"Grid":{"div":"1/5","count":1}})"), LaunchQuantize::grid("1/5", 1));

  struct Case {
    const char* text;
    const char* error;
  };
  // With several fields missing, the first in field order is reported: an empty Grid names `div`,
  // not `count`. The count must fit 32 unsigned bits, so 4294967296, one more than the largest
  // such value, is refused just like -1.
  const Case cases[] = {
      {R"("Bars")", "unknown variant `Bars`, expected one of `Immediate`, `Bar`, `Grid`"},
      {R"({"Bar":{}})", "missing field `count`"},
      {R"({"Grid":{"count":1}})", "missing field `div`"},
      {R"({"Grid":{}})", "missing field `div`"},
      {R"({"Bar":[]})", "invalid length 0, expected struct variant LaunchQuantize::Bar with 1 element"},
      {R"({"Grid":["1/8"]})",
       "invalid length 1, expected struct variant LaunchQuantize::Grid with 2 elements"},
      {R"({"Bar":{"count":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"Bar":{"count":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"Grid":{"div":8,"count":1}})", "invalid type: integer `8`, expected a string"},
      {R"("Bar")", "invalid type: unit variant, expected struct variant"},
      {R"({"Bar":7})", "invalid type: integer `7`, expected struct variant LaunchQuantize::Bar"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_error<LaunchQuantize>(c.text), c.error) << c.text;
    EXPECT_EQ(value_error<LaunchQuantize>(c.text), c.error) << c.text;
  }
}

}  // namespace
}  // namespace vesk
