#pragma once
// What moves the camera and a sampler's waveform: zooming about the pointer, panning by dragging
// the empty canvas, the frame's scroll and pinch (`handle_input`), whether the scroll came from a
// wheel or a trackpad (`scroll_is_a_wheel`), and scroll over a sampler's waveform, which moves that
// waveform's window and never the camera (`wave_scroll`, routed by `route_scroll`).
//
// Every zoom written here stays within 0.05 … 3.0; a scroll, zoom factor or pointer that is not a
// finite number leaves the camera as it was.
//
// Plain functions over values; the GUI thread calls them inside a canvas frame.

#include <optional>

#include "vesk_editor/canvas/camera.hpp"
#include "vesk_editor/editor/gestures.hpp"
#include "vesk_editor/editor/keys.hpp"
#include "vesk_editor/paint/geometry.hpp"
#include "vesk_editor/shell/input.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::editor::canvas {

// The zoom per point of zoom scroll: factor exp(kZoomPerPoint × s).
inline constexpr float kZoomPerPoint = 0.005f;

// Whether the modifier the configuration names is held ("cmd" is the platform command key, Ctrl on
// Linux). `Modifier::None` is never held.
bool held(const Mods& mods, shell::Modifier modifier);

// The wheel-or-trackpad answer for this frame: the newest wheel event's unit when there is one
// (lines and pages a wheel, points a trackpad), remembered in `memory`; else what `memory` holds;
// else a trackpad.
bool scroll_is_a_wheel(std::optional<bool>& memory, std::optional<ScrollUnit> newest);

// Whether this frame's scroll zooms: the zoom modifier is held, or with no zoom modifier the
// scroll came from a wheel.
bool zoom_gate(const shell::InputConfig& config, const Mods& mods, bool wheel);

// The camera zoomed by `factor` about a screen point, which stays over the same canvas point; the
// zoom clamped to 0.05 … 3.0. A factor or point that is not finite, or a camera whose zoom is
// not positive and finite, leaves it as it was.
Camera zoom_about(const Camera& camera, Pt pointer, float factor);

// Panning by dragging the empty canvas, one frame of the drag: with the pan modifier held (always
// with none configured), the pointer's movement this frame in screen points is added to the pan;
// true when it panned, for the gesture to show the grabbing cursor. A movement that is not finite
// pans nothing.
bool drag_pan(Camera& camera, const shell::InputConfig& config, const Mods& mods, Pt moved);

// What the camera's frame handling reads.
struct NavInput {
  Rect canvas_rect;
  std::optional<Pt> pointer;
  // The pointer is over a layer other than the canvas's own and its blocks' (a popup, a panel,
  // an overlay, the minimap).
  bool over_other_layer = false;
  Pt scroll;
  float zoom_factor = 1.0f;
  Mods mods;
  bool wheel = false;  // `scroll_is_a_wheel`'s answer this frame
};

// The frame's scroll and pinch: only with the pointer inside the canvas rectangle and not over
// another layer. Zoom scroll s = dx + dy when the zoom gate is open (negated with `invert_zoom`),
// and the zoom changes by exp(0.005 s) × the zoom factor about the pointer; a scroll that does
// not zoom pans by (dx, dy).
Camera handle_input(const Camera& camera, const shell::InputConfig& config, const NavInput& in);

// The window a sampler's waveform moves to under this frame's scroll, with `band` its waveform
// strip in screen points: a zoom (the zoom gate as the camera's, times the zoom factor) about the
// pointer's place across the band, else a pan by the scroll across the band's width. None when the
// frame neither scrolls nor zooms, or its numbers are not finite.
std::optional<WaveView> wave_scroll(const WaveView& current, const Rect& band, const shell::InputConfig& config,
                                    const NavInput& in);

// The scroll routing of a canvas frame: with the pointer inside the canvas and over an axis band
// of the last frame (`Editor::axis_bands`, canvas units), a scroll or zoom moves that sampler's
// window (`Editor::set_wave_view`) and the camera stays; otherwise `handle_input` moves the camera.
// True when a waveform took the scroll.
bool route_scroll(Editor& editor, const NavInput& in);

}  // namespace vesk::editor::canvas
