// Reading the tools' argument records from a call's arguments object: the refusals, word for word,
// and what a record holds after a read.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "dorvek_api/mcp/json_response.hpp"
#include "dorvek_api/mcp/peer.hpp"
#include "dorvek_api/mcp/route.hpp"
#include "dorvek_api/mcp/server.hpp"
#include "dorvek_api/meta/tool_spec.hpp"
#include "dorvek_serial/json_value.hpp"
#include "vesk_api/meta.hpp"
#include "vesk_api/params.hpp"

using nlohmann::json;
using vesk::api::Params;
using vesk::api::ToolId;

namespace {

// The reading error of the tool's record, or "" when the arguments read.
std::string args_error(ToolId id, const json& args) {
  // Params<I> needs its id at compile time, so each table row expands to a case that reads its own
  // record type. The error text is returned unchanged, which lets the tests compare whole
  // sentences.
  switch (id) {
#define VESK_TOOL(id_, ...)                                                            \
  case ToolId::id_: {                                                                  \
    const auto r = dorvek::serial::from_json_value<Params<ToolId::id_>>(args);        \
    return r ? std::string() : r.error().to_string();                                  \
  }
// Reading needs one case per tool, so the argument and end rows expand to nothing.
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
  }
  return "no such tool";
}

// The id is a template argument so that the caller gets the tool's own record type and can name
// its fields.
template <ToolId I>
Params<I> read_ok(const json& args) {
  auto r = dorvek::serial::from_json_value<Params<I>>(args);
  // The streamed message is evaluated only on failure, so error() is not called on a result that
  // holds a record.
  EXPECT_TRUE(r) << r.error().to_string() << " reading " << args.dump();
  // A failed read yields a default record and the test goes on, so checks on its fields may fail
  // as well. The first failure names the cause.
  return r ? std::move(*r) : Params<I>{};
}

// A client that is never sent anything.
class QuietPeer final : public dorvek::api::Peer {
 public:
  // The text is dropped. The co_return makes the body a coroutine, which the awaitable return type
  // requires.
  asio::awaitable<void> send(std::string) override { co_return; }
  bool closed() const override { return false; }
};

// Turns a name from the case table into an id by searching the rows. An unknown name records a
// failure and goes on with `help`, so the caller still has a valid id to read with.
ToolId tool_named(std::string_view name) {
  for (size_t i = 0; i < vesk::api::kToolCount; ++i)
    if (vesk::api::row(ToolId(i)).name == name) return ToolId(i);
  ADD_FAILURE() << "no tool " << name;
  return ToolId::help;
}

}  // namespace

