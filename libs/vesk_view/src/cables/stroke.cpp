// A cable's stroke: miters, the feathered band and the arrowhead.

#include "vesk_view/cables/stroke.hpp"

#include <algorithm>
#include <cmath>
#include <bit>
#include <cstddef>
#include <cstring>
#include <numbers>

#include <emmintrin.h>

namespace vesk::editor::cables {

namespace {

// The unit direction from a to b; the difference itself when it has no length.
Pt stroke_direction(Pt a, Pt b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length == 0.0f) return {dx, dy};
  return {dx / length, dy / length};
}

// A channel value + 0.5, clamped to 0 … 255 and truncated; NaN is 0.
inline uint8_t channel_byte(float v) {
  v += 0.5f;
  v = v > 0.0f ? v : 0.0f;  // NaN too
  return static_cast<uint8_t>(std::min(v, 255.0f));
}

[[gnu::always_inline]] inline paint::Color32 stroke_colour(paint::Color32 c, float k) {
  return {channel_byte(c.r * k), channel_byte(c.g * k), channel_byte(c.b * k), channel_byte(c.a * k)};
}

// sin(π t) for t in 0 … 1, folded onto 0 … π/2 and summed to the 11th power: within 1e-7 of the
// library's sine, exactly 0 at both ends and with no call per point.
[[gnu::always_inline]] inline float sin_pi_unit(float t) {
  const float y = std::numbers::pi_v<float> * std::min(t, 1.0f - t);
  const float y2 = y * y;
  return y * (1.0f + y2 * (-1.0f / 6 + y2 * (1.0f / 120 + y2 * (-1.0f / 5040 + y2 * (1.0f / 362880 + y2 * (-1.0f / 39916800))))));
}

// The shading at arc length `s` of a cable `length` long, s within 0 … length and length > 0.
[[gnu::always_inline]] inline float sag_within(float s, float inverse_length) {
  return 1.0f - 0.58f * sin_pi_unit(s * inverse_length);
}

// Four shadings at once, as `sag_within` computes each (the same operations in the same order).
inline __m128 sag_within4(__m128 s, __m128 inverse_length) {
  const __m128 t = _mm_mul_ps(s, inverse_length);
  const __m128 y = _mm_mul_ps(_mm_set1_ps(std::numbers::pi_v<float>), _mm_min_ps(t, _mm_sub_ps(_mm_set1_ps(1.0f), t)));
  const __m128 y2 = _mm_mul_ps(y, y);
  __m128 p = _mm_set1_ps(-1.0f / 39916800);
  p = _mm_add_ps(_mm_set1_ps(1.0f / 362880), _mm_mul_ps(y2, p));
  p = _mm_add_ps(_mm_set1_ps(-1.0f / 5040), _mm_mul_ps(y2, p));
  p = _mm_add_ps(_mm_set1_ps(1.0f / 120), _mm_mul_ps(y2, p));
  p = _mm_add_ps(_mm_set1_ps(-1.0f / 6), _mm_mul_ps(y2, p));
  p = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(y2, p));
  return _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(0.58f), _mm_mul_ps(y, p)));
}

// The shading at each of the first `n` arc lengths into `out`, four at a time (`along` and `out`
// hold a multiple of four).
void shades_into(const float* along, size_t n, float length, float* out) {
  if (length == 0.0f) {
    std::fill(out, out + n, sag(0.0f, 0.0f));
    return;
  }
  const __m128 inverse = _mm_set1_ps(1.0f / length);
  for (size_t i = 0; i < n; i += 4) _mm_storeu_ps(out + i, sag_within4(_mm_loadu_ps(along + i), inverse));
}

// Channel values + 0.5, clamped to 0 … 255 and truncated (NaN is 0), as `channel_byte` does each.
inline __m128i channel_ints(__m128 v) {
  v = _mm_add_ps(v, _mm_set1_ps(0.5f));
  v = _mm_max_ps(v, _mm_setzero_ps());  // the second operand where the first is NaN
  v = _mm_min_ps(v, _mm_set1_ps(255.0f));
  return _mm_cvttps_epi32(v);
}

