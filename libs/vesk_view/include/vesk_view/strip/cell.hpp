#pragma once
// What the strip's cells share: the cell geometry (a value line 10 points below the top, a caption
// line 9 points above the bottom, a typed field 13 points tall over the value line), the room the
// strip's fixed cells take, and the four routines every cell is built from: `region` (an element
// that reacts to the pointer, with its hover wash), `stack` (a value over a caption), `scrub` (a
// value dragged from where the drag began) and `typed_field` (the editor's open entry drawn and
// settled in a cell).
//
// The cells know no GUI toolkit: they draw through `Layout`, which the GUI library implements over
// Dear ImGui (vesk_ui/strip/layout.hpp) and tests implement by hand. A layout lends the cell its
// painter, claims rectangles for interaction, keeps a few numbers per element while a drag lasts,
// draws the text edit of the open entry and holds the frame's strip hint: one hover text per frame
// that the status bar shows instead of the status line (the last writer of a frame wins; gone the
// next frame).
//
// GUI thread, inside one frame.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/division.hpp"
#include "vesk_editor/controls/field.hpp"
#include "vesk_view/paint/painter.hpp"

namespace vesk::editor::strip::cell {

using controls::field::FieldOutcome;
using controls::field::OpenEntry;
using controls::field::Target;
using paint::Color32;
using paint::Pt;
using paint::Rect;

// The editor's entry slot: no entry or exactly one.
using EntrySlot = std::optional<OpenEntry>;

// ---- The strip's room -----------------------------------------------------------------------

// The room the strip's fixed cells take, and the steps in which the silence cell and the gauges grow.
inline constexpr float kFixedWidth = 456.0f;
inline constexpr float kRoomSteps[3] = {110.0f, 146.0f, 178.0f};
inline constexpr float kSilenceWidths[4] = {0.0f, 20.0f, 56.0f, 88.0f};

// What the silence cell and the gauges get from the strip's full width: the room is the width less
// the fixed cells; the silence cell is 0 points wide under 110 points of room, 20 under 146, 56
// under 178 and 88 from there; the gauges learn which of the three steps the room reaches.
struct Widths {
  float room = 0;
  float silence = 0;
  std::array<bool, 3> gauges{};
  bool operator==(const Widths&) const = default;
};
Widths widths(float full_width);

// ---- Look -------------------------------------------------------------------------------------

inline constexpr Color32 kFill = Color32::rgb(0x24272c);      // a cell's fill
inline constexpr Color32 kOutline = Color32::rgb(0x353b42);   // its 1-point border
inline constexpr Color32 kDivider = Color32::rgb(0x2d3238);   // dividers between its sections
inline constexpr Color32 kValue = Color32::rgb(0xe8ecef);     // a live value
inline constexpr Color32 kDimmed = Color32::rgb(0x9aa2ab);    // captions, and values that cannot change
inline constexpr Color32 kUnknown = Color32::rgb(0x707882);   // "–": nothing to show
inline constexpr Color32 kWash = Color32::stored(5, 5, 5, 5);  // the hover wash, white at alpha 5
inline constexpr float kCellRadius = 5.0f;
inline constexpr float kValueSize = 10.0f;
inline constexpr float kCaptionSize = 8.5f;

// The value line's centre: 10 points below the top; the caption's: 9 points above the bottom.
inline float value_y(const Rect& r) { return r.y0 + 10.0f; }
inline float caption_y(const Rect& r) { return r.y1 - 9.0f; }
// Where a typed field replaces the value line: 6 points narrower than the rectangle, 13 tall,
// centred on the value line.
Rect field_rect(const Rect& r);

// A cell's fill and border (corner radius 5), and a 1-point divider at `x` from 4 points below the
// top to 4 points above the bottom.
void frame(paint::Painter& painter, const Rect& r);
void divider(paint::Painter& painter, const Rect& r, float x);

// ---- The toolkit's side -----------------------------------------------------------------------

// What an element is to accessibility (the element's name travels with it).
enum class Role : uint8_t { DragValue = 0, Label = 1, Button = 2 };

// The toolkit's answer for one element this frame.
struct Response {
  uint64_t id = 0;  // the element's identifier, made from its name within the enclosing layout
  bool hovered = false;
  bool clicked = false;         // a primary click, or a keyboard or accessibility activation
  bool double_clicked = false;  // clicked, in the frame the pointer reports a double click
  bool dragged = false;         // being dragged now
  bool drag_started = false;    // the press that starts the drag happened this frame
  bool drag_released = false;   // the press that held the element ended this frame
  std::optional<Pt> drag_total;  // the drag's movement since the press, when the toolkit has it
  Pt drag_frame;                 // this frame's pointer movement
};

class Layout {
 public:
  virtual ~Layout() = default;
  virtual paint::Painter& painter() = 0;
  // The next rectangle of exactly this size in the strip's row.
  virtual Rect claim(float width, float height) = 0;
  // Claims `r` for interaction under `name`; an element that is not interactive only hovers.
  virtual Response interact(const Rect& r, std::string_view name, Role role, bool interactive) = 0;
  // The toolkit's temporary memory: a number kept under a key until replaced.
  virtual std::optional<double> recall(uint64_t key) = 0;
  virtual void remember(uint64_t key, double value) = 0;
  // Keeps Tab from moving keyboard focus this frame: a typed field takes it as its own key.
  virtual void hold_focus_against_tab() = 0;
  // The open entry's text edit in `r`, text centred.
  virtual FieldOutcome draw_entry(const Rect& r, OpenEntry& entry) = 0;
  // The frame's strip hint: replaces what an earlier element of the frame set.
  virtual void set_hint(std::string_view text) = 0;
  // The corner radius of the current style, for the hover wash.
  virtual float wash_radius() = 0;
  // Takes the frame's strip hint out (the status bar shows it); none when no element set one.
  virtual std::optional<std::string> take_hint() { return std::nullopt; }
  // The element's context menu: opened by a secondary click on it, true while it shows (then
  // `end_menu` closes the frame's menu). A layout without menus shows none.
  virtual bool begin_menu(const Response& element) {
    (void)element;
    return false;
  }
  // One item of the open menu with its hover text; true when chosen (the menu then closes).
  virtual bool menu_item(std::string_view label, std::string_view hover) {
    (void)label;
    (void)hover;
    return false;
  }
  virtual void menu_separator() {}
  virtual void end_menu() {}
};

// The key `salt` makes of an element's identifier (FNV-1a over both).
uint64_t salted(uint64_t id, std::string_view salt);

// ---- The routines -----------------------------------------------------------------------------

// An element of a cell under `name`. Interactive: it takes clicks and drags, is a drag-value to
// accessibility and shows the hover wash while hovered or dragged; otherwise it only hovers and is
// a label.
Response region(Layout& layout, const Rect& r, std::string_view name, bool interactive);

// A value line centred at (centre x, top + 10) in the medium family at 10 points in `colour`, over a
// caption centred at (centre x, bottom − 9) at 8.5 points in #9aa2ab.
void stack(Layout& layout, const Rect& r, std::string_view value, std::string_view caption, Color32 colour);

// The caption line alone.
void caption(Layout& layout, const Rect& r, std::string_view text);

// The value dragged to, while the element is dragged; nothing otherwise. The value at the press is
// kept under the element's "scrub-from" key; the result is that start (the current value when
// none was kept) plus dx × per_x + dy × per_y of the drag's whole movement (this frame's when the
// toolkit has no total), the bracket in single precision. Screen y grows downwards: a negative
// per_y makes an upward drag raise the value. No clamp and no rounding.
std::optional<double> scrub(Layout& layout, const Response& response, double current, float per_x, float per_y);

// Sets the frame's strip hint while the element is hovered or dragged.
void hint(Layout& layout, const Response& response, std::string_view text);

// What a strip typed field reports.
template <class T>
struct TypedOutcome {
  enum class Kind : uint8_t {
    Idle = 0,     // no entry is open for the field's target
    Open = 1,     // the entry is open: being typed, or cancelled this frame
    Done = 2,     // committed and read: `value`, and `tab` when committed with Tab
    Refused = 3,  // committed and not read: `message`, "{label}: {reason}"
  };
  Kind kind = Kind::Idle;
  std::optional<T> value;
  bool tab = false;
  std::string message;

