#pragma once
// The shortcut sheet: a panel centred on the canvas listing the shortcut table (editor/shortcuts.hpp)
// group by group in up to three columns, each row the chord spelled for the platform (`spell`) and
// what it does. This is the part that needs no GUI toolkit: the rows and their heights, the columns
// and the size of the sheet (`sheet_layout`, measured through a painter), and the painting of the
// panel, its heading and the columns (`paint_sheet_frame`, `paint_sheet_columns`). The overlay that
// shows it over the canvas with its backdrop and scroll area is vesk_ui's (overlays/shortcuts.hpp).
//
// The rows of the shell's own file shortcuts (⇧⌘O, ⇧⌘S, ⌘, and ⌘R) are listed only with the
// shell-commands flag (the editor's `shell_commands`, the command menu's).
//
// GUI thread, through a painter.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_editor/editor/lines.hpp"
#include "vesk_view/paint/painter.hpp"

namespace vesk::editor::overlays {

// The sheet's look.
inline constexpr paint::Color32 kSheetBackdrop = paint::Color32::stored(0x09, 0x0c, 0x0e, 0xa8);
inline constexpr paint::Color32 kSheetPanel = paint::Color32::stored(0x1a, 0x1c, 0x20, 0xb8);
inline constexpr paint::Color32 kSheetLight = paint::Color32::rgb(0xe8ecef);
inline constexpr paint::Color32 kSheetDim = paint::Color32::rgb(0x9aa2ab);
inline constexpr paint::Color32 kSheetGrey = paint::Color32::rgb(0x707882);
inline constexpr std::string_view kSheetTitle = "every key";
inline constexpr std::string_view kSheetNote = "? or esc closes · so does a click, or any key on this sheet";
inline constexpr float kColumnWidth = 320.0f;
inline constexpr float kColumnGap = 24.0f;
inline constexpr float kChordWrap = 88.0f;
inline constexpr float kDescriptionLeft = 100.0f;
inline constexpr float kDescriptionWrap = 220.0f;

// A text broken into lines no wider than `wrap` at its blanks (a word wider than that keeps a
// line of its own), as the painter measures the font.
std::vector<std::string> wrap_text(paint::Painter& painter, paint::FontChoice font, std::string_view text, float wrap);

struct SheetRow {
  std::vector<std::string> chord;        // the chord spelled, in lines
  std::vector<std::string> description;  // in lines
  float height = 0;                      // the taller text, at least 14, plus 3
};

struct SheetGroup {
  std::string_view heading;
  std::vector<SheetRow> rows;
  float height = 0;  // 19 plus the rows
  size_t column = 0;
};

struct SheetLayout {
  std::vector<SheetGroup> groups;  // only groups with rows, in table order
  size_t columns = 1;
  float tallest = 0;               // the tallest column
  float room = 0;                  // the screen height less 78, at least 68
  bool scrolls = false;            // the tallest column is taller than the room
  paint::Rect rect;                // the sheet, centred on the screen
  paint::Rect scroll;              // the scroll area: 8 below the rule to 12 above the bottom
};

// Columns for a screen width: (width − 24) ÷ 344, whole, at least 1 and at most 3.
size_t sheet_columns(float screen_width);
// The column of each group, in order: a group moves on to the next column when there is one, the
// current column already holds a group, and the target height (the sum of the heights over the
// columns) is below the column's height plus half the group's.
std::vector<size_t> place_groups(const std::vector<float>& heights, size_t columns);

// The rows, columns and size of the sheet over the screen rectangle.
SheetLayout sheet_layout(paint::Painter& painter, paint::Rect screen, Os os, bool shell_commands);

// The panel, the title, the note and the rule.
void paint_sheet_frame(paint::Painter& painter, const SheetLayout& layout);
// The columns, with the scroll area's top-left at `origin` (moved up by the scroll).
void paint_sheet_columns(paint::Painter& painter, const SheetLayout& layout, paint::Pt origin);

}  // namespace vesk::editor::overlays
