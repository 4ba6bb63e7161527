// The performance, capture, binding and OSC records and the take, gesture and midi families as the
// agent reads them: which keys each writes, how the families write their payload alone, and the
// schemas they describe themselves with.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ajv.hpp"
#include "dorvek_api/mcp/json_response.hpp"
#include "dorvek_api/meta/tool_spec.hpp"
#include "dorvek_serial/json_value.hpp"
#include "vesk_api/families/replies.hpp"
#include "vesk_api/replies/capture.hpp"
#include "vesk_api/replies/midi.hpp"
#include "vesk_api/replies/osc.hpp"
#include "vesk_api/replies/perform.hpp"
#include "vesk_contract/division.hpp"

namespace perform_replies_test {

using nlohmann::json;
namespace va = vesk::api;
namespace fam = vesk::api::families;
using Keys = std::set<std::string>;

// Encodes a record the way it goes on the wire. A failure is reported with its message and yields
// null, so the test carries on with its remaining checks.
template <class T>
json value(const T& v) {
  auto j = dorvek::serial::try_to_json_value(v);
  EXPECT_TRUE(j) << j.error().message;
  return j ? *j : json();
}

// The reply's one text block, as a structured reply sends it.
template <class T>
std::string text(T v) {
  // Wraps the value as a successful result, the form the response writer takes, so the text comes
  // from the same path a real reply uses.
  auto out = dorvek::api::json_response(dorvek::Result<T, dorvek::api::ApiError>(std::move(v)));
  EXPECT_TRUE(out);
  return out ? out->content.at(0).text : std::string();
}

// Collects the top-level member names only. A set compares without regard to order and exactly, so
// a surplus key fails just like a missing one. Pass an object: asking for a key while walking a
// nonempty array throws.
Keys keys(const json& j) {
  Keys out;
  for (auto it = j.begin(); it != j.end(); ++it) out.insert(it.key());
  return out;
}

// ---- Canned records ------------------------------------------------------------------------

va::RecordArmView arm_running() {
  va::RecordArmView a{.quantize = "1/4", .count = 2, .div = "1/16", .length_bars = 4u};
  // Filled in after construction because the running take is optional. A default arm record leaves
  // the key out altogether.
  a.running = va::RunningTakeView{.destination = "seq", .phase = "recording", .bar = 2u, .length_bars = 4u};
  return a;
}

// With pitch set, the two octave members are filled as well. The values agree: 200 to 3200 is a
// factor of 16, so 4 octaves, and 4 over 1.8 s is about 2.2 octaves per second.
va::LaneDescription lane(bool pitch) {
  va::LaneDescription l{.target = "7:0.cutoff", .label = "svf.cutoff", .kind = "ramp",
                        .summary = "swept up", .duration_s = 1.8f, .start = 200, .end = 3200,
                        .low = 200, .high = 3200, .extent_travel = 0.5f, .rate_travel_per_s = 0.27f,
                        .shape = "lin", .r2 = 0.99f, .monotonic_frac = 1, .points = 2};
  if (pitch) {
    l.extent_oct = 4.0f;
    l.rate_oct_per_s = 2.2f;
  }
  return l;
}

// The optional members used here are the ones expected in the key table, so adding one means
// changing that row as well.
va::RecordResult landed() {
  return {.summary = "take landed in seq", .target = "seq", .landed = {"pitch (16 steps)"},
          .resolution = 16, .cycle_beats = 4, .cycle_s = 2,
          .sequence = vesk::SequenceDoc::make("take", {}), .warnings = {"a chord flattened"}};
}

va::midi::MidiMappingView knob_row() {
  return {.cc = 74, .source = "cc74", .node = "3:0", .control = "cutoff", .scale = 1};
}

va::osc::OscBindingsView osc_full() {
  va::osc::OscBindingView knob{.address = "/vesk/cutoff", .node = "3:0", .control = "cutoff"};
  // Set on the knob row only; the macro row has no range, and its key is expected to be left out.
  knob.range = std::array<float, 2>{0.0f, 127.0f};
  va::osc::OscBindingView macro{.address = "/m"};
  // Fills the slot and its display name together, which is why the macro row is expected to carry
  // both.
  macro.set_macro(2);
  va::osc::OscBindingsView v{.bindings = "live", .unsaved = true, .config_path = std::string("/c/live.toml"),
                             .rows = {knob, macro}};
  v.server = va::osc::OscServerView{.enabled = true, .state = "listening", .port = 9000, .received = 3};
  // A take learn carries only its flag and label; the knob members stay unset and must not be
  // written.
  v.learning = va::osc::OscLearnView{.take = true, .label = "take"};
  v.seen = {{.address = "/fader", .value = 0.5f, .activity = 0.2f, .messages = 9, .age_seconds = 0.1f}};
  return v;
}

// ---- Presence -------------------------------------------------------------------------------

TEST(PerformReplies, MembersLeftOutOrNullAsTheRecordsSay) {
  va::LaunchesView overridden;
  overridden.patterns = {{.node = "3:0", .name = "seq", .pattern = "B"}};
  // Starts from the recording take and changes it to a count-in: the bar and length are cleared
  // and the beats until the start are set. The two phases therefore write different keys.
  va::RecordArmView counting = arm_running();
  counting.running->phase = "count_in";
  counting.running->bar.reset();
  counting.running->beats_until_start = 3u;
  counting.running->length_bars.reset();
  // Names a scene and no node. The node key is still expected, as null, while the next row shows
  // that an unset scene is left out.
  va::midi::MidiLaunchView scene_row{.cc = 36, .source = "cc36", .scene = "drop", .state = "on"};
  va::midi::MidiLaunchView node_row{.cc = 36, .source = "cc36", .node = std::string("drums"), .state = "toggle"};
  struct Case {
    const char* what;
    json got;
    Keys want;
  };
  // An absent value takes one of two forms, and each row pins which. A disabled link leaves its
  // tempo out entirely, whereas a blank morph still writes its two ends and its macro slot as
  // null.
  const std::vector<Case> cases = {
      {"disabled link", value(va::LinkView{}),
       {"enabled", "offset_ms", "patch_latency_ms", "peers", "quantum", "state"}},
      {"joined link", value(va::LinkView{.enabled = true, .state = "joined", .peers = 2, .tempo_bpm = 128.0,
                                         .playing = true, .output_latency_ms = 11.0, .lock_error_ms = 0.5}),
       {"enabled", "lock_error_ms", "offset_ms", "output_latency_ms", "patch_latency_ms", "peers", "playing",
        "quantum", "state", "tempo_bpm"}},
      {"standalone transport", value(va::TransportView{}),
       {"bar", "bar_beats", "bar_start", "beat_in_bar", "beats", "bpm", "launch_quantize", "macros", "playing",
        "time_signature"}},
      {"launches without overrides", value(va::LaunchesView{}), {"armed", "launch_quantize", "muted"}},
      {"launches with an override", value(overridden), {"armed", "launch_quantize", "muted", "patterns"}},
      {"armed mute", value(va::ArmedLaunchView{.node = "3:0", .name = "seq", .muted = true}), {"muted", "name", "node"}},
      {"scene action", value(va::SceneActionView{.node = "9:0", .state = "on", .quantize = "bar"}),
       {"from_top", "name", "node", "quantize", "state"}},
      {"blank morph", value(va::MorphView{}), {"a", "b", "macro_slot", "pairs"}},
      {"arm answered to set", value(va::RecordArmView{.div = "1/16"}), {"count", "div", "quantize"}},
      {"arm with a take recording", value(arm_running()), {"count", "div", "length_bars", "quantize", "running"}},
      {"take recording", value(arm_running())["running"], {"bar", "destination", "length_bars", "phase"}},
      {"take counting in", value(counting)["running"], {"beats_until_start", "destination", "phase"}},
      {"bare capture", value(va::CaptureResult{}), {"duration_s", "gesture", "notes", "params", "samples"}},
      {"take landed", value(landed()),
       {"cycle_beats", "cycle_s", "landed", "resolution", "sequence", "summary", "target", "warnings"}},
      {"gesture queued untagged", value(va::GestureQueued{}), {"duration_s", "gesture_id", "lanes", "loop_mode", "starts_in_s"}},
      {"gesture status untagged", value(va::GestureStatus{}),
       {"duration_s", "elapsed_s", "gesture_id", "loop_mode", "loops_done", "params", "started"}},
      {"lane on a plain knob", value(lane(false)),
       {"duration_s", "end", "extent_travel", "high", "kind", "label", "low", "max_dev_at_s", "max_dev_travel",
        "monotonic_frac", "points", "r2", "rate_travel_per_s", "reversals", "shape", "start", "summary", "target"}},
      {"every lane fits", value(va::GestureDescription{.lanes = {lane(true)}}), {"lanes"}},
      {"default set, knob rows only", value(va::midi::MidiMappingsView{.mappings = {knob_row()}}), {"config_path", "mappings"}},
      {"knob mapping", value(knob_row()), {"cc", "control", "dangling", "device", "invert", "node", "scale", "source"}},
      {"scene launch row", value(scene_row),
       {"cc", "dangling", "device", "from_top", "node", "quantize", "scene", "source", "state"}},
      {"node launch row", value(node_row), {"cc", "dangling", "device", "from_top", "node", "quantize", "source", "state"}},
      {"randomize every lane", value(va::midi::MidiRandomizeView{.cc = 20, .source = "cc20", .node = "4:0"}),
       {"cc", "dangling", "device", "node", "source"}},
      {"take binding", value(va::midi::MidiTakeView{.cc = 64, .source = "cc64"}), {"cc", "device", "source"}},
      {"osc binding row", value(va::midi::BindingRowView{.input = "osc", .action = "launch", .key = "/l",
                                                         .source = "/l", .target = "launch drums"}),
       {"action", "input", "key", "source", "target"}},
      {"bindings, default set", value(va::midi::BindingsView{}), {"panel", "rows"}},
      {"osc, default set, no listener", value(va::osc::OscBindingsView{}), {"config_path", "rows"}},
      {"osc knob row", value(osc_full())["rows"][0], {"address", "control", "node", "range"}},
      {"osc macro row", value(osc_full())["rows"][1], {"address", "macro_name", "slot"}},
      {"osc listening", value(osc_full())["server"], {"enabled", "parse_errors", "port", "received", "state"}},
      {"osc take learn", value(osc_full())["learning"], {"label", "take"}},
      {"osc bang", value(va::osc::OscSeenView{.address = "/go"}), {"activity", "address", "age_seconds", "messages"}},
      {"osc everything", value(osc_full()), {"bindings", "config_path", "learning", "rows", "seen", "server", "unsaved"}},
  };
  // Prints the encoded record with a mismatch, so the odd key can be read from the failure output.
  for (const Case& c : cases) EXPECT_EQ(keys(c.got), c.want) << c.what << ": " << c.got.dump();
}

TEST(PerformReplies, NullsEmptyListsAndNames) {
  // The unset macro slot is written as null, but the macro name has no key at all until a slot is
  // set.
  EXPECT_EQ(value(va::MorphView{}), json::parse(R"({"a":null,"b":null,"macro_slot":null,"pairs":[]})"));
  // Zero is a real pattern value here and must be written as 0, not treated as unset.
  va::MorphView m{.a = va::Uint(3), .b = va::Uint(0)};
  // The slot counts from zero and the name from one, so slot 2 is shown as "Macro 3".
  m.set_macro(2);
  EXPECT_EQ(value(m), json::parse(R"({"a":3,"b":0,"macro_name":"Macro 3","macro_slot":2,"pairs":[]})"));
  // Clearing has to undo both members: the slot returns to null and the name's key disappears.
  m.set_macro(std::nullopt);
  EXPECT_EQ(keys(value(m)), (Keys{"a", "b", "macro_slot", "pairs"}));
  EXPECT_TRUE(value(m)["macro_slot"].is_null());

  const json link = value(va::LinkView{});
  // A latency of zero is written out, not dropped as a default.
  EXPECT_EQ(link["offset_ms"], 0.0);
  EXPECT_EQ(link["state"], "off");

  EXPECT_TRUE(value(va::midi::MidiMappingsView{})["config_path"].is_null());
  // An empty list of mappings stays on the wire as [], so a reader can walk it without first
  // testing for the key.
  EXPECT_EQ(value(va::midi::MidiMappingsView{})["mappings"], json::array());
  const json scene_row = value(va::midi::MidiLaunchView{.scene = "drop"});
  // Written as null rather than left out, so the agent can see that the row has no node of its
  // own.
  EXPECT_TRUE(scene_row["node"].is_null());
  EXPECT_TRUE(scene_row["quantize"].is_null());
  EXPECT_TRUE(value(va::midi::MidiTakeView{})["device"].is_null());

  const json osc = value(osc_full());
  // Both bounds have exact float forms, so this comparison needs no tolerance.
  EXPECT_EQ(osc["rows"][0]["range"], json::parse("[0.0, 127.0]"));
  EXPECT_EQ(osc["rows"][1]["slot"], 2);
  EXPECT_EQ(osc["rows"][1]["macro_name"], "Macro 3");
  EXPECT_EQ(value(va::SceneActionView{})["name"], "");  // a deleted node reads back unnamed
  EXPECT_EQ(value(va::ScenesView{}), json::parse(R"({"scenes":[]})"));
}

// ---- Transport --------------------------------------------------------------------------------

TEST(PerformReplies, TransportWrittenAsTheClockReadsIt) {
  va::TransportView t;
  t.macros[0] = 0.25f;
  // Checks the raw text because a parsed comparison treats 120 and 120.0 as equal, so only the
  // text shows that the decimal point is written.
  const std::string wire = text(t);
  EXPECT_NE(wire.find(R"("bpm":120.0)"), std::string::npos) << wire;
  // All eight macros are written, the untouched ones as 0.0. The set value 0.25 is exact in a
  // float, so its text has no trailing digits.
  EXPECT_NE(wire.find(R"("macros":[0.25,0.0,0.0,0.0,0.0,0.0,0.0,0.0])"), std::string::npos) << wire;

  // Both ends are set from one pair, and the empty value below removes both keys, so the record
  // does not show half a loop.
  t.set_loop(std::pair{4.0, 12.0});
  EXPECT_EQ(value(t)["loop_start"], 4.0);
  EXPECT_EQ(value(t)["loop_end"], 12.0);
  t.set_loop(std::nullopt);
  EXPECT_FALSE(value(t).contains("loop_start"));
  EXPECT_FALSE(value(t).contains("loop_end"));

  using Q = vesk::LaunchQuantize;
  // One bar is spelled without a number and two as "2 bars". A grid of one unit is just the
  // division, and a larger count goes in front of it with a multiplication sign.
  const std::vector<std::pair<Q, std::string>> spellings = {
      {Q::immediate(), "now"}, {Q::bars(1), "bar"}, {Q::bars(2), "2 bars"},
      {Q::grid("1/8", 1), "1/8"}, {Q::grid("1/8", 2), "2\u00d71/8"}};
  // The same spelling goes through both records that carry the launch quantize, so they cannot
  // drift apart.
  for (const auto& [q, want] : spellings) {
    t.launch_quantize = q.spell();
    EXPECT_EQ(value(t)["launch_quantize"], want);
    EXPECT_EQ(value(va::LaunchesView{.launch_quantize = q.spell()})["launch_quantize"], want);
  }

  const json s = dorvek::api::schema_of<va::TransportView>();
  // Equal minimum and maximum turn the array into a fixed one of eight entries.
  EXPECT_EQ(s["properties"]["macros"]["minItems"], 8);
  EXPECT_EQ(s["properties"]["macros"]["maxItems"], 8);
  EXPECT_EQ(s["properties"]["macros"]["items"]["format"], "float");
  // The schema allows null although the writer leaves the key out, so a reader has to accept both
  // forms.
  EXPECT_EQ(s["properties"]["loop_start"]["type"], json({"number", "null"}));
  EXPECT_EQ(s["properties"]["bar"]["format"], "int64");
  // Compared in order as well as content. The loop ends are not in the list, since a transport
  // without a loop does not write them.
  EXPECT_EQ(s["required"], json({"bpm", "playing", "beats", "bar_start", "bar_beats", "time_signature", "bar",
                                 "beat_in_bar", "launch_quantize", "macros"}));
}

// ---- Schemas ----------------------------------------------------------------------------------

TEST(PerformReplies, SchemasKeepPresenceAndDefaults) {
  const json link = dorvek::api::schema_of<va::LinkView>();
  // Shorter than the set of keys a disabled link writes: the offset and the patch latency are
  // written too, but they have a default and so are not required.
  EXPECT_EQ(link["required"], json({"enabled", "state", "peers", "quantum"}));
  for (const char* k : {"offset_ms", "patch_latency_ms"}) {
    EXPECT_EQ(link["properties"][k]["default"], 0.0) << k;
    EXPECT_EQ(link["properties"][k]["type"], "number") << k;
  }
  EXPECT_EQ(link["properties"]["peers"]["format"], "uint");
  EXPECT_EQ(link["properties"]["tempo_bpm"]["type"], json({"number", "null"}));

  const json morph = dorvek::api::schema_of<va::MorphView>();
  // Required is not the same as written. A blank morph writes four keys, yet only the pairs are
  // required, because the other three may be null.
  EXPECT_EQ(morph["required"], json({"pairs"}));
  EXPECT_EQ(morph["properties"]["macro_slot"]["type"], json({"integer", "null"}));
  EXPECT_EQ(morph["properties"]["pairs"]["items"]["$ref"], "#/$defs/MorphPairView");

  const json arm = dorvek::api::schema_of<va::RecordArmView>();
  // An optional record cannot carry null in a plain type list, so it is a choice whose first
  // branch refers to the record's definition.
  EXPECT_EQ(arm["properties"]["running"]["anyOf"][0]["$ref"], "#/$defs/RunningTakeView");
  EXPECT_TRUE(arm["$defs"].contains("RunningTakeView"));

  const json capture = dorvek::api::schema_of<va::CaptureResult>();
  EXPECT_EQ(capture["properties"]["gesture"]["$ref"], "#/$defs/Gesture");
  EXPECT_EQ(capture["properties"]["described"]["items"]["$ref"], "#/$defs/LaneDescription");
  // Taken from the definitions of the outer record, because the lane type is only reached by
  // reference there.
  const json lane_s = capture["$defs"]["LaneDescription"];
  // These members have no text of their own and must not pick one up, for instance from the start
  // member that does have a description.
  for (const char* k : {"end", "low", "high", "rate_oct_per_s", "reversals", "max_dev_at_s"})
    EXPECT_FALSE(lane_s["properties"][k].contains("description")) << k;
  EXPECT_TRUE(lane_s["properties"]["start"].contains("description"));

  const json osc = dorvek::api::schema_of<va::osc::OscBindingsView>();
  for (const char* d : {"OscBindingView", "OscServerView", "OscLearnView", "OscSeenView"})
    EXPECT_TRUE(osc["$defs"].contains(d)) << d;
  // An optional pair combines both rules: exactly two entries when present, and null allowed in
  // place of the array.
  const json range = osc["$defs"]["OscBindingView"]["properties"]["range"];
  EXPECT_EQ(range["minItems"], 2);
  EXPECT_EQ(range["maxItems"], 2);
  EXPECT_EQ(range["type"], json({"array", "null"}));
  // The config path is written even when it is null, but the schema does not demand it.
  EXPECT_EQ(osc["required"], json({"rows"}));
  EXPECT_EQ(osc["properties"]["config_path"]["type"], json({"string", "null"}));

  const json maps = dorvek::api::schema_of<va::midi::MidiMappingsView>();
  EXPECT_EQ(maps["required"], json({"mappings"}));
  // The node, scene and quantize are not required, which lets one type describe both a node row
  // and a scene row.
  EXPECT_EQ(maps["$defs"]["MidiLaunchView"]["required"], json({"cc", "source", "state", "from_top"}));
  const json bindings = dorvek::api::schema_of<va::midi::BindingsView>();
  EXPECT_EQ(bindings["required"], json({"rows", "panel"}));
  EXPECT_EQ(bindings["$defs"]["BindingRowView"]["properties"]["range"]["maxItems"], 2);
}

// ---- Families ---------------------------------------------------------------------------------

TEST(PerformReplies, FamiliesWriteThePayloadAlone) {
  // Contains quotes and a dash outside ASCII, so the checks below also cover escaping inside the
  // encoded sentence.
  const std::string line = "armed \"seq\" \u2014 recording starts on the next bar";
  const fam::TakeReply done = fam::TakeReply::done(line);
  EXPECT_EQ(done.variant(), fam::TakeReply::Variant::Done);
  EXPECT_EQ(value(done), json(line));
  // The block holds the JSON encoding of the sentence, including its outer quotes and escaped
  // inner ones, not the bare words.
  EXPECT_EQ(text(done), json(line).dump());
  EXPECT_EQ(text(done).front(), '"');
  EXPECT_EQ(value(fam::GestureReply::done("cleared 2 gestures")), json("cleared 2 gestures"));

  // Compared with the plain record's own encoding, which shows that the family adds no tag or
  // wrapper around it.
  EXPECT_EQ(value(fam::TakeReply::arm(arm_running())), value(arm_running()));
  EXPECT_EQ(value(fam::TakeReply::landed(landed())), value(landed()));
  // An empty list must come out as [] and not as null, so it still matches the array branch of the
  // family's schema.
  EXPECT_EQ(value(fam::GestureReply::list({})), json::array());
  EXPECT_EQ(value(fam::MidiReply::devices({})), json::array());
  EXPECT_EQ(value(fam::MidiReply::devices({{.name = "MPK", .id = "hw:1"}})),
            json::parse(R"([{"id":"hw:1","name":"MPK"}])"));
  // The tag is optional: an untagged status has no such key in the table above, and a tagged one
  // writes it.
  EXPECT_EQ(value(fam::GestureReply::list({va::GestureStatus{.gesture_id = 4, .tag = "a"}}))[0]["tag"], "a");
  EXPECT_EQ(value(fam::MidiReply::mappings(va::midi::MidiMappingsView{})), value(va::midi::MidiMappingsView{}));
  EXPECT_EQ(value(fam::MidiReply::identified({.device = "MPK", .cc = 129, .source = "aftertouch"}))["source"],
            "aftertouch");
  vesk::Gesture g;
  EXPECT_EQ(value(fam::GestureReply::gesture(g)), value(g));

  // A string or a list goes out as its text block alone; an object also as structured content.
  auto result = [](auto reply) {
    // The result type is built from whichever family is passed in, so one helper serves all three.
    return dorvek::api::json_response(dorvek::Result<decltype(reply), dorvek::api::ApiError>(std::move(reply)));
  };
  const auto done_out = result(done);
  ASSERT_TRUE(done_out);
  EXPECT_FALSE(done_out->structured);
  ASSERT_EQ(done_out->content.size(), 1u);
  const auto devices_out = result(fam::MidiReply::devices({}));
  ASSERT_TRUE(devices_out);
  EXPECT_FALSE(devices_out->structured);
  // The agent still receives text for an empty list, and this is the whole of it.
  EXPECT_EQ(devices_out->content.at(0).text, "[]");
  const auto arm_out = result(fam::TakeReply::arm(arm_running()));
  // Both conditions are fatal here, because the next line reads the content through the outcome.
  ASSERT_TRUE(arm_out && arm_out->structured);
  // Parsed before comparing, so the check is about the value and does not depend on spacing or key
  // order in the text.
  EXPECT_EQ(json::parse(arm_out->content.at(0).text), value(arm_running()));
  EXPECT_EQ(value(fam::GestureReply::description({.lanes = {lane(false)}})),
            value(va::GestureDescription{.lanes = {lane(false)}}));
}

TEST(PerformReplies, FamilySchemasListThePayloadsInVariantOrder) {
  const json midi = dorvek::api::schema_of<fam::MidiReply>();
  EXPECT_EQ(midi["title"], "MidiReply");
  EXPECT_EQ(midi["description"], "What `midi` answers, per action.");
  // Three branches serve five actions, because mappings, map and unmap share one payload. Each
  // branch's description is what tells the reader which actions it answers.
  ASSERT_EQ(midi["anyOf"].size(), 3u);
  EXPECT_EQ(midi["anyOf"][0], json::parse(R"({"type":"array","items":{"$ref":"#/$defs/MidiDeviceInfo"},
                                              "description":"`devices`."})"));
  EXPECT_EQ(midi["anyOf"][1], json::parse(R"({"$ref":"#/$defs/MidiMappingsView",
                                              "description":"`mappings`, `map`, `unmap`."})"));
  EXPECT_EQ(midi["anyOf"][2], json::parse(R"({"$ref":"#/$defs/IdentifiedCc","description":"`identify`."})"));

  const json take = dorvek::api::schema_of<fam::TakeReply>();
  ASSERT_EQ(take["anyOf"].size(), 3u);
  // The order of the branches is part of what is tested: the landed take first, then the arm
  // record, then the plain confirmation.
  EXPECT_EQ(take["anyOf"][0]["$ref"], "#/$defs/RecordResult");
  EXPECT_EQ(take["anyOf"][1]["$ref"], "#/$defs/RecordArmView");
  EXPECT_EQ(take["anyOf"][2], json::parse(R"({"type":"string","description":"`arm`, `curve`."})"));
  EXPECT_EQ(take["description"], "What `take` answers, per action.");

  const json gesture = dorvek::api::schema_of<fam::GestureReply>();
  ASSERT_EQ(gesture["anyOf"].size(), 5u);
  // Gathered in order and compared as one list, so a swapped pair of branches fails even when each
  // text is correct.
  std::vector<std::string> docs;
  for (const json& a : gesture["anyOf"]) docs.push_back(a["description"]);
  EXPECT_EQ(docs, (std::vector<std::string>{"`queue`.", "`list`.", "`get`.", "`describe`.", "`cancel`, `clear`."}));
  EXPECT_EQ(gesture["anyOf"][1]["items"]["$ref"], "#/$defs/GestureStatus");
  EXPECT_EQ(gesture["anyOf"][2]["$ref"], "#/$defs/Gesture");
  // No variant name reaches the schema.
  for (const char* name : {"Landed", "Queued", "Devices", "Identified"}) {
    // Each name is searched in both schemas, whichever family it belongs to. The quotes limit a
    // match to a whole string, so a type name that merely contains the word passes.
    EXPECT_EQ(take.dump().find(std::string("\"") + name + "\""), std::string::npos) << name;
    EXPECT_EQ(midi.dump().find(std::string("\"") + name + "\""), std::string::npos) << name;
  }
}

// Every record and family as ajv reads its schema: the canned replies pass, a wrong shape fails.
TEST(PerformReplies, AjvAcceptsTheCannedReplies) {
  // Gathers every schema with its samples first, so the validator at the end runs over the whole
  // batch at once.
  json cases = json::array();
  // The invalid samples matter as much as the valid ones: a schema that accepted everything would
  // pass on valid replies alone.
  auto add = [&](const char* name, json schema, std::vector<json> valid, std::vector<json> invalid) {
    cases.push_back({{"name", name}, {"schema", std::move(schema)}, {"valid", valid}, {"invalid", invalid}});
  };
  using dorvek::api::schema_of;
  va::TransportView looping;
  // A loop starting at 0.0 makes sure that a zero start counts as present and valid.
  looping.set_loop(std::pair{0.0, 16.0});
  // One sample leaves out required members, the other has the wrong outer type.
  add("TransportView", schema_of<va::TransportView>(), {value(va::TransportView{}), value(looping)},
      {json::parse(R"({"bpm":120})"), json::array()});
  json short_macros = value(va::TransportView{});
  // Leaves seven macros where the schema demands eight; the rest of the record stays valid, so
  // only the array's length can cause the refusal.
  short_macros["macros"].erase(0);
  // Relies on the transport entry being the last one added. Another entry placed in between would
  // receive this sample instead.
  cases.back()["invalid"].push_back(short_macros);
  add("LinkView", schema_of<va::LinkView>(),
      {value(va::LinkView{}), value(va::LinkView{.enabled = true, .state = "joined", .tempo_bpm = 120.0})}, {"off"});
  add("LaunchesView", schema_of<va::LaunchesView>(),
      {value(va::LaunchesView{.armed = {{.node = "1:0", .name = "a", .pattern = "B"}},
                              .muted = {{.node = "2:0", .name = "b"}},
                              .patterns = {{.node = "1:0", .name = "a", .pattern = "B"}}})},
      {json::object()});
  // The invalid sample has the right key but gives an object where a list of scenes belongs.
  add("ScenesView", schema_of<va::ScenesView>(),
      {value(va::ScenesView{.scenes = {{.name = "drop", .actions = {{.node = "1:0", .state = "pattern", .pattern = "B",
                                                                     .quantize = "2 bars"}}}}})},
      {json::parse(R"({"scenes":{}})")});
  va::MorphView morph{.a = va::Uint(2), .b = va::Uint(2), .pairs = {{.node = "1:0", .name = "f", .knob = "q", .a = 0.1f, .b = 0.9f}}};
  // Slot 7 is the highest of the eight, so the sample sits at the upper edge of the range.
  morph.set_macro(7);
  // The pairs are present in the invalid sample, so the refusal can only come from the negative
  // value: that member is unsigned.
  add("MorphView", schema_of<va::MorphView>(), {value(va::MorphView{}), value(morph)},
      {json::parse(R"({"pairs":[],"a":-1})")});
  // Each of the three branches gets a valid sample. An array and a number match none of them,
  // since the choices are two records and a string.
  add("TakeReply", schema_of<fam::TakeReply>(),
      {value(fam::TakeReply::landed(landed())), value(fam::TakeReply::arm(arm_running())),
       value(fam::TakeReply::done("armed"))},
      {json::array(), 3});
  va::CaptureResult capture{.duration_s = 2, .params = {"svf.cutoff"}, .described = {lane(true)}, .saved_as = "sweep"};
  add("CaptureResult", schema_of<va::CaptureResult>(), {value(va::CaptureResult{}), value(capture)}, {json::object()});
  // The array holding a number passes the list branch's outer type and must fail on its item,
  // which proves that the item reference is applied.
  add("GestureReply", schema_of<fam::GestureReply>(),
      {value(fam::GestureReply::queued({.gesture_id = 1, .tag = "t", .cancelled = {0}})),
       value(fam::GestureReply::list({va::GestureStatus{.gesture_id = 2, .dangling = {"9:0.q"}}})),
       value(fam::GestureReply::gesture(vesk::Gesture{})),
       value(fam::GestureReply::description({.lanes = {lane(false)}, .warnings = {"no knob"}})),
       value(fam::GestureReply::done("cancelled"))},
      {3, json::array({1})});
  // Fills every list of the record so that each row type is validated, not only the knob mappings.
  va::midi::MidiMappingsView maps{.bindings = "live", .unsaved = true, .config_path = std::string("/c/live.toml"),
                                  .mappings = {knob_row()},
                                  .launches = {{.cc = 36, .source = "cc36", .scene = "drop", .state = "on"}},
                                  .randomizes = {{.cc = 20, .source = "cc20", .node = "4:0", .full_range = true}},
                                  .takes = {{.device = std::string("MPK"), .cc = 64, .source = "cc64"}}};
  // A bare string is refused here, although the take and gesture families accept one: this family
  // has no confirmation branch.
  add("MidiReply", schema_of<fam::MidiReply>(),
      {value(fam::MidiReply::devices({})), value(fam::MidiReply::mappings(maps)),
       value(fam::MidiReply::identified({.device = "MPK", .cc = 74, .source = "cc74", .span = 0.8f}))},
      {"devices", json::array({1})});
  va::midi::BindingsView bindings{.rows = {{.input = "midi", .action = "knob", .key = "cc74@MPK", .source = "CC 74",
                                            .device = "MPK", .target = "Ladder › cutoff", .scale = 0.5f}},
                                  .panel = true, .went = "showing Ladder"};
  // Carries a range where the first row carries a scale, so both optional forms are validated in
  // one list. It also has no device.
  bindings.rows.push_back({.input = "osc", .action = "knob", .key = "/x", .source = "/x", .target = "t",
                           .range = std::array<float, 2>{0.0f, 1.0f}});
  // The invalid sample lacks only the panel flag, which the schema requires next to the rows.
  add("BindingsView", schema_of<va::midi::BindingsView>(), {value(bindings)}, {json::parse(R"({"rows":[]})")});
  // The rows and the null path are acceptable in the invalid sample, so the empty server object is
  // the fault. An absent server is fine, as the default record shows, but a present one must be
  // complete.
  add("OscBindingsView", schema_of<va::osc::OscBindingsView>(), {value(va::osc::OscBindingsView{}), value(osc_full())},
      {json::parse(R"({"rows":[],"config_path":null,"server":{}})")});
  EXPECT_AJV_ACCEPTS(cases);
}

}  // namespace perform_replies_test
