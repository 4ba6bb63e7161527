// The input schemas of the argument records: the golden files, the rules every schema keeps, and
// agreement with the readers (ajv, against what the records read).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ajv.hpp"
#include "dorvek_api/meta/tool.hpp"
#include "dorvek_api/meta/tool_spec.hpp"
#include "dorvek_serial/json_value.hpp"
#include "vesk_api/meta.hpp"
#include "vesk_api/params.hpp"

using nlohmann::json;
using vesk::api::ArgKind;
using vesk::api::Params;
using vesk::api::ToolId;

namespace {

// The loops below cast each index under this bound to a ToolId, which holds as long as the ids run
// from 0 without gaps.
constexpr size_t kTools = vesk::api::kToolCount;

// Every record's schema document, by record name.
json argument_schemas() {
  json out = json::object();
  for (size_t i = 0; i < kTools; ++i) {
    // Keyed by record name, so two ids with the same record name would leave one entry and the
    // count in EqualTheGoldenFiles would fall short.
    out[std::string(vesk::api::params_name(ToolId(i)))] = vesk::api::row(ToolId(i)).args_schema();
  }
  return out;
}

// Every tool's declared input schema, by tool name.
json input_schemas() {
  json out = json::object();
// The record type is a template argument, which a runtime loop over ids can't supply, so each
// table row expands to its own block. The schema is copied into the result within the statement,
// while the temporary spec still lives.
#define VESK_TOOL(id_, name_, ...)                                                           \
  if (vesk::api::row(ToolId::id_).is_tool) {                                                 \
    out[name_] = *dorvek::api::tool_spec<Params<ToolId::id_>>(                               \
                      name_, vesk::api::row(ToolId::id_).short_desc)                         \
                      .input_schema;                                                          \
  }
// Argument and end rows expand to nothing here, because the spec takes its arguments from the
// Params type.
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
  return out;
}

// Compares a generated document with its golden file; VESK_API_UPDATE_GOLDEN=1 rewrites the file.
void expect_golden(const json& generated, const std::string& file) {
  const std::string path = std::string(VESK_API_GOLDEN_DIR) + "/" + file;
  // The comparison is byte for byte, so the indent of two and the final newline belong to the
  // format. Object keys come out sorted, which keeps the text independent of the order in which
  // entries were added.
  const std::string text = generated.dump(2) + "\n";
  // The first character decides: "1" rewrites, while "0" or an empty value compares as usual. A
  // rewriting run returns here and compares nothing.
  if (const char* update = std::getenv("VESK_API_UPDATE_GOLDEN"); update && *update == '1') {
    std::ofstream(path) << text;
    return;
  }
  std::ifstream in(path);
  // A fatal assertion leaves this helper but not the calling test, so a missing first file doesn't
  // keep the second from being compared.
  ASSERT_TRUE(in.good()) << path << " (VESK_API_UPDATE_GOLDEN=1 writes it)";
  std::stringstream golden;
  golden << in.rdbuf();
  // EXPECT_TRUE on the comparison keeps a failure to one line, where EXPECT_EQ would print both
  // documents.
  EXPECT_TRUE(golden.str() == text) << path << " differs from the generated schemas";
}

// An optional argument shows null in one of two ways: a type list such as ["string", "null"], or
// an "anyOf" with a branch that is exactly {"type": "null"}. A null branch with further keys would
// not count.
bool is_nullable(const json& p) {
  if (p.contains("type") && p["type"].is_array()) {
    for (const auto& t : p["type"])
      if (t == "null") return true;
  }
  if (p.contains("anyOf")) {
    for (const auto& s : p["anyOf"])
      if (s == json{{"type", "null"}}) return true;
  }
  return false;
}

// The property schema without its description.
json bare(json p) {
  // The parameter is a copy, so the caller's schema keeps its description. Erasing an absent key
  // does nothing.
  p.erase("description");
  return p;
}

// What a property's schema refers to, through a nullable "anyOf".
std::string ref_of(const json& p) {
  if (p.contains("$ref")) return p["$ref"];
  // Looks at the first branch alone, which relies on the reference standing before the null
  // branch, as in [{"$ref": ...}, {"type": "null"}]. The result is empty when that branch holds no
  // reference.
  if (p.contains("anyOf")) return p["anyOf"][0].value("$ref", "");
  return "";
}

// True for kinds whose property refers directly to a named type. List kinds stay out because their
// reference sits under "items", where ref_of doesn't look. A new kind lands in the default and its
// reference goes unchecked until it is listed here.
bool is_named(ArgKind k) {
  switch (k) {
    case ArgKind::NoteLane:
    case ArgKind::CompositeKavel:
    case ArgKind::OutputFormat:
    case ArgKind::LaunchStateArg:
    case ArgKind::CameraFit:
    case ArgKind::LibraryKind:
    case ArgKind::SceneAction:
    case ArgKind::PatternAction:
    case ArgKind::MorphAction:
    case ArgKind::GestureAction:
    case ArgKind::TakeAction:
    case ArgKind::MidiAction:
    case ArgKind::OscAction: return true;
    default: return false;
  }
}

}  // namespace

