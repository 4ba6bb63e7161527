#pragma once
// The shelf browser's widgets on the GUI: one row of its list, the labelled path field of its
// prompts, and the "library" button that opens it from the canvas. What a row says and how it is
// painted, and when the button shows, are the editor core's (vesk_editor/shelf/browser.hpp).
//
// Rows of one list share an id scope: the caller pushes an id of its own around each (a row may
// show twice, under "recent" and on its shelf).
//
// Threads: the GUI thread, inside a Dear ImGui frame, with the editor locked.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vesk_editor/place/geometry.hpp"
#include "vesk_editor/shelf/catalog.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::ui::shelf {

// What the row did this frame.
struct ShelfRowResponse {
  bool clicked = false;            // pressed and released on the row without dragging
  bool drag_started = false;       // a drag began on the row this frame
  bool secondary_clicked = false;  // a right click on the row
  bool hovered = false;
  editor::Rect rect;  // screen points
};

// The row at the cursor across the available width, 30 points tall, sensing clicks and drags, the
// pointing hand while hovered; `depth` folders deep (12 points in each).
ShelfRowResponse shelf_row(const editor::shelf::DocRow& row, bool selected, size_t depth);

// The prompts' path field: the label at 12 points, 2 points, the hint dimmed at 9.5, 6 points,
// then a single-line field on `text` that takes the keyboard every frame. Whether Enter was
// pressed in it this frame.
bool path_field(std::string_view label, std::string_view hint, std::string& text);

// The "library" button in its own layer "library-button", its bottom-left corner 8 points in from
// the canvas's left and bottom edges: 11 points, its hover text; a click opens the library browser
// on every shelf. Not drawn inside a subgrid or over the clip editor (none back); else where the
// button went.
std::optional<editor::Rect> library_button(editor::Editor& editor, const editor::Rect& canvas);

}  // namespace vesk::ui::shelf
