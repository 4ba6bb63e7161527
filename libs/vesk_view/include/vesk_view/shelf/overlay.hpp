#pragma once
// One frame of the shelf browser overlay, without the toolkit: what the frame decides before the
// panel is drawn (a prompt shown in place of the list, Escape, the sections and visible rows, the
// arrow keys, Enter) and what it does with the panel's report afterwards (the search and chip
// resetting the selection, a drag begun or dropped on a folder header, the one action dispatched,
// a chosen row opened, played or loaded by mode, a press outside closing it). The GUI draws the
// panel between the two (vesk_ui/shelf/overlay.hpp).
//
// Control threads only, under the editor's lock.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk_editor/place/geometry.hpp"
#include "vesk_editor/paint/color.hpp"
#include "vesk_view/paint/painter.hpp"
#include "vesk_editor/shelf/catalog.hpp"
#include "vesk_editor/shelf/tree.hpp"

namespace vesk::editor {
class Editor;
struct FrameInput;
}  // namespace vesk::editor

namespace vesk::editor::shelf {

inline constexpr const char* kShelfBrowserId = "shelf-browser";
inline constexpr const char* kShelfPromptId = "shelf-prompt";
inline constexpr const char* kShelfDragId = "shelf-drag";
inline constexpr float kShelfBrowserWidth = 470.0f;
inline constexpr float kShelfBrowserTop = 24.0f;  // below the window's top centre
inline constexpr float kShelfListHeight = 420.0f;  // the list's scroll area at most
inline constexpr float kShelfBrowserRounding = 8.0f;
inline constexpr float kShelfChipSize = 11.0f;
inline constexpr float kShelfFooterSize = 9.0f;
inline constexpr float kShelfDragSize = 11.0f;
inline constexpr float kShelfDragRight = 12.0f;  // the drag label's left-centre from the pointer
inline constexpr float kShelfDragUp = 6.0f;
inline constexpr float kNewFolderCell = 18.0f;
inline constexpr float kShelfControlSize = 10.0f;  // "import…" and "more…"

// ---- Section headers ----

inline constexpr float kSectionHeaderHeight = 20.0f;
inline constexpr float kSectionIndent = 12.0f;  // per "/" of a folder's path
inline constexpr paint::Color32 kSectionHover = paint::Color32::stored(10, 10, 10, 10);
inline constexpr paint::Color32 kSectionDrop = paint::Color32::stored(19, 61, 54, 77);
inline constexpr paint::Color32 kSectionCaretTop = paint::Color32::rgb(0x707882);  // 112, 120, 130
inline constexpr paint::Color32 kSectionTitle = paint::Color32::rgb(0x9AA2AB);     // 154, 162, 171
inline constexpr paint::Color32 kSectionLeaf = paint::Color32::rgb(0xE8ECEF);      // 232, 236, 239
inline constexpr paint::Color32 kSectionCount = paint::Color32::rgb(0x707882);     // 112, 120, 130
inline constexpr float kSectionTitleSize = 10.0f;
inline constexpr float kSectionLeafSize = 10.5f;
inline constexpr float kSectionCountSize = 9.0f;
inline constexpr std::string_view kSectionHoverText = "click to fold";
inline constexpr std::string_view kFolderHeaderHover =
    "click to fold; drop a row here to move it; right-click to rename or delete";

// How far a section's header is indented: 12 points per "/" of a folder's path; none otherwise.
float section_indent(const Section& section);
// The header's leading text: the folder's leaf for a folder section, else the title.
std::string_view section_label(const Section& section);

// Where a header went, in the painter's units.
struct HeaderPainted {
  paint::Rect fill;  // empty when nothing was filled
  paint::Rect caret, label, count;
};
// Paints one header in `rect` (the full width, 20 points tall): the hover or drop fill, the fold
// caret, the title or the folder's leaf, the row count right-aligned 6 points in.
HeaderPainted paint_section_header(paint::Painter& painter, paint::Rect rect, const Section& section, bool hovered,
                                   bool dragging);

// ---- The frame ----

enum class BrowserStep : uint8_t {
  Closed,  // nothing to draw (closed, or Escape closed it or its prompt)
  Prompt,  // draw `shelf_prompt` alone
  List,    // draw the panel
};
// Steps before drawing: a prompt with Escape is dropped (and the frame ends); a prompt is shown
// alone; Escape without one closes the browser (the query and selection kept).
BrowserStep browser_step(Editor& editor, FrameInput& input);

// What the panel is drawn from, built before it.
struct BrowserFrame {
  std::vector<Section> sections;
  std::vector<size_t> visible;  // the row indexes of the visible rows, in section order
  size_t shown = 0;             // the rows of every shelf section, folded ones included
  size_t total = 0;             // the library rows
  std::vector<std::pair<LibraryKind, size_t>> chips;  // the mode's shelves with their library rows
  std::optional<DocRow> dragged;
  bool enter = false;
  bool library_mode = true;
  std::string hint, empty_text, footer;
};
// Builds the frame and takes the arrow keys (up or down, both: down), the selection kept within
// the visible rows (0 with none).
BrowserFrame build_browser_frame(Editor& editor, FrameInput& input);

// A folder header the dragged row may land on.
struct DropTarget {
  Rect rect;
  LibraryKind shelf = LibraryKind::patches;
  std::string folder;
};
// What the panel did.
struct PanelReport {
  bool query_changed = false;
  std::optional<LibraryKind> filter;   // the chip chosen (the browser's own when untouched)
  std::optional<size_t> drag_start;    // a row index in `rows`
  std::optional<size_t> clicked;       // a row index in `rows`
  std::optional<TreeAction> action;
  std::vector<DropTarget> drops;
  Rect panel;
  bool menu_open = false;  // a row, folder or "more…" menu is open
};
// Steps after drawing, given the pointer (screen points), whether any button was released and
// whether the primary one went down this frame.
void finish_browser_frame(Editor& editor, const BrowserFrame& frame, PanelReport report,
                          std::optional<std::pair<float, float>> pointer, bool released, bool pressed);

// The prompt's frame once drawn: a commit carries it out, a cancel drops it, else it stays.
void finish_prompt_frame(Editor& editor, ShelfPrompt prompt, bool commit, bool cancel);

}  // namespace vesk::editor::shelf