TEST(ArgSchemas, EqualTheGoldenFiles) {
  const json args = argument_schemas();
  const json inputs = input_schemas();
  // There is one input schema fewer than there are records because `analyze` has a record but is
  // no tool. Both counts are checked even in a run that rewrites the golden files, so adding a
  // table row means changing them by hand.
  EXPECT_EQ(args.size(), 90u);
  EXPECT_EQ(inputs.size(), 89u);
  expect_golden(args, "argument_schemas.json");
  expect_golden(inputs, "input_schemas.json");
}

TEST(ArgSchemas, EveryRecordKeepsTheSchemaRules) {
  // Tool and argument pairs whose value is advertised as a bare object, with no reference to a
  // named type. A pair listed here is tested before is_named, so the exact inline form is demanded
  // of it.
  const std::set<std::pair<std::string, std::string>> opaque_objects = {
      {"set_document", "document"}, {"save_gesture", "gesture"}, {"set_sequence", "sequence"},
      {"listen", "gesture"},        {"gesture", "gesture"},      {"save_sequence", "sequence"},
      {"save_sequence", "gesture"}, {"queue_sequence", "sequence"}};
  const std::set<std::pair<std::string, std::string>> first_paragraph_only = {
      {"render_audio", "instance"}, {"listen", "ports"}};
  size_t opaque_seen = 0, shortened = 0;
  for (size_t i = 0; i < kTools; ++i) {
    const ToolId id = ToolId(i);
    const auto& m = vesk::api::row(id);
    const std::string tool(m.name);
    const json s = m.args_schema();
    SCOPED_TRACE(tool);
    EXPECT_EQ(s["$schema"], "https://json-schema.org/draft/2020-12/schema");
    EXPECT_EQ(s["type"], "object");
    EXPECT_EQ(s["title"], vesk::api::params_name(id));
    EXPECT_EQ(s["description"], "Arguments of [`VeskApi::" + tool + "`].");
    // Keys that name no argument are passed over by the readers, so a schema that forbade them
    // would refuse calls that read.
    EXPECT_FALSE(s.contains("additionalProperties"));
    // A record without arguments has no "properties" key at all. The loop below then has no rounds
    // and never looks one up.
    EXPECT_EQ(s.contains("properties"), !m.args.empty());

    // Filled in table order and compared as an array, so the order of "required" counts as well as
    // its content.
    json required = json::array();
    for (size_t a = 0; a < m.args.size(); ++a) {
      const auto& arg = m.args[a];
      // The kinds run parallel to the row's arguments: position a names the same argument in both.
      const ArgKind kind = vesk::api::arg_kinds(id)[a];
      const std::string name(arg.name);
      SCOPED_TRACE(name);
      if (!arg.optional) required.push_back(name);
      const json& p = s["properties"][name];
      // Optional means two things at once: the name is left out of "required" and null is an
      // allowed value.
      EXPECT_EQ(is_nullable(p), arg.optional);
      EXPECT_FALSE(p.contains("default"));

      // The description is the table's text, only the two long ones cut to their first paragraph.
      const std::string desc = p["description"];
      if (first_paragraph_only.count({tool, name})) {
        ++shortened;
        EXPECT_NE(desc, arg.doc);
        // Together these prove the cut is at the first blank line: the text is shorter than the
        // table's, a paragraph break follows it there, and it holds no break itself. "A\n\nB\n\nC"
        // must give "A", not "A\n\nB".
        EXPECT_TRUE(arg.doc.starts_with(desc + "\n\n"));
        EXPECT_EQ(desc.find("\n\n"), std::string::npos);
      } else {
        EXPECT_EQ(desc, arg.doc);
      }

      // Opaque fields inline, named types filed under "$defs".
      const json object_type = arg.optional ? json{"object", "null"} : json("object");
      if (opaque_objects.count({tool, name})) {
        ++opaque_seen;
        EXPECT_EQ(bare(p), json({{"type", object_type}}));
      } else if (tool == "apply" && name == "commands") {
        // An edit list is opaque one level down: an array of bare objects. It therefore has its
        // own branch and adds one to the count.
        ++opaque_seen;
        EXPECT_EQ(bare(p), json({{"type", "array"}, {"items", {{"type", "object"}}}}));
      } else if (is_named(kind)) {
        const std::string ref = ref_of(p);
        // Must be fatal, since substr(8) drops the eight characters of "#/$defs/" and throws on a
        // shorter string. "#/$defs/CameraFit" leaves "CameraFit", which must be filed in the same
        // document.
        ASSERT_TRUE(ref.starts_with("#/$defs/")) << p.dump();
        EXPECT_TRUE(s["$defs"].contains(ref.substr(8))) << ref;
      }
      // Sizes are unsigned, so the schema has to rule out -1 just as the reader does.
      if (kind == ArgKind::Size) {
        EXPECT_EQ(p["format"], "uint");
        EXPECT_EQ(p["minimum"], 0);
      }
    }
    // With nothing required the key is absent, not an empty array.
    if (required.empty()) {
      EXPECT_FALSE(s.contains("required"));
    } else {
      EXPECT_EQ(s["required"], required);
    }
  }
  // Eight listed pairs and the commands of `apply` make nine. A misspelt pair would skip its
  // branch without a failure there, and this total catches it.
  EXPECT_EQ(opaque_seen, 9u);
  EXPECT_EQ(shortened, 2u);
}

