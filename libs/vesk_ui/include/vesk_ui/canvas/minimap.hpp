#pragma once
// The minimap on Dear ImGui: a borderless window "minimap" at the frame's minimap rectangle, brought
// to the front, holding one invisible button of its size that takes clicks and drags; the editor
// core paints it (vesk_view/canvas/minimap.hpp) on the window's draw list, its ground and sketch
// drawn again from what `kept` keeps while they stay as they were.
//
// Threads: the GUI thread, inside a Dear ImGui frame, under `gui_mutex`, with the editor locked by
// the caller.

#include "vesk_ui/canvas/canvas.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_view/canvas/frame.hpp"

namespace vesk::ui::canvas {

// The minimap area: painted (keeping its pictures in `kept` when given), and what the pointer did to
// it (a target in canvas units).
editor::canvas::MinimapPick minimap_area(editor::Editor& editor, const editor::Rect& canvas_rect,
                                         const editor::canvas::MinimapGeometry& geometry,
                                         paint::KeptMeshes* kept = nullptr);

// Fills the canvas's `minimap_geometry` and `minimap` seams, the second with kept pictures of its own.
void add_minimap(CanvasParts& parts);

}  // namespace vesk::ui::canvas
