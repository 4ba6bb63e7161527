#pragma once
// The two keyboard-driven popups of the canvas, their frame logic without the toolkit: the module
// search popup (the module browser's listing, searched, filtered by category chips, rows added by
// Enter, click or drag, or a kind swapped in for a block's) and the OSC learn popup (the address
// picker over the addresses heard lately, binding on Enter or a click). vesk_ui/canvas/popups.hpp
// draws them and fills the canvas frame's `module_search` and `osc_popup` seams with them.
//
// Opening the module search popup is `Editor::open_browser` (add mode, picked rows landing at the
// given cell) or `open_swap_browser`; the canvas gestures call them. The OSC popup shows while an
// OSC learn is armed.
//
// Indices read against a listing or a heard list are clamped to what is there this frame: a
// selected row past the end (the listing shrank with a new query) is the last row, never an index
// past it.
//
// GUI thread, inside the canvas frame.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_editor/browser/listing.hpp"
#include "vesk_editor/canvas/camera.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_editor/editor/keys.hpp"
#include "vesk_midi/learn.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::editor::canvas::popups {

// ---- The module search popup ----
inline constexpr std::string_view kSearchId = "module-browser";
inline constexpr std::string_view kAddHint = "search modules \u2014 Enter adds, drag places";
inline constexpr std::string_view kSwapHint = "search a kind \u2014 Enter swaps in place, Esc keeps";
inline constexpr std::string_view kAllChip = "all";
inline constexpr std::string_view kCompanions = "Default companions";
inline constexpr std::string_view kCompanionsOn = "a filter arrives with its envelope";
inline constexpr std::string_view kCompanionsOff = "bare modules only";
inline constexpr std::string_view kNoMatch = "no match";
inline constexpr float kSearchWidth = 440.0f;
inline constexpr float kSearchListHeight = 360.0f;
inline constexpr float kTopGap = 24.0f;  // below the screen's top centre
inline constexpr float kChipSize = 11.0f;
inline constexpr float kCompanionsNoteSize = 10.0f;
inline constexpr float kSectionTitleSize = 10.0f;

// What the keys did before the popup is drawn.
struct SearchKeys {
  bool closed = false;  // Escape: the popup closed and shows nothing this frame
  bool scroll = false;  // an arrow moved the selection: scroll it into view
  bool enter = false;
};

// Escape closes; the arrows are consumed and move `selected` (↓ wins over ↑), clamped to the rows
// (0 with none); without an arrow `selected` is clamped to the last row; Enter is taken.
SearchKeys search_keys(Editor& editor, FrameInput& input, size_t rows);

// The filter after a chip click: the category, or all when it was the filter already.
uint8_t chip_click(uint8_t filter, uint8_t category);

// What the popup's area reported this frame.
struct SearchOutcome {
  std::optional<browser::listing::RowItem> picked;   // a row clicked
  std::optional<browser::listing::RowItem> dragged;  // a drag started on a row (add mode only)
  bool query_changed = false;
  uint8_t filter = browser::listing::kAllCategories;
};

// After the area: a changed query or filter resets the selection to the first row; a started drag
// is carried; a picked row goes to `add_item` at the browser's place and the popup closes;
// otherwise Enter runs `browser_activate_selected`. Whether something was added.
bool apply_search(Editor& editor, const SearchOutcome& outcome, bool enter);

// ---- The OSC learn popup ----
inline constexpr std::string_view kOscId = "osc-bind-picker";
inline constexpr std::string_view kOscKeysHint = "Enter binds \u00b7 \u2191\u2193 picks \u00b7 Esc cancels";
inline constexpr float kOscWidth = 300.0f;
inline constexpr float kOscListHeight = 160.0f;
inline constexpr float kOscTitleSize = 11.0f;
inline constexpr float kOscHintSize = 9.0f;
inline constexpr float kAnchorGap = 6.0f;
// While the popup shows, the frame is painted again this long after (the heard list changes
// without input).
inline constexpr double kOscRepaintSeconds = 0.1;

// "Bind OSC → {label}", the label empty without a learn target.
std::string osc_title(const Editor& editor);

// What the keys did: the arrows are consumed and step the pick (↓ wins); Enter is taken.
struct OscKeys {
  bool scroll = false;
  bool enter = false;
};
OscKeys osc_keys(Editor& editor, FrameInput& input);

// Where the popup goes: its top-left corner under the anchor's bottom-left (screen points), 6
// down; without an anchor its top centre at the screen's top centre, 24 down. The anchor is reset.
struct OscPlace {
  Pt at;
  bool top_centre = false;  // `at` is the popup's top centre rather than its top-left corner
};
OscPlace osc_place(Editor& editor, float screen_width);

// A row clicked binds its address with the heard entry's value (none for an address not heard);
// otherwise Enter runs `confirm` (the bindings' confirmation of the pick; nothing while it is
// empty). Whether a binding was made.
bool apply_osc(Editor& editor, const std::optional<std::string>& clicked, bool enter,
               const std::function<bool(Editor&)>& confirm);

}  // namespace vesk::editor::canvas::popups
