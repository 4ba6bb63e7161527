#include "vesk_api/args/types.hpp"

#include <nlohmann/json.hpp>

#include "dorvek_serial/schema.hpp"

namespace vesk::api {

namespace {

constexpr std::string_view kSceneAction[] = {"capture", "set", "rename", "delete", "move"};
constexpr std::string_view kPatternAction[] = {"list",      "select", "add",
                                               "duplicate", "delete", "rename"};
constexpr std::string_view kMorphAction[] = {"show",   "capture_a", "capture_b",
                                             "assign", "unassign",  "clear"};
constexpr std::string_view kGestureAction[] = {"queue",    "list",   "get",
                                               "describe", "cancel", "clear"};
constexpr std::string_view kTakeAction[] = {"arm", "curve", "stop", "capture", "get", "set"};
constexpr std::string_view kMidiAction[] = {
    "devices",      "mappings",      "identify",        "map",      "unmap",     "map_launch",
    "unmap_launch", "map_randomize", "unmap_randomize", "map_take", "unmap_take"};
constexpr std::string_view kOscAction[] = {"bindings", "bind",  "unbind",       "enable",
                                           "disable",  "learn", "cancel_learn", "seen"};
constexpr std::string_view kLaunchStateArg[] = {"on", "off", "toggle"};
constexpr std::string_view kCameraFit[] = {"graph", "selection"};
constexpr std::string_view kLibraryKind[] = {"presets"};

}  // namespace

#define VESK_API_DEFINE_NAMES(E) \
  std::span<const std::string_view> variant_names(E) { return k##E; }
VESK_API_UNIT_ENUMS(VESK_API_DEFINE_NAMES)
#undef VESK_API_DEFINE_NAMES

}  // namespace vesk::api

namespace dorvek::serial {

namespace {

using vesk::api::SceneActionArg;
using vesk::api::WarpMarker;

constexpr auto kSceneActionArg = record<SceneActionArg>(
    "SceneActionArg", "One launch of a scene's action list, fired with the others.",
    field("node", &SceneActionArg::node, "The block, `\"index:generation\"` or its unique display name."),
    field("state", &SceneActionArg::state,
          "`on` (unmute) or `off` (mute); a scene stores no `toggle`. Exactly one of `state` and "
          "`pattern`."),
    field("pattern", &SceneActionArg::pattern,
          "Instead of a mute: the pattern of the block's bank to switch to, by name."),
    field("quantize", &SceneActionArg::quantize,
          "When this action lands: \"now\", \"bar\", \"2 bars\", or a division label like "
          "\"1/8\". Omit for the next bar."),
    field("from_top", &SceneActionArg::from_top, "Also rewind the part's heads on the way on."));

constexpr auto kWarpMarker = record<WarpMarker>(
    "WarpMarker", "One warp marker: a place in the file and the beat it lands on.",
    field("file_pos", &WarpMarker::file_pos, "File position, `0..=1`."),
    field("beat", &WarpMarker::beat,
          "The beat it lands on, in the loop's own beats — `0` is the loop's\n"
          "downbeat, which is the transport's bar line."),
    defaulted("zero_crossing_snapped", &WarpMarker::zero_crossing_snapped,
              "Whether the proposal pulled it to a zero crossing."));

}  // namespace

#define VESK_API_ENUM_DEFS(E)                                                               \
  vesk::api::E Serial<vesk::api::E>::read(In in) {                                         \
    return static_cast<vesk::api::E>(read_unit_enum(in, vesk::api::variant_names(vesk::api::E{}))); \
  }                                                                                         \
  std::string Schema<vesk::api::E>::name() { return #E; }                                   \
  std::string Schema<vesk::api::E>::id() { return "vesk_api::" #E; }
VESK_API_UNIT_ENUMS(VESK_API_ENUM_DEFS)
#undef VESK_API_ENUM_DEFS


#define VESK_API_ENUM_SCHEMA(E)                                  \
  nlohmann::json Schema<vesk::api::E>::build(SchemaGen&) {       \
    return string_enum_schema(vesk::api::variant_names(vesk::api::E{})); \
  }
VESK_API_ENUM_SCHEMA(SceneAction)
VESK_API_ENUM_SCHEMA(PatternAction)
VESK_API_ENUM_SCHEMA(MorphAction)
VESK_API_ENUM_SCHEMA(GestureAction)
VESK_API_ENUM_SCHEMA(TakeAction)
VESK_API_ENUM_SCHEMA(MidiAction)
VESK_API_ENUM_SCHEMA(OscAction)
VESK_API_ENUM_SCHEMA(LaunchStateArg)
VESK_API_ENUM_SCHEMA(CameraFit)
#undef VESK_API_ENUM_SCHEMA

nlohmann::json Schema<vesk::api::LibraryKind>::build(SchemaGen&) {
  return string_enum_schema(vesk::api::variant_names(vesk::api::LibraryKind{}),
                      "`list_library`'s `kind`: which listing.");
}

SceneActionArg Serial<SceneActionArg>::read(In in) { return read_record(in, kSceneActionArg); }
void Serial<SceneActionArg>::write(Writer& w, const SceneActionArg& a) {
  write_record_present(w, kSceneActionArg, a);
}

WarpMarker Serial<WarpMarker>::read(In in) { return read_record(in, kWarpMarker); }
void Serial<WarpMarker>::write(Writer& w, const WarpMarker& m) { write_record(w, kWarpMarker, m); }

std::string Schema<SceneActionArg>::name() { return "SceneActionArg"; }
std::string Schema<SceneActionArg>::id() { return "vesk_api::SceneActionArg"; }
nlohmann::json Schema<SceneActionArg>::build(SchemaGen& g) { return record_schema(g, kSceneActionArg); }

std::string Schema<WarpMarker>::name() { return "WarpMarker"; }
std::string Schema<WarpMarker>::id() { return "vesk_api::WarpMarker"; }
nlohmann::json Schema<WarpMarker>::build(SchemaGen& g) {
  nlohmann::json s = record_schema(g, kWarpMarker);
  s["properties"]["zero_crossing_snapped"]["default"] = false;
  return s;
}

}  // namespace dorvek::serial
