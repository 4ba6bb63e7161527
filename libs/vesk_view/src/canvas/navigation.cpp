// Zooming, panning, the frame's scroll and pinch, and the waveform's scroll.

#include "vesk_view/canvas/navigation.hpp"

#include <algorithm>
#include <cmath>

#include "vesk_editor/editor.hpp"

namespace vesk::editor::canvas {

namespace {

bool finite(Pt p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool inside(const Rect& r, Pt p) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

// Zero means the scroll does not zoom, which handle_input takes as leave to pan with it. Both axes
// count, so a sideways scroll zooms as well: (0, 12) gives 12, or -12 when inverted.
float zoom_scroll(const shell::InputConfig& config, const NavInput& in) {
  if (!zoom_gate(config, in.mods, in.wheel)) return 0.0f;
  const float s = in.scroll.x + in.scroll.y;
  return config.invert_zoom ? -s : s;
}

}  // namespace

// None counts as not held, so a caller for whom None means "no modifier needed" must test for it
// first, as zoom_gate and drag_pan do.
bool held(const Mods& mods, shell::Modifier modifier) {
  switch (modifier) {
    case shell::Modifier::None: return false;
    case shell::Modifier::Shift: return mods.shift;
    case shell::Modifier::Alt: return mods.alt;
    case shell::Modifier::Cmd: return mods.command || mods.mac_cmd;
    case shell::Modifier::Ctrl: return mods.ctrl;
  }
  return false;
}

// Frames without a scroll event answer from the last unit seen; before the first event the answer
// is false.
bool scroll_is_a_wheel(std::optional<bool>& memory, std::optional<ScrollUnit> newest) {
  if (newest) memory = *newest != ScrollUnit::Points;
  return memory.value_or(false);
}

// Without a zoom modifier the device decides: a wheel zooms and other scrolling pans. With one
// set, only the modifier counts.
bool zoom_gate(const shell::InputConfig& config, const Mods& mods, bool wheel) {
  if (config.zoom_modifier == shell::Modifier::None) return wheel;
  return held(mods, config.zoom_modifier);
}

bool drag_pan(Camera& camera, const shell::InputConfig& config, const Mods& mods, Pt moved) {
  if (config.pan_modifier != shell::Modifier::None && !held(mods, config.pan_modifier)) return false;
  if (!finite(moved)) return false;
  camera.pan.first += moved.x;
  camera.pan.second += moved.y;
  return true;
}

// Keeps the canvas point under the pointer in place. With the pointer at x 100, pan 20, zoom 1 and
// factor 2 within the limits, that point is 80, so the new pan is 100 - 2 * 80 = -60.
Camera zoom_about(const Camera& camera, Pt pointer, float factor) {
  if (!std::isfinite(factor) || !finite(pointer) || !std::isfinite(camera.zoom) || !(camera.zoom > 0)) return camera;
  // The pan is worked out from the clamped zoom, not from the factor, so zooming on at a limit
  // does not slide the canvas.
  const float next = std::clamp(camera.zoom * factor, kMinZoom, kMaxZoom);
  Camera out;
  out.pan = {pointer.x - next * (pointer.x - camera.pan.first) / camera.zoom,
             pointer.y - next * (pointer.y - camera.pan.second) / camera.zoom};
  out.zoom = next;
  if (!std::isfinite(out.pan.first) || !std::isfinite(out.pan.second)) return camera;
  return out;
}

Camera handle_input(const Camera& camera, const shell::InputConfig& config, const NavInput& in) {
  if (!in.pointer || !finite(*in.pointer) || !inside(in.canvas_rect, *in.pointer)) return camera;
  if (in.over_other_layer) return camera;
  if (!finite(in.scroll) || !std::isfinite(in.zoom_factor)) return camera;
  const float s = zoom_scroll(config, in);
  // The exponential makes equal scrolls multiply the zoom equally, so scrolling +s and then -s
  // cancels out away from the limits. The pinch factor multiplies on top.
  const float factor = std::exp(kZoomPerPoint * s) * in.zoom_factor;
  Camera out = camera;
  if (factor != 1.0f) out = zoom_about(camera, *in.pointer, factor);
  // A scroll that zoomed must not pan too. A pinch leaves `s` at zero, so its scroll is added
  // after the zoom has set the pan.
  if (s == 0.0f && (in.scroll.x != 0.0f || in.scroll.y != 0.0f)) {
    out.pan.first += in.scroll.x;
    out.pan.second += in.scroll.y;
  }
  return out;
}

// Nothing is returned when the input would not change the view, which lets route_scroll hand it to
// the camera.
std::optional<WaveView> wave_scroll(const WaveView& current, const Rect& band, const shell::InputConfig& config,
                                    const NavInput& in) {
  if (!in.pointer || !finite(*in.pointer) || !finite(in.scroll) || !std::isfinite(in.zoom_factor)) return std::nullopt;
  const bool scrolls = in.scroll.x != 0.0f || in.scroll.y != 0.0f;
  if (!scrolls && in.zoom_factor == 1.0f) return std::nullopt;
  const float width = std::max(band.width(), 1.0f);
  const float z = in.zoom_factor * std::exp(kZoomPerPoint * zoom_scroll(config, in));
  if (z != 1.0f) {
    const float anchor = std::clamp((in.pointer->x - band.x0) / width, 0.0f, 1.0f);
    return current.zoomed(anchor, z);
  }
  // A span of at most 1 keeps the upper bound 1 - span from falling below 0, as std::clamp
  // requires. With span 0.5, width 200 and a scroll of 40, start moves by -0.1.
  const float span = std::clamp(current.span, 0.0001f, 1.0f);
  const float start = std::clamp(current.start - span * (in.scroll.x + in.scroll.y) / width, 0.0f, 1.0f - span);
  return WaveView{start, span};
}

bool route_scroll(Editor& editor, const NavInput& in) {
  const Camera camera = camera_of(editor);
  if (in.pointer && !in.over_other_layer && inside(in.canvas_rect, *in.pointer)) {
    for (const auto& [node, band] : editor.axis_bands) {
      const Rect screen = to_screen(camera, band);
      if (!inside(screen, *in.pointer)) continue;
      const std::optional<WaveView> moved = wave_scroll(editor.wave_view_of(node), screen, editor.input, in);
      // The band under the pointer has no use for this input, so the search ends and the camera
      // gets it.
      if (!moved) break;
      editor.set_wave_view(node, moved->start, moved->span);
      return true;
    }
  }
  set_camera(editor, handle_input(camera, editor.input, in));
  return false;
}

}  // namespace vesk::editor::canvas
