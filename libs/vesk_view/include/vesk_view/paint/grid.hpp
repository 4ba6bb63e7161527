#pragma once
// The lattice of thin lines on the patch's 36-unit cells behind the blocks, its density adapting
// to the zoom: lines at least 18 points apart, every fourth shown line major.
//
// GUI thread, inside the editor's frame.

#include "vesk_view/paint/painter.hpp"

namespace vesk::editor::paint::grid {

// The camera: zoom (points per grid unit) and pan (points); grid point g lies at g × zoom + pan.
struct View {
  float zoom = 1.0f;
  Pt pan;
};

// How the lines fall at a zoom.
struct Spacing {
  float step = 1;       // grid lines skipped by: the smallest power of two t with 36 × zoom × t ≥ 18
  float points = 36;    // on screen, 36 × zoom × t
  float width = 0.9f;   // clamp(0.9 × zoom, 0.6, 1.4)
  float minor = 1;      // the minor lines' strength, min(1, max(0.6, points / 18 − 1))
};
Spacing spacing_at(float zoom);

inline constexpr Color32 kMinor = Color32::rgb(0x1e2125);
inline constexpr Color32 kMajor = Color32::rgb(0x262a30);

// Paints the lines over the smallest rectangle holding both `rect` and `clip` (screen points), for
// grid cells offset by (ox, oy) units. A camera that is not finite, or a zoom of 0 or less, draws
// nothing.
void paint(Painter& painter, const Rect& clip, const Rect& rect, const View& view, float ox, float oy);

}  // namespace vesk::editor::paint::grid
