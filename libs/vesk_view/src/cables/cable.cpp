// Cable shapes, their polylines and distances, route planning, the climb rule and the cable pass.

#include "vesk_view/cables/cable.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include <emmintrin.h>

#include "vesk_editor/canvas/colors.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_view/canvas/frame.hpp"

namespace vesk::editor::cables {

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// A straight cubic takes one point per 12 of its length; this many at most, so that a cable
// between blocks far apart on the grid stays a bounded polyline.
constexpr int kStraightSamplesMax = 1024;

Pt plus(Pt a, Pt b) { return {a.x + b.x, a.y + b.y}; }
Pt minus(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
Pt times(Pt a, float k) { return {a.x * k, a.y * k}; }
float dot(Pt a, Pt b) { return a.x * b.x + a.y * b.y; }
float cross(Pt a, Pt b) { return a.x * b.y - a.y * b.x; }
float norm(Pt a) { return std::sqrt(a.x * a.x + a.y * a.y); }
bool finite_pt(Pt p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The unit vector along `d`; `d` itself when it has no length.
Pt unit(Pt d) {
  const float length = norm(d);
  return length == 0.0f ? d : Pt{d.x / length, d.y / length};
}

Pt pt_of(Pos p) { return {p.x, p.y}; }

// A segment count: `x` rounded up within lo … hi (lo for a number that is not one).
int sample_count(float x, int lo, int hi) {
  const float up = std::ceil(x);
  if (!(up >= static_cast<float>(lo))) return lo;
  if (up >= static_cast<float>(hi)) return hi;
  return static_cast<int>(up);
}

// The two knots of the plain S-curve.
std::array<Knot, 2> curve_knots(Pt from, Pt to) {
  const float h = std::max(std::fabs(to.x - from.x), 40.0f) / 2.0f;
  return {Knot{from, {1, 0}, 0, h}, Knot{to, {1, 0}, h, 0}};
}

// The approach from the output socket to the foot, then the climb.
std::vector<Knot> climb_path(const Climb& c, Pt from) {
  const Pt q = c.foot;
  const Pt x = c.bent != 0 ? c.knee : c.tip;
  const Pt u = unit(minus(x, q));
  const float r = c.radius;
  std::vector<Knot> knots;
  if (r > from.y - q.y) {
    // Level to a point r below the foot, then up into it along an arc of radius r.
    const float s = from.x > q.x ? -1.0f : 1.0f;
    const float theta = std::acos(std::clamp(s * u.x, -1.0f, 1.0f));
    const float k = (4.0f / 3.0f) * std::tan(theta / 4.0f) * r;
    const float h = std::max(std::fabs(q.x - s * r - from.x), 40.0f) / 2.0f;
    knots = {Knot{from, {1, 0}, 0, h}, Knot{{q.x - s * r, q.y + r}, {s, 0}, h, k}, Knot{q, u, k, 0}};
  } else {
    knots = {Knot{from, {1, 0}, 0, std::max(std::fabs(q.x - from.x), 30.0f) * 0.35f},
             Knot{q, u, std::max(0.5522848f * r, (from.y - q.y) / 2.0f), 0}};
  }
  const std::vector<Knot> climb = climb_knots(c);
  if (!climb.empty()) {
    knots.back().out_len = climb.front().out_len;
    knots.insert(knots.end(), climb.begin() + 1, climb.end());
  }
  return knots;
}

struct KindLook {
  float factor;
  float width;
};

KindLook look_of(Signal s) {
  switch (s) {
    case Signal::Audio: return {1.0f, 2.8f};
    case Signal::Control: return {1.0f, 2.0f};
    case Signal::Phase: return {0.62f, 1.6f};
    case Signal::Pitch: return {1.0f, 1.6f};
    case Signal::Gate: return {0.62f, 1.8f};
    case Signal::Any: break;
  }
  return {1.0f, 2.2f};
}

// A channel moved toward `target` by t, clamped and truncated.
uint8_t toward(uint8_t base, float target, float t) {
  const float v = static_cast<float>(base) + (target - static_cast<float>(base)) * t;
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v);
}

// Both sockets of a cable, when both were drawn at finite positions.
std::optional<std::pair<Pt, Pt>> ends_of(const place::SocketTable& sockets, const Edge& cable) {
  const auto from = sockets.find(cable.from);
  const auto to = sockets.find(cable.to);
  if (from == sockets.end() || to == sockets.end()) return std::nullopt;
  const Pt a = pt_of(from->second.at), b = pt_of(to->second.at);
  if (!finite_pt(a) || !finite_pt(b)) return std::nullopt;
  return std::pair{a, b};
}

}  // namespace

// ---- Shapes to polylines -----------------------------------------------------------------------

std::vector<Knot> bent(std::span<const Pt> points, float radius) {
  std::vector<Knot> knots;
  if (points.empty()) return knots;
  if (points.size() == 1) return {Knot{points[0], {0, 0}, 0, 0}};
  // The straight part from `start` to `end` gets handles of a third of its length.
  Pt start = points[0];
  const auto close_straight = [&](Pt end, Pt dir) {
    const float third = norm(minus(end, start)) / 3.0f;
    if (knots.empty()) knots.push_back(Knot{points[0], dir, 0, third});
    else knots.back().out_len = third;
    return third;
  };
  for (size_t i = 1; i + 1 < points.size(); ++i) {
    const Pt a = points[i - 1], p = points[i], n = points[i + 1];
    float r = std::min(norm(minus(p, a)) / 2.0f, norm(minus(n, p)) / 2.0f);
    if (!std::isnan(radius)) r = std::min(radius, r);
    const Pt u_in = unit(minus(p, a)), u_out = unit(minus(n, p));
    const Pt s = minus(p, times(u_in, r)), e = plus(p, times(u_out, r));
    const float k = (4.0f / 3.0f) * std::tan(std::acos(std::clamp(dot(u_in, u_out), -1.0f, 1.0f)) / 4.0f) * r;
    const float third = close_straight(s, u_in);
    knots.push_back(Knot{s, u_in, third, k});
    knots.push_back(Knot{e, u_out, k, 0});
    start = e;
  }
  const Pt last = points.back();
  const Pt u = unit(minus(last, start));
  const float third = close_straight(last, u);
  knots.push_back(Knot{last, u, third, 0});
  return knots;
}

std::vector<Knot> climb_knots(const Climb& climb) {
  if (climb.bent != 0) {
    const Pt corners[] = {climb.foot, climb.knee, climb.tip};
    return bent(corners, (climb.knee.y - climb.tip.y) / 2.0f);
  }
  const Pt d = minus(climb.tip, climb.foot);
  const Pt u = unit(d);
  const float third = norm(d) / 3.0f;
  return {Knot{climb.foot, u, third, third}, Knot{climb.tip, u, third, third}};
}

namespace {

// The cubic (1 − t)³ p0 + 3 (1 − t)² t p1 + 3 (1 − t) t² p2 + t³ p3, its terms summed left to right,
// at t = i × step for i = 1 … n − 1 into `out` as x, y pairs, four at a time; up to three more
// pairs past them are written too.
void bezier_samples(Pt p0, Pt p1, Pt p2, Pt p3, float step, int n, float* out) {
  const __m128 three = _mm_set1_ps(3.0f), one = _mm_set1_ps(1.0f), steps = _mm_set1_ps(step);
  const __m128 x0 = _mm_set1_ps(p0.x), x1 = _mm_set1_ps(p1.x), x2 = _mm_set1_ps(p2.x), x3 = _mm_set1_ps(p3.x);
  const __m128 y0 = _mm_set1_ps(p0.y), y1 = _mm_set1_ps(p1.y), y2 = _mm_set1_ps(p2.y), y3 = _mm_set1_ps(p3.y);
  for (int i = 1; i < n; i += 4, out += 8) {
    const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_setr_epi32(i, i + 1, i + 2, i + 3)), steps);
    const __m128 s = _mm_sub_ps(one, t);
    const __m128 b0 = _mm_mul_ps(_mm_mul_ps(s, s), s);
    const __m128 b1 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(three, s), s), t);
    const __m128 b2 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(three, s), t), t);
    const __m128 b3 = _mm_mul_ps(_mm_mul_ps(t, t), t);
    const __m128 x = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(b0, x0), _mm_mul_ps(b1, x1)), _mm_mul_ps(b2, x2)), _mm_mul_ps(b3, x3));
    const __m128 y = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(b0, y0), _mm_mul_ps(b1, y1)), _mm_mul_ps(b2, y2)), _mm_mul_ps(b3, y3));
    _mm_storeu_ps(out, _mm_unpacklo_ps(x, y));
    _mm_storeu_ps(out + 4, _mm_unpackhi_ps(x, y));
  }
}

