/*
 * Maps the string-valued tool arguments to enum values and back to names, and supplies the schema
 * text that describes them. An enumeration `E` is three constants found by token pasting: `kE` for
 * the names, `kEDocs` for one description per name, `kEDoc` for the whole. Macro lists turn these
 * into overloads picked by enum type, and the readers and schemas further down go through those
 * overloads. The position in the name table links everything, because a parsed string becomes an
 * enumerator by a plain cast. The two records, a scene action and a warp marker, each use one
 * constexpr field table for reading, writing and schema.
 */
#include "vesk_api/args/types.hpp"

#include <nlohmann/json.hpp>

#include "dorvek_serial/schema.hpp"

namespace vesk::api {

namespace {

// The order is part of the contract: an entry's index must equal the value of its enumerator,
// since the reader casts to the enum. Here "rename" has index 2, so it reads as the `SceneAction`
// of value 2. Insert or reorder names only together with the enumerators.
constexpr std::string_view kSceneAction[] = {"capture", "set", "rename", "delete", "move"};
// Parallel to the names by index. Adjacent literals without a comma join into one description, so
// the commas alone separate the entries. A dropped comma shortens the array and stops the build at
// the size check below, but two swapped descriptions still compile.
constexpr std::string_view kSceneActionDocs[] = {
    "Save the live mute state as scene `name`: one `on`/`off` per top-level block, the session "
    "overlay included. A name the patch already has is captured again in place.",
    "Author scene `name`'s action list explicitly (`actions`, a list of `SceneActionArg`), for "
    "example a staggered scene whose members land on different grids.",
    "Rename scene `name` to `to`.",
    "Delete scene `name`.",
    "Move scene `name` to position `index` (0-based). The order is what the strip's chips and the "
    "`1`–`9` fire keys bind to, so this is how a scene gets onto key 1; past the end means the end.",
};
constexpr std::string_view kPatternAction[] = {"list",      "select", "add",
                                               "duplicate", "delete", "rename"};
// `select` changes the authored default and is undoable, while the performed switch belongs to
// `launch`; the text has to keep the two apart because both take a pattern name.
constexpr std::string_view kPatternActionDocs[] = {
    "The bank as it stands — names, the selected one, the playing one.",
    "Select pattern `name`: the authored default, one undo entry, applied now (the performed, "
    "grid-quantized switch is `launch` with `pattern`).",
    "Add a fresh pattern (manifest defaults) and select it; opens the bank on a block that has none.",
    "Duplicate the selected pattern and select the copy (duplicate-then-tweak).",
    "Delete pattern `name`. Deleting the last slot dissolves the bank; scenes naming it are left "
    "dangling, and the reply says so.",
    "Rename pattern `name` to `to`; scene actions referencing it are updated in the same "
    "transaction.",
};
constexpr std::string_view kMorphAction[] = {"show",   "capture_a", "capture_b",
                                             "assign", "unassign",  "clear"};
constexpr std::string_view kMorphActionDocs[] = {
    "Read the morph back; edits nothing.",
    "Capture every performable knob's current value as end A.",
    "Capture end B.",
    "Ride the morph on macro `slot` (0-7).",
    "Take the morph off its macro; the captures stay.",
    "Wipe both ends and the assignment — one undo entry.",
};
constexpr std::string_view kGestureAction[] = {"queue",    "list",   "get",
                                               "describe", "cancel", "clear"};
// `queue` and `describe` take a gesture, `get` and `cancel` an id that was handed out earlier, so
// the descriptions name the argument that each action reads.
constexpr std::string_view kGestureActionDocs[] = {
    "Play `gesture` on the live patch (`at_s`, `loop_mode`, `tag`, `cancel_mode`).",
    "Every gesture running or waiting.",
    "Read `gesture_id` back in the shape `queue` takes.",
    "Say what `gesture` (or the saved `name`) does, without playing it.",
    "Stop `gesture_id`, or every gesture under `tag`.",
    "Stop everything.",
};
constexpr std::string_view kTakeAction[] = {"arm", "curve", "stop", "capture", "get", "set"};
constexpr std::string_view kTakeActionDocs[] = {
    "Arm `node` to record what you play into its step arrays.",
    "Arm a take that lands as a new curve block, cabled to every knob that is moved.",
    "Stop the armed take and land it, as one undoable edit.",
    "Capture the last `length_bars` bars already played (nothing armed) as a new clip beside the "
    "keyboard.",
    "Read the record-arm setting.",
    "Change the record-arm setting (`quantize`, `count`, `div`, `length_bars`).",
};
constexpr std::string_view kMidiAction[] = {
    "devices",      "mappings",      "identify",        "map",      "unmap",     "map_launch",
    "unmap_launch", "map_randomize", "unmap_randomize", "map_take", "unmap_take"};
// These texts hold characters outside ASCII, such as the arrow and the key symbols. The JSON
// library refuses to dump a string that is not valid UTF-8, so the source and the literals must
// stay in that encoding.
constexpr std::string_view kMidiActionDocs[] = {
    "This machine's MIDI input ports.",
    "The machine-local CC→knob mappings and whether each resolves.",
    "Listen for `seconds` and report the controller that moved most.",
    "Map `cc` (+ `device`) onto `node`.`control` (`scale`, `invert`).",
    "Remove the mapping on `cc` + `device`.",
    "Bind a button: `cc` (+ `device`) fires a launch on `node` with `state` (default `toggle`), "
    "`from_top` and `quantize` (default the next bar). Session state when it fires, no undo entry.",
    "Remove the launch binding on `cc` + `device`.",
    "Bind a button: `cc` (+ `device`) rolls `node`'s step lanes, the block menu's Randomize as a "
    "pad press; `array` picks one lane, `full_range` asks for the ⌥⇧D roll. A document edit when "
    "it fires: one undo entry per press, exactly as ⌥D makes.",
    "Remove the randomize binding on `cc` + `device`.",
    "Bind a button: `cc` (+ `device`) does what ⌥R does, arming a take on the selection and "
    "punching out on the next press (`TAKEBIND`). No target: the gesture picks its own. Session "
    "state, no undo entry.",
    "Remove the take binding on `cc` + `device`.",
};
// The descriptions follow this order, not the order in which the actions are used: `learn` and
// `cancel_learn` come before `seen`, although `seen` lists the addresses one would bind.
constexpr std::string_view kOscAction[] = {"bindings", "bind",  "unbind",       "enable",
                                           "disable",  "learn", "cancel_learn", "seen"};
constexpr std::string_view kOscActionDocs[] = {
    "The machine-local `[[osc]]` rows, whether each resolves, and the standalone application's "
    "listener status.",
    "Bind `address` onto one target: `node`+`control`, `slot` (a macro), `transport`, `launch`, "
    "or `randomize`.",
    "Remove the binding on `address`.",
    "Start the standalone application's listener; the choice persists, like the Settings toggle.",
    "Stop it (ditto).",
    "Arm the application's learn state (`OSCLEARN`): the bind picker opens on `node`+`control` (a "
    "knob) or `launch` (a block), and the address the user picks or types binds to it. In-app "
    "only; the armed target reads back on `bindings` until it lands or `cancel_learn`.",
    "Disarm a pending learn.",
    "The unbound addresses the listener has been hearing, the one whose value is moving first "
    "(`OSCADDR`), each with its last value and activity, as the bind picker lists them; `address` "
    "filters by substring. Bind one with `bind`.",
};
// `toggle` is valid for a launch only. A stored scene action also has a `state`, but that is a
// separate field which admits just `on` and `off`, so the two vocabularies must not be merged.
constexpr std::string_view kLaunchStateArg[] = {"on", "off", "toggle"};
constexpr std::string_view kLaunchStateArgDocs[] = {
    "Unmute — the part comes back on the grid line.",
    "Mute — the part goes away and stops costing its CPU.",
    "Whichever it currently is not, decided when the launch fires.",
};
constexpr std::string_view kCameraFit[] = {"graph", "selection"};
constexpr std::string_view kCameraFitDocs[] = {
    "Every node of the viewed graph.",
    "Only the session selection.",
};
// A list of one: leaving the argument out is the other case, and `LibraryListing` describes the
// reply for it as every shelf.
constexpr std::string_view kLibraryKind[] = {"presets"};
constexpr std::string_view kLibraryKindDocs[] = {
    "The preset rows (name, description, creator, factory or the user's own) instead of every "
    "shelf.",
};

// Each enumeration's own description.
constexpr std::string_view kSceneActionDoc = "`scene`'s `action`: which edit of the patch's scene list.";
// The name is fixed by the pasting in VESK_API_DEFINE_NAMES: enum name plus `Doc`, one letter
// short of the per-variant array `Docs`.
constexpr std::string_view kPatternActionDoc =
    "`pattern`'s `action`: which edit of a block's pattern bank (`SEQBANK`).";
constexpr std::string_view kMorphActionDoc = "`morph`'s `action` (`ABMORPH`).";
constexpr std::string_view kGestureActionDoc = "`gesture`'s `action`.";
constexpr std::string_view kTakeActionDoc = "`take`'s `action`.";
constexpr std::string_view kMidiActionDoc = "`midi`'s `action`.";
constexpr std::string_view kOscActionDoc = "`osc`'s `action` (`OSCIN`).";
constexpr std::string_view kLaunchStateArgDoc = "`launch`'s `state`: what the launch does to its target.";
constexpr std::string_view kCameraFitDoc = "`camera`'s `fit`: what to frame.";
constexpr std::string_view kLibraryKindDoc = "`list_library`'s `kind`: which listing.";

// "map_launch" → "MapLaunch".
std::string upper_camel(std::string_view snake) {
  std::string out;
  // Starts raised so that the first letter becomes a capital without an underscore before it.
  bool up = true;
  for (char c : snake) {
    if (c == '_') {
      up = true;
      continue;
    }
    // The conditional binds looser than `&&`, so the whole test picks between the raised and the
    // plain character. For 'm' that is 109 - 97 + 65 = 77, 'M'. A character outside a-z passes
    // unchanged but still uses up the flag: "a_1b" gives "A1b".
    out += up && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    up = false;
  }
  return out;
}

}  // namespace

// The unnamed parameter serves only to select the overload by type; its value is never read. The
// spans and views point at constexpr arrays of static storage, so callers may keep them. The
// static_assert is repeated for every enumeration, which makes a name without a description a
// compile error.
#define VESK_API_DEFINE_NAMES(E)                                                          \
  std::span<const std::string_view> variant_names(E) { return k##E; }                    \
  std::span<const std::string_view> variant_docs(E) { return k##E##Docs; }              \
  std::string_view enum_doc(E) { return k##E##Doc; }                                     \
  static_assert(std::size(k##E) == std::size(k##E##Docs), "one description per variant");
// An enumeration added to this list needs its three constants above under the exact pasted names,
// or the expansion does not compile.
VESK_API_UNIT_ENUMS(VESK_API_DEFINE_NAMES)
#undef VESK_API_DEFINE_NAMES

std::string debug_name(MidiAction v) { return upper_camel(variant_name(v)); }
std::string debug_name(OscAction v) { return upper_camel(variant_name(v)); }
// No gesture action contains an underscore, so here only the first letter changes: "queue" becomes
// "Queue".
std::string debug_name(GestureAction v) { return upper_camel(variant_name(v)); }

}  // namespace vesk::api

namespace dorvek::serial {

namespace {

using vesk::api::SceneActionArg;
using vesk::api::WarpMarker;

// Ties each JSON key to a member and its description. Reading, writing and the schema all use this
// table, so renaming a key changes the accepted input, the output and the advertised schema
// together. An entry covers one member, which is why the rule that joins `state` and `pattern` is
// given in words.
constexpr auto kSceneActionArg = record<SceneActionArg>(
    "SceneActionArg", "One authored scene action (`scene` with `action: set`).",
    field("node", &SceneActionArg::node,
          "The block: its node id written `index:generation`, or its unique display name."),
    field("state", &SceneActionArg::state,
          "`on` or `off`. A scene stores a state, never `toggle`: a toggle would resolve against "
          "whatever was playing, so the same scene would land differently each time, and the edit "
          "is refused. Exactly one of `state` and `pattern` is given."),
    field("pattern", &SceneActionArg::pattern,
          "Select this pattern (by name) on the block's bank instead. Absolute like `on`/`off`, so "
          "a scene may store it, and one scene line can mute one block while another switches "
          "pattern."),
    field("quantize", &SceneActionArg::quantize,
          "The grid this action lands on when the scene fires without an override: `now`, `bar`, "
          "`2 bars`, `1/8` and the like; absent means the next bar. Different grids per action make "
          "a staggered scene."),
    field("from_top", &SceneActionArg::from_top,
          "Also rewind the part's heads on the way on (default false)."));

// `zero_crossing_snapped` goes through `defaulted`, unlike the position and the beat, which have
// no sensible fallback. Its default value is added to the schema separately, in `build` below.
constexpr auto kWarpMarker = record<WarpMarker>(
    "WarpMarker", "One warp marker: a place in the file and the beat it lands on.",
    field("file_pos", &WarpMarker::file_pos, "File position, `0..=1`."),
    field("beat", &WarpMarker::beat,
          "The beat it lands on, in the loop's own beats — `0` is the loop's\n"
          "downbeat, which is the transport's bar line."),
    defaulted("zero_crossing_snapped", &WarpMarker::zero_crossing_snapped,
              "Whether the proposal pulled it to a zero crossing."));

}  // namespace

// The reader gets only the input and the name table, so its result can depend on nothing but the
// position of the matched name, and the cast relies on that. `E{}` is a throwaway value that
// selects the right table. `#E` builds the name and the id: `SceneAction` gives "SceneAction" and
// "vesk_api::SceneAction", with an underscore where the C++ namespace has two parts.
#define VESK_API_ENUM_DEFS(E)                                                               \
  vesk::api::E Serial<vesk::api::E>::read(In in) {                                         \
    return static_cast<vesk::api::E>(read_unit_enum(in, vesk::api::variant_names(vesk::api::E{}))); \
  }                                                                                         \
  std::string Schema<vesk::api::E>::name() { return #E; }                                   \
  std::string Schema<vesk::api::E>::id() { return "vesk_api::" #E; }
VESK_API_UNIT_ENUMS(VESK_API_ENUM_DEFS)
#undef VESK_API_ENUM_DEFS


#define VESK_API_ENUM_SCHEMA(E)                                                        \
  nlohmann::json Schema<vesk::api::E>::build(SchemaGen&) {                             \
    return string_choice(vesk::api::variant_names(vesk::api::E{}),                      \
                         vesk::api::variant_docs(vesk::api::E{}),                       \
                         vesk::api::enum_doc(vesk::api::E{}));                          \
  }
VESK_API_UNIT_ENUMS(VESK_API_ENUM_SCHEMA)
#undef VESK_API_ENUM_SCHEMA

SceneActionArg Serial<SceneActionArg>::read(In in) { return read_record(in, kSceneActionArg); }
// Uses the `_present` writer, unlike the warp marker below: an action has members that may be
// absent, and absence has a meaning, for example no `quantize` stands for the next bar.
void Serial<SceneActionArg>::write(Writer& w, const SceneActionArg& a) {
  write_record_present(w, kSceneActionArg, a);
}

WarpMarker Serial<WarpMarker>::read(In in) { return read_record(in, kWarpMarker); }
void Serial<WarpMarker>::write(Writer& w, const WarpMarker& m) { write_record(w, kWarpMarker, m); }

// For the records the name and id are written out by hand, so a renamed type does not carry them
// along as the enum macro does.
std::string Schema<SceneActionArg>::name() { return "SceneActionArg"; }
std::string Schema<SceneActionArg>::id() { return "vesk_api::SceneActionArg"; }
nlohmann::json Schema<SceneActionArg>::build(SchemaGen& g) { return record_schema(g, kSceneActionArg); }

std::string Schema<WarpMarker>::name() { return "WarpMarker"; }
std::string Schema<WarpMarker>::id() { return "vesk_api::WarpMarker"; }
nlohmann::json Schema<WarpMarker>::build(SchemaGen& g) {
  nlohmann::json s = record_schema(g, kWarpMarker);
  // The generated schema is patched after the fact, with the key spelled again as a string.
  // Non-const `operator[]` creates what it does not find, so if the key in `kWarpMarker` changes
  // and this one does not, the schema gains a stray property instead of failing. The value must
  // match what the reader assumes when the key is missing.
  s["properties"]["zero_crossing_snapped"]["default"] = false;
  return s;
}

}  // namespace dorvek::serial
