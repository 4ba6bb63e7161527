// Unit-box pictures drawn through the painter.

#include "vesk_view/paint/ink.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>


namespace vesk::editor::body::ink {

namespace {

// A width that is not a number fails the comparison too, so it draws nothing.
bool draws(const Stroke& s) { return s.width > 0.0f && !s.colour.transparent(); }

// A picture's point list: on the stack for the short paths pictures are made of, on the heap past
// that. Its points are not initialised until written.
class Points {
 public:
  // 64 points still fit inline; 65 go to the heap, and data_ is pointed there.
  explicit Points(size_t n) : size_(n) {
    if (n > kInline) {
      heap_.resize(n);
      data_ = heap_.data();
    }
  }
  // Not copyable, because a copied data_ would still point into the other object's inline buffer.
  Points(const Points&) = delete;
  Points& operator=(const Points&) = delete;
  Pt& operator[](size_t i) { return data_[i]; }
  operator std::span<const Pt>() const { return {data_, size_}; }

 private:
  static constexpr size_t kInline = 64;
  // Inside a union the array's points are not constructed, so a short path costs no set-up.
  union {
    Pt inline_[kInline];
  };
  std::vector<Pt> heap_;
  Pt* data_ = inline_;
  size_t size_;
};

}  // namespace

// Unit (0, 0) is the top left of the box and (1, 1) the bottom right. Values outside that range
// are not clamped and land outside the box.
Pt Ink::at(Pt unit) const { return {rect.x0 + unit.x * rect.width(), rect.y0 + unit.y * rect.height()}; }

void Ink::stroked(std::span<const Pt> points, Stroke s) const {
  if (points.size() < 2 || !draws(s)) return;
  Points mapped(points.size());
  for (size_t i = 0; i < points.size(); ++i) mapped[i] = at(points[i]);
  painter.polyline(mapped, false, s);
}

void Ink::line(float x0, float y0, float x1, float y1) const {
  if (!draws(stroke)) return;
  painter.line(at({x0, y0}), at({x1, y1}), stroke);
}

void Ink::ex(float x0, float y0, float x1, float y1) const {
  line(x0, y0, x1, y1);
  line(x1, y0, x0, y1);
}

// The radius is a fraction of the height alone, so the dot stays round in a wide box. Only the
// colour is tested, since a fill has no stroke width.
void Ink::dot(float x, float y, float r) const {
  if (stroke.colour.transparent()) return;
  painter.circle_filled(at({x, y}), std::fmax(r * rect.height(), 0.8f), stroke.colour);
}

void Ink::ring(float x, float y, float r) const {
  if (!draws(stroke)) return;
  painter.circle_stroked(at({x, y}), std::fmax(r * rect.height(), 1.0f), stroke);
}

// With dashes of 3 and gaps of 2, a segment of 10 is drawn over 0–3 and 5–8.
void Ink::dashed(std::span<const Pt> points, float dash, float gap) const {
  if (points.size() < 2 || !draws(stroke)) return;
  const float on = dash * rect.height();
  const float off = gap * rect.height();
  // A dash must have a positive, finite length, or the walk below would not advance properly.
  if (!(on > 0.0f) || !std::isfinite(on)) return;
  // Without a positive gap, or with one that is not a number, the dashes would touch, so the path
  // is drawn solid.
  if (!(off > 0.0f)) {
    path(points);
    return;
  }
  if (!std::isfinite(off)) return;
  Points mapped(points.size());
  for (size_t i = 0; i < points.size(); ++i) mapped[i] = at(points[i]);
  const std::span<const Pt> path_points = mapped;
  // Walk the path, alternating: `left` of the current dash or gap remains. A dash holds at most
  // every point of the path and one cut at each end.
  bool drawing = true;
  // Carried over from one segment to the next, so a dash bends round a corner instead of starting
  // afresh there.
  float left = on;
  Points piece(path_points.size() + 1);
  size_t in_piece = 0;
  const auto dash_out = [&] { painter.polyline(std::span<const Pt>(piece).first(in_piece), false, stroke); };
  piece[in_piece++] = path_points.front();
  for (size_t i = 1; i < path_points.size(); ++i) {
    Pt a = path_points[i - 1];
    const Pt b = path_points[i];
    float length = std::hypot(b.x - a.x, b.y - a.y);
    // An infinite length would never shrink below `left` and the loop would not end. Dashes
    // already sent stay drawn.
    if (!std::isfinite(length)) return;
    while (length > left) {
      const float t = left / length;
      // Measured from `a`, which moves up to the last cut, with `length` being what remains from
      // there to b.
      const Pt cut{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
      if (drawing) {
        piece[in_piece++] = cut;
        dash_out();
      }
      // The cut ends one piece and starts the next. During a gap it merely sits in the first slot
      // until the next cut replaces it.
      in_piece = 0;
      piece[in_piece++] = cut;
      length -= left;
      a = cut;
      drawing = !drawing;
      left = drawing ? on : off;
    }
    left -= length;
    if (drawing) piece[in_piece++] = b;
  }
  if (drawing && in_piece >= 2) dash_out();
}

// Two end points and four corners per pulse, so no pulses give a flat line at `low`. y grows
// downwards, so `low` is the larger number. Pulses are joined in the order given; one out of order
// makes the line double back.
void Ink::train(std::span<const Pulse> pulses, float low, float high) const {
  Points points(2 + 4 * pulses.size());
  size_t n = 0;
  points[n++] = {0.0f, low};
  const auto place = [](float v) {
    // Positions keep a margin of 0.03 at both sides: 0.25 lands at 0.265, and not a number counts
    // as 0.
    const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    return 0.03f + 0.94f * c;
  };
  for (const Pulse& p : pulses) {
    const float xs = place(p.first), xe = place(p.second);
    points[n++] = {xs, low};
    points[n++] = {xs, high};
    points[n++] = {xe, high};
    points[n++] = {xe, low};
  }
  points[n++] = {1.0f, low};
  path(points);
}

void Ink::trains(std::span<const Pulse> upper, std::span<const Pulse> lower) const {
  train(upper, 0.4f, 0.04f);
  train(lower, 0.96f, 0.6f);
}

float plot_value(uint8_t form, float x) {
  switch (form) {
    case 1: {
      // The floor on x avoids a division by zero. The curve reaches 0.707 at x = 0.16.
      const float k = 0.16f / std::fmax(x, 0.001f);
      return 1.0f / std::sqrt(1.0f + k * k);
    }
    // Forms 2 and 3 are inverses that both run from 0 to 1: x = 0.5 gives about 0.77 here and 0.2
    // there.
    case 2: return 0.25f * std::log2(15.0f * x + 1.0f);
    case 3: return (std::exp2(4.0f * x) - 1.0f) / 15.0f;
    default: return 0.0f;
  }
}

void Ink::plot(uint8_t form) const {
  if (form < 1 || form > 3) return;
  const std::array<Pt, 3> axes = {{{0.1f, 0.04f}, {0.1f, 0.92f}, {0.96f, 0.92f}}};
  ghost(axes);
  // The curves do not change: each form's 33 points are worked out once.
  using Curve = std::array<Pt, 33>;
  static const std::array<Curve, 3> curves = [] {
    std::array<Curve, 3> out;
    for (uint8_t k = 1; k <= 3; ++k) {
      for (size_t i = 0; i < out[k - 1].size(); ++i) {
        const float x = static_cast<float>(i) / 32.0f;
        const float f = std::clamp(plot_value(k, x), 0.0f, 1.0f);
        // Fits the curve to the axes above: f = 0 lies on the horizontal one at 0.92, f = 1 at the
        // top at 0.04.
        out[k - 1][i] = {0.1f + 0.86f * x, 0.04f + 0.88f * (1.0f - f)};
      }
    }
    return out;
  }();
  path(curves[form - 1]);
}

// The arguments are on a grid of 26 by 20 and are divided down to unit coordinates here.
void Ink::letter_z(float left, float top, float right, float bottom) const {
  const std::array<Pt, 4> z = {{{left / 26.0f, top / 20.0f},
                                {right / 26.0f, top / 20.0f},
                                {left / 26.0f, bottom / 20.0f},
                                {right / 26.0f, bottom / 20.0f}}};
  path(z);
}

void Ink::power_one() const {
  line(14.5f / 26.0f, 5.5f / 20.0f, 17.5f / 26.0f, 5.5f / 20.0f);
  const std::array<Pt, 3> one = {{{20.0f / 26.0f, 4.0f / 20.0f}, {22.0f / 26.0f, 2.0f / 20.0f}, {22.0f / 26.0f, 9.5f / 20.0f}}};
  path(one);
}

// Gives n + 1 points, or just the start when n is 0. With y growing downwards, rising angles turn
// clockwise on screen and -90 points up.
std::vector<Pt> arc(uint32_t n, float cx, float cy, float rx, float ry, float start_degrees, float end_degrees) {
  std::vector<Pt> out;
  out.reserve(n + 1);
  for (uint32_t i = 0; i <= n; ++i) {
    const float t = n == 0 ? 0.0f : static_cast<float>(i) / static_cast<float>(n);
    const float a = (start_degrees + (end_degrees - start_degrees) * t) * std::numbers::pi_v<float> / 180.0f;
    out.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return out;
}

// Both ends are among the n + 1 points; n = 0 gives only the start.
std::vector<Pt> quad(uint32_t n, float x0, float y0, float x1, float y1, float x2, float y2) {
  std::vector<Pt> out;
  out.reserve(n + 1);
  for (uint32_t i = 0; i <= n; ++i) {
    const float t = n == 0 ? 0.0f : static_cast<float>(i) / static_cast<float>(n);
    const float u = 1.0f - t;
    out.push_back({u * u * x0 + 2.0f * u * t * x1 + t * t * x2, u * u * y0 + 2.0f * u * t * y1 + t * t * y2});
  }
  return out;
}

}  // namespace vesk::editor::body::ink