void sample_knots_into(std::span<const Knot> knots, std::vector<Pt>& out) {
  out.clear();
  if (knots.empty()) return;
  // Each cubic's control points and sample count first, so that the polyline is sized once.
  struct Cubic {
    Pt p0, p1, p2, p3;
    int n;
  };
  thread_local std::vector<Cubic> cubics;
  cubics.clear();
  size_t total = 1;
  for (size_t k = 1; k < knots.size(); ++k) {
    const Knot& k0 = knots[k - 1];
    const Knot& k1 = knots[k];
    const Pt p0 = k0.pos, p1 = plus(k0.pos, times(k0.dir, k0.out_len)), p2 = minus(k1.pos, times(k1.dir, k1.in_len)),
             p3 = k1.pos;
    const Pt chord_d = minus(p3, p0);
    const float chord = norm(chord_d);
    const float length = (chord + norm(minus(p1, p0)) + norm(minus(p2, p1)) + norm(minus(p3, p2))) / 2.0f;
    const bool straight = chord > kEpsilon &&
                          std::fabs(cross(chord_d, minus(p1, p0))) + std::fabs(cross(chord_d, minus(p2, p0))) <
                              0.001f * chord * chord;
    const int n = straight ? sample_count(length / 12.0f, 1, kStraightSamplesMax) : sample_count(length / 5.0f, 4, 96);
    cubics.push_back({p0, p1, p2, p3, n});
    total += static_cast<size_t>(n);
  }
  // Four samples at a time, the last block of each cubic written past its end: into the next
  // cubic's room, or into three more points past the last, dropped at the end.
  out.resize(total + 3);
  out[0] = knots[0].pos;
  size_t at = 1;
  for (const Cubic& c : cubics) {
    const float step = 1.0f / static_cast<float>(c.n);
    bezier_samples(c.p0, c.p1, c.p2, c.p3, step, c.n, reinterpret_cast<float*>(out.data() + at));
    at += static_cast<size_t>(c.n);
    out[at - 1] = c.p3;  // t = 1 lands on the knot itself
  }
  out.resize(total);
}

}  // namespace