TEST(ArgSchemas, NamedTypesAreFiledOnce) {
  const json warp = vesk::api::row(ToolId::warp_sample).args_schema();
  EXPECT_EQ(warp["properties"]["markers"]["items"], json({{"$ref", "#/$defs/WarpMarker"}}));
  const json& marker = warp["$defs"]["WarpMarker"];
  EXPECT_EQ(marker["description"], "One warp marker: a place in the file and the beat it lands on.");
  EXPECT_EQ(marker["required"], json({"file_pos", "beat"}));
  // A field inside a nested record may carry a default, unlike a top-level argument. It is a plain
  // boolean, so it may be left out but not given as null.
  EXPECT_EQ(marker["properties"]["zero_crossing_snapped"],
            json({{"type", "boolean"},
                  {"default", false},
                  {"description", "Whether the proposal pulled it to a zero crossing."}}));
  EXPECT_EQ(marker["properties"]["beat"]["description"],
            "The beat it lands on, in the loop's own beats — `0` is the loop's\n"
            "downbeat, which is the transport's bar line.");

  // The launch state is filed once though three fields of two records use it.
  const json scene = vesk::api::row(ToolId::scene).args_schema();
  EXPECT_EQ(scene["properties"]["actions"]["items"], json({{"$ref", "#/$defs/SceneActionArg"}}));
  EXPECT_EQ(scene["$defs"]["SceneActionArg"]["required"], json({"node"}));
  // An enumeration is a oneOf of its names as string constants, in declaration order.
  auto consts = [](const json& s) {
    // Collected in the order of the "oneOf", so swapping two enumerators fails the comparison even
    // when the set of names is unchanged.
    json out = json::array();
    for (const json& c : s["oneOf"]) out.push_back(c["const"]);
    return out;
  };
  EXPECT_EQ(consts(scene["$defs"]["LaunchStateArg"]), json({"on", "off", "toggle"}));
  EXPECT_EQ(consts(scene["$defs"]["SceneAction"]), json({"capture", "set", "rename", "delete", "move"}));

  const json library = vesk::api::row(ToolId::list_library).args_schema();
  EXPECT_EQ(consts(library["$defs"]["LibraryKind"]), json({"presets"}));
  // This is the nullable form that ref_of and is_nullable depend on: reference first, null second.
  EXPECT_EQ(library["properties"]["kind"]["anyOf"],
            json({{{"$ref", "#/$defs/LibraryKind"}}, {{"type", "null"}}}));

  // `analyze` is no tool: its gesture keeps the gesture's own schema.
  const json analyze = vesk::api::row(ToolId::analyze).args_schema();
  // Read from the row, since input_schemas passes over records that are no tools.
  EXPECT_EQ(ref_of(analyze["properties"]["gesture"]), "#/$defs/Gesture");
}

