#pragma once
// One module browser row on the GUI: a Dear ImGui item across the available width, 30 points
// tall, sensing clicks and drags, with the pointing hand while hovered and the row's hover text as
// a tooltip. What the row says and how it is painted are the editor core's
// (vesk_view/browser/row.hpp).
//
// Rows of one list share an id scope: the caller pushes an id of its own (the row's running index)
// around each, as the same row may show twice (under "recent" and in its category).
//
// Threads: the GUI thread, inside a Dear ImGui window, with the editor locked.

#include "vesk_editor/browser/listing.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::ui::browser {

// What the row did this frame.
struct RowResponse {
  bool clicked = false;       // pressed and released on the row without dragging
  bool drag_started = false;  // a drag began on the row this frame
  bool hovered = false;
  editor::Rect rect;  // screen points
};

// Draws the row at the cursor, `selected` filling it as the highlighted row.
RowResponse browser_row(const Registry& registry, const editor::browser::listing::RowItem& row, bool selected);

}  // namespace vesk::ui::browser