std::vector<Pt> sample_knots(std::span<const Knot> knots) {
  std::vector<Pt> out;
  sample_knots_into(knots, out);
  return out;
}

namespace {

void sample_into(const CableShape& shape, Pt from, Pt to, std::vector<Pt>& out) {
  out.clear();
  if (!finite_pt(from) || !finite_pt(to)) return;
  struct Sampler {
    Pt from, to;
    std::vector<Pt>& out;
    void operator()(const Curve&) const { sample_knots_into(curve_knots(from, to), out); }
    void operator()(const Straight&) const { out.assign({from, to}); }
    void operator()(const Climb& c) const { sample_knots_into(climb_path(c, from), out); }
    void operator()(const Detour& d) const {
      const Pt corners[] = {from, {d.exit_x, from.y}, {d.exit_x, d.lane_y}, {d.entry_x, d.lane_y}, {d.entry_x, to.y}, to};
      sample_knots_into(bent(corners, d.radius), out);
    }
  };
  std::visit(Sampler{from, to, out}, shape);
}

}  // namespace

std::vector<Pt> sample(const CableShape& shape, Pt from, Pt to) {
  std::vector<Pt> out;
  sample_into(shape, from, to, out);
  return out;
}

float polyline_distance(std::span<const Pt> points, Pt point) {
  if (points.size() < 2 || !finite_pt(point)) return kInfinity;
  float best = kInfinity;  // squared
  size_t i = 1;
  // Four segments at a time, each measured with the operations of the one-at-a-time loop below.
  if (points.size() >= 5) {
    const float* xy = reinterpret_cast<const float*>(points.data());
    const __m128 px = _mm_set1_ps(point.x), py = _mm_set1_ps(point.y);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), epsilon = _mm_set1_ps(kEpsilon);
    __m128 best4 = _mm_set1_ps(kInfinity);
    for (; i + 4 < points.size(); i += 4) {
      const float* a = xy + 2 * (i - 1);
      const __m128 lo = _mm_loadu_ps(a), mid = _mm_loadu_ps(a + 4), hi = _mm_loadu_ps(a + 8);
      // Starts: points i − 1 … i + 2; ends: points i … i + 3 (point i + 4 is read, not used).
      const __m128 x0 = _mm_shuffle_ps(lo, mid, _MM_SHUFFLE(2, 0, 2, 0));
      const __m128 y0 = _mm_shuffle_ps(lo, mid, _MM_SHUFFLE(3, 1, 3, 1));
      const __m128 shifted_lo = _mm_shuffle_ps(lo, mid, _MM_SHUFFLE(1, 0, 3, 2));  // points i, i + 1
      const __m128 shifted_hi = _mm_shuffle_ps(mid, hi, _MM_SHUFFLE(1, 0, 3, 2));  // points i + 2, i + 3
      const __m128 x1 = _mm_shuffle_ps(shifted_lo, shifted_hi, _MM_SHUFFLE(2, 0, 2, 0));
      const __m128 y1 = _mm_shuffle_ps(shifted_lo, shifted_hi, _MM_SHUFFLE(3, 1, 3, 1));
      const __m128 dx = _mm_sub_ps(x1, x0), dy = _mm_sub_ps(y1, y0);
      const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
      __m128 ox = _mm_sub_ps(px, x0), oy = _mm_sub_ps(py, y0);
      const __m128 along = _mm_div_ps(_mm_add_ps(_mm_mul_ps(ox, dx), _mm_mul_ps(oy, dy)), d2);
      const __m128 k = _mm_min_ps(_mm_max_ps(along, zero), one);
      const __m128 long_enough = _mm_cmpgt_ps(d2, epsilon);
      ox = _mm_or_ps(_mm_and_ps(long_enough, _mm_sub_ps(ox, _mm_mul_ps(dx, k))), _mm_andnot_ps(long_enough, ox));
      oy = _mm_or_ps(_mm_and_ps(long_enough, _mm_sub_ps(oy, _mm_mul_ps(dy, k))), _mm_andnot_ps(long_enough, oy));
      best4 = _mm_min_ps(_mm_add_ps(_mm_mul_ps(ox, ox), _mm_mul_ps(oy, oy)), best4);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, best4);
    for (const float lane : lanes)
      if (lane < best) best = lane;
  }
  for (; i < points.size(); ++i) {
    const Pt p0 = points[i - 1];
    const Pt d = minus(points[i], p0);
    const float d2 = dot(d, d);
    Pt off = minus(point, p0);
    if (d2 > kEpsilon) off = minus(off, times(d, std::clamp(dot(off, d) / d2, 0.0f, 1.0f)));
    const float dist2 = dot(off, off);
    if (dist2 < best) best = dist2;
  }
  return std::sqrt(best);
}

