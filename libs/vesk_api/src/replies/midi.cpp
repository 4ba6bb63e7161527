// The binding records: the Bindings panel's rows, the active binding set, the MIDI inputs and an
// identified controller.

#include "scoped_record.hpp"
#include "vesk_api/replies/midi.hpp"

namespace vesk::api::midi {
namespace {

using dorvek::serial::defaulted;
using dorvek::serial::field;
using dorvek::serial::record;

// Shared by the launch, randomize and take records; kMidiMappingView has its own device text
// because it adds the plug-in case. The shared texts are constexpr pointers to string literals,
// since the constexpr record constants below accept only constant expressions in their
// initializers, and a literal lives as long as the program.
constexpr const char* kAnyDevice = "Device-name filter; null means any device.";
// For the button rows, whose source is a plain CC number: a seven-bit value, hence the top of 127.
// Knob mappings need a wider text, because they also accept 128 and 129, two codes just past the
// last CC number that therefore cannot collide with one.
constexpr const char* kCcOnly = "Source code: a CC number 0 to 127.";
// Worded for members declared with `defaulted`, whose optional values are described as null;
// optional members declared with `field` are described as absent. That is why `dangling` in
// kBindingRowView has a separate text. Moving a member from one form to the other means rewording
// its description too.
constexpr const char* kDangling =
    "Null when the binding resolves against the current patch; otherwise why it does not.";
// Used by kMidiMappingsView alone. An absent name is an answer in itself, the default set, so a
// reader must not take it for a failed lookup.
constexpr const char* kSetName =
    "The active set's name on the machine's `bindings/` shelf: what `load_bindings` took and what "
    "the open patch remembers. Absent for the default set (`midi.toml`).";

// Serves both display and editing, so one source appears in two spellings: CC 74 has the key
// `cc74`, which commands take, and the source `CC 74`, which is only for reading. `range` belongs
// to OSC rows and `scale` to MIDI rows, so a row has at most one of them. A missing `node` does
// not mean the row is broken, since a transport row has none and still plays; `dangling` is the
// member to test for that.
constexpr auto kBindingRowView = record<BindingRowView>(
    "BindingRowView",
    "One binding, OSC or MIDI, read against the patch: a row of the editor's Bindings panel, "
    "exactly as it draws it.",
    field("input", &BindingRowView::input, "`osc` or `midi`."),
    field("action", &BindingRowView::action,
          "What the row does: `knob`, `macro`, `launch`, `scene`, `randomize`, `transport` or `take`."),
    field("key", &BindingRowView::key,
          "The row's unique name, which `goto` takes: the OSC address (or `address -> target` when "
          "several rows share it, as in `/x -> 3:0.level`), or the MIDI source with its device "
          "filter (`cc74`, `cc74@MPK`), led by the action for rows that are not knob rows "
          "(`launch cc36`)."),
    field("source", &BindingRowView::source,
          "The source as a person reads it: `/vesk/cutoff`, `CC 74`, `pitch bend`, `aftertouch`."),
    field("device", &BindingRowView::device,
          "A MIDI row's port filter: the row hears this input alone. Absent when it takes any "
          "input, and on an OSC row."),
    field("target", &BindingRowView::target,
          "The target as the canvas names it: `Bass / Ladder › cutoff`, `Macro 3 → Ladder › "
          "cutoff`, `launch drums`, `transport · play`."),
    field("detail", &BindingRowView::detail,
          "The row's shaping, when it has any: `range 0–127 · inverted`, `scale 50%`, `toggle · "
          "next bar`."),
    field("node", &BindingRowView::node,
          "The block `goto` shows, as node id `index:generation`; absent for a row with no block "
          "(transport, take, a scene, or a target not in this patch)."),
    field("dangling", &BindingRowView::dangling,
          "Absent when the row plays in this patch; otherwise why it does not."),
    field("range", &BindingRowView::range,
          "An OSC knob or macro row's span, `[low, high]`: what `edit` with `range` sets."),
    field("scale", &BindingRowView::scale,
          "A MIDI knob row's scale, in (0, 1]: what `edit` with `scale` sets."));

// `rows` and `unscoped` are kept apart because only the first can play; a count of working
// bindings must leave out the second. `went` and `changed` report on the request just made, so
// their absence says that no such step was asked for, not that it failed. The constant names only
// members of BindingsView and never kBindingRowView, so the order of the record constants does not
// matter here.
constexpr auto kBindingsView = record<BindingsView>(
    "BindingsView", "Every binding in play (the `bindings` payload).",
    field("bindings", &BindingsView::bindings, "The active set's name; absent for the default set."),
    field("rows", &BindingsView::rows,
          "The OSC rows in address order, then the MIDI rows: the open patch's own, and the "
          "transport and take rows every patch plays."),
    defaulted("unscoped", &BindingsView::unscoped,
              "Rows from other patches, written before bindings were kept per patch, so they play "
              "nowhere. Their keys start `unscoped ` (with a space); `edit` with `remove: true` "
              "drops one, `keep` keeps one for the open patch, `clear_unscoped: true` drops them "
              "all."),
    field("panel", &BindingsView::panel, "Whether this session's `screenshot` draws the Bindings panel."),
    field("went", &BindingsView::went,
          "What `goto` did, when it was given: the line the application's status shows."),
    field("changed", &BindingsView::changed, "What `edit` did, when it was given."));

// The numeric code and `source` state the same fact twice: 74 reads `cc74` and 128 reads
// `pitch_bend`, spelled with an underscore unlike the `pitch bend` of the panel row. A `scale` of
// 0.5 makes the controller's full travel cover half of the knob's range. The row is kept per
// machine while its node id belongs to a patch, which is how a mapping can come to dangle when
// another patch is opened.
constexpr auto kMidiMappingView = record<MidiMappingView>(
    "MidiMappingView",
    "One machine-local knob mapping, plus whether it resolves against the patch the server "
    "currently holds.",
    defaulted("device", &MidiMappingView::device,
              "Device-name filter; null means any device, and is what the plug-in always uses, "
              "where the host is the only source."),
    field("cc", &MidiMappingView::cc,
          "Source code: a CC number 0 to 127, 128 pitch bend, 129 aftertouch."),
    field("source", &MidiMappingView::source, "The source as text: `cc74`, `pitch_bend`, `aftertouch`."),
    field("node", &MidiMappingView::node, "Target node id, `index:generation`."),
    field("control", &MidiMappingView::control, "Target knob (param) name."),
    field("scale", &MidiMappingView::scale,
          "Fraction of the knob's range the controller sweeps (1 is all of it)."),
    field("invert", &MidiMappingView::invert, "Whether the sweep runs backwards."),
    defaulted("dangling", &MidiMappingView::dangling,
              "Null when the mapping resolves against the current patch; otherwise why it does "
              "not (a node from another patch, a knob that is not there)."));

// A row targets either a block or a scene, and the two are signalled differently: a scene row has
// a null `node`, a block row has no `scene` at all. `pattern` has meaning only when `state` is
// `pattern`. A null `quantize` still waits for the next bar, so it must not be read as an
// immediate launch.
constexpr auto kMidiLaunchView = record<MidiLaunchView>(
    "MidiLaunchView",
    "One machine-local launch binding, plus whether it resolves against the patch the server "
    "currently holds.",
    defaulted("device", &MidiLaunchView::device, kAnyDevice),
    field("cc", &MidiLaunchView::cc, kCcOnly),
    field("source", &MidiLaunchView::source, "The source as text (`cc36`)."),
    defaulted("node", &MidiLaunchView::node,
              "Target block: node id `index:generation` or a display name; null for a scene row."),
    field("scene", &MidiLaunchView::scene,
          "Target scene, by name: the press fires the whole scene. Absent for a node row."),
    field("state", &MidiLaunchView::state,
          "What the press does: `on`, `off`, `toggle`, or `pattern` (then `pattern` names which)."),
    field("pattern", &MidiLaunchView::pattern, "For a pattern row: the pattern name the press selects."),
    field("from_top", &MidiLaunchView::from_top, "Whether the part also rewinds on the way on."),
    defaulted("quantize", &MidiLaunchView::quantize, "The grid it lands on; null is the next bar."),
    defaulted("dangling", &MidiLaunchView::dangling, kDangling));

// `array` picks which lanes roll and `full_range` how far they may go, independently of each
// other. With `array` absent and `full_range` true, every lane the block draws rolls over its
// whole declared range; with a lane named and `full_range` false, that one lane stays within the
// range it has now.
constexpr auto kMidiRandomizeView = record<MidiRandomizeView>(
    "MidiRandomizeView",
    "One machine-local randomize binding, plus whether it resolves against the patch the server "
    "currently holds.",
    defaulted("device", &MidiRandomizeView::device, kAnyDevice),
    field("cc", &MidiRandomizeView::cc, kCcOnly),
    field("source", &MidiRandomizeView::source, "The source as text (`cc36`)."),
    field("node", &MidiRandomizeView::node, "Target block: node id `index:generation` or a display name."),
    field("array", &MidiRandomizeView::array, "One lane by name; absent is every lane the block draws."),
    defaulted("full_range", &MidiRandomizeView::full_range,
              "The whole declared range (the ⌥⇧D roll) rather than the range the lane has."),
    defaulted("dangling", &MidiRandomizeView::dangling, kDangling));

// Code that walks all the row kinds must not expect `dangling` here. With no stored node or name,
// nothing in the row can fail to resolve.
constexpr auto kMidiTakeView = record<MidiTakeView>(
    "MidiTakeView",
    "One machine-local take binding. It has no target and no dangling member: the gesture picks "
    "its own target the way ⌥R does, so the row resolves on every patch.",
    defaulted("device", &MidiTakeView::device, kAnyDevice), field("cc", &MidiTakeView::cc, kCcOnly),
    field("source", &MidiTakeView::source, "The source as text (`cc64`)."));

// The four lists together make up one set, stored in one file, so a single `unsaved` flag covers
// them all: an unwritten launch row counts as much as an unwritten knob row. `unsaved` and
// `bindings` are read together, because without a name the set is the default one and the flag
// stays false.
constexpr auto kMidiMappingsView = record<MidiMappingsView>(
    "MidiMappingsView",
    "The active binding set (the `midi` payload for `mappings`): which set it is, where it lives, "
    "and every row in it.",
    field("bindings", &MidiMappingsView::bindings, kSetName),
    defaulted("unsaved", &MidiMappingsView::unsaved,
              "True when a named set holds rows not yet written by `save_bindings` (after a map "
              "into it or an unmap). The default set writes itself and is never unsaved."),
    defaulted("config_path", &MidiMappingsView::config_path,
              "The file the active set lives in; null if the platform has no configuration folder."),
    field("mappings", &MidiMappingsView::mappings),
    defaulted("launches", &MidiMappingsView::launches,
              "The launch bindings: buttons firing quantized launches, beside the knob rows and in "
              "the same file."),
    defaulted("randomizes", &MidiMappingsView::randomizes,
              "The randomize bindings: buttons rolling a block's step lanes, one undo entry per "
              "press."),
    defaulted("takes", &MidiMappingsView::takes,
              "The take bindings: buttons doing what ⌥R does, arming a take on the selection and "
              "punching out on the next press. Session state when they fire: no undo entry."));

// Substring matching lets one filter accept several ports: `pads` takes both `Pads A` and `Drum
// pads`. A filter is compared with the name and not with the id, so an id copied into `device`
// would not select its port by that rule.
constexpr auto kMidiDeviceInfo = record<MidiDeviceInfo>(
    "MidiDeviceInfo", "One MIDI input port this machine offers.",
    field("name", &MidiDeviceInfo::name,
          "The port's display name: what a mapping's `device` filter matches (without regard to "
          "case, as a substring)."),
    field("id", &MidiDeviceInfo::id, "The driver's stable port id."));

// The choice goes by travel and not by traffic: a control that sends 200 messages within a span of
// 0.05 loses to one that sends 20 across 0.9. `value` is only the resting place, so a knob turned
// fully up and back to 0.1 has a wide span and a low value. Codes 128 and 129 suit knob mappings;
// the button rows above take CC numbers only.
constexpr auto kIdentifiedCc = record<IdentifiedCc>(
    "IdentifiedCc", "The controller that moved most during a `midi` `identify` window.",
    field("device", &IdentifiedCc::device,
          "The port it came from; to be passed back as the `device` of `midi` with `map`."),
    field("cc", &IdentifiedCc::cc,
          "Source code (0 to 127 a CC, 128 pitch bend, 129 aftertouch); to be passed back as the "
          "`cc` of `midi` with `map`."),
    field("source", &IdentifiedCc::source, "The source as text: `cc74`, `pitch_bend`, `aftertouch`."),
    field("span", &IdentifiedCc::span, "Widest travel seen, 0 to 1: how the winner was chosen."),
    field("value", &IdentifiedCc::value, "Where the controller ended up, 0 to 1."),
    field("events", &IdentifiedCc::events, "How many messages it sent during the window."));

}  // namespace
}  // namespace vesk::api::midi

