#pragma once
// The minimap: a box in the canvas's bottom-right corner showing the whole current grid (its
// sketch, sketch.hpp) with the visible part outlined, shown only while some block lies outside the
// view; a click or a drag on it centres the view on that point. This file decides whether it shows,
// where and at what scale (`map_for`, `minimap_geometry`), paints it (`paint_minimap`, a sketch
// itself with `paint_sketch`) and turns a
// point on it back into the canvas (`minimap_target`); the area that takes the pointer is the
// toolkit's (the canvas frame's `minimap` seam).
//
// Sketches sit with grid cell (0, 0) at (0, 0); the canvas puts it at the canvas rectangle's
// top-left corner. The view handed to `map_for` and the point the minimap picks are moved between
// the two here.
//
// GUI thread, inside a canvas frame.

#include <cstdint>
#include <optional>
#include <span>

#include "vesk_view/canvas/frame.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::editor::canvas {

inline constexpr float kMinimapWidth = 200.0f;   // points
inline constexpr float kMinimapHeight = 132.0f;
inline constexpr float kMinimapMargin = 8.0f;    // from the space's bottom-right corner
inline constexpr paint::Color32 kMinimapView = paint::Color32::stored(162, 165, 167, 179);  // #e8ecef × 0.7
// What the minimap's kept pictures' keys begin with (`paint_minimap`).
inline constexpr uint32_t kMinimapKeyTag = 0x4d4d4150;  // "MMAP"

// Where a sketch of `bounds` (none: no blocks) sits in `space` beside a `view` (both rectangles of
// the grid, canvas units): none without blocks or while the view holds every block (edges count);
// else the view and the blocks grown by one cell, scaled into 200 × 132 points flush with the
// bottom-right corner of the frame 8 points inside `space`'s.
std::optional<MinimapGeometry> map_for(const std::optional<Rect>& bounds, const Rect& view, const Rect& space);

// The screen rectangle the minimap may sit in: the canvas rectangle, its right edge moved left of
// the open bindings panel (its width + 16) but never left of 40 % of the canvas's width.
Rect minimap_space(const Editor& editor, const Rect& canvas_rect);

// The visible part of the grid in sketch units: the canvas rectangle through the camera, less the
// grid's origin.
Rect sketch_view(const Editor& editor, const Rect& canvas_rect);

// The frame's minimap: the current scope's sketch at the current history position, the view and
// the space above.
std::optional<MinimapGeometry> minimap_geometry(Editor& editor, const Rect& canvas_rect);

// The minimap at `geometry.screen`: the ground #0d1215, the scope's sketch with the selection
// highlighted (the two kept by a painter that keeps, under the sketch's edition, the geometry and
// the selection), the view outlined inside in (162, 165, 167, 179).
void paint_minimap(paint::Painter& painter, Editor& editor, const Rect& canvas_rect, const MinimapGeometry& geometry);

// A sketch, blocks first, then the cables, through `geometry`: each block's plate #24272c × 0.72
// (0.92 when highlighted, 1.0 when muted, which is then veiled), at least 2 points a side about its
// centre, a highlighted one outlined inside in its colour × 0.7; each cable a 1-point line. The
// minimap and a subgrid block's face both draw theirs so.
void paint_sketch(paint::Painter& painter, const Sketch& sketch, const MinimapGeometry& geometry,
                  std::span<const NodeId> highlighted);

// The canvas point (the grid's origin at the canvas rectangle's top-left) under the screen point
// `at` of the minimap.
Pt minimap_target(const MinimapGeometry& geometry, const Rect& canvas_rect, Pt at);

}  // namespace vesk::editor::canvas