float distance_to(const CableShape& shape, Pt from, Pt to, Pt point) {
  // Hit tests measure many cables a frame: the polyline is kept from call to call.
  thread_local std::vector<Pt> points;
  sample_into(shape, from, to, points);
  return polyline_distance(points, point);
}

namespace {

// The cubics' knots of a shape that has them (all but `Straight`), as `sample_into` takes them.
void knots_into(const CableShape& shape, Pt from, Pt to, std::vector<Knot>& out) {
  out.clear();
  if (std::holds_alternative<Curve>(shape)) {
    const std::array<Knot, 2> k = curve_knots(from, to);
    out.assign(k.begin(), k.end());
  } else if (const Climb* c = std::get_if<Climb>(&shape)) {
    out = climb_path(*c, from);
  } else if (const Detour* d = std::get_if<Detour>(&shape)) {
    const Pt corners[] = {from, {d->exit_x, from.y}, {d->exit_x, d->lane_y}, {d->entry_x, d->lane_y}, {d->entry_x, to.y}, to};
    out = bent(corners, d->radius);
  }
}

// A number no greater than the distance `polyline_distance` measures from `point` to the cubics'
// samples: every sample lies within the box of the cubics' control points (each sample a sum of
// them with weights that add up to 1), less rounding, which the margin covers many times over.
// 0 when a control point is not a finite number.
float distance_below(std::span<const Knot> knots, Pt point) {
  float x0 = kInfinity, y0 = kInfinity, x1 = -kInfinity, y1 = -kInfinity;
  const auto take = [&](Pt p) {
    x0 = std::fmin(x0, p.x);
    y0 = std::fmin(y0, p.y);
    x1 = std::fmax(x1, p.x);
    y1 = std::fmax(y1, p.y);
  };
  bool finite = true;
  for (size_t k = 0; k < knots.size(); ++k) {
    // The control points as `sample_knots_into` makes them.
    const Pt p = knots[k].pos;
    finite = finite && finite_pt(p);
    take(p);
    if (k + 1 < knots.size()) {
      const Pt out = plus(p, times(knots[k].dir, knots[k].out_len));
      finite = finite && finite_pt(out);
      take(out);
    }
    if (k > 0) {
      const Pt in = minus(p, times(knots[k].dir, knots[k].in_len));
      finite = finite && finite_pt(in);
      take(in);
    }
  }
  if (!finite || knots.empty()) return 0.0f;
  const float dx = std::fmax(std::fmax(x0 - point.x, point.x - x1), 0.0f);
  const float dy = std::fmax(std::fmax(y0 - point.y, point.y - y1), 0.0f);
  const float scale = std::fmax(std::fmax(std::fmax(std::fabs(x0), std::fabs(x1)), std::fmax(std::fabs(y0), std::fabs(y1))),
                                std::fmax(std::fabs(point.x), std::fabs(point.y)));
  return std::sqrt(dx * dx + dy * dy) * (1.0f - 1e-5f) - 1e-5f * scale;
}

}  // namespace

float distance_to(const CableShape& shape, Pt from, Pt to, Pt point, float limit) {
  if (std::holds_alternative<Straight>(shape) || !finite_pt(from) || !finite_pt(to) || !finite_pt(point))
    return distance_to(shape, from, to, point);
  thread_local std::vector<Knot> knots;
  thread_local std::vector<Pt> points;
  knots_into(shape, from, to, knots);
  if (const float below = distance_below(knots, point); below >= limit) return below;
  sample_knots_into(knots, points);
  return polyline_distance(points, point);
}