// One line for each record constant above. The constants sit in an unnamed namespace, so they can
// be named by their qualified path but only within this source file, which is why the
// registrations must stay here. They stand outside all namespaces and therefore spell out that
// path in full.
VESK_API_SCOPED_REPLY_RECORD(midi, BindingRowView, vesk::api::midi::kBindingRowView)
VESK_API_SCOPED_REPLY_RECORD(midi, BindingsView, vesk::api::midi::kBindingsView)
VESK_API_SCOPED_REPLY_RECORD(midi, MidiMappingView, vesk::api::midi::kMidiMappingView)
VESK_API_SCOPED_REPLY_RECORD(midi, MidiLaunchView, vesk::api::midi::kMidiLaunchView)
VESK_API_SCOPED_REPLY_RECORD(midi, MidiRandomizeView, vesk::api::midi::kMidiRandomizeView)
VESK_API_SCOPED_REPLY_RECORD(midi, MidiTakeView, vesk::api::midi::kMidiTakeView)
VESK_API_SCOPED_REPLY_RECORD(midi, MidiMappingsView, vesk::api::midi::kMidiMappingsView)
VESK_API_SCOPED_REPLY_RECORD(midi, MidiDeviceInfo, vesk::api::midi::kMidiDeviceInfo)
VESK_API_SCOPED_REPLY_RECORD(midi, IdentifiedCc, vesk::api::midi::kIdentifiedCc)
