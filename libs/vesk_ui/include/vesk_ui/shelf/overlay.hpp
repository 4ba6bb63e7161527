#pragma once
// The shelf browser overlay on the GUI: while the browser is open, its prompt in a layer
// "shelf-prompt" centred in the window, or the panel "shelf-browser" 470 points wide, 24 points
// below the window's top centre: the search field, the shelf chips with "import…", the new-folder
// cell and "more…" at their right (library mode), the list of section headers and rows in a
// scroll area at most 420 points tall (rows outside it are not laid out), and the footer; a
// dragged row's title follows the pointer in "shelf-drag". Headers fold on a click, folder headers
// take dropped rows and open their menu on a right click; rows open their menu on a right click.
// What the frame decides is the editor core's (vesk_view/shelf/overlay.hpp).
//
// Threads: the GUI thread, inside a Dear ImGui frame whose context holds the theme's fonts, with
// the editor locked.

#include <optional>
#include <vector>

#include "vesk_editor/place/geometry.hpp"
#include "vesk_editor/editor/keys.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::ui::shelf {

// Where the overlay drew, for the tests.
struct ShelfOverlayDrawn {
  editor::Rect area;                  // the panel, or the prompt
  editor::Rect list;                  // the scroll area (empty for a prompt)
  std::vector<editor::Rect> headers;  // the headers drawn, in order
  size_t rows_drawn = 0;              // rows laid out this frame
  std::optional<editor::Rect> new_folder;
  bool prompt = false;
  bool primary_enabled = false;  // the prompt's primary button
};

// One frame of the overlay; none back while the browser is closed or Escape closed it.
std::optional<ShelfOverlayDrawn> shelf_browser_overlay(editor::Editor& editor, editor::FrameInput& input);

}  // namespace vesk::ui::shelf