std::vector<Pt> stub(const Climb& climb, float cut_y) {
  const std::vector<Pt> points = sample_knots(climb_knots(climb));
  std::vector<Pt> out;
  for (size_t i = 1; i < points.size(); ++i) {
    const Pt a = points[i - 1], b = points[i];
    if (a.y > cut_y && b.y <= cut_y) {
      const float t = (a.y - cut_y) / (a.y - b.y);
      out.push_back({a.x + (b.x - a.x) * t, cut_y});
    }
    if (b.y <= cut_y) out.push_back(b);
  }
  return out;
}

// ---- Routes ------------------------------------------------------------------------------------

CableShape shape_for(const Edge& cable, Pt from, Pt to, const RouteMap& routes) {
  if (const auto route = routes.find(cable); route != routes.end()) {
    if (const Detour* d = std::get_if<Detour>(&route->second)) return *d;
    return std::get<Climb>(route->second);
  }
  if (norm(minus(to, from)) <= kStraightSpan) return Straight{};
  return Curve{};
}

namespace {

// Whether a cable may detour: its input lies less than 12 × zoom right of its output, and the two
// are more than the straight span apart.
bool backward(Pt from, Pt to, float zoom) {
  return !(to.x - from.x >= 12.0f * zoom || norm(minus(to, from)) <= kStraightSpan);
}

}  // namespace

std::optional<Detour> detour(Pt from, Pt to, const Rect& src, const Rect& dst, std::span<const Rect> obstacles,
                             float zoom) {
  if (!finite_pt(from) || !finite_pt(to) || !std::isfinite(zoom)) return std::nullopt;
  if (!backward(from, to, zoom)) return std::nullopt;
  const float m = 36.0f * zoom, r = 14.0f * zoom, pad = 20.0f * zoom, half = 7.0f * zoom;
  float exit_x = from.x + m, entry_x = to.x - m;

  float lane_y;
  bool below = false;
  float lowest = 0;
  if (dst.y0 - src.y1 >= 2.0f * r) {
    lane_y = (src.y1 + dst.y0) / 2.0f;
  } else if (src.y0 - dst.y1 >= 2.0f * r) {
    lane_y = (dst.y1 + src.y0) / 2.0f;
  } else {
    lowest = std::max(src.y1, dst.y1);
    lane_y = lowest + r;
    below = true;
  }

  // Each pass moves the lane below everything it crosses; a lane crossing nothing ends them.
  for (size_t pass = 0; pass <= obstacles.size(); ++pass) {
    bool hit = false;
    float bottom = 0;
    for (const Rect& o : obstacles) {
      if (o.x0 < exit_x + pad && o.x1 > entry_x - pad && o.y0 - half < lane_y && lane_y < o.y1 + half) {
        bottom = hit ? std::max(bottom, o.y1) : o.y1;
        hit = true;
      }
    }
    if (!hit) break;
    lowest = below ? std::max(lowest, bottom) : bottom;
    lane_y = bottom + r;
    below = true;
  }

  const float cy = (dst.y0 + dst.y1) / 2.0f;
  const float edge = lane_y > cy ? dst.y1 - to.y : to.y - dst.y0;
  const float inset = std::min(pad, std::max(edge, 0.0f) / 4.0f);
  if (lane_y > cy) lane_y = std::max((below ? lowest : dst.y1) + half, lane_y - (pad - inset));
  else lane_y = std::min(dst.y0 - half, lane_y + (pad - inset));
  exit_x += below ? inset : pad - inset;
  entry_x -= inset;
  return Detour{exit_x, lane_y, entry_x, r};
}

namespace {

// What a plan reads, as bytes in the order read: the zoom, every block's rectangle (the obstacles,
// in the order taken), and each cable with its forced climb or its ends and their owners. Plans
// of the same bytes are the same plan.
class RouteInputs {
 public:
  template <class T>
  void add(const T& value) {
    static_assert(std::has_unique_object_representations_v<T> || std::is_floating_point_v<T>);
    const auto* at = reinterpret_cast<const std::byte*>(&value);
    bytes_.insert(bytes_.end(), at, at + sizeof value);
  }
  void add(Pt p) { add(p.x), add(p.y); }
  void add(const Rect& r) { add(r.x0), add(r.y0), add(r.x1), add(r.y1); }
  void add(const Climb& c) { add(c.bent), add(c.knee), add(c.foot), add(c.tip), add(c.radius); }
  void add(const std::pair<Pt, Pt>& ends) { add(ends.first), add(ends.second); }
  template <class T>
  void add_optional(const std::optional<T>& value) {
    add(static_cast<uint8_t>(value.has_value()));
    if (value) add(*value);
  }
  void clear() { bytes_.clear(); }
  bool operator==(const RouteInputs&) const = default;

