#pragma once
// The minimap on Dear ImGui: a borderless window "minimap" at the frame's minimap rectangle, brought
// to the front, holding one invisible button of its size that takes clicks and drags; the editor
// core paints it (vesk_editor/canvas/minimap.hpp) on the window's draw list.
//
// Threads: the GUI thread, inside a Dear ImGui frame, under `gui_mutex`, with the editor locked by
// the caller.

#include "vesk_editor/canvas/frame.hpp"
#include "vesk_ui/canvas/canvas.hpp"

namespace vesk::ui::canvas {

// The minimap area: painted, and what the pointer did to it (a target in canvas units).
editor::canvas::MinimapPick minimap_area(editor::Editor& editor, const editor::Rect& canvas_rect,
                                         const editor::canvas::MinimapGeometry& geometry);

// Fills the canvas's `minimap_geometry` and `minimap` seams.
void add_minimap(CanvasParts& parts);

}  // namespace vesk::ui::canvas