// JSON objects here keep their keys sorted, so key order is alphabetical, not the order written.
// With node 5 and value "x" the message is about 5, since `node` sorts before `value`. With value
// "x" alone the wrong type is reported, although `node` is missing. Missing fields are looked for
// after the given ones have read, and in declaration order.
TEST(ToolArgs, RefusalsNameTheFirstFaultInKeyOrderThenTheFirstMissingField) {
  // A well-formed command placed on both sides of an unknown one, so the refusal has to come from
  // the middle of the list.
  const json edit = {{"AddNode", {{"kind", "sine_osc"}, {"at", {{"x", 0}, {"y", 0}}}}}};
  // A gesture written as JSON text. The reader wants the object itself and doesn't parse the
  // string, and the quotes inside come back escaped in the message.
  const std::string gesture_text = R"({"lanes":[]})";
  // Each error is the complete message, apart from the unknown edit command, which is compared by
  // its start.
  const struct {
    const char* tool;
    json args;
    const char* error;
  } cases[] = {
      // set_param: missing fields in declaration order, kinds, key order.
      {"set_param", json::object(), "missing field `node`"},
      {"set_param", {{"node", "1:0"}}, "missing field `control`"},
      {"set_param", {{"node", "1:0"}, {"control", "freq"}}, "missing field `value`"},
      {"set_param", {{"node", "1:0"}, {"control", "freq"}, {"value", "440"}},
       "invalid type: string \"440\", expected f32"},
      {"set_param", {{"node", "1:0"}, {"control", 3}, {"value", 1}},
       "invalid type: integer `3`, expected a string"},
      {"set_param", {{"node", 5}, {"value", "x"}}, "invalid type: integer `5`, expected a string"},
      {"set_param", {{"node", "1:0"}, {"control", "freq"}, {"value", 1e300}},
       "invalid value: floating point `1e300`, expected f32"},
      {"set_param", {{"value", "x"}}, "invalid type: string \"x\", expected f32"},
      // Integers: a negative or too large one is an invalid value, a fraction an invalid type.
      {"replay", {{"from_seq", -1}}, "invalid value: integer `-1`, expected u64"},
      {"replay", {{"from_seq", 1.5}}, "invalid type: floating point `1.5`, expected u64"},
      {"goto", {{"id", -1}}, "invalid value: integer `-1`, expected usize"},
      {"goto", {{"id", "12"}}, "invalid type: string \"12\", expected usize"},
      {"goto", json::object(), "missing field `id`"},
      {"set_arity", {{"node", "1:0"}, {"n", 2.5}}, "invalid type: floating point `2.5`, expected usize"},
      {"scene", {{"action", "move"}, {"name", "a"}, {"index", -1}},
       "invalid value: integer `-1`, expected usize"},
      {"set_macro", {{"slot", 4294967296LL}, {"value", 0.5}},
       "invalid value: integer `4294967296`, expected u32"},
      {"set_macro", json::object(), "missing field `slot`"},
      {"midi", {{"action", "map"}, {"cc", 4294967296LL}}, "invalid value: integer `4294967296`, expected u32"},
      {"take", {{"action", "set"}, {"count", 1.5}}, "invalid type: floating point `1.5`, expected u32"},
      {"randomize_array", {{"node", "1:0"}, {"seed", -1}}, "invalid value: integer `-1`, expected u64"},
      // Lists.
      {"apply", {{"commands", json::object()}}, "invalid type: map, expected a sequence"},
      {"apply", {{"commands", {edit, {{"NoSuchCommand", json::object()}}, edit}}},
       "unknown variant `NoSuchCommand`"},
      {"tag_document", {{"shelf", "patches"}, {"name", "a"}, {"tags", {"acid", 1}}},
       "invalid type: integer `1`, expected a string"},
      {"tag_document", {{"shelf", "patches"}, {"name", "a"}, {"tags", nullptr}},
       "invalid type: null, expected a sequence"},
      {"osc", {{"action", "bind"}, {"range", 3}}, "invalid type: integer `3`, expected a sequence"},
      {"set_array", {{"node", "1:0"}, {"array", "steps"}, {"values", {1, "2"}}},
       "invalid type: string \"2\", expected f32"},
      // A required text given null; a boolean given as text.
      {"rename_node", {{"node", "1:0"}, {"name", nullptr}}, "invalid type: null, expected a string"},
      {"osc", {{"action", "bind"}, {"full_range", "true"}}, "invalid type: string \"true\", expected a boolean"},
      {"show_modulation_wires", json::object(), "missing field `on`"},
      // Named types.
      {"gesture", {{"action", nullptr}}, "invalid type: null, expected string or map"},
      {"gesture", {{"action", "Queue"}},
       "unknown variant `Queue`, expected one of `queue`, `list`, `get`, `describe`, `cancel`, `clear`"},
      {"gesture", {{"action", "queue"}, {"gesture", gesture_text}},
       "invalid type: string \"{\\\"lanes\\\":[]}\", expected struct Gesture"},
      {"pattern", {{"node", "1:0"}, {"action", {{"list", 1}}}}, "invalid type: integer `1`, expected unit"},
      {"pattern", {{"node", "1:0"}, {"action", {{"list", nullptr}, {"add", nullptr}}}},
       "invalid value: map, expected map with a single key"},
      {"launch", {{"node", "1:0"}, {"state", "Toggle"}},
       "unknown variant `Toggle`, expected one of `on`, `off`, `toggle`"},
      {"camera", {{"fit", "all"}}, "unknown variant `all`, expected `graph` or `selection`"},
      {"list_library", {{"kind", "patches"}}, "unknown variant `patches`, expected `presets`"},
      {"render_audio", {{"kavel", nullptr}}, "invalid type: null, expected struct CompositeKavel"},
      {"render_audio", {{"tempo_bpm", 100}}, "missing field `kavel`"},
      {"render_audio", {{"kavel", json::object()}, {"output_format", "wav"}},
       "unknown variant `wav`, expected `file` or `wav_base64`"},
      {"scene", {{"action", "set"}, {"name", "a"}, {"actions", {{{"state", "on"}}}}},
       "missing field `node`"},
      {"scene", {{"name", "a"}}, "missing field `action`"},
      {"queue_sequence", {{"bind", {{{"param", "1:0.cutoff"}}}}}, "missing field `lane`"},
      // Keys match exactly; a present fault wins over a missing field.
      {"set_modulation_amount",
       {{"from_node", "1:0"}, {"from_port", "out"}, {"to_node", "2:0"}, {"to_port", "in"}},
       "missing field `amount`"},
      {"connect", {{"From_node", "1:0"}, {"from_port", "out"}, {"to_node", "2:0"}, {"to_port", "in"}},
       "missing field `from_node`"},
      {"midi", {{"cc", -1}}, "invalid value: integer `-1`, expected u32"},
      {"midi", {{"action", "map"}, {"cc", true}, {"scale", true}},
       "invalid type: boolean `true`, expected u32"},
      {"osc", {{"action", 1}, {"address", 2}}, "invalid type: integer `1`, expected string or map"},
      {"load_sample", {{"name", 5}}, "invalid type: integer `5`, expected a string"},
      {"zero_crossings", {{"node", "1:0"}}, "missing field `position_s`"},
      {"take", json::object(), "missing field `action`"},
      // A whole record that is no object names the record.
      {"paste", "x", "invalid type: string \"x\", expected struct VeskApiPasteParams"},
      {"undo", nullptr, "invalid type: null, expected struct VeskApiUndoParams"},
      // Warp markers.
      {"warp_sample", {{"node", "1:0"}, {"markers", {{0.5}}}},
       "invalid length 1, expected struct WarpMarker with 3 elements"},
      {"warp_sample", {{"node", "1:0"}, {"markers", {{0.5, 2, false, 1}}}},
       "invalid length 4, expected fewer elements in array"},
      {"warp_sample",
       {{"node", "1:0"}, {"markers", {{{"file_pos", 0.5}, {"beat", 2}, {"zero_crossing_snapped", nullptr}}}}},
       "invalid type: null, expected a boolean"},
      {"warp_sample", {{"node", "1:0"}, {"markers", {{{"file_pos", 0.5}}}}}, "missing field `beat`"},
      {"warp_sample", {{"node", "1:0"}, {"markers", {"x"}}},
       "invalid type: string \"x\", expected struct WarpMarker"},
  };
  for (const auto& c : cases) {
    const std::string got = args_error(tool_named(c.tool), c.args);
    // Only the start is compared for this one, so whatever follows the unknown name may change
    // without touching the test.
    if (std::string_view(c.error).starts_with("unknown variant `NoSuchCommand`")) {
      EXPECT_TRUE(got.starts_with(c.error)) << c.tool << " " << c.args.dump() << ": " << got;
    } else {
      EXPECT_EQ(got, c.error) << c.tool << " " << c.args.dump();
    }
  }
}

