// The action enumerations of the multi-verb tools and the scene action: what they read, what they
// refuse (word for word), how they journal and what their schemas publish.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dorvek_serial/json_value.hpp"
#include "dorvek_serial/schema.hpp"
#include "vesk_api/args/types.hpp"

using nlohmann::json;
using namespace vesk::api;

namespace {

// Returns the reader's message, or an empty string when the value reads. The tables below rely on
// this by giving an empty `error` to the values that must be accepted.
template <class T>
std::string read_error(const json& v) {
  const auto r = dorvek::serial::from_json_value<T>(v);
  return r ? std::string() : r.error().to_string();
}

// The names are spelled out in declaration order, not taken from `variant_names`, so renaming or
// reordering an action fails the cases that quote this list.
constexpr const char* kMidiNames =
    "one of `devices`, `mappings`, `identify`, `map`, `unmap`, `map_launch`, `unmap_launch`, "
    "`map_randomize`, `unmap_randomize`, `map_take`, `unmap_take`";

}  // namespace

TEST(ActionEnums, ReadTheNameOrASingleKeyHoldingNullAndNothingElse) {
  // A braced list whose elements are all pairs starting with a string becomes a JSON object, and
  // other lists become arrays. `{{"map", nullptr}}` is thus an object with one key. Matching is
  // exact: case and surrounding blanks count, and neither the text `3` nor the number 3 selects an
  // action by position.
  const struct {
    json value;
    std::string error;  // "" reads as `map`
  } cases[] = {
      {"map", ""},
      {{{"map", nullptr}}, ""},
      {"Map", std::string("unknown variant `Map`, expected ") + kMidiNames},
      {" map", std::string("unknown variant ` map`, expected ") + kMidiNames},
      {"map ", std::string("unknown variant `map `, expected ") + kMidiNames},
      {"3", std::string("unknown variant `3`, expected ") + kMidiNames},
      {{{"map", 1}}, "invalid type: integer `1`, expected unit"},
      {{{"Map", nullptr}}, std::string("unknown variant `Map`, expected ") + kMidiNames},
      {json::object(), "invalid value: map, expected map with a single key"},
      {{{"map", nullptr}, {"unmap", nullptr}}, "invalid value: map, expected map with a single key"},
      {3, "invalid type: integer `3`, expected string or map"},
      {true, "invalid type: boolean `true`, expected string or map"},
      {nullptr, "invalid type: null, expected string or map"},
      {json::array({"map"}), "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_error<MidiAction>(c.value), c.error) << c.value.dump();
    // An empty message only proves that something was read, so the accepted forms are read again
    // to check that they give `Map`.
    if (c.error.empty()) {
      EXPECT_EQ(*dorvek::serial::from_json_value<MidiAction>(c.value), MidiAction::Map);
    }
  }
  // The short lists: two names joined by "or", one name alone.
  EXPECT_EQ(read_error<CameraFit>("all"), "unknown variant `all`, expected `graph` or `selection`");
  EXPECT_EQ(read_error<LibraryKind>("patches"), "unknown variant `patches`, expected `presets`");
  // From three names on, the message says `one of` and separates the names with commas. Case
  // matters here too.
  EXPECT_EQ(read_error<LaunchStateArg>("Toggle"),
            "unknown variant `Toggle`, expected one of `on`, `off`, `toggle`");
  EXPECT_EQ(*dorvek::serial::from_json_value<LaunchStateArg>("toggle"), LaunchStateArg::Toggle);
}

// Every value writes its name and reads back the same; the names are the schema's constants in
// declaration order, each documented.
template <class E>
void expect_round_trip_and_schema(std::string_view doc) {
  const json s = dorvek::serial::schema_of<E>();
  // The helper stops here if the key is absent, because `s` is const and indexing a missing key in
  // it is undefined.
  ASSERT_TRUE(s.contains("oneOf")) << s.dump();
  EXPECT_FALSE(s.contains("enum"));
  EXPECT_EQ(s["description"], doc);
  // The value passed only selects the overload for the type; which enumerator it is doesn't
  // matter.
  const auto names = variant_names(E{});
  // The sizes must agree before the loop, which uses one index for both lists.
  ASSERT_EQ(s["oneOf"].size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    // The cast requires enumerators numbered from 0 without gaps, in the order of `names`. For
    // `MidiAction`, 3 is `Map`, `names[3]` is `map`, and `oneOf[3]` must be that constant. An
    // enumerator with an explicit value would break the match.
    const E v = static_cast<E>(i);
    EXPECT_EQ(dorvek::serial::to_json_value(v), std::string(names[i]));
    EXPECT_EQ(*dorvek::serial::from_json_value<E>(dorvek::serial::to_json_value(v)), v);
    const json& choice = s["oneOf"][i];
    EXPECT_EQ(choice["type"], "string");
    EXPECT_EQ(choice["const"], std::string(names[i]));
    // A missing description reads as an empty string here, so a missing and an empty one fail
    // alike.
    EXPECT_FALSE(choice.value("description", "").empty()) << names[i];
  }
}

TEST(ActionEnums, SchemasAreDocumentedStringConstantsInDeclarationOrder) {
  expect_round_trip_and_schema<MidiAction>("`midi`'s `action`.");
  expect_round_trip_and_schema<OscAction>("`osc`'s `action` (`OSCIN`).");
  expect_round_trip_and_schema<TakeAction>("`take`'s `action`.");
  expect_round_trip_and_schema<MorphAction>("`morph`'s `action` (`ABMORPH`).");
  expect_round_trip_and_schema<SceneAction>("`scene`'s `action`: which edit of the patch's scene list.");
  expect_round_trip_and_schema<GestureAction>("`gesture`'s `action`.");
  expect_round_trip_and_schema<PatternAction>(
      "`pattern`'s `action`: which edit of a block's pattern bank (`SEQBANK`).");
  expect_round_trip_and_schema<LaunchStateArg>("`launch`'s `state`: what the launch does to its target.");
  expect_round_trip_and_schema<CameraFit>("`camera`'s `fit`: what to frame.");
  // This type has a single name, yet it must still publish `oneOf`, with one entry.
  expect_round_trip_and_schema<LibraryKind>("`list_library`'s `kind`: which listing.");

  const json midi = dorvek::serial::schema_of<MidiAction>();
  EXPECT_EQ(midi["title"], "MidiAction");
  // The helper asks only that each description is not empty; this entry and the one below pin
  // exact texts. Index 3 is `map`, after `devices`, `mappings` and `identify`.
  EXPECT_EQ(midi["oneOf"][3], json({{"type", "string"}, {"const", "map"},
                                    {"description", "Map `cc` (+ `device`) onto `node`.`control` (`scale`, `invert`)."}}));
  EXPECT_EQ(dorvek::serial::schema_of<MorphAction>()["oneOf"][5]["description"],
            "Wipe both ends and the assignment — one undo entry.");
}

TEST(ActionEnums, DebugNamesAreUpperCamelCase) {
  EXPECT_EQ(debug_name(MidiAction::Map), "Map");
  // The debug name differs from the name on the wire: the same value is written as `map_launch` in
  // JSON.
  EXPECT_EQ(debug_name(MidiAction::MapLaunch), "MapLaunch");
  EXPECT_EQ(debug_name(MidiAction::UnmapRandomize), "UnmapRandomize");
  EXPECT_EQ(debug_name(OscAction::CancelLearn), "CancelLearn");
  EXPECT_EQ(debug_name(GestureAction::Describe), "Describe");
}

TEST(SceneActionArgs, ReadFromAnObjectOrFiveValuesAndJournalOnlyTheGivenKeys) {
  // The rows cover a missing required field, a wrong type inside a field, a refused enum name and
  // values of the wrong shape. `{"1:0", "on"}` is an array, as its elements are strings and not
  // pairs, so it is read by position and refused for its length: 2 values where 5 are needed.
  const struct {
    json value;
    std::string error;
  } refusals[] = {
      {{{"state", "on"}}, "missing field `node`"},
      {{{"node", "1:0"}, {"from_top", "yes"}}, "invalid type: string \"yes\", expected a boolean"},
      {{{"node", "1:0"}, {"state", "Toggle"}},
       "unknown variant `Toggle`, expected one of `on`, `off`, `toggle`"},
      {"1:0", "invalid type: string \"1:0\", expected struct SceneActionArg"},
      {7, "invalid type: integer `7`, expected struct SceneActionArg"},
      {{"1:0", "on"}, "invalid length 2, expected struct SceneActionArg with 5 elements"},
  };
  for (const auto& c : refusals) EXPECT_EQ(read_error<SceneActionArg>(c.value), c.error) << c.value.dump();

  // An undeclared key is passed over; null is absent; `toggle` reads (the service refuses it).
  const auto a = dorvek::serial::from_json_value<SceneActionArg>(
      {{"node", "bass"}, {"comment", "x"}, {"pattern", nullptr}, {"quantize", nullptr}, {"state", "toggle"}});
  ASSERT_TRUE(a) << a.error().to_string();
  // Only `node` and `state` hold values. The null `pattern` and `quantize` end up the same as
  // `from_top`, which was not given at all, and so none of the three is written below.
  EXPECT_EQ(*a, (SceneActionArg{"bass", LaunchStateArg::Toggle, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(dorvek::serial::to_json_text(*a), R"({"node":"bass","state":"toggle"})");

  // By position the values are `node`, `state`, `pattern`, `quantize` and `from_top`. An absent
  // one must be given as null to keep the later ones in place, as `state` is here.
  const auto b = dorvek::serial::from_json_value<SceneActionArg>({"2:0", nullptr, "b", "1/8", true});
  ASSERT_TRUE(b) << b.error().to_string();
  const json journaled = dorvek::serial::to_json_value(*b);
  // The positional form is not kept: the record is written as an object with its keys sorted, so
  // `from_top` comes first, and without the null `state`. Reading that object back must give an
  // equal record, or a replayed journal would differ from the call.
  EXPECT_EQ(journaled.dump(), R"({"from_top":true,"node":"2:0","pattern":"b","quantize":"1/8"})");
  EXPECT_EQ(*dorvek::serial::from_json_value<SceneActionArg>(journaled), *b);
}

TEST(SceneActionArgs, SchemaIsADocumentedRecordWithNodeAloneRequired) {
  const json s = dorvek::serial::schema_of<SceneActionArg>();
  EXPECT_EQ(s["type"], "object");
  EXPECT_EQ(s["description"], "One authored scene action (`scene` with `action: set`).");
  EXPECT_EQ(s["required"], json({"node"}));
  EXPECT_EQ(s["properties"]["node"]["type"], "string");
  // An optional enum is a reference joined with null by `anyOf`, whereas optional plain types list
  // null among their types, as `pattern` does below.
  EXPECT_EQ(s["properties"]["state"]["anyOf"],
            json::parse(R"([{"$ref":"#/$defs/LaunchStateArg"},{"type":"null"}])"));
  EXPECT_EQ(s["properties"]["pattern"]["type"], json({"string", "null"}));
  EXPECT_EQ(s["properties"]["quantize"]["type"], json({"string", "null"}));
  EXPECT_EQ(s["properties"]["from_top"]["type"], json({"boolean", "null"}));
  EXPECT_EQ(s["properties"]["from_top"]["description"],
            "Also rewind the part's heads on the way on (default false).");
  for (const auto& [k, p] : s["properties"].items()) EXPECT_TRUE(p.contains("description")) << k;
  // The reference above points into this schema's own `$defs`, so without the entry it would lead
  // nowhere.
  EXPECT_TRUE(s["$defs"].contains("LaunchStateArg"));
}
