// Knob marks and operator signs, each one row of shapes over its grid.

#include "vesk_view/paint/marks.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <span>
#include <vector>

#include "vesk_view/paint/ink.hpp"

namespace vesk::editor::paint::marks {

namespace {

using body::ink::Ink;

// Points are in the picture's grid units, but lengths differ by shape: Dot, Ring and Dashed take
// fractions of the box height, while Dial, Tick and Circle take radii in grid units. A new shape
// needs its own case in draw.
enum class Op : uint8_t {
  Line,      // p0–p1
  Path,      // open polyline through the points
  Closed,    // closed polyline
  Fill,      // filled convex polygon
  Dot,       // filled circle at p0, radius a of the box height (at least 0.8 points)
  Ring,      // circle outline at p0, radius a of the box height (at least 1 point)
  Cubic,     // cubic Bézier p0 … p3 sampled at n + 1 points
  Quad,      // quadratic Bézier p0 … p2 sampled at n + 1 points
  Dashed,    // the polyline as dashes of a and gaps of b (fractions of the box height)
  Dial,      // arc about p0 of radius a from angle b to c degrees, every 5°
  Tick,      // the segment about p0 from radius a to radius b at angle c degrees
  Circle,    // n + 1 points about p0 of radius a from b to c degrees, the horizontal radius
             // scaled by the box's height over its width
  LetterZ,   // the ink's letter z in the cell a, b, c, d of the 26 by 20 grid
  PowerOne,  // the ink's raised minus one
};

// A role rather than a fixed colour: stroke_in and draw_with each build the strokes behind these
// names, and they differ in what they give Bright and Grey.
enum class Pen : uint8_t {
  Full,    // the caller's colour
  Half,    // the caller's colour at half strength
  Bright,  // #efe9df, twice as wide over 1.6 (the stage of an envelope mark)
  Grey,    // #6f7b84 (the grey sum)
};

// One flat record serves every shape, so the meaning of a, b, c and n depends on op. Only the
// first `count` entries of p are converted for drawing.
struct Step {
  Op op = Op::Line;
  Pen pen = Pen::Full;
  std::array<Pt, 8> p{};
  uint8_t count = 0;
  float a = 0, b = 0, c = 0;
  uint16_t n = 0;
  bool joined = false;  // a curve continuing the previous curve as one path
};

// Points are divided by grid_w and grid_h to reach the unit box, so a picture stretches with the
// box it is drawn in.
struct Picture {
  float grid_w = 11, grid_h = 11;
  std::vector<Step> steps;
};

// Takes at most eight points, the size of Step::p. A shape with more has to be split into several
// steps.
Step points(Op op, std::initializer_list<Pt> pts, Pen pen = Pen::Full) {
  assert(pts.size() <= 8);
  Step s{.op = op, .pen = pen};
  for (Pt p : pts) s.p[s.count++] = p;
  return s;
}
Step line(float x0, float y0, float x1, float y1, Pen pen = Pen::Full) {
  return points(Op::Line, {{x0, y0}, {x1, y1}}, pen);
}
Step path(std::initializer_list<Pt> pts, Pen pen = Pen::Full) { return points(Op::Path, pts, pen); }
Step closed(std::initializer_list<Pt> pts) { return points(Op::Closed, pts); }
Step fill(std::initializer_list<Pt> pts) { return points(Op::Fill, pts); }
// The radius is a fraction of the box height, not grid units: 0.1273 in the mark rows is 1.4 of 11
// units.
Step dot(float x, float y, float r) {
  Step s = points(Op::Dot, {{x, y}});
  s.a = r;
  return s;
}
Step ring(float x, float y, float r) {
  Step s = points(Op::Ring, {{x, y}});
  s.a = r;
  return s;
}
// n must be above 0, because draw divides by it. A joined curve should start where the previous
// one ends and use the same pen, since both go out as a single polyline.
Step cubic(Pt p0, Pt p1, Pt p2, Pt p3, uint16_t n, bool joined = false) {
  Step s = points(Op::Cubic, {p0, p1, p2, p3});
  s.n = n;
  s.joined = joined;
  return s;
}
Step quad(Pt p0, Pt p1, Pt p2, uint16_t n, bool joined = false) {
  Step s = points(Op::Quad, {p0, p1, p2});
  s.n = n;
  s.joined = joined;
  return s;
}
// Dash and gap are fractions of the box height, as Ink::dashed expects, while the points are in
// grid units.
Step dashed(std::initializer_list<Pt> pts, float dash, float gap) {
  Step s = points(Op::Dashed, pts);
  s.a = dash;
  s.b = gap;
  return s;
}
// The three numbers are read by op: radius, start and end angle for Dial and Circle; inner radius,
// outer radius and angle for Tick. Only Circle uses n.
Step centred(Op op, Pt centre, float a, float b, float c, uint16_t n = 0) {
  Step s = points(op, {centre});
  s.a = a;
  s.b = b;
  s.c = c;
  s.n = n;
  return s;
}
// Stores two opposite corners on the 26 by 20 grid of Ink::letter_z, whatever grid the picture
// itself has.
Step letter_z(float left, float top, float right, float bottom) {
  Step s{.op = Op::LetterZ};
  s.p[0] = {left, top};
  s.p[1] = {right, bottom};
  s.count = 2;
  return s;
}
// Carries no points: the ink draws it at a fixed place in the unit box.
Step power_one() { return Step{.op = Op::PowerOne}; }

// The dashes of `Glide` and `Knee`: 1.5 and 1.3 grid units of the 11-unit height.
constexpr float kDash = 1.5f / 11.0f;
constexpr float kGap = 1.3f / 11.0f;

Picture mark(std::initializer_list<Step> steps) { return {11.0f, 11.0f, steps}; }
Picture wide(float w, std::initializer_list<Step> steps) { return {w, 11.0f, steps}; }
// For coordinates that are already fractions of the box; dividing by a grid of 1 leaves them as
// they are.
Picture unit(std::initializer_list<Step> steps) { return {1.0f, 1.0f, steps}; }

// Draws the whole contour at half strength first and one stage over it in the bright pen, so the
// order of the two steps matters. from and to should be neighbouring corners of the contour, here
// on a grid 17.6 wide.
std::vector<Step> envelope(Pt from, Pt to) {
  return {path({{0.8f, 9.6f}, {4, 1.4f}, {7.4f, 5.4f}, {13.6f, 5.4f}, {16.8f, 9.6f}}, Pen::Half),
          line(from.x, from.y, to.x, to.y, Pen::Bright)};
}

// Looked up by the integer value of Mark, so the rows must follow the enum, as must kMarkNames. A
// row out of place would show the wrong picture under a valid name, with no error. The table is
// built on the first call and kept.
const std::array<Picture, kMarkCount>& mark_rows() {
  static const std::array<Picture, kMarkCount> rows = {{
      /* HoldFall */ mark({line(1, 2, 4.5f, 2), quad({4.5f, 2}, {7.5f, 2}, {9.5f, 9}, 12)}),
      /* Bump */ mark({cubic({1, 8.5f}, {3.5f, 8.5f}, {3.8f, 2}, {5.5f, 2}, 10),
                       cubic({5.5f, 2}, {7.2f, 2}, {7.5f, 8.5f}, {10, 8.5f}, 10, true)}),
      /* Stairs */ mark({path({{1, 9}, {4, 9}, {4, 6}, {7, 6}, {7, 3}, {10, 3}})}),
      /* Slope */ mark({line(1, 10, 10, 10), line(4, 10, 4, 8), line(7, 10, 7, 8), line(1.2f, 7.2f, 10, 1.4f)}),
      /* DialLow */ mark({centred(Op::Dial, {5.5f, 7.2f}, 4.4f, -145, -35), centred(Op::Tick, {5.5f, 7.2f}, 4.4f, 6.8f, -145)}),
      /* DialMid */ mark({centred(Op::Dial, {5.5f, 7.2f}, 4.4f, -145, -35), centred(Op::Tick, {5.5f, 7.2f}, 4.4f, 6.8f, -90)}),
      /* Wedge */ mark({fill({{1, 9}, {10, 9}, {10, 2}})}),
      /* SCurve */ mark({cubic({1, 9.6f}, {7.4f, 9.6f}, {3.6f, 1.4f}, {10, 1.4f}, 20)}),
      /* RingsRight */ wide(16.5f, {line(8.25f, 1.6f, 8.25f, 9.4f, Pen::Half), ring(9.4f, 5.5f, 0.2091f), ring(13.4f, 5.5f, 0.2091f)}),
      /* RingsCentred */ wide(16.5f, {line(8.25f, 1.6f, 8.25f, 9.4f, Pen::Half), ring(6.25f, 5.5f, 0.2091f), ring(10.25f, 5.5f, 0.2091f)}),
      /* Divide */ mark({line(1.5f, 5.5f, 9.5f, 5.5f), dot(5.5f, 2.5f, 0.1273f), dot(5.5f, 8.5f, 0.1273f)}),
      /* Percent */ mark({line(1.3f, 9.7f, 9.7f, 1.3f), dot(3, 3, 0.1273f), dot(8, 8, 0.1273f)}),
      /* TwoBars */ mark({line(1, 3, 8, 3), line(1, 8, 10, 8)}),
      /* Pair */ mark({closed({{0.667f, 1.8f}, {10.333f, 1.8f}, {10.333f, 9.2f}, {0.667f, 9.2f}}),
                       dot(3.733f, 5.5f, 0.1091f), dot(7.267f, 5.5f, 0.1091f)}),
      /* Wave */ mark({cubic({1, 5.5f}, {2.4f, 1.5f}, {3.8f, 1.5f}, {5.2f, 5.5f}, 10),
                       cubic({5.2f, 5.5f}, {6.6f, 9.5f}, {8, 9.5f}, {9.4f, 5.5f}, 10, true)}),
      /* Slashes */ mark({line(1, 2, 4, 9), line(4.5f, 2, 7.5f, 9), line(8, 2, 10.5f, 9)}),
      /* Glide */ mark({dashed({{1, 9.2f}, {4.4f, 9.2f}, {4.4f, 2}, {9.6f, 2}}, kDash, kGap),
                        cubic({1, 9.2f}, {3.8f, 9.2f}, {5.2f, 2}, {9.6f, 2}, 18)}),
      /* PeakHold */ mark({path({{1, 9}, {4, 2}, {7, 9}}), line(4, 2, 10, 2)}),
      /* EnvAttack */ {17.6f, 11.0f, envelope({0.8f, 9.6f}, {4, 1.4f})},
      /* EnvDecay */ {17.6f, 11.0f, envelope({4, 1.4f}, {7.4f, 5.4f})},
      /* EnvSustain */ {17.6f, 11.0f, envelope({7.4f, 5.4f}, {13.6f, 5.4f})},
      /* EnvRelease */ {17.6f, 11.0f, envelope({13.6f, 5.4f}, {16.8f, 9.6f})},
      /* FourLines */ mark({line(1.5f, 2, 1.5f, 9), line(4.2f, 2, 4.2f, 9), line(6.9f, 2, 6.9f, 9), line(9.6f, 2, 9.6f, 9)}),
      /* TwoOfFour */ mark({fill({{0, 2}, {3, 2}, {3, 9}, {0, 9}}), fill({{2.7f, 2}, {5.7f, 2}, {5.7f, 9}, {2.7f, 9}}),
                            line(6.9f, 2, 6.9f, 9), line(9.6f, 2, 9.6f, 9)}),
      /* Span */ mark({line(1.5f, 2.5f, 1.5f, 8.5f), line(9.5f, 2.5f, 9.5f, 8.5f), line(1.5f, 5.5f, 9.5f, 5.5f)}),
      /* FromLeft */ mark({line(1.5f, 2.5f, 1.5f, 8.5f), line(1.5f, 5.5f, 9.5f, 5.5f)}),
      /* FloorPost */ mark({line(1, 9, 10, 9), line(1, 9, 1, 5.5f)}),
      /* CeilingPost */ mark({line(1, 2, 10, 2), line(1, 2, 1, 5.5f)}),
      /* Knee */ mark({dashed({{1, 5}, {10, 5}}, kDash, kGap), cubic({2.5f, 9.5f}, {4.5f, 9.5f}, {4.2f, 1.5f}, {7.5f, 1.5f}, 14)}),
      /* Leaf */ mark({quad({1.5f, 8.3f}, {2.75f, 1.5f}, {9.5f, 3}, 14), quad({9.5f, 3}, {8.25f, 9.8f}, {1.5f, 8.3f}, 14, true)}),
      /* Gap */ mark({line(1, 8.5f, 10, 8.5f), line(1, 3, 10, 3), line(5.5f, 8, 5.5f, 3.5f)}),
      /* Arc */ mark({centred(Op::Circle, {5.5f, 5.5f}, 4.6f, -135, 155, 49)}),
      /* PlusMinus */ mark({line(3.4f, 3.2f, 7.6f, 3.2f), line(5.5f, 1.1f, 5.5f, 5.3f), line(1.6f, 8.6f, 9.4f, 8.6f)}),
  }};
  return rows;
}

// Shared by the three sum signs, which differ only in pen. The x values are whole 26ths, such as
// 0.8077 for 21 / 26, which suits the 1.3 aspect.
std::vector<Step> sum(Pen pen) {
  return {path({{0.8077f, 0.1f}, {0.2308f, 0.1f}, {0.5385f, 0.5f}, {0.2308f, 0.9f}, {0.8077f, 0.9f}}, pen)};
}
// The left bracket is fixed with its foot at the bottom, and the caller gives the three points of
// the right one. FloorSign puts that foot at the bottom as well, RoundSign at the top. The two
// short lines cross to form the x between them.
std::vector<Step> brackets(Pt right0, Pt right1, Pt right2) {
  return {path({{0.2667f, 0.1f}, {0.2667f, 0.9f}, {0.4f, 0.9f}}), path({right0, right1, right2}),
          line(0.4333f, 0.35f, 0.5667f, 0.65f), line(0.5667f, 0.35f, 0.4333f, 0.65f)};
}

// Looked up by the integer value of Notation, in step with kNotationNames. Grids are mixed: most
// rows use fractions, the integral uses 26 by 20, and the wall signs take x on a width of 26 but y
// as a fraction.
const std::array<Picture, kNotationCount>& notation_rows() {
  static const std::array<Picture, kNotationCount> rows = {{
      /* SumSign */ {1, 1, sum(Pen::Full)},
      /* LambdaSign */ unit({line(0.5f, 0.1f, 0.8846f, 0.9f), line(0.1154f, 0.9f, 0.5f, 0.1f)}),
      /* ProductSign */ unit({path({{0.1923f, 0.9f}, {0.1923f, 0.15f}, {0.8077f, 0.15f}, {0.8077f, 0.9f}})}),
      /* DivideSign */ unit({line(0.1538f, 0.5f, 0.8462f, 0.5f), dot(0.5f, 0.225f, 0.09f), dot(0.5f, 0.775f, 0.09f)}),
      /* PercentSign */ unit({ring(0.2692f, 0.25f, 0.16f), ring(0.7308f, 0.75f, 0.16f), line(0.1538f, 0.85f, 0.8462f, 0.15f)}),
      /* PlusMinusSign */ unit({line(0.5f, 0.1f, 0.5f, 0.6f), line(0.2692f, 0.35f, 0.7308f, 0.35f), line(0.2692f, 0.85f, 0.7308f, 0.85f)}),
      /* AbsSign */ unit({line(0.2308f, 0.1f, 0.2308f, 0.9f), line(0.7692f, 0.1f, 0.7692f, 0.9f),
                        line(0.3846f, 0.3f, 0.6154f, 0.7f), line(0.6154f, 0.3f, 0.3846f, 0.7f)}),
      /* RootSign */ unit({path({{0.1154f, 0.6f}, {0.2692f, 0.9f}, {0.5f, 0.1f}, {0.8846f, 0.1f}})}),
      /* SquareSign */ unit({line(0.1154f, 0.4f, 0.4231f, 0.9f), line(0.4231f, 0.4f, 0.1154f, 0.9f),
                           path({{0.5769f, 0.2f}, {0.6538f, 0.1f}, {0.8077f, 0.1f}, {0.8846f, 0.2f}, {0.5769f, 0.475f}, {0.8846f, 0.475f}})}),
      /* ReciprocalSign */ unit({line(0.1538f, 0.4f, 0.4615f, 0.9f), line(0.4615f, 0.4f, 0.1538f, 0.9f), power_one()}),
      /* IntegralSign */ {26, 20, {cubic({17, 2}, {10, 2}, {16, 18}, {9, 18}, 20)}},
      /* FloorSign */ {1, 1, brackets({0.7333f, 0.1f}, {0.7333f, 0.9f}, {0.6f, 0.9f})},
      /* RoundSign */ {1, 1, brackets({0.7333f, 0.9f}, {0.7333f, 0.1f}, {0.6f, 0.1f})},
      /* AtLeastSign */ unit({path({{0.2308f, 0.1f}, {0.6923f, 0.45f}, {0.2308f, 0.75f}}), line(0.2308f, 0.9f, 0.7308f, 0.9f)}),
      /* MaxSign */ unit({path({{0.1538f, 0.85f}, {0.5f, 0.15f}, {0.8462f, 0.85f}})}),
      /* MinSign */ unit({path({{0.1538f, 0.15f}, {0.5f, 0.85f}, {0.8462f, 0.15f}})}),
      /* UnitDelaySign */ unit({letter_z(4, 8, 12, 18), power_one()}),
      /* BlockDelaySign */ unit({letter_z(1, 8, 9, 18), line(0.4231f, 0.275f, 0.5385f, 0.275f),
                               path({{0.6538f, 0.475f}, {0.6538f, 0.1f}, {0.9231f, 0.475f}, {0.9231f, 0.1f}})}),
      /* OutOfWallSign */ {26, 1, {line(3, 0.15f, 3, 0.85f), line(7, 0.5f, 22, 0.5f), path({{17, 0.275f}, {22, 0.5f}, {17, 0.725f}})}},
      /* IntoWallSign */ {26, 1, {line(23, 0.15f, 23, 0.85f), line(4, 0.5f, 19, 0.5f), path({{14, 0.275f}, {19, 0.5f}, {14, 0.725f}})}},
      /* SumGrey */ {1, 1, sum(Pen::Grey)},
      /* SumPlain */ {1, 1, sum(Pen::Full)},
  }};
  return rows;
}

// Must stay in the order of Mark and of the rows in mark_rows, since the same index reads both.
constexpr std::array<std::string_view, kMarkCount> kMarkNames = {
    "HoldFall", "Bump", "Stairs", "Slope", "DialLow", "DialMid", "Wedge", "SCurve", "RingsRight",
    "RingsCentred", "Divide", "Percent", "TwoBars", "Pair", "Wave", "Slashes", "Glide", "PeakHold",
    "EnvAttack", "EnvDecay", "EnvSustain", "EnvRelease", "FourLines", "TwoOfFour", "Span", "FromLeft",
    "FloorPost", "CeilingPost", "Knee", "Leaf", "Gap", "Arc", "PlusMinus",
};
// Must stay in the order of Notation and of the rows in notation_rows.
constexpr std::array<std::string_view, kNotationCount> kNotationNames = {
    "SumSign", "LambdaSign", "ProductSign", "DivideSign", "PercentSign", "PlusMinusSign", "AbsSign",
    "RootSign", "SquareSign", "ReciprocalSign", "IntegralSign", "FloorSign", "RoundSign",
    "AtLeastSign", "MaxSign", "MinSign", "UnitDelaySign", "BlockDelaySign", "OutOfWallSign",
    "IntoWallSign", "SumGrey", "SumPlain",
};

// Holds the four ready strokes for one drawing call, so steps can name a role without knowing the
// colour or the box size.
struct Pens {
  Stroke full, half, bright, grey;
  const Stroke& of(Pen pen) const {
    switch (pen) {
      case Pen::Full: return full;
      case Pen::Half: return half;
      case Pen::Bright: return bright;
      case Pen::Grey: return grey;
    }
    // Reached only by a value outside the enum, which is drawn in the full pen.
    return full;
  }
};

// Stricter than the test in the ink: an infinite width is refused too, since closed outlines and
// fills go to the painter without passing through Ink.
bool draws(const Stroke& s) { return s.width > 0.0f && std::isfinite(s.width) && !s.colour.transparent(); }

float radians(float degrees) { return degrees * std::numbers::pi_v<float> / 180.0f; }

// Runs the steps in order, so later shapes lie over earlier ones. Most shapes are drawn at once;
// Bézier points are gathered in `curve` and drawn by flush, so that joined curves become one line.
void draw(const Picture& pic, Painter& painter, Rect box, const Pens& pens) {
  // Grid to unit box; Ink::at then takes it to the screen. On the 11 by 11 grid (5.5, 2.75)
  // becomes (0.5, 0.25).
  const auto unit_of = [&](Pt g) { return Pt{g.x / pic.grid_w, g.y / pic.grid_h}; };
  std::vector<Pt> curve;  // a curve's points, in units, until it is drawn
  Stroke curve_pen = pens.full;
  // Uses curve_pen, not the current step's pen, because by the time a curve is flushed the loop
  // has usually moved on to the next step. With no points gathered it draws nothing.
  const auto flush = [&] {
    if (!curve.empty()) Ink{painter, box, curve_pen, curve_pen}.path(curve);
    curve.clear();
  };
  for (const Step& step : pic.steps) {
    // Done before the pen test below, so a pending curve is still drawn, and in its proper place
    // in the order, when the next step is skipped.
    if (!step.joined) flush();
    const Stroke& pen = pens.of(step.pen);
    if (!draws(pen)) continue;
    const Ink ink{painter, box, pen, pen};
    std::vector<Pt> units;
    units.reserve(step.count);
    for (uint8_t i = 0; i < step.count; ++i) units.push_back(unit_of(step.p[i]));
    // Closed outlines and fills are handed to the painter directly, which needs screen positions
    // instead of the unit coordinates Ink takes.
    const auto mapped = [&] {
      std::vector<Pt> out;
      out.reserve(units.size());
      for (Pt u : units) out.push_back(ink.at(u));
      return out;
    };
    switch (step.op) {
      case Op::Line: ink.line(units[0].x, units[0].y, units[1].x, units[1].y); break;
      case Op::Path: ink.path(units); break;
      case Op::Closed: painter.polyline(mapped(), true, pen); break;
      case Op::Fill: painter.convex_fill(mapped(), pen.colour); break;
      case Op::Dot: ink.dot(units[0].x, units[0].y, step.a); break;
      case Op::Ring: ink.ring(units[0].x, units[0].y, step.a); break;
      case Op::Cubic:
      case Op::Quad: {
        // Remembered for the flush, which comes at the next step that is not joined or at the end
        // of the picture.
        curve_pen = pen;
        curve.reserve(curve.size() + step.n + 1);
        // A joined curve skips its first point, which the previous curve has already added. The
        // two curves of Bump, with n = 10, give 11 + 10 = 21 points. If nothing is pending, the
        // first point is kept.
        for (uint16_t i = step.joined && !curve.empty() ? 1 : 0; i <= step.n; ++i) {
          const float t = static_cast<float>(i) / static_cast<float>(step.n);
          const float u = 1.0f - t;
          Pt q;
          if (step.op == Op::Cubic) {
            // Bernstein weights, which sum to 1: t = 0 gives exactly p0 and t = 1 exactly p3, so
            // joined curves meet.
            const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
            q = {w0 * units[0].x + w1 * units[1].x + w2 * units[2].x + w3 * units[3].x,
                 w0 * units[0].y + w1 * units[1].y + w2 * units[2].y + w3 * units[3].y};
          } else {
            const float w0 = u * u, w1 = 2 * u * t, w2 = t * t;
            q = {w0 * units[0].x + w1 * units[1].x + w2 * units[2].x, w0 * units[0].y + w1 * units[1].y + w2 * units[2].y};
          }
          curve.push_back(q);
        }
        break;
      }
      case Op::Dashed: ink.dashed(units, step.a, step.b); break;
      case Op::Dial: {
        // One segment per 5°: from -145 to -35 is 110°, so 22 segments and 23 points. The end
        // angle must not be below the start, because n is unsigned.
        const uint32_t n = static_cast<uint32_t>(std::lround((step.c - step.b) / 5.0f));
        std::vector<Pt> pts = body::ink::arc(n, step.p[0].x, step.p[0].y, step.a, step.a, step.b, step.c);
        // The arc is worked out in grid units from the raw centre and radius, and only then
        // scaled, so `units` is not used here.
        for (Pt& p : pts) p = unit_of(p);
        ink.path(pts);
        break;
      }
      // At -90° about (5.5, 7.2), radii 4.4 and 6.8 give a line from (5.5, 2.8) to (5.5, 0.4),
      // straight up.
      case Op::Tick: {
        const float a = radians(step.c);
        const Pt c = step.p[0];
        const Pt from = unit_of({c.x + step.a * std::cos(a), c.y + step.a * std::sin(a)});
        const Pt to = unit_of({c.x + step.b * std::cos(a), c.y + step.b * std::sin(a)});
        ink.line(from.x, from.y, to.x, to.y);
        break;
      }
      case Op::Circle: {
        // Undoes the stretch of a box that is not square. In a box 22 wide and 11 high the factor
        // is 0.5, so on an 11 by 11 grid a radius of 4.6 comes to 4.6 points both ways. The floor
        // avoids a division by zero width.
        const float squeeze = box.height() / std::fmax(box.width(), 0.001f);
        std::vector<Pt> pts =
            body::ink::arc(step.n, step.p[0].x, step.p[0].y, step.a * squeeze, step.a, step.b, step.c);
        for (Pt& p : pts) p = unit_of(p);
        ink.path(pts);
        break;
      }
      // Passes the raw corners, because letter_z does its own division by 26 and 20.
      case Op::LetterZ: ink.letter_z(step.p[0].x, step.p[0].y, step.p[1].x, step.p[1].y); break;
      case Op::PowerOne: ink.power_one(); break;
    }
  }
  // Draws a curve that ends the picture; without it SCurve, a single cubic, would not appear at
  // all.
  flush();
}

}  // namespace

// The value is used as an index without a range check, so it must be a real Mark below kMarkCount.
std::string_view name(Mark mark) { return kMarkNames[static_cast<size_t>(mark)]; }
// Mark grids are 11 units high, so a box keeps the proportions when its width is its height times
// this over 11: a width of 17.6 at height 22 gives 35.2.
float grid_width(Mark mark) { return mark_rows()[static_cast<size_t>(mark)].grid_w; }
std::string_view name(Notation notation) { return kNotationNames[static_cast<size_t>(notation)]; }
// Width over height of the sign's box. 1.5 fits the bracket signs, whose x values are whole 30ths,
// and 1.3 is the 26 by 20 grid of the others.
float aspect(Notation notation) {
  return notation == Notation::FloorSign || notation == Notation::RoundSign ? 1.5f : 1.3f;
}

// weight is in units of the 11-unit grid height, so lines scale with the box: height 22 and weight
// 1.6 give a width of 3.2.
void stroke_in(Mark mark, Painter& painter, Rect box, Color32 colour, float weight) {
  const float width = box.height() * weight / 11.0f;
  // The bright stage comes to 1.25 times the normal width, 4 points for a width of 3.2. Grey takes
  // the caller's colour here, as no mark row uses that pen.
  const Pens pens{{width, colour}, {width, colour.strength(0.5f)}, {2.0f * width / 1.6f, Color32::rgb(0xefe9df)}, {width, colour}};
  draw(mark_rows()[static_cast<size_t>(mark)], painter, box, pens);
}

// Here weight is measured against a height of 20, not 11, so the same number gives a thinner line
// than in stroke_in: height 40 and weight 1.6 give 3.2.
void draw_with(Notation notation, Painter& painter, Rect box, Color32 colour, float weight) {
  const float width = box.height() * weight / 20.0f;
  // Only Grey ignores the caller's colour, which is how SumGrey differs from SumPlain. Half and
  // Bright are filled in to complete the set; no notation row uses them.
  const Pens pens{{width, colour}, {width, colour.strength(0.5f)}, {width, colour}, {width, Color32::rgb(0x6f7b84)}};
  draw(notation_rows()[static_cast<size_t>(notation)], painter, box, pens);
}

}  // namespace vesk::editor::paint::marks