// The declaration's input schema is the record's schema without its root title and description.
TEST(ArgSchemas, InputSchemasLeaveOutTheRootTitleAndDescription) {
  const json inputs = input_schemas();
  for (size_t i = 0; i < kTools; ++i) {
    const auto& m = vesk::api::row(ToolId(i));
    if (!m.is_tool) continue;
    json expected = m.args_schema();
    // Just the root's two keys go. Titles and descriptions under "properties" and "$defs" must
    // match the record's schema unchanged.
    expected.erase("title");
    expected.erase("description");
    EXPECT_EQ(inputs[std::string(m.name)], expected) << m.name;
  }
}

namespace {

// A value every reader of the kind accepts, in the form the schemas advertise.
json sample(ArgKind kind) {
  // In these initializers a list whose elements are all pairs starting with a string becomes an
  // object, and other lists become arrays. The extra braces around the record lists make an array
  // holding objects.
  switch (kind) {
    case ArgKind::Text: return "3:0";
    case ArgKind::TextList: return {"3:0", "4:0"};
    case ArgKind::F32: return 0.5;
    case ArgKind::F32List: return {0.25, 1};
    case ArgKind::F64: return 120.5;
    case ArgKind::Flag: return true;
    // The largest values of the unsigned kinds, so a schema with a tighter upper bound than the
    // reader would be found out.
    case ArgKind::U32: return 4294967295u;
    case ArgKind::U64: return 18446744073709551615u;
    case ArgKind::Size: return 4;
    case ArgKind::Json: return {{"nodes", json::array()}};
    case ArgKind::Gesture: return {{"lanes", json::array()}};
    case ArgKind::Sequence: return {{"type", "ramp"}, {"to", 1.0}, {"dur", 8}};
    case ArgKind::SequenceDoc: return {{"lanes", json::array()}};
    case ArgKind::NoteLane:
      return {{"resolution", 16}, {"notes", {{{"at", 4}, {"len", 2}, {"pitch", 0}}}}};
    case ArgKind::CompositeKavel: return {{"duration_beats", 8}};
    case ArgKind::OutputFormat: return "wav_base64";
    case ArgKind::LaunchStateArg: return "toggle";
    case ArgKind::CameraFit: return "selection";
    case ArgKind::LibraryKind: return "presets";
    case ArgKind::SceneAction: return "move";
    case ArgKind::PatternAction: return "rename";
    case ArgKind::MorphAction: return "capture_a";
    case ArgKind::GestureAction: return "describe";
    case ArgKind::TakeAction: return "capture";
    case ArgKind::MidiAction: return "unmap_take";
    case ArgKind::OscAction: return "cancel_learn";
    case ArgKind::NoteSpecList: return {{{"key", 69}, {"start_s", 0}, {"duration_s", 1}}};
    case ArgKind::SeqBindingList: return {{{"lane", "a"}, {"param", "3:0.cutoff"}}};
    case ArgKind::EditCommandList:
      return {{{"AddNode", {{"kind", "sine_osc"}, {"at", {{"x", 0}, {"y", 0}}}}}}};
    case ArgKind::WarpMarkerList:
      // One marker leaves the flag out and the other gives it, so both forms pass the reader and
      // the schema.
      return {{{"file_pos", 0.5}, {"beat", 2}}, {{"file_pos", 1}, {"beat", 4}, {"zero_crossing_snapped", true}}};
    case ArgKind::SceneActionArgList:
      return {{{"node", "3:0"}, {"state", "on"}, {"quantize", "bar"}}, {{"node", "4:0"}, {"pattern", "b"}}};
  }
  return nullptr;
}

std::string read_error(ToolId id, const json& args) {
  // As in input_schemas, the record type must be known at compile time, so each row becomes a
  // case. The result is empty when the arguments read, otherwise the reader's message.
  switch (id) {
#define VESK_TOOL(id_, ...)                                                            \
  case ToolId::id_: {                                                                  \
    const auto r = dorvek::serial::from_json_value<Params<ToolId::id_>>(args);        \
    return r ? std::string() : r.error().to_string();                                  \
  }
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
  }
  return "no such tool";
}

}  // namespace