// Every record reads from an empty object, or refuses it naming its first required argument.
TEST(ToolArgs, AnEmptyObjectReadsOrNamesTheFirstRequiredArgument) {
  for (size_t i = 0; i < vesk::api::kToolCount; ++i) {
    const auto& m = vesk::api::row(ToolId(i));
    std::string expected;
    // The first argument not marked optional gives the expected message, and the break keeps later
    // ones from replacing it. `goto` expects "missing field `id`"; a record with none required,
    // such as camera's, expects the empty string of a successful read.
    for (const auto& a : m.args) {
      if (!a.optional) {
        expected = "missing field `" + std::string(a.name) + "`";
        break;
      }
    }
    EXPECT_EQ(args_error(ToolId(i), json::object()), expected) << m.name;
    // Keys that name no argument are passed over whatever they hold.
    EXPECT_EQ(args_error(ToolId(i), {{"Unknown", {1, nullptr}}, {"zzz", json::object()}}), expected)
        << m.name;
  }
}

TEST(ToolArgs, ValuesReadAsTheirKinds) {
  // The control is the text "3", which stays text; the number 3 is refused there. The integer 440
  // is accepted for a float field.
  const auto sp = read_ok<ToolId::set_param>({{"node", "1:0"}, {"control", "3"}, {"value", 440}});
  EXPECT_EQ(sp.node, "1:0");
  EXPECT_EQ(sp.control, "3");
  EXPECT_EQ(sp.value, 440.0f);

  const auto tr = read_ok<ToolId::set_transport>({{"bpm", 120.1}, {"beats", 120.1}});
  EXPECT_EQ(tr.bpm, std::optional<float>(120.1f));
  EXPECT_EQ(tr.beats, std::optional<double>(120.1));
  // 120.1 has no exact binary form, and the nearest float is about 120.0999985. The two fields
  // differ only if `beats` was read as a double without passing through a float.
  EXPECT_NE(double(*tr.bpm), *tr.beats);
  EXPECT_EQ(tr.playing, std::nullopt);

  EXPECT_EQ(read_ok<ToolId::set_macro>({{"slot", 9}, {"value", 3}}).slot, 9u);
  // The largest value 32 bits hold. One more, 4294967296, is refused in the cases above.
  EXPECT_EQ(read_ok<ToolId::midi>({{"action", "map"}, {"cc", 4294967295LL}}).cc,
            std::optional<uint32_t>(4294967295u));
  // This value, 2^64 - 1, has no exact double, so a reader that went through floating point would
  // not give it back.
  const uint64_t top = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(read_ok<ToolId::randomize_array>({{"node", "1:0"}, {"seed", top}}).seed, top);
  // Zero is a given value like any other and must not be taken for a missing seed.
  EXPECT_EQ(read_ok<ToolId::randomize_array>({{"node", "1:0"}, {"seed", 0}}).seed, 0u);
  // The enumerator ends in an underscore because goto is a C++ keyword; the tool's name in the
  // table has none.
  EXPECT_EQ(read_ok<ToolId::goto_>({{"id", 12}}).id, 12u);
  EXPECT_EQ(read_ok<ToolId::camera>({{"zoom", 100}}).zoom, std::optional<float>(100.0f));

  // Whole numbers, fractions and negatives may be mixed in one list. These values are exact in a
  // float, so comparing with == is sound.
  const auto arr = read_ok<ToolId::set_array>({{"node", "1:0"}, {"array", "steps"}, {"values", {1, 0.5, -2}}});
  EXPECT_EQ(arr.values, (std::vector<float>{1.0f, 0.5f, -2.0f}));
}