// A colour's four channels × k, as `stroke_colour` gives them; with `again`, that colour's bytes
// × a second factor.
inline paint::Color32 stroke_colour4(__m128 channels, float k, bool again, float second) {
  __m128i c = channel_ints(_mm_mul_ps(channels, _mm_set1_ps(k)));
  if (again) c = channel_ints(_mm_mul_ps(_mm_cvtepi32_ps(c), _mm_set1_ps(second)));
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(c, c), _mm_setzero_si128());
  const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
  return std::bit_cast<paint::Color32>(word);
}

// A band's vertices need no check of their own when every point is within ±2^60: no difference of
// two points squares past float's range then, so every normal and every miter is finite and at
// most 2 long (a normal is 1 long, give or take the rounding of a segment too short to square, or
// shorter where a segment has no length), and each vertex of a band whose width and feather are
// within 2^60 lies within 2^62 of the origin, a finite number.
constexpr float kPlainBound = 0x1p60f;

// The polyline's segments: the arc length at each point into `along` and each segment's left
// normal into `normals` (n − 1 of them; a segment of no length keeps its difference, (0, 0)),
// four segments at a time with one root and one division each, as the one-at-a-time loop below
// computes them. `all_long`: every segment has a length; `plain`: every coordinate is within
// ±`kPlainBound`.
struct Segments {
  bool all_long = true;
  bool plain = true;
};

Segments segments_into(std::span<const Pt> points, std::vector<float>& along, std::vector<Pt>& normals) {
  const size_t n = points.size();
  // Grown, never shrunk: the first n (padded to four lanes) and n − 1 are written below.
  const size_t padded = (n + 3) & ~size_t{3};
  if (along.size() < padded) along.resize(padded);
  if (normals.size() < n - 1) normals.resize(n - 1);
  float* sums = along.data();
  sums[0] = 0.0f;
  float sum = 0.0f;  // the arc length so far, summed segment after segment
  Segments out;
  const float* xy = reinterpret_cast<const float*>(points.data());
  float* nxy = reinterpret_cast<float*>(normals.data());
  const __m128 sign = _mm_set1_ps(-0.0f), bound = _mm_set1_ps(kPlainBound);
  __m128 zero_lengths = _mm_setzero_ps(), within = _mm_castsi128_ps(_mm_set1_epi32(-1));
  size_t i = 0;
  for (; i + 5 <= n; i += 4) {
    const __m128 lo = _mm_loadu_ps(xy + 2 * i), mid = _mm_loadu_ps(xy + 2 * i + 4);  // points i … i + 3
    const __m128 last = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(xy + 2 * i + 8)));  // point i + 4
    within = _mm_and_ps(within, _mm_cmple_ps(_mm_andnot_ps(sign, lo), bound));
    within = _mm_and_ps(within, _mm_cmple_ps(_mm_andnot_ps(sign, mid), bound));
    const __m128 x0 = _mm_shuffle_ps(lo, mid, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 y0 = _mm_shuffle_ps(lo, mid, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 shifted_lo = _mm_shuffle_ps(lo, mid, _MM_SHUFFLE(1, 0, 3, 2));     // points i + 1, i + 2
    const __m128 shifted_hi = _mm_shuffle_ps(mid, last, _MM_SHUFFLE(1, 0, 3, 2));   // points i + 3, i + 4
    const __m128 x1 = _mm_shuffle_ps(shifted_lo, shifted_hi, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 y1 = _mm_shuffle_ps(shifted_lo, shifted_hi, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 dx = _mm_sub_ps(x1, x0), dy = _mm_sub_ps(y1, y0);
    const __m128 length = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)));
    alignas(16) float lengths[4];
    _mm_store_ps(lengths, length);
    for (size_t k = 0; k < 4; ++k) sums[i + 1 + k] = sum = sum + lengths[k];
    const __m128 none = _mm_cmpeq_ps(length, _mm_setzero_ps());
    zero_lengths = _mm_or_ps(zero_lengths, none);
    const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), length);
    const __m128 minus_dy = _mm_xor_ps(dy, sign);
    const __m128 nx = _mm_or_ps(_mm_and_ps(none, minus_dy), _mm_andnot_ps(none, _mm_mul_ps(minus_dy, inverse)));
    const __m128 ny = _mm_or_ps(_mm_and_ps(none, dx), _mm_andnot_ps(none, _mm_mul_ps(dx, inverse)));
    _mm_storeu_ps(nxy + 2 * i, _mm_unpacklo_ps(nx, ny));
    _mm_storeu_ps(nxy + 2 * i + 4, _mm_unpackhi_ps(nx, ny));
  }
  out.all_long = _mm_movemask_ps(zero_lengths) == 0;
  out.plain = _mm_movemask_ps(within) == 0xF;
  const size_t tail = i;
  for (; i + 1 < n; ++i) {
    const float dx = points[i + 1].x - points[i].x, dy = points[i + 1].y - points[i].y;
    const float length = std::sqrt(dx * dx + dy * dy);
    sums[i + 1] = sum = sum + length;
    if (length == 0.0f) {
      normals[i] = {-dy, dx};
      out.all_long = false;
      continue;
    }
    const float inverse = 1.0f / length;
    normals[i] = {-dy * inverse, dx * inverse};
  }
  for (size_t k = tail; k < n; ++k)
    out.plain = out.plain && std::fabs(points[k].x) <= kPlainBound && std::fabs(points[k].y) <= kPlainBound;
  std::fill(sums + n, sums + padded, sum);
  return out;
}