 private:
  std::vector<std::byte> bytes_;
};

// The last plan and what it was made from: a frame whose cables, sockets and blocks lie as the
// last one's takes it as it is (a knob turned, a reading moved).
struct KeptPlan {
  RouteInputs inputs, next;
  RouteMap routes;
};

}  // namespace

RouteMap plan_routes(const Document& document, const std::map<Edge, Climb>& overrides,
                     const place::SocketTable& sockets, const std::unordered_map<NodeId, Rect>& block_rects,
                     float zoom) {
  thread_local KeptPlan kept;
  RouteInputs& inputs = kept.next;
  inputs.clear();
  inputs.add(zoom);
  std::vector<Rect> obstacles;
  obstacles.reserve(block_rects.size());
  for (const auto& [node, rect] : block_rects) {
    obstacles.push_back(rect);
    inputs.add(node);
    inputs.add(rect);
  }
  for (const Edge& cable : document.edges) {
    inputs.add(cable.from), inputs.add(cable.to);
    if (const auto forced = overrides.find(cable); forced != overrides.end()) {
      inputs.add(uint8_t{2});
      inputs.add(forced->second);
      continue;
    }
    inputs.add_optional(ends_of(sockets, cable));
    inputs.add_optional(document.port_owner(cable.from));
    inputs.add_optional(document.port_owner(cable.to));
  }
  if (inputs == kept.inputs) return kept.routes;
  RouteMap routes;
  for (const Edge& cable : document.edges) {
    if (const auto forced = overrides.find(cable); forced != overrides.end()) {
      routes.emplace(cable, forced->second);
      continue;
    }
    const std::optional<std::pair<Pt, Pt>> ends = ends_of(sockets, cable);
    if (!ends) continue;
    // A cable that runs forward, or is short, never detours (`detour`'s first rule): its blocks
    // need not be looked up.
    if (!backward(ends->first, ends->second, zoom)) continue;
    const std::optional<NodeId> from_owner = document.port_owner(cable.from), to_owner = document.port_owner(cable.to);
    if (!from_owner || !to_owner) continue;
    const auto src = block_rects.find(*from_owner), dst = block_rects.find(*to_owner);
    if (src == block_rects.end() || dst == block_rects.end()) continue;
    if (const std::optional<Detour> d = detour(ends->first, ends->second, src->second, dst->second, obstacles, zoom))
      routes.emplace(cable, *d);
  }
  std::swap(kept.inputs, kept.next);
  kept.routes = routes;
  return routes;
}

place::CableRoutes laid_out(const Document& document, const RouteMap& routes, const place::SocketTable& sockets) {
  place::CableRoutes out;
  for (const Edge& cable : document.edges) {
    if (!routes.contains(cable)) continue;
    const std::optional<std::pair<Pt, Pt>> ends = ends_of(sockets, cable);
    if (!ends) continue;
    place::Route route;
    for (const Pt& p : sample(shape_for(cable, ends->first, ends->second, routes), ends->first, ends->second))
      route.points.push_back(Pos{p.x, p.y});
    out.emplace(cable, std::move(route));
  }
  return out;
}

float CanvasMeasure::distance_to(Pos point, const place::Route& route, Pos from, Pos to) const {
  (void)from;
  (void)to;
  std::vector<Pt> points;
  points.reserve(route.points.size());
  for (const Pos& p : route.points) points.push_back(pt_of(p));
  return polyline_distance(points, pt_of(point));
}

float CanvasMeasure::plain_curve_distance(Pos point, Pos from, Pos to) const {
  return cables::distance_to(Curve{}, pt_of(from), pt_of(to), pt_of(point));
}

// ---- The climb rule ----------------------------------------------------------------------------

float fan_offset(size_t i, size_t n) {
  if (n < 2) return 0.0f;
  const float spread = static_cast<float>(n - 1);
  return std::min(3.0f / spread, 1.5f) * (static_cast<float>(i) - spread / 2.0f);
}

Climb knob_climb(const Rect& block, const KnobSeat& seat, size_t i, size_t n) {
  const float foot_y = block.y1 + 14.0f;
  const Pt p = seat.attach;
  const bool bent_climb = std::fabs(p.x - seat.left) >= 0.5f && p.y + 6.0f < foot_y;
  const float f = fan_offset(i, n);
  return Climb{bent_climb ? 1u : 0u, {seat.left + f, p.y + 6.0f}, {seat.left + f, foot_y}, {p.x + f, p.y}, 14.0f};
}