TEST(ToolArgs, NullIsNotGivenAndEmptyListsAreGiven) {
  // For an optional field null equals leaving the key out. A required field has no such reading: a
  // null `name` for rename_node is refused.
  EXPECT_EQ(read_ok<ToolId::swap_candidates>({{"node", "1:0"}, {"query", nullptr}}).query, std::nullopt);
  EXPECT_EQ(read_ok<ToolId::launch>({{"node", "1:0"}, {"state", nullptr}}).state, std::nullopt);
  // A null `x` leaves that field empty and doesn't stop `y` after it from being read.
  EXPECT_EQ(read_ok<ToolId::add_node>({{"kind", "vca"}, {"x", nullptr}, {"y", 3}}).y,
            std::optional<float>(3.0f));
  EXPECT_EQ(read_ok<ToolId::help>({{"tool", nullptr}}).tool, std::nullopt);

  const auto camera = read_ok<ToolId::camera>(json::object());
  // With every field optional, an empty object reads to a record equal to a default one.
  EXPECT_EQ(camera, vesk::api::VeskApiCameraParams{});
  EXPECT_EQ(read_ok<ToolId::camera>({{"fit", "graph"}}).fit, vesk::api::CameraFit::Graph);

  const auto connect =
      read_ok<ToolId::connect>({{"from_node", "1:0"}, {"from_port", "out"}, {"to_node", "2:0"}, {"to_port", "in"}});
  // Left out, `amount` stays empty here, whereas set_modulation_amount refuses a call without it.
  EXPECT_EQ(connect.amount, std::nullopt);

  const auto bindings = read_ok<ToolId::bindings>({{"range", json::array()}});
  // An empty list is present and differs from no list, so the service can tell "none" from "not
  // said". The check is fatal because the next line dereferences the optional.
  ASSERT_TRUE(bindings.range.has_value());
  EXPECT_TRUE(bindings.range->empty());
  const auto warp = read_ok<ToolId::warp_sample>({{"node", "1:0"}, {"markers", json::array()}});
  ASSERT_TRUE(warp.markers.has_value());
  EXPECT_TRUE(warp.markers->empty());
  // The counterpart of the empty list above: with the key absent the optional itself is empty.
  EXPECT_EQ(read_ok<ToolId::warp_sample>({{"node", "1:0"}}).markers, std::nullopt);

  // These lists are required, so the fields are plain lists with no optional around them. Length
  // is not the reader's concern, and an empty one passes.
  EXPECT_TRUE(read_ok<ToolId::apply>({{"commands", json::array()}}).commands.empty());
  EXPECT_TRUE(read_ok<ToolId::select>({{"nodes", json::array()}}).nodes.empty());

  // A document is any value, null included, kept for the service to judge.
  EXPECT_EQ(read_ok<ToolId::set_document>({{"document", nullptr}}).document.text, "null");
  EXPECT_EQ(read_ok<ToolId::set_document>({{"document", {1, "a"}}}).document.text, R"([1,"a"])");
}