// The miter at an interior point between two normals: their sum normalised, lengthened by
// 1 / max(n_in · s, 0.5) but never beyond 2.
[[gnu::always_inline]] inline Pt miter_general(Pt n_in, Pt n_out) {
  Pt s{n_in.x + n_out.x, n_in.y + n_out.y};
  const float length = std::sqrt(s.x * s.x + s.y * s.y);
  if (length != 0.0f) s = {s.x / length, s.y / length};
  const float scale = std::min(1.0f / std::max(n_in.x * s.x + n_in.y * s.y, 0.5f), 2.0f);
  return {s.x * scale, s.y * scale};
}

// The same for two unit normals, whose sum q long meets either at q / 2: the lengthening is 2 / q
// from q = 1 on and 2 below it, so the miter is the sum × 2 / q² (one division, no root) except
// at the sharpest bends.
[[gnu::always_inline]] inline Pt miter_unit(Pt n_in, Pt n_out) {
  const Pt s{n_in.x + n_out.x, n_in.y + n_out.y};
  const float q2 = s.x * s.x + s.y * s.y;
  if (q2 >= 1.0f) {
    const float k = 2.0f / q2;
    return {s.x * k, s.y * k};
  }
  if (q2 == 0.0f) return {0.0f, 0.0f};
  const float k = 2.0f / std::sqrt(q2);
  return {s.x * k, s.y * k};
}

