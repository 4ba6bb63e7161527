#pragma once
// The Bindings panel's add form, the part that needs no GUI toolkit: its record (`BindingAdd`, held
// in `BindingsPanel::add` while the form is open), the targets it offers and the word match that
// filters them, the chosen target and its steps, the keys a form frame reads, what a frame's
// clicks and edits do afterwards, the add itself (`confirm_binding_add`), and the face of one row
// of the target list (`paint_target_row`). The form's items are vesk_ui/overlays/bindings_add.hpp.
//
// A form starts in OSC mode with its source field asking for the keyboard. OSC mode names the
// address through the address picker (controls/osc_pick.hpp, typed text preferred) over the
// editor's heard list; MIDI mode reads a controller text ("74", "cc74", "pitch_bend") and offers no
// macros. A failed add posts its reason and leaves the form as it was; a successful one closes it,
// highlights the new row and scrolls to it once, emptying a filter that would hide it.
//
// Labels and heard addresses are data here, never format strings.
//
// GUI thread, inside the editor frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_editor/editor/gestures.hpp"
#include "vesk_editor/editor/keys.hpp"
#include "vesk_view/paint/painter.hpp"
#include "vesk_midi/overview.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::editor::overlays::bindings_panel {

// The add form while it is open.
struct BindingAdd {
  enum class Mode : uint8_t { Osc, Midi };
  // What the next frame does with the keyboard: give it to the source field, to the target search,
  // or nothing.
  enum class Focus : uint8_t { Source, Target, Done };
  OscPicker pick;                // the address typed and the heard address highlighted
  std::string controller;        // the MIDI source typed
  std::string query;             // the target search
  std::optional<midi::Bindable::Target> chosen;
  Mode mode = Mode::Osc;
  Focus focus = Focus::Source;
};

// The form, or null while none is open.
BindingAdd* binding_add_form(Editor& e);
const BindingAdd* binding_add_form(const Editor& e);
// A fresh form, replacing an open one.
void open_binding_add(Editor& e);
// Whether the heard addresses matter to the form now: it is open in OSC mode.
bool binding_add_listens(const Editor& e);

namespace add {
// Every white-space-separated word of the query, lower-cased, is within the lower-cased label; an
// empty or blank query matches everything.
bool matches(std::string_view label, std::string_view query);
}  // namespace add

// The targets the form lists, from `all` (`bindable_targets` of the document): in MIDI mode without
// the macros, and only those whose label matches the search.
std::vector<midi::Bindable> visible_targets(std::span<const midi::Bindable> all, const BindingAdd& form);
// Where the chosen target stands among the visible ones: 0 when none is chosen or the chosen one is
// not visible; none for an empty list.
std::optional<size_t> chosen_index(std::span<const midi::Bindable> visible, const BindingAdd& form);
// The target the form would bind now; none without a form or a visible target.
std::optional<midi::Bindable> binding_add_chosen(const Editor& e);
// Moves the choice one visible row down or up, clamped to the list; nothing for an empty list.
void step_binding_add_target(Editor& e, bool down);
// The form again in the other mode: the search kept, a chosen knob kept and a chosen macro dropped,
// the pick and the controller text empty, the keyboard back to the source field.
void switch_binding_add_mode(BindingAdd& form, BindingAdd::Mode mode);
// The knobs the rows of the form's kind already drive (MIDI rows in MIDI mode, OSC rows in OSC).
std::vector<ParamRef> bound_knobs(const std::vector<midi::BindingRow>& rows, BindingAdd::Mode mode);

// Adds the binding the form describes: the new row's key, or the failure (also posted): "nothing is
// being added", the controller's reading error, "can't bind OSC: {}" with the typed address's error
// or "nothing to bind yet", "no target matches the filter", or `Editor::add_binding`'s own texts.
// A failure leaves the form open with its contents.
midi::Line confirm_binding_add(Editor& e);

// ---- One frame of the form ----

// The field that held the keyboard as the frame began.
enum class AddField : uint8_t { None, Source, Target };