std::vector<Pt> knob_trim_row(const Rect& block, const KnobSeat& seat, size_t n) {
  std::vector<Pt> out;
  out.reserve(n);
  const float foot_y = block.y1 + 14.0f;
  const float m = static_cast<float>(n > 0 ? n - 1 : 0);
  const float room_right = std::max(seat.width - 19.0f, 0.0f);
  const float room_left = seat.left - (block.x0 + 9.0f);
  const float room = room_right + room_left;
  const float inner = std::isnan(room) ? 12.0f * m : std::max(12.0f * m, room);
  const float w = std::min({inner, 2.0f * room_right, 20.0f * m, 40.0f});
  const float centre = seat.left + std::min(room_right - w / 2.0f, std::max(w / 2.0f - room_left, 0.0f));
  for (size_t i = 0; i < n; ++i) {
    const float x = n >= 2 ? centre + std::min(w / m, 20.0f) * (static_cast<float>(i) - m / 2.0f) : centre;
    out.push_back({x, foot_y});
  }
  return out;
}

KnobClimbs knob_climbs(const Rect& block, const KnobSeat& seat, size_t n) {
  KnobClimbs out;
  for (size_t i = 0; i < n; ++i) {
    out.climbs.push_back(knob_climb(block, seat, i, n));
    out.wires.push_back(stub(out.climbs.back(), block.y1));
  }
  // The trims' row.
  out.trims = knob_trim_row(block, seat, n);
  return out;
}

// ---- Drawing -----------------------------------------------------------------------------------

namespace {

// The three strands of a polyphonic cable along its sampled polyline.
void draw_strands(paint::Painter& painter, const CableStyle& style, std::span<const Pt> points, float zoom,
                  float pixels_per_point) {
  draw_points(painter, points, style, zoom, pixels_per_point);
  thread_local std::vector<Pt> m;
  thread_local std::vector<Pt> moved;
  miters_into(points, m);
  CableStyle strand = style;
  strand.width = style.width * 0.6f;
  moved.resize(points.size());
  for (const float along : {-2.0f * zoom, 2.0f * zoom}) {
    for (size_t i = 0; i < points.size(); ++i) moved[i] = plus(points[i], times(m[i], along));
    draw_points(painter, moved, strand, zoom, pixels_per_point);
  }
}

}  // namespace

void draw_poly(paint::Painter& painter, const CableStyle& style, const CableShape& shape, Pt from, Pt to, float zoom,
               float pixels_per_point) {
  thread_local std::vector<Pt> points;
  sample_into(shape, from, to, points);
  draw_strands(painter, style, points, zoom, pixels_per_point);
}

namespace {

// What a cable's style takes from its output alone: the output block's colour and mute, the
// output's level (its peak as a meter holds it, so that a steady sound draws the same cable from
// frame to frame) and signal kind, and whether it is polyphonic. Every cable out of one output
// shares it.
struct OutputLook {
  paint::Color32 base;
  float meter = 0;
  KindLook look{1.0f, 2.2f};
  bool muted = false;
  bool poly = false;
};

OutputLook output_look(const CablePassInput& in, PortId output) {
  const Document& doc = in.document;
  const std::optional<NodeId> owner = doc.port_owner(output);
  const NodeRecord* record = owner ? doc.node(*owner) : nullptr;
  OutputLook out;
  out.base = record ? canvas::block_colour(in.registry, *record) : kCableLight;
  float level = 0;
  if (const auto live = in.live.find(output); live != in.live.end()) level = live->second.shown_burst();
  out.meter = level > 1e-5f ? std::clamp((20.0f * std::log10(level) + 60.0f) / 60.0f, 0.0f, 1.0f) : 0.0f;
  out.look = look_of(record ? place::port_signal(doc, in.registry, output) : Signal::Any);
  out.muted = owner && doc.effectively_muted(*owner);
  out.poly = doc.is_poly(output);
  return out;
}

// The style of a cable out of an output that looks as `o` does: the path and the input's block
// are the cable's own.
CableStyle style_with(const CablePassInput& in, const OutputLook& o, const Edge& cable) {
  const Document& doc = in.document;
  const bool traced = !in.traced || in.traced->traces(doc, cable);
  const std::optional<NodeId> input_owner = doc.port_owner(cable.to);
  const bool active = input_owner && in.active.contains(*input_owner);
  const float intensity = o.look.factor * (traced && active ? 1.0f : 0.3f) * (o.muted ? 0.34f : 1.0f);
  const float t = std::clamp(0.28f * o.meter, 0.0f, 1.0f);
  const paint::Color32 colour{toward(o.base.r, 244, t), toward(o.base.g, 246, t), toward(o.base.b, 248, t), 255};
  const float width = std::max((o.look.width + 0.8f * o.meter) * in.zoom, 0.75f);
  return CableStyle{colour, width, intensity};
}

}  // namespace

