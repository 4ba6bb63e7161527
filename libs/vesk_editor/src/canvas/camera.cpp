// The camera: mapping, the cell under a point, zooming, the frame's scroll and the waveform's.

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

namespace {

bool finite(Pt p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool inside(const Rect& r, Pt p) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

float zoom_scroll(const shell::InputConfig& config, const NavInput& in) {
  if (!zoom_gate(config, in.mods, in.wheel)) return 0.0f;
  const float s = in.scroll.x + in.scroll.y;
  return config.invert_zoom ? -s : s;
}

}  // namespace

Pt to_screen(const Camera& camera, Pt canvas) {
  return {camera.pan.first + camera.zoom * canvas.x, camera.pan.second + camera.zoom * canvas.y};
}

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

Pos cell_under(const Camera& camera, const Rect& canvas_rect, Pt screen) {
  const Pt at = to_canvas(camera, screen);
  return place::cell_of(at.x - canvas_rect.x0, at.y - canvas_rect.y0);
}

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

bool scroll_is_a_wheel(std::optional<bool>& memory, std::optional<ScrollUnit> newest) {
  if (newest) memory = *newest != ScrollUnit::Points;
  return memory.value_or(false);
}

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

Camera zoom_about(const Camera& camera, Pt pointer, float factor) {
  if (!std::isfinite(factor) || !finite(pointer) || !std::isfinite(camera.zoom) || !(camera.zoom > 0)) return camera;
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
  const float factor = std::exp(kZoomPerPoint * s) * in.zoom_factor;
  Camera out = camera;
  if (factor != 1.0f) out = zoom_about(camera, *in.pointer, factor);
  if (s == 0.0f && (in.scroll.x != 0.0f || in.scroll.y != 0.0f)) {
    out.pan.first += in.scroll.x;
    out.pan.second += in.scroll.y;
  }
  return out;
}

Camera centered_on(Pt point, float zoom, Pt size) {
  const float z = std::clamp(zoom, kMinZoom, kMaxZoom);
  return Camera{{size.x / 2.0f - z * point.x, size.y / 2.0f - z * point.y}, z};
}

Camera centre_view_on(const Rect& canvas_rect, Pt point, float zoom) {
  const float z = std::clamp(zoom, kMinZoom, kMaxZoom);
  const float cx = (canvas_rect.x0 + canvas_rect.x1) * 0.5f;
  const float cy = (canvas_rect.y0 + canvas_rect.y1) * 0.5f;
  return Camera{{cx - point.x * z, cy - point.y * z}, z};
}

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
      if (!moved) break;
      editor.set_wave_view(node, moved->start, moved->span);
      return true;
    }
  }
  set_camera(editor, handle_input(camera, editor.input, in));
  return false;
}

}  // namespace vesk::editor::canvas