// The keys a frame read.
struct AddKeys {
  bool up = false, down = false;  // consumed, so no canvas chord or other widget sees them
  bool enter = false;
  bool closed = false;            // Escape discarded the form
};
// The frame's first step. Keys are read only while one of the two fields holds the keyboard:
// Escape discards the form and ends the step; in OSC mode the panel asks for a frame within 100 ms
// (the heard list changes without input); ↑ and ↓ are consumed and step the heard addresses (the
// source field in OSC mode) or the targets (the search field); Enter is taken. Nothing without a
// form.
AddKeys binding_add_keys(Editor& e, FrameInput& input, AddField focused);

// What the form's items reported this frame.
struct AddOutcome {
  std::optional<BindingAdd::Mode> mode;            // the other mode's button
  std::optional<std::string> picked;               // a heard address clicked
  std::optional<midi::Bindable::Target> clicked;   // a target row clicked
  bool query_edited = false;
  bool add = false;                                 // "add"
  bool cancel = false;                              // "cancel"
};
// After the items: a picked address becomes the typed text and sends the keyboard to the search; an
// edited search drops the choice; a clicked row becomes the choice and sends the keyboard to the
// search; Enter in the source field sends the keyboard to the search, Enter in the search (or
// "add") confirms; a mode switch starts the form again in that mode; "cancel" discards it.
void after_binding_add(Editor& e, AddField focused, const AddKeys& keys, const AddOutcome& outcome);

// ---- Texts, sizes and colours ----

inline constexpr std::string_view kSourceId = "binding-add-source";
inline constexpr std::string_view kTargetId = "binding-add-target";
inline constexpr std::string_view kTitle = "new binding";
inline constexpr std::string_view kControllerHint = "controller \u2014 74, cc74, pitch_bend";
inline constexpr std::string_view kAnyDevice = "on any device \u00b7 takes the controller over from what it drove";
inline constexpr std::string_view kDrives = "drives";
inline constexpr std::string_view kSearchHintOsc = "search knobs and macros";
inline constexpr std::string_view kSearchHintMidi = "search knobs";
inline constexpr std::string_view kNothingMatches = "nothing matches";
inline constexpr std::string_view kMacrosOverOsc = "macros bind over OSC";
inline constexpr std::string_view kFooterHint = "Enter adds \u00b7 \u2191\u2193 picks \u00b7 Esc cancels";
inline constexpr float kOscListHeight = 80.0f;
inline constexpr float kTargetListHeight = 126.0f;
inline constexpr uint32_t kOscRepaintMs = 100;  // the heard list changes without input
inline constexpr paint::Color32 kDrivesText = paint::Color32::rgb(0x9aa2ab);
inline constexpr paint::Color32 kErrorText = paint::Color32::rgb(0xe05a4e);

// The line under the controller field: the reading's error (`error` set) for a text that does not
// read, else the any-device note.
struct SourceNote {
  std::string text;
  bool error = false;
};
SourceNote controller_note(std::string_view controller);

// One row of the target list.
inline constexpr float kTargetRowHeight = 18.0f;
inline constexpr float kTargetInset = 6.0f;
inline constexpr float kLeastLabelWidth = 10.0f;
inline constexpr paint::Color32 kTargetChosen = paint::Color32::stored(15, 49, 43, 61);
inline constexpr paint::Color32 kTargetHovered = paint::Color32::stored(12, 12, 12, 12);
inline constexpr paint::Color32 kTargetTag = paint::Color32::rgb(0x707882);
inline constexpr paint::Color32 kTargetLabel = paint::Color32::stored(209, 212, 215, 230);

// "macro" for a macro, else "bound" for a knob already driven, else none.
std::optional<std::string_view> target_tag(const midi::Bindable& target, bool bound);
// The row's face in `rect` (18 points tall), clipped to it: the background (chosen over hovered,
// radius 3), the tag right-aligned 6 in, the label from 6 in, cut with "…" to the room left before
// the tag but never narrower than 10 points.
void paint_target_row(paint::Painter& painter, paint::Rect rect, const midi::Bindable& target, bool chosen,
                      bool bound, bool hovered);

}  // namespace vesk::editor::overlays::bindings_panel
