// The camera: mapping, the cell under a point and the framings; a waveform's window zoomed.

#include "vesk_editor/canvas/camera.hpp"

#include <algorithm>
#include <cmath>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/place/spawn.hpp"

namespace vesk::editor {

WaveView WaveView::zoomed(float anchor, float factor) const {
  const float span2 = std::clamp(span / std::max(factor, 0x1p-23f), 0.0001f, 1.0f);
  const float start2 = std::clamp(start + span * anchor - anchor * span2, 0.0f, 1.0f - span2);
  return WaveView{start2, span2};
}

}  // namespace vesk::editor

namespace vesk::editor::canvas {

Pt to_screen(const Camera& camera, Pt canvas) {
  return {camera.pan.first + camera.zoom * canvas.x, camera.pan.second + camera.zoom * canvas.y};
}

// The inverse of `to_screen`; the zoom must not be 0.
Pt to_canvas(const Camera& camera, Pt screen) {
  return {(screen.x - camera.pan.first) / camera.zoom, (screen.y - camera.pan.second) / camera.zoom};
}

Rect to_screen(const Camera& camera, const Rect& canvas) {
  const Pt a = to_screen(camera, Pt{canvas.x0, canvas.y0});
  const Pt b = to_screen(camera, Pt{canvas.x1, canvas.y1});
  return Rect{a.x, a.y, b.x, b.y};
}

Camera camera_of(const Editor& editor) { return Camera{editor.pan, editor.zoom}; }

void set_camera(Editor& editor, const Camera& camera) {
  editor.pan = camera.pan;
  editor.zoom = camera.zoom;
}

// The rectangle's corner is subtracted after mapping, so it is in canvas units here.
Pos cell_under(const Camera& camera, const Rect& canvas_rect, Pt screen) {
  const Pt at = to_canvas(camera, screen);
  return place::cell_of(at.x - canvas_rect.x0, at.y - canvas_rect.y0);
}

// Solves `to_screen` for the pan: point 100 at zoom 2 in a width of 800 needs 400 - 200 = 200. It
// uses the clamped zoom, or the point would miss the middle.
Camera centered_on(Pt point, float zoom, Pt size) {
  const float z = std::clamp(zoom, kMinZoom, kMaxZoom);
  return Camera{{size.x / 2.0f - z * point.x, size.y / 2.0f - z * point.y}, z};
}

// As `centered_on`, but around the middle of a rectangle in screen units that need not start at 0.
Camera centre_view_on(const Rect& canvas_rect, Pt point, float zoom) {
  const float z = std::clamp(zoom, kMinZoom, kMaxZoom);
  const float cx = (canvas_rect.x0 + canvas_rect.x1) * 0.5f;
  const float cy = (canvas_rect.y0 + canvas_rect.y1) * 0.5f;
  return Camera{{cx - point.x * z, cy - point.y * z}, z};
}

}  // namespace vesk::editor::canvas
