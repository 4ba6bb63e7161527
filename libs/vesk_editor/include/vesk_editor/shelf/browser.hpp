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
// library button's rule and a list row's subtitle are here, the row's look in the view
// (vesk_view/shelf/row.hpp), drawn by the GUI (vesk_ui/shelf/row.hpp).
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

// The line under the title: the description, else the name; with tags, "  ·  " and the tags joined
// by single spaces ("bass/Pluck  ·  dark warm").
std::string row_subtitle(const DocRow& row);

}  // namespace vesk::editor::shelf