CableStyle style_of(const CablePassInput& in, const Edge& cable) {
  return style_with(in, output_look(in, cable.from), cable);
}

paint::KeepKey cable_key(const CableShape& shape, Pt from, Pt to, const CableStyle& style, bool halo, bool poly,
                         float zoom, float pixels_per_point) {
  paint::KeepKey key;
  // What the key is of first, so that no other kept picture's bytes can read the same.
  key.add(kCableKeyTag).add(static_cast<uint8_t>(shape.index()));
  if (const Climb* c = std::get_if<Climb>(&shape))
    key.add(c->bent).add(c->knee).add(c->foot).add(c->tip).add(c->radius);
  else if (const Detour* d = std::get_if<Detour>(&shape))
    key.add(d->exit_x).add(d->lane_y).add(d->entry_x).add(d->radius);
  key.add(from).add(to).add(style.colour).add(style.width).add(style.intensity);
  key.add(static_cast<uint8_t>((halo ? 1 : 0) | (poly ? 2 : 0))).add(zoom).add(pixels_per_point);
  return key;
}

void draw_cable(paint::Painter& painter, const CableShape& shape, Pt from, Pt to, const CableStyle& style, bool halo,
                bool poly, float zoom, float pixels_per_point) {
  thread_local std::vector<Pt> points;
  sample_into(shape, from, to, points);
  if (halo) painter.polyline(points, false, paint::Stroke{std::max(6.0f * zoom, 0.75f), kCableLight});
  if (poly) draw_strands(painter, style, points, zoom, pixels_per_point);
  else draw_points(painter, points, style, zoom, pixels_per_point);
}

void cable_pass(paint::Painter& painter, const CablePassInput& in) {
  const float zoom = in.zoom;
  // Each output's look, found once for all the cables out of it (a keyboard's pitch or an LFO
  // feeds many); kept from frame to frame only for its room.
  thread_local std::unordered_map<PortId, OutputLook> looks;
  looks.clear();
  for (const Edge& cable : in.document.edges) {
    const std::optional<std::pair<Pt, Pt>> ends = ends_of(in.sockets, cable);
    if (!ends) continue;
    if (!in.show_wires && in.mod_sockets.contains(cable.to)) continue;
    if (in.lifted && *in.lifted == cable) continue;
    const auto [from, to] = *ends;
    const CableShape shape = shape_for(cable, from, to, in.routes);
    const bool target = in.insert_target.kind == place::DropTarget::Kind::Cable && in.insert_target.cable == cable;
    const bool halo = target || (in.selected && *in.selected == cable);
    auto [look, fresh] = looks.try_emplace(cable.from);
    if (fresh) look->second = output_look(in, cable.from);
    const CableStyle style = style_with(in, look->second, cable);
    const bool poly = look->second.poly;
    // A cable whose drawing reads the same as last frame's is drawn again from what the painter
    // kept, not sampled and stroked afresh.
    painter.kept(cable_key(shape, from, to, style, halo, poly, zoom, in.pixels_per_point),
                 [&] { draw_cable(painter, shape, from, to, style, halo, poly, zoom, in.pixels_per_point); });
  }
  const place::DropTarget& target = in.insert_target;
  if (target.kind == place::DropTarget::Kind::Input || target.kind == place::DropTarget::Kind::Output) {
    if (const auto socket = in.sockets.find(target.port); socket != in.sockets.end())
      painter.circle_stroked(pt_of(socket->second.at), 8.0f * zoom,
                             paint::Stroke{std::max(2.0f * zoom, 0.75f), kCableLight});
  }
}

void draw_drag_preview(paint::Painter& painter, Pt fixed, bool fixed_is_output, Pt pointer, float zoom) {
  const std::vector<Pt> points =
      fixed_is_output ? sample(Curve{}, fixed, pointer) : sample(Curve{}, pointer, fixed);
  painter.polyline(points, false, paint::Stroke{std::max(2.0f * zoom, 0.75f), kCableLight});
}

void frame_routes(Editor& editor, canvas::FrameView& view) {
  canvas::Gathered& g = view.gathered;
  g.routes = plan_routes(editor.builder.doc(), g.route_overrides, g.sockets, g.block_rects, editor.zoom);
}

void frame_cables(Editor& editor, canvas::FrameView& view, float pixels_per_point) {
  const canvas::Gathered& g = view.gathered;
  const CablePassInput in{editor.builder.doc(),
                          *editor.registry,
                          g.sockets,
                          g.mod_sockets,
                          g.routes,
                          editor.live,
                          editor.active,
                          editor.traced,
                          editor.selection.cable,
                          editor.insert_target,
                          std::nullopt,
                          editor.show_wires,
                          editor.zoom,
                          pixels_per_point};
  cable_pass(view.surface.painter(), in);
}

}  // namespace vesk::editor::cables