// What a record reads, its input schema admits: for every tool, every argument given, only the
// required ones, the optional ones as null, plus keys that name no argument.
TEST(ArgSchemas, WhatTheReadersAcceptTheInputSchemasAdmit) {
  const json inputs = input_schemas();
  json cases = json::array();
  for (size_t i = 0; i < kTools; ++i) {
    const auto& m = vesk::api::row(ToolId(i));
    if (!m.is_tool) continue;
    json full = json::object(), least = json::object(), nulls = json::object();
    for (size_t a = 0; a < m.args.size(); ++a) {
      const std::string name(m.args[a].name);
      const json v = sample(vesk::api::arg_kinds(ToolId(i))[a]);
      full[name] = v;
      // For `connect`, the optional `amount` is absent from least and null in nulls, while
      // `from_node` has its sample in both.
      if (m.args[a].optional) {
        nulls[name] = nullptr;
      } else {
        least[name] = v;
        nulls[name] = v;
      }
    }
    json extra = least;
    // The capital letter sorts this key ahead of lower-case names, so a reader going in key order
    // meets it before the real arguments.
    extra["Not_an_argument"] = {1, "two"};
    json valid = json::array();
    for (const json& args : {full, least, nulls, extra}) {
      EXPECT_EQ(read_error(ToolId(i), args), "") << m.name << " " << args.dump();
      valid.push_back(args);
    }
    // Cases are gathered for one check at the end, each carrying its own schema and a name that
    // identifies the call in a failure.
    cases.push_back({{"name", m.name}, {"schema", inputs[std::string(m.name)]}, {"valid", valid}});
  }

  // The accepted calls of the reading tests, by tool.
  const std::pair<const char*, json> more[] = {
      {"set_param", {{"node", "1:0"}, {"control", "3"}, {"value", 440}}},
      {"set_transport", {{"bpm", 120.1}, {"beats", 120.1}}},
      {"set_macro", {{"slot", 9}, {"value", 3}}},
      {"camera", {{"zoom", 100}, {"fit", "graph"}}},
      {"bindings", {{"range", json::array()}}},
      {"warp_sample", {{"node", "1:0"}, {"markers", json::array()}}},
      {"apply", {{"commands", json::array()}}},
      {"select", {{"nodes", json::array()}}},
      {"set_array", {{"node", "1:0"}, {"array", "steps"}, {"values", {1, 0.5, -2}}}},
      {"connect", {{"from_node", "1:0"}, {"from_port", "out"}, {"to_node", "2:0"}, {"to_port", "in"}}},
      {"set_document", {{"document", json::object()}}},
  };
  for (const auto& [tool, args] : more) {
    for (size_t i = 0; i < kTools; ++i) {
      // The tool's name must be spelt as in the table, because a name that matches no row adds no
      // case.
      if (vesk::api::row(ToolId(i)).name != tool) continue;
      EXPECT_EQ(read_error(ToolId(i), args), "") << tool << " " << args.dump();
      cases.push_back({{"name", std::string(tool) + " " + args.dump()},
                       {"schema", inputs[tool]},
                       {"valid", {args}}});
    }
  }

  // Forms the readers take that the schemas do not advertise: a record's array form, a unit
  // variant as an object of its one name, and a document that is not an object (refused by the
  // service). An agent following the schemas never sends them.
  const std::pair<const char*, json> unadvertised[] = {
      {"warp_sample", {{"node", "1:0"}, {"markers", {{0.5, 2}}}}},
      {"scene", {{"action", "set"}, {"name", "a"}, {"actions", {{"1:0", "on", nullptr, nullptr, nullptr}}}}},
      {"gesture", {{"action", {{"queue", nullptr}}}}},
      {"set_document", {{"document", nullptr}}},
  };
  for (const auto& [tool, args] : unadvertised) {
    for (size_t i = 0; i < kTools; ++i) {
      if (vesk::api::row(ToolId(i)).name != tool) continue;
      // The reader must accept what the schema is then expected to refuse. {"queue": null} reads
      // as the queue action, but the schema lists string constants, so an object fails it.
      EXPECT_EQ(read_error(ToolId(i), args), "") << tool << " " << args.dump();
      cases.push_back({{"name", std::string(tool) + " (not advertised) " + args.dump()},
                       {"schema", inputs[tool]},
                       {"invalid", {args}}});
    }
  }
  EXPECT_AJV_ACCEPTS(cases);
}