TEST(ToolArgs, NamedTypesReadTheirOwnForms) {
  using vesk::api::GestureAction;
  using vesk::api::WarpMarker;
  // An action without data may also come as an object with its name as the one key and null as the
  // value. The cases above refuse {"list": 1} for its value, and two keys for being more than one.
  EXPECT_EQ(read_ok<ToolId::gesture>({{"action", {{"queue", nullptr}}}}).action, GestureAction::Queue);
  EXPECT_EQ(read_ok<ToolId::gesture>({{"action", "clear"}}).action, GestureAction::Clear);
  EXPECT_EQ(read_ok<ToolId::list_library>({{"kind", "presets"}}).kind, vesk::api::LibraryKind::Presets);
  EXPECT_EQ(read_ok<ToolId::morph>({{"action", "capture_b"}}).action, vesk::api::MorphAction::CaptureB);
  EXPECT_EQ(read_ok<ToolId::midi>({{"action", "unmap_randomize"}}).action,
            vesk::api::MidiAction::UnmapRandomize);
  EXPECT_EQ(read_ok<ToolId::osc>({{"action", "cancel_learn"}}).action, vesk::api::OscAction::CancelLearn);
  // An empty object is enough for `kavel`, although the key itself is required.
  EXPECT_EQ(read_ok<ToolId::render_audio>({{"kavel", json::object()}, {"output_format", "wav_base64"}})
                .output_format,
            dorvek::kavel::OutputFormat::WavBase64);

  // One marker as an object and two as arrays, whose places are file_pos, beat and the snapped
  // flag. The flag may be left off, so [0.5, 2] equals the object before it. One element is too
  // few and four too many, as the refusals show.
  const auto warp = read_ok<ToolId::warp_sample>(
      {{"node", "1:0"},
       {"markers", {{{"file_pos", 0.5}, {"beat", 2}}, {0.5, 2}, {0.25, 1, true}}}});
  ASSERT_TRUE(warp.markers);
  EXPECT_EQ(*warp.markers, (std::vector<WarpMarker>{{0.5f, 2.0f, false}, {0.5f, 2.0f, false},
                                                    {0.25f, 1.0f, true}}));

  // The first action carries `colour`, which names no field and is passed over inside nested
  // records too. The second is an array in field order, where null holds the place of an optional
  // that isn't given: `pattern` is third and `from_top` fifth.
  const auto scene = read_ok<ToolId::scene>(
      {{"action", "set"},
       {"name", "drop"},
       {"actions", {{{"node", "1:0"}, {"state", "on"}, {"quantize", "2 bars"}, {"colour", 1}},
                    {"2:0", nullptr, "b", nullptr, true}}}});
  ASSERT_TRUE(scene.actions);
  // Must be fatal, since the lines below index both actions.
  ASSERT_EQ(scene.actions->size(), 2u);
  EXPECT_EQ((*scene.actions)[0].state, vesk::api::LaunchStateArg::On);
  EXPECT_EQ((*scene.actions)[0].quantize, std::optional<std::string>("2 bars"));
  EXPECT_EQ((*scene.actions)[1].node, "2:0");
  EXPECT_EQ((*scene.actions)[1].pattern, std::optional<std::string>("b"));
  // The nulls before it must not shift the last element, which has to land in its own field.
  EXPECT_EQ((*scene.actions)[1].from_top, std::optional<bool>(true));

  const auto save = read_ok<ToolId::save_sequence>(
      {{"name", "s"}, {"sequence", {{"lanes", json::array()}}}, {"gesture", {{"lanes", json::array()}}}, {"node", "1:0"}});
  EXPECT_TRUE(save.sequence && save.gesture && save.node);
}

