#pragma once
// `Ink`: the small drawing vocabulary the picture-like painters share (operator symbols,
// portraits, glyphs, notation marks). A picture is described once in unit coordinates of its box,
// (0, 0) the top-left corner and (1, 1) the bottom-right, y down, and drawn at any size in one
// main stroke and one faint ghost stroke for guides and axes. A unit point (u, v) lands at
// (x0 + u × width, y0 + v × height) of `rect`; lengths in units (radii, dashes, gaps) are
// multiplied by the box's height.
//
// A stroke of width 0 or less, or whose colour has all four bytes zero, draws nothing; a path of
// fewer than two points draws nothing. Each primitive builds only its own point list and adds one
// shape to the painter (one per dash); nothing stays between frames.
//
// `arc` and `quad` build point lists for curves (in whatever coordinates they are given).
//
// GUI thread, through the painter it is lent.

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk_view/paint/painter.hpp"

namespace vesk::editor::body::ink {

using paint::Pt;
using paint::Rect;
using paint::Stroke;

// A pulse of a train: where it starts and ends, as fractions of the box's width.
using Pulse = std::pair<float, float>;

struct Ink {
  paint::Painter& painter;
  Rect rect;
  Stroke stroke;
  Stroke ghost_stroke;

  // The unit point on the screen.
  Pt at(Pt unit) const;

  // An open polyline through the points in `s`.
  void stroked(std::span<const Pt> points, Stroke s) const;
  void line(float x0, float y0, float x1, float y1) const;
  void path(std::span<const Pt> points) const { stroked(points, stroke); }
  void ghost(std::span<const Pt> points) const { stroked(points, ghost_stroke); }
  // A cross: (x0, y0)–(x1, y1) and (x1, y0)–(x0, y1).
  void ex(float x0, float y0, float x1, float y1) const;
  // A filled circle in the stroke's colour, radius r × height but at least 0.8 points.
  void dot(float x, float y, float r) const;
  // A circle outline in the stroke, radius r × height but at least 1 point.
  void ring(float x, float y, float r) const;
  // The polyline as dashes of dash × height with gaps of gap × height, a dash first; a dash that
  // turns a corner follows it. A dash that is not a positive length draws nothing; no gap draws
  // the whole line.
  void dashed(std::span<const Pt> points, float dash, float gap) const;
  // A pulse train across the box: from (0, low) up and down each pulse in the order given (its
  // start and end clamped to 0 … 1 and placed at 0.03 + 0.94 × value), ending at (1, low); one
  // polyline.
  void train(std::span<const Pulse> pulses, float low, float high) const;
  // Two trains: the upper between y 0.4 (low) and 0.04 (high), the lower between 0.96 and 0.6.
  void trains(std::span<const Pulse> upper, std::span<const Pulse> lower) const;
  // A small graph: the axes (0.1, 0.04) → (0.1, 0.92) → (0.96, 0.92) in the ghost stroke, then
  // the function sampled at 33 points x = i / 32, clamped to 0 … 1, through
  // (0.1 + 0.86 x, 0.04 + 0.88 (1 − f(x))). Forms: 1, 1 / √(1 + (0.16 / max(x, 0.001))²), a
  // steep rise that flattens; 2, 0.25 log₂(15x + 1); 3, (2^(4x) − 1) / 15. Any other form draws
  // nothing.
  void plot(uint8_t form) const;
  // A "Z" on a grid of 26ths of the width and 20ths of the height: top-left → top-right →
  // bottom-left → bottom-right.
  void letter_z(float left, float top, float right, float bottom) const;
  // A superscript minus one on the same grid: the bar (14.5, 5.5)–(17.5, 5.5), then the one
  // through (20, 4), (22, 2), (22, 9.5).
  void power_one() const;
};

// The sampled function of `Ink::plot`'s form at x (before clamping); 0 for an unknown form.
float plot_value(uint8_t form, float x);

// n + 1 points of an ellipse's arc: for i = 0 … n, a = start + (end − start) × i / n degrees,
// (cx + rx cos a, cy + ry sin a); with y down, growing angles turn clockwise on screen. n 0 gives
// the start point alone.
std::vector<Pt> arc(uint32_t n, float cx, float cy, float rx, float ry, float start_degrees, float end_degrees);
// n + 1 points of the quadratic Bézier curve through control points P0, P1, P2 at t = i / n.
std::vector<Pt> quad(uint32_t n, float x0, float y0, float x1, float y1, float x2, float y2);

}  // namespace vesk::editor::body::ink