  static TypedOutcome idle() { return {}; }
  static TypedOutcome open() { return {Kind::Open, std::nullopt, false, {}}; }
  static TypedOutcome done(T v, bool tab) { return {Kind::Done, std::move(v), tab, {}}; }
  static TypedOutcome refused(std::string m) { return {Kind::Refused, std::nullopt, false, std::move(m)}; }
  bool operator==(const TypedOutcome&) const = default;
};

// The first steps of every typed field: none when no entry is open for `target`; otherwise Tab is
// held for the field, the entry is drawn over the value line of `cell` and its outcome returned; a
// cancel has emptied the slot.
std::optional<FieldOutcome> settle(Layout& layout, const Rect& cell, EntrySlot& slot, const Target& target);

// The rest: a commit read by `read` (which answers the value or the reason) closes the slot on a
// value, and on a refusal keeps the entry with its focus request set.
template <class T, class Read>
TypedOutcome<T> typed_field(Layout& layout, const Rect& cell, EntrySlot& slot, const Target& target,
                            std::string_view label, Read&& read) {
  const std::optional<FieldOutcome> outcome = settle(layout, cell, slot, target);
  if (!outcome) return TypedOutcome<T>::idle();
  if (*outcome == FieldOutcome::Editing || *outcome == FieldOutcome::Cancel) return TypedOutcome<T>::open();
  dorvek::Result<T, std::string> value = read(std::string_view(slot->text));
  if (!value) {
    slot->focus_request = true;
    std::string message(label);
    message += ": ";
    message += value.error();
    return TypedOutcome<T>::refused(std::move(message));
  }
  slot.reset();
  return TypedOutcome<T>::done(std::move(value).value(), *outcome == FieldOutcome::CommitTab);
}

// The strip's four typed fields of the record-arm and mute-launch cells.
// "arm on": a launch grid (`grid::parse` with the bar).
TypedOutcome<LaunchQuantize> typed_field(Layout& layout, const Rect& cell, EntrySlot& slot, Target::ArmOn,
                                         float bar_beats);
// "bars": a take's length in bars, none for free (`arm::parse_length`).
TypedOutcome<std::optional<uint32_t>> typed_field(Layout& layout, const Rect& cell, EntrySlot& slot,
                                                  Target::ArmBars);
// "grid": the trimmed text when the bar offers that division (`check_expressible`).
TypedOutcome<std::string> typed_field(Layout& layout, const Rect& cell, EntrySlot& slot, Target::ArmGrid,
                                      float bar_beats);
// "mute on": a launch grid (`grid::parse` with the bar).
TypedOutcome<LaunchQuantize> typed_field(Layout& layout, const Rect& cell, EntrySlot& slot, Target::MuteOn,
                                         float bar_beats);

// Opens the entry on `target` with `text`, focus requested; an entry open elsewhere is replaced.
void open_entry(EntrySlot& slot, const Target& target, std::string text);

// Rounds halves away from zero.
double round_half_away(double v);

}  // namespace vesk::editor::strip::cell

// The cells' vocabulary, for every cell of the strip (`strip::arm`, `strip::launch`, …) to name
// plainly.
namespace vesk::editor::strip {

using cell::Color32;
using cell::EntrySlot;
using cell::Layout;
using cell::Pt;
using cell::Rect;
using cell::Response;
using cell::Role;
using cell::Target;

}  // namespace vesk::editor::strip
