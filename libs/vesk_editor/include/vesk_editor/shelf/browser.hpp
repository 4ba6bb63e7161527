#pragma once
// The shelf browser's state and what the editor core does for it: the library window inside the
// editor, a floating panel over the canvas in one of three modes (library: the patches and presets
// shelves, opening a row replaces the patch; gestures: the saved gestures, a row plays; samples:
// the samples shelf, a row loads into one sampler block).
//
// The browser never reads the disk while it draws: it lists a cache held in `ShelfBrowser` (the
// rows, the folders of the patches and presets shelves, which rows are recent) that
// `refresh_shelf_cache` rebuilds from the library on opening and after every change to the
// library, never per frame. The openers reset the browser and fill the cache for their mode; the
// library button and a list row are described here (what shows, where, in what colour) and
// drawn by the GUI (vesk_ui/shelf/row.hpp).
//
// Control threads only (the thread that holds the editor).

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk_contract/id.hpp"
#include "vesk_editor/paint/color.hpp"
#include "vesk_editor/paint/painter.hpp"
#include "vesk_editor/shelf/catalog.hpp"
#include "vesk_library/kind.hpp"

namespace vesk::editor {
class Editor;
struct KeyHooks;
}  // namespace vesk::editor

namespace vesk::editor::shelf {

// The browser, one per editor.
struct ShelfBrowser {
  bool open = false;
  bool focus_search = false;  // give the search field the keyboard next frame; consumed when read
  std::string query;          // kept while open, emptied by every opening
  std::optional<LibraryKind> shelf_filter;  // the shelf chip; none: every shelf of the mode
  size_t selected = 0;                      // an index into the frame's visible rows
  bool scroll_to_selected = false;          // one-shot: bring the selected row into view
  // The cache: the rows the browser may list, every folder of the patches and presets shelves, and
  // the indexes of the recent rows, newest first.
  std::vector<DocRow> rows;
  std::vector<ShelfFolder> folders;
  std::vector<size_t> recent;
  std::set<std::string> collapsed;  // the fold keys of the sections folded shut
  std::optional<size_t> drag;       // the index in `rows` of the row being dragged
  std::optional<NodeId> sample_target;  // samples mode: the block a chosen row loads into
  bool gestures = false;                // gestures mode
  bool host_imports = false;            // the shell answers import requests with its own dialog

  // The shelves the mode lists: gestures, else samples while a sample target is set, else patches
  // and presets.
  std::vector<LibraryKind> shelves() const;
};

// Rebuilds the library-mode cache: the rows of the patches and presets shelves in their listing
// order; the editor's recents pruned against them (a shelf entry needs its row, a file entry its
// file) and mapped to rows, a recent file outside the library appending its own row; the folders of
// the patches then the presets shelf (none without a library).
void refresh_shelf_cache(Editor& editor);

// Library mode: open, the search focused and empty, the first row selected, no filter, no sample
// target, not gestures, no drag; the cache refreshed; then the filter is `initial` when given (⌘P
// passes presets).
void open_library_browser(Editor& editor, std::optional<LibraryKind> initial = std::nullopt);

// Gestures mode: the same resets and refresh, then the saved gestures as the rows, with no recents
// and no folders.
void open_gesture_browser(Editor& editor);

// Samples mode for a sampler block: the samples shelf as the rows, no recents. A block the
// document lacks, or whose kind has no sample slot, is refused with the status "that block does not
// play a file", nothing else changing; false then.
bool open_sample_browser_on(Editor& editor, NodeId block);

// The key handler's and command menu's reach into the browser and the save prompt: the browser's
// open flag, the openers, saving and the save prompt, and where Save writes.
void shelf_key_hooks(Editor& editor, KeyHooks& hooks);

// ---- The library button ----

inline constexpr const char* kLibraryButtonId = "library-button";
inline constexpr const char* kLibraryButtonLabel = "library";
inline constexpr const char* kLibraryButtonHover =
    "open a patch or a preset \u2014 your library, folders and all (\u2318O)";
inline constexpr float kLibraryButtonInset = 8.0f;  // from the canvas's left and bottom edges
inline constexpr float kLibraryButtonSize = 11.0f;

// Whether the button shows: not inside a subgrid, not over the clip editor.
bool library_button_shown(const Editor& editor);
// The button's click: the library browser on every shelf.
void press_library_button(Editor& editor);

// ---- One row of the list ----

inline constexpr float kShelfRowHeight = 30.0f;
inline constexpr float kShelfRowIndent = 12.0f;  // per folder depth
inline constexpr paint::Color32 kShelfRowSelected = paint::Color32::stored(15, 49, 43, 61);
inline constexpr paint::Color32 kShelfRowHovered = paint::Color32::stored(12, 12, 12, 12);
inline constexpr paint::Color32 kShelfRowTitle = paint::Color32::rgb(0xE8ECEF);     // 232, 236, 239
inline constexpr paint::Color32 kShelfRowSubtitle = paint::Color32::rgb(0x9AA2AB);  // 154, 162, 171
inline constexpr paint::Color32 kShelfRowCreator = paint::Color32::rgb(0x707882);   // 112, 120, 130
inline constexpr float kShelfRowTitleSize = 11.5f;
inline constexpr float kShelfRowSubtitleSize = 9.0f;
inline constexpr float kShelfRowCreatorSize = 8.0f;

// The line under the title: the description, else the name; with tags, "  ·  " and the tags joined
// by single spaces ("bass/Pluck  ·  dark warm").
std::string row_subtitle(const DocRow& row);

// Where the row's texts went, in the painter's units (empty rectangles for texts not drawn).
struct ShelfRowPainted {
  paint::Rect left;  // the row's box after the depth's indent
  paint::Rect title, subtitle, creator;
  std::string subtitle_text;  // as drawn, cut with "…" when it did not fit
};

// Paints the row in `rect` (the full width, `kShelfRowHeight` tall), moved right 12 points per
// depth: the fill (selected before hovered, corner radius 4), the title's top-left at (left + 6,
// top + 3), the subtitle's bottom-left at (left + 6, bottom − 3) cut to the row's width less the
// indent less 12, the creator's top-right at (right − 6, top + 4).
ShelfRowPainted paint_shelf_row(paint::Painter& painter, paint::Rect rect, const DocRow& row, bool selected,
                                bool hovered, size_t depth);

}  // namespace vesk::editor::shelf