// Four interior miters between unit normals at once, as `miter_unit` computes each: normals i − 1
// … i + 2 in, i … i + 3 out.
inline void miters_unit4(const float* normals_xy, size_t i, float* out_xy) {
  const __m128 in_lo = _mm_loadu_ps(normals_xy + 2 * (i - 1)), in_hi = _mm_loadu_ps(normals_xy + 2 * (i + 1));
  const __m128 out_lo = _mm_loadu_ps(normals_xy + 2 * i), out_hi = _mm_loadu_ps(normals_xy + 2 * (i + 2));
  const __m128 sx = _mm_add_ps(_mm_shuffle_ps(in_lo, in_hi, _MM_SHUFFLE(2, 0, 2, 0)),
                               _mm_shuffle_ps(out_lo, out_hi, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128 sy = _mm_add_ps(_mm_shuffle_ps(in_lo, in_hi, _MM_SHUFFLE(3, 1, 3, 1)),
                               _mm_shuffle_ps(out_lo, out_hi, _MM_SHUFFLE(3, 1, 3, 1)));
  const __m128 q2 = _mm_add_ps(_mm_mul_ps(sx, sx), _mm_mul_ps(sy, sy));
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 wide = _mm_cmpge_ps(q2, _mm_set1_ps(1.0f));
  __m128 k = _mm_div_ps(two, q2);
  // Only the sharpest bends (a sum shorter than 1) take the root.
  if (_mm_movemask_ps(wide) != 0xF) k = _mm_or_ps(_mm_and_ps(wide, k), _mm_andnot_ps(wide, _mm_div_ps(two, _mm_sqrt_ps(q2))));
  const __m128 some = _mm_cmpneq_ps(q2, _mm_setzero_ps());  // a sum of no length gives (0, 0)
  const __m128 mx = _mm_and_ps(some, _mm_mul_ps(sx, k)), my = _mm_and_ps(some, _mm_mul_ps(sy, k));
  _mm_storeu_ps(out_xy + 2 * i, _mm_unpacklo_ps(mx, my));
  _mm_storeu_ps(out_xy + 2 * i + 4, _mm_unpackhi_ps(mx, my));
}

// The miters from the segments' normals (n ≥ 2 points) into `out` (n of them).
void miters_from(std::span<const Pt> normals, bool unit, Pt* out) {
  const size_t n = normals.size() + 1;
  out[0] = normals[0];
  out[n - 1] = normals[n - 2];
  size_t i = 1;
  if (unit) {
    const float* normals_xy = reinterpret_cast<const float*>(normals.data());
    float* out_xy = reinterpret_cast<float*>(out);
    for (; i + 4 < n; i += 4) miters_unit4(normals_xy, i, out_xy);
    for (; i + 1 < n; ++i) out[i] = miter_unit(normals[i - 1], normals[i]);
  } else {
    for (; i + 1 < n; ++i) out[i] = miter_general(normals[i - 1], normals[i]);
  }
}

}  // namespace

void miters_into(std::span<const Pt> points, std::vector<Pt>& out) {
  const size_t n = points.size();
  if (n < 2) {
    out.assign(n, Pt{0, 0});
    return;
  }
  thread_local std::vector<float> along;
  thread_local std::vector<Pt> normals;
  const bool unit = segments_into(points, along, normals).all_long;
  out.resize(n);
  miters_from(std::span<const Pt>(normals.data(), n - 1), unit, out.data());
}

std::vector<Pt> miters(std::span<const Pt> points) {
  std::vector<Pt> out;
  miters_into(points, out);
  return out;
}

float sag(float s, float length) {
  if (length == 0.0f) return 0.42f;
  if (s >= 0.0f && s <= length) return sag_within(s, 1.0f / length);
  return 1.0f + 0.58f * std::sin(-std::numbers::pi_v<float> * s / length);
}

float arrow_length(float zoom) { return std::clamp(4.5f * zoom, 2.5f, 9.0f); }

std::optional<std::array<Pt, 3>> arrowhead(std::span<const Pt> points, float zoom) {
  const size_t n = points.size();
  if (n < 2) return std::nullopt;
  const Pt last = points[n - 1];
  const Pt d = stroke_direction(points[n - 2], last);
  if (!std::isfinite(d.x) || !std::isfinite(d.y)) return std::nullopt;
  const float a = arrow_length(zoom);
  const Pt base{last.x - a * d.x, last.y - a * d.y};
  const Pt side{-d.y * 0.55f * a, d.x * 0.55f * a};
  return std::array<Pt, 3>{last, Pt{base.x + side.x, base.y + side.y}, Pt{base.x - side.x, base.y - side.y}};
}

namespace {

// One untextured vertex: its position and texture coordinates (0, 0) in one store, its colour in
// another.
[[gnu::always_inline]] inline void put(paint::MeshVertex* v, Pt pos, paint::Color32 colour) {
  static_assert(sizeof(paint::MeshVertex) == 20 && offsetof(paint::MeshVertex, uv) == 8 &&
                offsetof(paint::MeshVertex, colour) == 16);
  const __m128 xy = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&pos)));  // (x, y, 0, 0)
  _mm_storeu_ps(reinterpret_cast<float*>(v), xy);
  std::memcpy(&v->colour, &colour, sizeof colour);
}

