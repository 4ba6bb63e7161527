#pragma once
// The camera over the canvas: the mapping between screen points and canvas units (screen = pan +
// zoom × canvas), the cell under a point, and the framings the minimap and the agent's screenshots
// ask for (`centre_view_on`, `centered_on`), each zoom within 0.05 … 3.0. What a scroll, a pinch or
// a drag of the empty canvas does to it is the view's (vesk_view/canvas/navigation.hpp).
//
// Plain functions over values; the GUI thread calls them inside a canvas frame.

#include "vesk_contract/node_record.hpp"
#include "vesk_editor/editor/camera.hpp"
#include "vesk_editor/paint/geometry.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::editor::canvas {

using paint::Pt;

// Screen points of a canvas point and back.
Pt to_screen(const Camera& camera, Pt canvas);
Pt to_canvas(const Camera& camera, Pt screen);
Rect to_screen(const Camera& camera, const Rect& canvas);

// The editor's camera, and setting it.
Camera camera_of(const Editor& editor);
void set_camera(Editor& editor, const Camera& camera);

// The grid cell under a screen point: its canvas position less the canvas rectangle's top-left
// corner, divided by 36 and rounded to the nearest cell, halves away from zero.
Pos cell_under(const Camera& camera, const Rect& canvas_rect, Pt screen);

// The camera that shows `point` (canvas units) at the middle of a view of `size` points, at `zoom`
// clamped to 0.05 … 3.0.
Camera centered_on(Pt point, float zoom, Pt size);
// The camera that shows `point` at the canvas rectangle's centre, the zoom kept within limits.
Camera centre_view_on(const Rect& canvas_rect, Pt point, float zoom);

}  // namespace vesk::editor::canvas
