#pragma once
// The named argument types of the tool interface: the action enumerations of the tool families,
// the launch state, the camera's fit, the listing kind, one launch of a scene and one warp marker.
//
// The enumerations are lists of unit variants, each written as its name (a JSON string) and read
// from that string or from an object with that name as its one key holding null:
//   "unknown variant `x`, expected one of `a`, `b`, …" (two variants: "`a` or `b`"; one: "`a`")
//   "invalid value: map, expected map with a single key"   (an object of no or several keys)
//   "invalid type: …, expected unit"                        (a value under the key that is not null)
//   "invalid type: …, expected string or map"               (anything else, null included)
// `SceneActionArg` is read from an object with the launch tool's five keys (`node` required, keys
// that name no field passed over) or from an array of the five values in that order, and written
// with `node` and each other key only when set. `WarpMarker` is read from an object or from an
// array of two or three values (`zero_crossing_snapped` false when left out, null refused) and
// written with all three keys.
//
// Each describes itself as a filed schema under its own name. `toggle` reads wherever a launch
// state does; a scene action that stores it is the service's to refuse.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/schema_fwd.hpp"

namespace vesk::api {

enum class SceneAction : uint8_t { Capture, Set, Rename, Delete, Move };
enum class PatternAction : uint8_t { List, Select, Add, Duplicate, Delete, Rename };
enum class MorphAction : uint8_t { Show, CaptureA, CaptureB, Assign, Unassign, Clear };
enum class GestureAction : uint8_t { Queue, List, Get, Describe, Cancel, Clear };
enum class TakeAction : uint8_t { Arm, Curve, Stop, Capture, Get, Set };
enum class MidiAction : uint8_t {
  Devices,
  Mappings,
  Identify,
  Map,
  Unmap,
  MapLaunch,
  UnmapLaunch,
  MapRandomize,
  UnmapRandomize,
  MapTake,
  UnmapTake,
};
enum class OscAction : uint8_t { Bindings, Bind, Unbind, Enable, Disable, Learn, CancelLearn, Seen };
// What a launch does to its target: unmute, mute, or whichever it is not when the launch fires.
enum class LaunchStateArg : uint8_t { On, Off, Toggle };
// What the camera frames: every node of the viewed graph, or only the selection.
enum class CameraFit : uint8_t { Graph, Selection };
// The listing `list_library` gives instead of every shelf (not the library's shelf kind).
enum class LibraryKind : uint8_t { Presets };

// The enumerations above, by the macro X(Type).
#define VESK_API_UNIT_ENUMS(X)                                                                 \
  X(SceneAction) X(PatternAction) X(MorphAction) X(GestureAction) X(TakeAction) X(MidiAction) \
  X(OscAction) X(LaunchStateArg) X(CameraFit) X(LibraryKind)

// The variant names of each enumeration, in variant order ("capture_a" for CaptureA), each
// variant's one-line documentation and the enumeration's own: the schema is a `oneOf` of the names
// as string constants, each with its documentation, and the enumeration's line on the whole.
#define VESK_API_DECLARE_NAMES(E)                          \
  std::span<const std::string_view> variant_names(E);     \
  std::span<const std::string_view> variant_docs(E);      \
  std::string_view enum_doc(E);
VESK_API_UNIT_ENUMS(VESK_API_DECLARE_NAMES)
#undef VESK_API_DECLARE_NAMES

template <class E>
std::string_view variant_name(E v) {
  return variant_names(E{})[static_cast<size_t>(v)];
}

// The name a message quoting the action shows, in upper camel case ("MapLaunch").
std::string debug_name(MidiAction v);
std::string debug_name(OscAction v);
std::string debug_name(GestureAction v);

// One launch of a scene's action list: the launch tool's arguments. Which of `state` and `pattern`
// an action needs is the service's to check.
struct SceneActionArg {
  std::string node;  // identifier or unique display name
  std::optional<LaunchStateArg> state;
  std::optional<std::string> pattern;
  std::optional<std::string> quantize;  // quantisation text, as the service reads it
  std::optional<bool> from_top;
  bool operator==(const SceneActionArg&) const = default;
};

// One warp marker: a place in the file (0 to 1) and the beat it lands on.
struct WarpMarker {
  float file_pos = 0;
  float beat = 0;
  bool zero_crossing_snapped = false;
  bool operator==(const WarpMarker&) const = default;
};

}  // namespace vesk::api

namespace dorvek::serial {

#define VESK_API_ENUM_SERIAL(E)                       \
  template <>                                         \
  struct Serial<vesk::api::E> {                       \
    static vesk::api::E read(In in);                  \
    static void write(Writer& w, vesk::api::E v) {    \
      w.string(vesk::api::variant_name(v));           \
    }                                                 \
  };                                                  \
  DORVEK_DECLARE_SCHEMA(vesk::api::E)
VESK_API_UNIT_ENUMS(VESK_API_ENUM_SERIAL)
#undef VESK_API_ENUM_SERIAL

template <>
struct Serial<vesk::api::SceneActionArg> {
  static vesk::api::SceneActionArg read(In in);
  static void write(Writer& w, const vesk::api::SceneActionArg& a);
};
template <>
struct Serial<vesk::api::WarpMarker> {
  static vesk::api::WarpMarker read(In in);
  static void write(Writer& w, const vesk::api::WarpMarker& m);
};

DORVEK_DECLARE_SCHEMA(vesk::api::SceneActionArg)
DORVEK_DECLARE_SCHEMA(vesk::api::WarpMarker)

}  // namespace dorvek::serial