// The band's vertices, point by point: thin, feather, the coloured centre, feather; else feather,
// the core's two edges, feather. Transparent vertices are (0, 0, 0, 0).
template <bool kThin>
void band_into(paint::MeshVertex* v, std::span<const Pt> points, const Pt* m, const float* shade,
               const CableStyle& style, float feather, float width) {
  const __m128 channels = _mm_setr_ps(style.colour.r, style.colour.g, style.colour.b, style.colour.a);
  const float thin_factor = width / feather;
  const float outer = (width + feather) * 0.5f, inner = (width - feather) * 0.5f;
  const paint::Color32 clear{};
  for (size_t i = 0; i < points.size(); ++i) {
    const Pt p = points[i];
    const Pt d = m[i];
    const paint::Color32 c = stroke_colour4(channels, style.intensity * shade[i], kThin, thin_factor);
    const auto at = [&](float k) { return Pt{p.x + d.x * k, p.y + d.y * k}; };
    if constexpr (kThin) {
      put(v + 0, at(feather), clear);
      put(v + 1, p, c);
      put(v + 2, at(-feather), clear);
      v += 3;
    } else {
      put(v + 0, at(outer), clear);
      put(v + 1, at(inner), c);
      put(v + 2, at(-inner), c);
      put(v + 3, at(-outer), clear);
      v += 4;
    }
  }
}

}  // namespace

void draw_points(paint::Painter& painter, std::span<const Pt> points, const CableStyle& style, float zoom,
                 float pixels_per_point) {
  const size_t n = points.size();
  if (n < 2) {
    painter.mesh({}, {});  // an empty mesh, which shows nothing
    return;
  }
  // The cable pass strokes every cable every frame: the lists are kept from call to call, and the
  // band is written straight into the painter's room.
  thread_local std::vector<Pt> m;
  thread_local std::vector<Pt> normals;
  thread_local std::vector<float> along;
  thread_local std::vector<float> shade;
  const float feather = 1.0f / pixels_per_point;
  const float width = style.width;
  const Segments segments = segments_into(points, along, normals);
  if (m.size() < n) m.resize(n);
  miters_from(std::span<const Pt>(normals.data(), n - 1), segments.all_long, m.data());
  const float length = along[n - 1];
  const bool thin = 0.9f * feather >= width;  // a width that is not a number is thick
  const uint32_t per_point = thin ? 3 : 4;
  if (shade.size() < along.size()) shade.resize(along.size());
  shades_into(along.data(), n, length, shade.data());
  const std::span<paint::MeshVertex> room = painter.mesh_room(n * per_point);
  if (thin) band_into<true>(room.data(), points, m.data(), shade.data(), style, feather, width);
  else band_into<false>(room.data(), points, m.data(), shade.data(), style, feather, width);
  // Coordinates within the plain bound and a finite band of at most that width make every vertex
  // finite (see `kPlainBound`); anything else is checked vertex by vertex.
  const bool finite = segments.plain && std::fabs(width) <= kPlainBound && std::fabs(feather) <= kPlainBound;
  painter.end_mesh(paint::Painter::band_indices(per_point, n),
                   finite ? paint::Painter::Written::Finite : paint::Painter::Written::Unchecked);

  if (const std::optional<std::array<Pt, 3>> head = arrowhead(points, zoom))
    painter.convex_fill(*head, stroke_colour(style.colour, style.intensity));
}

}  // namespace vesk::editor::cables
