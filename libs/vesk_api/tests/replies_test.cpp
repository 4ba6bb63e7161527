// The reply records as the agent reads them: which keys each writes, how numbers and nulls come
// out, and the schemas the router publishes.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ajv.hpp"
#include "canned_service.hpp"
#include "dorvek_api/mcp/json_response.hpp"
#include "dorvek_api/meta/tool_spec.hpp"
#include "dorvek_serial/json_value.hpp"
#include "vesk_api/replies/texts.hpp"
#include "vesk_api/router.hpp"

namespace {

using nlohmann::json;
namespace va = vesk::api;
using vesk_api_canned::sample;

// Gives the parsed JSON form of a record, for checks on keys and values where the order of the
// text doesn't matter.
template <class T>
json value_of(const T& v) {
  auto j = dorvek::serial::try_to_json_value(v);
  // The streamed message is evaluated only when the expectation fails, so error() is read only
  // when there is no value. The failure is non-fatal, and the null returned below lets the caller
  // go on to its own checks.
  EXPECT_TRUE(j) << j.error().message;
  return j ? *j : json();
}

// The reply as the agent reads it: its one text block.
template <class T>
std::string wire_text(T v) {
  // The value is moved into a successful Result because json_response takes the Result a handler
  // would give. Callers compare the returned text as a string, so key order and number formatting
  // count here, unlike with value_of.
  auto out = dorvek::api::json_response(dorvek::Result<T, dorvek::api::ApiError>(std::move(v)));
  EXPECT_TRUE(out);
  return out ? out->content.at(0).text : std::string();
}

// Collects the top-level keys only. A null value has nothing to iterate and gives an empty set, so
// a conversion that failed in value_of also shows up as a key mismatch.
std::set<std::string> keys(const json& j) {
  std::set<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.insert(it.key());
  return out;
}
using Keys = std::set<std::string>;

// Compares exact key sets, so a key that wrongly appears fails just as a missing one does. Most
// records come in a sparse and a filled form, and the difference between the two sets is the keys
// that may be left out.
TEST(ReplyPresence, KeysLeftOutWhenEmptyAbsentOrFalse) {
  va::PortView shell_port{.id = "1:1", .name = "in 1", .dir = "input"};
  // Copied before the knob is set, so the two ports differ in that one field and their key sets
  // must differ by "knob" alone.
  va::PortView knob_port = shell_port;
  knob_port.knob = "cutoff";
  va::NodeView plain{.id = "3:0", .kind = "vca", .name = "vca"};
  va::GraphView bare;
  va::GraphView playing;
  playing.outputs = {"out 1"};
  va::NodeAdded alone{.id = "7:0", .name = "osc"};
  struct Case {
    const char* what;
    json value;
    Keys expected;
  };
  // The records are converted while this list is built, so each case holds finished JSON. The sets
  // sort themselves, so the order in which expected keys are written has no effect.
  const std::vector<Case> cases = {
      {"plain node", value_of(plain), {"id", "kind", "name", "params", "ports", "x", "y"}},
      {"full node", value_of(vesk_api_canned::sample_node(true)),
       {"arrays", "id", "kind", "latency", "name", "notes", "owner", "params", "ports", "sample_changed", "x", "y"}},
      {"plain port", value_of(shell_port), {"dir", "id", "name"}},
      {"knob port", value_of(knob_port), {"dir", "id", "knob", "name"}},
      {"full port", value_of(vesk_api_canned::sample_port(true)),
       {"channels", "dir", "id", "knob", "name", "signal", "summed", "switches_mode"}},
      {"plain param", value_of(va::ParamView{.control = 1, .name = "freq"}), {"control", "name", "value"}},
      {"silence without port",
       value_of(va::SilenceView{.kind = "silent_patch", .node = "0:0", .node_name = "root", .message = "m"}),
       {"kind", "message", "node", "node_name"}},
      {"graph without audio_out", value_of(bare), {"edges", "nodes"}},
      {"graph that plays", value_of(playing), {"edges", "nodes", "outputs"}},
      {"full graph", value_of(vesk_api_canned::sample_graph()),
       {"edges", "inputs", "latency", "nodes", "outputs", "silence"}},
      {"node added alone", value_of(alone), {"id", "name", "ports"}},
      {"node added with companion", value_of(sample<va::NodeAdded>()), {"companions", "id", "name", "ports"}},
      {"camera", value_of(va::CameraView{}), {"x", "y", "zoom"}},
      {"change from the canvas", value_of(sample<va::ChangesView>())["changes"][0],
       {"author", "direction", "id", "label", "ops", "scope"}},
  };
  // The case name and the dumped JSON are printed on a mismatch, since one loop covers all the
  // records and the line number alone would not tell them apart.
  for (const Case& c : cases) EXPECT_EQ(keys(c.value), c.expected) << c.what << ": " << c.value.dump();
  // Being empty is not enough to leave these two out: a plain node still writes "ports":[] and
  // "params":[], whereas its empty arrays and notes vanish.
  EXPECT_EQ(value_of(plain)["ports"], json::array());
  EXPECT_EQ(value_of(plain)["params"], json::array());
}

TEST(ReplyPresence, ChangesJournalAndHistoryKeys) {
  const json changes = value_of(sample<va::ChangesView>());
  // The first sample change has no request and writes six keys; the second has one and writes
  // seven. The request is left out when absent, not written as null.
  EXPECT_EQ(changes["changes"][0].size(), 6u);
  EXPECT_EQ(changes["changes"][1].size(), 7u);
  // Here the request is a string that holds JSON text. The journal entry further down carries its
  // request as a nested object instead, so the two are compared differently.
  EXPECT_EQ(changes["changes"][1]["request"], R"({"add_node":{"kind":"osc"}})");
  EXPECT_EQ(changes["resync"], false);

  const json history = value_of(sample<va::HistoryView>());
  // History entries keep a fixed shape of eight keys. Fields without a value are written as null,
  // as the root entry shows, where a change would drop the key.
  for (const json& e : history["tree"]) EXPECT_EQ(e.size(), 8u) << e.dump();
  const json& root = history["tree"][0];
  for (const char* k : {"parent", "author", "label", "scope", "request"}) EXPECT_TRUE(root[k].is_null()) << k;
  EXPECT_EQ(root["redo_child"], 1);
  EXPECT_EQ(value_of(va::HistoryEntryView{})["redo_child"], nullptr);
  EXPECT_EQ(history["tree"][1]["scope"], "subgrid 'group'");

  const json journal = value_of(sample<va::JournalView>());
  // The request is compared as a parsed object, so key order is irrelevant, but the null "y" has
  // to survive: an argument given as null is not dropped from the journal.
  EXPECT_EQ(journal["entries"][0]["request"],
            json::parse(R"({"insert_patch":{"name":"bass","x":1.5,"y":null}})"));
  EXPECT_EQ(value_of(va::JournalView{}), json::parse(R"({"entries":[],"recording":false})"));
}

TEST(ReplyPresence, StructureResults) {
  // A lossless swap still writes its summary, as an empty string, and still carries the report
  // object.
  const json lossless = value_of(sample<va::SwapResult>());
  EXPECT_EQ(lossless["lossless"], true);
  EXPECT_EQ(lossless["summary"], "");
  EXPECT_EQ(lossless["from"], "lowpass");
  EXPECT_EQ(lossless["to"], "highpass");
  EXPECT_TRUE(lossless["report"].is_object());

  // Builds a report that both gains and loses a knob, to go through SwapResult::of and not through
  // a ready-made sample.
  vesk::SwapReport lossy;
  lossy.from.name = "lowpass";
  lossy.to.name = "sine_osc";
  lossy.new_knobs = {"freq"};
  lossy.dropped_knobs.push_back({});
  lossy.dropped_knobs.back().name = "q";
  const va::SwapResult r = va::SwapResult::of("3:0", "f", lossy, {});
  // The flag and the summary must agree with the report they were made from. Comparing with the
  // report's own methods keeps the wording of the summary out of this test.
  EXPECT_EQ(r.lossless, lossy.is_lossless());
  EXPECT_EQ(r.summary, lossy.summary());

  // The count is kept and the empty list is written as [], so a reader can rely on nodes_added
  // being there even when nothing was added.
  EXPECT_EQ(value_of(va::ApplyResult{.applied = 2}), json::parse(R"({"applied":2,"nodes_added":[]})"));
  EXPECT_EQ(value_of(va::PasteResult{}), json::parse(R"({"nodes":[]})"));
  EXPECT_EQ(value_of(va::ContainerizeResult{.moved = 3})["moved"], 3);
}

// Floats are widened to double before printing, so 0.1f comes out as 0.10000000149011612, the
// shortest text that reads back as that same double. NaN has no JSON form and becomes null, with
// the key kept. Whole floats keep a fraction (1.0), while integer fields have none; 4294967295 is
// the largest 32-bit unsigned value and would show up as negative if it passed through a signed
// 32-bit type.
TEST(ReplyNumbers, FloatsWidenExactlyAndNonFiniteIsNull) {
  EXPECT_EQ(wire_text(va::ParamView{.control = 7, .name = "q", .value = 0.1f}),
            R"({"control":7,"name":"q","value":0.10000000149011612})");
  EXPECT_EQ(wire_text(va::ParamView{.control = 7, .name = "q", .value = std::nanf("")}),
            R"({"control":7,"name":"q","value":null})");
  EXPECT_EQ(wire_text(va::CameraView{}), R"({"x":0.0,"y":0.0,"zoom":1.0})");
  EXPECT_EQ(wire_text(va::LatencyView{.frames = 4294967295u, .ms = 1}), R"({"frames":4294967295,"ms":1.0})");
}

// Keys are sorted in the text itself, whatever order the record is initialised in: ParamView and
// PatternOverrideView style records come out alphabetically. These checks work on the wire text
// because a parsed json value would sort the keys by itself.
TEST(ReplyNumbers, KeysReachTheWireInByteOrder) {
  EXPECT_TRUE(wire_text(sample<va::UndoRedoResult>()).starts_with(R"({"graph":)"));
  EXPECT_TRUE(wire_text(sample<va::PatternsView>()).starts_with(R"({"name":"seq","node":"3:0","patterns":[{"name":"A","playing":false,"selected":true})"));
  EXPECT_EQ(wire_text(va::PatternOverrideView{.node = "3:0", .name = "seq", .pattern = "B"}),
            R"({"name":"seq","node":"3:0","pattern":"B"})");
  EXPECT_EQ(wire_text(va::BlockRefView{.node = "3:0", .name = "seq"}), R"({"name":"seq","node":"3:0"})");
  // ordered_json keeps keys in the order they stand in the text. The default json type stores them
  // sorted, so parsing with it would make this check pass for any order.
  const auto node = nlohmann::ordered_json::parse(wire_text(vesk_api_canned::sample_node(true)));
  std::vector<std::string> order;
  for (auto it = node.begin(); it != node.end(); ++it) order.push_back(it.key());
  EXPECT_EQ(order, (std::vector<std::string>{"arrays", "id", "kind", "latency", "name", "notes", "owner",
                                             "params", "ports", "sample_changed", "x", "y"}));
}

// The root flag decides first, and the id passed with it does not appear in the text. Otherwise a
// name is preferred and quoted, and the bare id is used only when there is no name.
TEST(ReplyTexts, ScopeIsWrittenOneWay) {
  EXPECT_EQ(va::scope_text(true, std::nullopt, "0:0"), "root");
  EXPECT_EQ(va::scope_text(false, "drums", "9:0"), "subgrid 'drums'");
  EXPECT_EQ(va::scope_text(false, std::nullopt, "9:0"), "subgrid 9:0");
}

TEST(ReplyTexts, Confirmations) {
  // Numbers in these sentences use the short float form, not the widened one of the JSON replies:
  // 0.1f reads 0.1 and 1.0f reads 1. Large values are written out without an exponent, so 1e20f
  // becomes a 1 followed by twenty zeros. An absent amount drops the whole bracket, and a new name
  // is trimmed, so "  lead \n" is reported as lead.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {va::connected_text("3:0", "out", "4:0", "in", 0.5f), "connected 3:0.out -> 4:0.in (amount 0.5)"},
      {va::connected_text("3:0", "out", "4:0", "in", std::nullopt), "connected 3:0.out -> 4:0.in"},
      {va::modulation_amount_text("3:0", "out", "4:0", "cutoff", -0.25f), "3:0.out -> 4:0.cutoff amount = -0.25"},
      {va::disconnected_text("3:0", "out", "4:0", "in"), "disconnected 3:0.out -> 4:0.in"},
      {va::set_param_text("7:0", "cutoff", 1.0f), "set 7:0.cutoff = 1"},
      {va::set_param_text("7:0", "2", 0.1f), "set 7:0.2 = 0.1"},
      {va::set_param_text("7:0", "freq", 1e20f), "set 7:0.freq = 100000000000000000000"},
      {va::set_array_text("7:0", "steps", 16), "set 7:0.steps to 16 value(s)"},
      {va::set_notes_text("7:0", "notes", 3, 16, false), "set 7:0.notes to 3 note(s) over 16 tick(s)"},
      {va::set_notes_text("7:0", "notes", 3, 16, true), "set 7:0.notes to 3 note(s) over a free cycle on a 16 grid"},
      {va::set_sequence_text("7:0", "steps", 8, "step"), "set 7:0.steps to a sequence over 8 step(s)"},
      {va::set_enum_text("7:0", "shape", "saw", 2.0f), "set 7:0.shape = saw (2)"},
      {va::removed_text("osc", "3:0"), "removed osc (3:0)"},
      {va::renamed_text("osc", "3:0", "  lead \n"), "renamed osc (3:0) to lead"},
      {va::modulation_wires_text(true), "modulation wires shown"},
      {va::modulation_wires_text(false), "modulation wires hidden \u2014 depths read off the knob rings"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(ReplySchemas, GraphViewDefinesEachRecordOnce) {
  const json s = dorvek::api::schema_of<va::GraphView>();
  // The graph's records, and the note lane's own (NoteEvent, Curve, …), each defined once.
  const json& defs = s["$defs"];
  for (const char* name : {"ArrayView", "EdgeView", "LatencyView", "NodeView", "NoteLane", "NotesView",
                           "ParamView", "PortView", "SilenceView"})
    EXPECT_TRUE(defs.contains(name)) << name;
  // Dumped without indentation, so the search text below must contain no spaces around the colon.
  const std::string text = s.dump();
  for (const auto& [name, def] : defs.items()) {
    EXPECT_FALSE(def.contains("$defs")) << name;  // nothing nested: referenced, never inlined
  }
  // The first and the last match are at the same position, so the schema refers to NodeView at no
  // more than one place.
  EXPECT_EQ(text.find("\"$ref\":\"#/$defs/NodeView\""), text.rfind("\"$ref\":\"#/$defs/NodeView\""));
  // Arrays compare in order, so these lists fix the sequence as well as the members; it is not
  // alphabetical like the reply keys. Fields that may be left out of a reply, such as a node's
  // notes or a port's knob, are not listed as required.
  EXPECT_EQ(s["required"], json({"nodes", "edges"}));
  EXPECT_EQ(defs["NodeView"]["required"], json({"id", "kind", "name", "x", "y", "ports", "params"}));
  // An optional scalar allows null through a type list, while a flag such as switches_mode stays a
  // plain boolean and is optional only by its absence from "required". An optional record is a
  // reference, so null is allowed through anyOf instead, as for latency below.
  EXPECT_EQ(defs["PortView"]["properties"]["knob"]["type"], json({"string", "null"}));
  EXPECT_EQ(defs["PortView"]["properties"]["channels"]["type"], json({"integer", "null"}));
  EXPECT_EQ(defs["PortView"]["properties"]["switches_mode"]["type"], "boolean");
  EXPECT_EQ(defs["PortView"]["required"], json({"id", "name", "dir"}));
  EXPECT_EQ(s["properties"]["latency"]["anyOf"],
            json::parse(R"([{"$ref":"#/$defs/LatencyView"},{"type":"null"}])"));
  EXPECT_EQ(s["properties"]["outputs"]["type"], "array");
  EXPECT_EQ(defs["ParamView"]["properties"]["control"]["format"], "uint16");
  EXPECT_FALSE(defs["NodeView"].contains("description"));
  EXPECT_TRUE(defs["SilenceView"].contains("description"));

  const json h = dorvek::api::schema_of<va::HistoryView>();
  const json& entry = h["$defs"]["HistoryEntryView"];
  // Only id and current are required, although the replies write all eight keys; the nullable ones
  // are loose in the schema and fixed in practice.
  EXPECT_EQ(entry["required"], json({"id", "current"}));
  EXPECT_EQ(entry["properties"]["parent"]["type"], json({"integer", "null"}));
  EXPECT_EQ(entry["properties"]["parent"]["format"], "uint");
  const json c = dorvek::api::schema_of<va::ChangesView>();
  EXPECT_EQ(c["$defs"]["ChangeView"]["required"], json({"id", "direction", "author", "label", "scope", "ops"}));
  const json j = dorvek::api::schema_of<va::JournalView>();
  EXPECT_TRUE(j["$defs"].contains("VeskRequest"));
  EXPECT_EQ(j["$defs"]["JournalEntryView"]["properties"]["seq"]["format"], "uint64");
}

// The published output schemas, compared with the golden files in golden/output
// (VESK_API_UPDATE_GOLDEN=1 rewrites them), compiled by ajv, and each accepting its tool's canned
// reply.
TEST(ReplySchemas, PublishedSchemasMatchTheGoldenFilesAndAcceptTheReplies) {
  namespace fs = std::filesystem;
  auto service = std::make_shared<vesk_api_canned::CannedService>();
  const dorvek::api::ToolRouter router = va::vesk_api_tool_router(service);
  const fs::path dir = fs::path(VESK_API_GOLDEN_DIR) / "output";
  // Only the presence of the variable is tested, so setting it to an empty string or to 0 also
  // rewrites the files.
  const bool update = std::getenv("VESK_API_UPDATE_GOLDEN") != nullptr;
  json cases = json::array();
  std::set<std::string> seen;
  for (const dorvek::api::MethodMeta& m : va::VESK_API_META.methods) {
    const dorvek::api::Route* r = router.find(m.name);
    // Methods without a route or without an output schema are passed over here and get no golden
    // file.
    if (!r || !r->tool.output_schema) continue;
    const json& schema = *r->tool.output_schema;
    // Files are named after the reply type, not the tool, so tools that share a reply type are
    // compared with the same file and must publish identical schemas.
    const fs::path file = dir / (std::string(m.reply_type) + ".json");
    const std::string text = schema.dump(2) + "\n";
    // The temporary stream is closed at the end of this statement, so the read below sees the
    // complete new text. In update mode the comparison is therefore with what was just written.
    if (update) std::ofstream(file) << text;
    // A file that is missing or can't be opened reads as an empty string and fails the comparison,
    // so a new reply type needs its golden file first.
    std::ifstream in(file);
    const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, golden) << file;
    seen.insert(file.filename().string());
    cases.push_back({{"name", m.name}, {"schema", schema}});
  }
  // Every golden file belongs to a published schema.
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_TRUE(seen.contains(e.path().filename().string())) << e.path();

  // Attaches a reply to the case of that tool. The first push_back turns the null created by
  // c["valid"] into an array. A name that matches no case is ignored without a failure, and the
  // reply is moved, so tool names are taken to be distinct.
  auto add = [&](std::string_view tool, json reply) {
    for (json& c : cases)
      if (c["name"] == tool) c["valid"].push_back(std::move(reply));
  };
  // Where a tool is given two replies, they are usually a filled sample and a sparse or default
  // record, so the schema has to accept both optional fields that are present and ones that are
  // left out.
  add("get_graph", value_of(vesk_api_canned::sample_graph()));
  add("get_graph", value_of(va::GraphView{}));
  add("add_node", value_of(sample<va::NodeAdded>()));
  add("insert_patch", value_of(va::NodeAdded{.id = "1:0", .name = "p"}));
  add("load_subgrid", value_of(sample<va::NodeAdded>()));
  add("containerize", value_of(sample<va::ContainerizeResult>()));
  add("inline", value_of(sample<va::InlineResult>()));
  add("paste", value_of(sample<va::PasteResult>()));
  add("swap_kind", value_of(sample<va::SwapResult>()));
  add("pattern", value_of(sample<va::PatternsView>()));
  add("apply", value_of(sample<va::ApplyResult>()));
  add("changes_since", value_of(sample<va::ChangesView>()));
  add("camera", value_of(va::CameraView{}));
  add("analyze_sample", value_of(sample<va::SampleAnalysis>()));
  add("analyze_sample", value_of(va::SampleAnalysis{}));
  add("zero_crossings", value_of(sample<va::ZeroCrossings>()));
  add("zero_crossings", value_of(va::ZeroCrossings{}));
  add("render_audio", value_of(sample<dorvek::kavel::RenderAudioResponse>()));
  add("render_audio", value_of(dorvek::kavel::RenderAudioResponse{.wav_base64 = vesk_api_canned::kCannedWav}));
  for (const char* tool : {"set_transport", "set_macro"}) {
    add(tool, value_of(sample<va::TransportView>()));
    add(tool, value_of(va::TransportView{}));
  }
  add("set_link", value_of(sample<va::LinkView>()));
  add("set_link", value_of(va::LinkView{}));
  for (const char* tool : {"launch", "launches", "fire_scene"}) {
    add(tool, value_of(sample<va::LaunchesView>()));
    add(tool, value_of(va::LaunchesView{}));
  }
  for (const char* tool : {"scenes", "scene"}) add(tool, value_of(sample<va::ScenesView>()));
  add("morph", value_of(sample<va::MorphView>()));
  add("morph", value_of(va::MorphView{}));
  for (const char* tool : {"load_bindings", "save_bindings"}) {
    add(tool, value_of(sample<va::MidiMappingsView>()));
    add(tool, value_of(va::MidiMappingsView{}));
  }
  add("queue_sequence", value_of(sample<va::GestureQueued>()));
  add("bindings", value_of(sample<va::BindingsView>()));
  add("bindings", value_of(va::BindingsView{}));
  for (json& c : cases) {
    // A tool that publishes a schema but has no add call above fails here, so a new one can't go
    // in without a reply to check. Each schema must also reject an array and a string, which shows
    // that it does constrain the reply.
    EXPECT_TRUE(c.contains("valid")) << c["name"];
    c["invalid"] = json::array({json::array(), "text"});
  }
  // The records behind the tools that publish no schema validate against their own.
  for (auto [name, schema, reply] : {
           // The tuples must all have the same type, because the loop runs over one braced list: a
           // name, the generated schema and a reply already turned into JSON.
           std::tuple{"undo", dorvek::api::output_schema_for<va::UndoRedoResult>(), value_of(sample<va::UndoRedoResult>())},
           std::tuple{"history", dorvek::api::output_schema_for<va::HistoryView>(), value_of(sample<va::HistoryView>())},
           std::tuple{"goto", dorvek::api::output_schema_for<va::GotoResult>(), value_of(sample<va::GotoResult>())},
           std::tuple{"journal", dorvek::api::output_schema_for<va::JournalView>(), value_of(sample<va::JournalView>())},
           std::tuple{"replay", dorvek::api::output_schema_for<va::ReplayResult>(), value_of(sample<va::ReplayResult>())},
           std::tuple{"listen", dorvek::api::output_schema_for<va::ListenView>(), value_of(sample<va::ListenView>())},
           std::tuple{"screenshot", dorvek::api::output_schema_for<va::ScreenshotView>(), value_of(sample<va::ScreenshotView>())},
           std::tuple{"list_modules row", dorvek::api::output_schema_for<va::ModuleInfo>(),
                      value_of(sample<std::vector<va::ModuleInfo>>()[0])},
           std::tuple{"list_modules bare row", dorvek::api::output_schema_for<va::ModuleInfo>(),
                      value_of(sample<std::vector<va::ModuleInfo>>()[1])},
           std::tuple{"list_packs row", dorvek::api::output_schema_for<va::PackView>(),
                      value_of(sample<std::vector<va::PackView>>()[0])},
           std::tuple{"stop_capture", dorvek::api::output_schema_for<va::CaptureResult>(),
                      value_of(sample<va::CaptureResult>())},
           std::tuple{"osc", dorvek::api::output_schema_for<va::osc::OscBindingsView>(),
                      value_of(sample<va::osc::OscBindingsView>())}}) {
    // These cases carry no "invalid" list, so only acceptance is checked for them.
    cases.push_back({{"name", std::string(name) + " (unpublished)"}, {"schema", *schema}, {"valid", {reply}}});
  }
  // The families, the canned reply to every action against the family's own schema.
  auto family = [&]<va::ToolId I, class Action>(const char* name, size_t actions, auto set) {
    // Gathers one reply per action, so a single schema has to accept all the shapes the family can
    // answer with.
    json valid = json::array();
    for (size_t a = 0; a < actions; ++a) {
      va::Params<I> p;
      set(p, Action(a));
      valid.push_back(value_of(vesk_api_canned::canned<I>(p)));
    }
    // The schema is generated from the reply type of the tool id, the same id that selects the
    // canned reply, so the two can't be paired wrongly. A number and an array holding a number
    // must be rejected.
    cases.push_back({{"name", std::string(name) + " (unpublished)"},
                     {"schema", dorvek::api::schema_of<va::Reply<I>>()},
                     {"valid", std::move(valid)},
                     {"invalid", json::array({3, json::array({1})})}});
  };
  // The tool id and action type can't be deduced from the arguments, so the lambda's call operator
  // is named with explicit template arguments.
  family.operator()<va::ToolId::take, va::TakeAction>("take", 6, [](auto& p, auto a) { p.action = a; });
  family.operator()<va::ToolId::gesture, va::GestureAction>("gesture", 6, [](auto& p, auto a) { p.action = a; });
  family.operator()<va::ToolId::midi, va::MidiAction>("midi", 11, [](auto& p, auto a) { p.action = a; });
  // This tool is varied by its kind instead of an action, so a plain index stands in: 0 leaves the
  // default kind and 1 selects Presets.
  family.operator()<va::ToolId::list_library, size_t>("list_library", 2, [](auto& p, size_t a) {
    if (a == 1) p.kind = va::LibraryKind::Presets;
  });
  // All cases go to ajv in one call, after the golden comparison, so a schema that differs from
  // its file is still checked against its replies.
  EXPECT_AJV_ACCEPTS(cases);
}

}  // namespace