// The reading is a pure function of the value: what it reads writes back as the argument object
// (every field, a field not given as null), and that object reads to the same record.
TEST(ToolArgs, WrittenArgumentsReadBackTheSame) {
  const auto args = read_ok<ToolId::scene>(
      {{"action", "set"}, {"name", "drop"}, {"actions", {{{"node", "1:0"}, {"state", "off"}}}}});
  const json written = dorvek::serial::to_json_value(args);
  // Two rules meet here. The argument record writes `index` and `to` as null, while the nested
  // action leaves out what wasn't given and shows just `node` and `state`. Key order doesn't
  // matter to the comparison.
  EXPECT_EQ(written, json::parse(R"({"action":"set","actions":[{"node":"1:0","state":"off"}],
                                     "index":null,"name":"drop","to":null})"));
  // The written nulls read as not given, which is what makes the two records equal.
  EXPECT_EQ(read_ok<ToolId::scene>(written), args);

  const auto render = read_ok<ToolId::render_audio>({{"kavel", json::object()}, {"output_format", "file"}});
  // The enumeration goes out under the same name it was read from.
  EXPECT_EQ(dorvek::serial::to_json_value(render)["output_format"], "file");
  EXPECT_EQ(read_ok<ToolId::render_audio>(dorvek::serial::to_json_value(render)), render);
  const auto warp = read_ok<ToolId::warp_sample>({{"node", "1:0"}, {"markers", {{0.5, 2}}}});
  // A marker read from the array [0.5, 2] is written as an object with named fields, and the flag
  // appears as false though the call never gave it. The form of the input is not kept.
  EXPECT_EQ(dorvek::serial::to_json_value(warp)["markers"][0],
            json({{"beat", 2.0}, {"file_pos", 0.5}, {"zero_crossing_snapped", false}}));
}

// A key repeated in the request text keeps its last value before the record is read.
TEST(ToolArgs, ARepeatedKeyInTheRequestTextKeepsItsLastValue) {
  using dorvek::api::CallOutcome;
  // Empty until the handler runs, so it shows both whether the tool was called and with what. The
  // handler captures it by reference, so it is declared before the router and the pool and
  // outlives both.
  std::optional<vesk::api::VeskApiSetParamParams> seen;
  dorvek::api::ToolRouter router;
  router.add(dorvek::api::tool_spec<vesk::api::VeskApiSetParamParams>("set_param", "Set a knob."),
             dorvek::api::typed_adapter<vesk::api::VeskApiSetParamParams>(
                 [&seen](vesk::api::VeskApiSetParamParams p) -> asio::awaitable<CallOutcome> {
                   // Reached after the adapter has turned the arguments into a record; arguments
                   // that don't read never get here.
                   seen = std::move(p);
                   co_return dorvek::api::text_response(std::string("ok"));
                 }));
  auto server = std::make_shared<dorvek::api::McpApiServer>(dorvek::api::ServerInfo{},
                                                            std::move(router), nullptr,
                                                            std::make_shared<QuietPeer>());
  asio::thread_pool pool(1);
  // The first `value` is text that an f32 field refuses and the last is 0.25. The call can succeed
  // only if the last one wins, and 0.25 is exact in a float, so the check below can use plain
  // equality.
  const std::string call =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"set_param",)"
      R"("arguments":{"value":"x","node":"1:0","control":"freq","value":0.25}}})";
  // The server runs on the pool's thread while get() blocks this one. Waiting for the future also
  // makes the handler's write to `seen` visible here.
  const auto reply = asio::co_spawn(pool, server->handle(call), asio::use_future).get();
  // Fatal, because the reply is dereferenced next.
  ASSERT_TRUE(reply);
  EXPECT_FALSE(json::parse(*reply).contains("error")) << *reply;
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->value, 0.25f);

  // A refusal reaches the agent as the reader's sentence after the prefix; the tool is not run.
  seen.reset();
  const std::string bad =
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"set_param","arguments":{}}})";
  const json refused = json::parse(*asio::co_spawn(pool, server->handle(bad), asio::use_future).get());
  // The sentence is looked for with its quotes on both sides, so it must be a whole JSON string
  // with nothing before or after it. Searching the dumped reply leaves open which member carries
  // it.
  EXPECT_NE(refused.dump().find("\"failed to deserialize parameters: missing field `node`\""),
            std::string::npos)
      << refused.dump();
  // `seen` was cleared before this call, so a value here could come only from the handler having
  // run on refused arguments.
  EXPECT_FALSE(seen);
  // Waits for the pool's thread to finish before the server and the captured variable are
  // destroyed.
  pool.join();
}
