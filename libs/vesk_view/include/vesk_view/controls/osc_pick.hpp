#pragma once
// The OSC address picker: a text field with the addresses heard lately listed under it, in which
// the user names the address a binding listens to, by typing it or by picking a heard one.
//
// `AddressPick` is a handle over the owner's `OscPicker` (the typed text and the highlighted
// heard address; the editor's learn state, or an add form's own) and says how typed text and
// heard addresses compete (`prefer_typed`: the add form sets it, the learn popup does not). It
// keeps no list: every call takes the heard list from its caller, in the caller's order, and the
// rows and the choice are computed anew each time, so a highlight that no longer matches a row
// counts as absent. Typed text is untrusted: `osc_address_error` decides whether it may be
// offered, and nothing it refuses is chosen while prefer_typed is clear.
//
// The row's look is painted here (`paint_pick_row`); the field and the list as Dear ImGui items
// are vesk_ui/controls/osc_pick.hpp.
//
// GUI thread only.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_editor/editor/gestures.hpp"
#include "vesk_editor/paint/color.hpp"
#include "vesk_view/paint/painter.hpp"
#include "vesk_midi/learn.hpp"

namespace vesk::editor::controls::osc_pick {

// One line of the list: a heard entry, or (entry null) the typed row standing for the trimmed
// text. Refers to the pick and the heard list; lives for one call.
struct PickRow {
  std::string_view address;
  const midi::OscSeen* entry = nullptr;
};

// What confirming now would bind: the address and its heard entry (none for a typed address).
struct Choice {
  std::string address;
  std::optional<midi::OscSeen> entry;
  bool operator==(const Choice&) const = default;
};

struct AddressPick {
  OscPicker& state;  // `typed` is the text, `chosen` the highlighted heard address
  bool prefer_typed = false;

  // The heard entries whose address holds the trimmed text (all for an empty one), in list order;
  // then, with prefer_typed clear, a usable non-empty text that no row equals as the typed row.
  std::vector<PickRow> rows(std::span<const midi::OscSeen> heard) const;
  // Moves the highlight one row down or up (clamped to the rows); nothing without rows.
  void step(std::span<const midi::OscSeen> heard, bool down);
  // The highlighted row; else, prefer_typed clear, the first row; else (prefer_typed set) a usable
  // typed address, the first row for an empty text, nothing for an unusable one.
  std::optional<Choice> chosen(std::span<const midi::OscSeen> heard) const;
  // Replaces the text; another text clears the highlight, the same changes nothing.
  void set_text(std::string_view text);
  // The user edited the text in the field: the highlight goes.
  void edited() { state.chosen.reset(); }
  // The text trimmed of white space at both ends.
  std::string_view trimmed() const;
};

// The picker's texts.
inline constexpr std::string_view kHint = "type or paste an address \u2014 /deck/1/volume";
inline constexpr std::string_view kNothingHeard = "nothing heard yet \u2014 move a control on the sender";
inline constexpr std::string_view kNoMatch = "no heard address matches";
inline constexpr std::string_view kTypedNote = "typed \u2014 not heard yet";
// "heard {n} unbound address(es) — the one moving is on top", or `kNothingHeard` for none.
std::string heading(size_t heard);

// Sizes and colours.
inline constexpr float kRowHeight = 20.0f;
inline constexpr float kFieldSize = 11.0f;    // the field, monospace
inline constexpr float kNoteSize = 9.5f;      // heading, messages
inline constexpr float kAddressSize = 10.5f;  // a row's address, monospace
inline constexpr float kValueSize = 9.5f;     // a row's value, monospace
inline constexpr float kTrackWidth = 18.0f;
inline constexpr float kTrackHeight = 4.0f;
inline constexpr float kLeastFill = 0.12f;  // any activity shows at least this much of the track
inline constexpr paint::Color32 kSelected = paint::Color32::stored(0x0f, 0x31, 0x2b, 0x3d);
inline constexpr paint::Color32 kHovered = paint::Color32::stored(0x0c, 0x0c, 0x0c, 0x0c);
inline constexpr paint::Color32 kTrack = paint::Color32::rgb(0x3a4047);
inline constexpr paint::Color32 kFill = paint::Color32::rgb(0x3fcbb4);
inline constexpr paint::Color32 kHeardText = paint::Color32::rgb(0xe8ecef);
inline constexpr paint::Color32 kTypedText = paint::Color32::rgb(0x9aa2ab);
inline constexpr paint::Color32 kValueText = paint::Color32::rgb(0x707882);
inline constexpr paint::Color32 kError = paint::Color32::rgb(0xe05a4e);

// The width of a row's level fill in points: 0 for a typed row or a level of 0 or less, else
// max(clamp(level, 0, 1), 0.12) of the track.
float fill_width(const midi::OscSeen* entry);
// The right-hand text of a row: "typed — not heard yet", "bang" without a value, else the value
// with no decimals at |x| ≥ 100 and three below.
std::string value_text(const midi::OscSeen* entry);

// One row in `rect` (20 points tall): the background (selected over hovered, radius 3), the level
// track and fill, the address and the value, all clipped to the row.
void paint_pick_row(paint::Painter& painter, paint::Rect rect, std::string_view address, const midi::OscSeen* entry,
                    bool selected, bool hovered);

}  // namespace vesk::editor::controls::osc_pick
