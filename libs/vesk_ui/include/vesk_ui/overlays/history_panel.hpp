#pragma once
// The history panel on Dear ImGui: the layer "history-panel" hung from the canvas's top right, 8
// points in and 8 down (further left by the Bindings panel's width and 8 while that panel is open),
// 240 points wide: the header ("history", "×", the hint), a separator and the scrolling list of
// rows, which scrolls to the current row once each time the position moves. A click on a row jumps
// there after the layer; "×" closes the panel. The rows, the jump and a row's face are the editor
// core's (vesk_view/overlays/history_panel.hpp).
//
// Threads: the GUI thread, inside a Dear ImGui frame whose context holds the theme's fonts, with
// the editor locked.

#include "vesk_editor/place/geometry.hpp"
#include "vesk_view/overlays/history_panel.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::ui::overlays {

// One row at the cursor, the available width × 24 points: its face, the pointing hand and its hover
// text; whether it was clicked.
bool history_row(const editor::Editor& editor, const editor::overlays::history_panel::TreeRow& row);

// The panel for this frame while it is open, over the canvas rectangle (screen points).
void history_panel(editor::Editor& editor, const editor::Rect& canvas);

}  // namespace vesk::ui::overlays
