// A cable's stroke: miters, the feathered band and the arrowhead.

#include "vesk_editor/cables/stroke.hpp"

#include <algorithm>
#include <cmath>
#include <bit>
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

// The polyline's segments: the arc length at each point into `along` and each segment's left
// normal into `normals` (n − 1 of them; a segment of no length keeps its difference, (0, 0)),
// with one square root and one division a segment. True when every segment has a length.
bool segments_into(std::span<const Pt> points, std::vector<float>& along, std::vector<Pt>& normals) {
  const size_t n = points.size();
  along.resize((n + 3) & ~size_t{3});  // padded for four lanes at a time
  normals.resize(n - 1);
  along[0] = 0.0f;
  bool all_long = true;
  for (size_t i = 0; i + 1 < n; ++i) {
    const float dx = points[i + 1].x - points[i].x, dy = points[i + 1].y - points[i].y;
    const float length = std::sqrt(dx * dx + dy * dy);
    along[i + 1] = along[i] + length;
    if (length == 0.0f) {
      normals[i] = {-dy, dx};
      all_long = false;
      continue;
    }
    const float inverse = 1.0f / length;
    normals[i] = {-dy * inverse, dx * inverse};
  }
  std::fill(along.begin() + static_cast<std::ptrdiff_t>(n), along.end(), along[n - 1]);
  return all_long;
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

// The miters from the segments' normals (n ≥ 2 points).
void miters_from(std::span<const Pt> normals, bool unit, std::vector<Pt>& out) {
  const size_t n = normals.size() + 1;
  out.resize(n);
  out[0] = normals[0];
  out[n - 1] = normals[n - 2];
  if (unit) {
    for (size_t i = 1; i + 1 < n; ++i) out[i] = miter_unit(normals[i - 1], normals[i]);
  } else {
    for (size_t i = 1; i + 1 < n; ++i) out[i] = miter_general(normals[i - 1], normals[i]);
  }
}

// The indices of a band of `points` points, `per_point` vertices each, are the same for every
// cable: per segment, strips of two triangles (a+k, a+k+1, b+k), (a+k+1, b+k, b+k+1). Kept per
// band kind and grown to the longest cable seen.
std::span<const uint32_t> band_indices(uint32_t per_point, size_t points) {
  thread_local std::vector<uint32_t> kept[2];
  std::vector<uint32_t>& indices = kept[per_point == 4 ? 1 : 0];
  const size_t per_segment = (per_point - 1) * 6;
  const size_t want = (points - 1) * per_segment;
  if (indices.size() < want) {
    size_t segment = indices.size() / per_segment;
    indices.resize(want);
    uint32_t* idx = indices.data() + segment * per_segment;
    for (; segment + 1 < points; ++segment) {
      const uint32_t a = static_cast<uint32_t>(segment) * per_point, b = a + per_point;
      for (uint32_t k = 0; k + 1 < per_point; ++k, idx += 6) {
        idx[0] = a + k;
        idx[1] = a + k + 1;
        idx[2] = b + k;
        idx[3] = a + k + 1;
        idx[4] = b + k;
        idx[5] = b + k + 1;
      }
    }
  }
  return {indices.data(), want};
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
  const bool unit = segments_into(points, along, normals);
  miters_from(normals, unit, out);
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

void draw_points(paint::Painter& painter, std::span<const Pt> points, const CableStyle& style, float zoom,
                 float pixels_per_point) {
  // The cable pass strokes every cable every frame: the lists are kept from call to call.
  thread_local std::vector<paint::MeshVertex> vertices;
  thread_local std::vector<Pt> m;
  thread_local std::vector<Pt> normals;
  thread_local std::vector<float> along;
  thread_local std::vector<float> shade;
  const size_t n = points.size();
  size_t vertex_count = 0;
  std::span<const uint32_t> indices;
  if (n >= 2) {
    const float feather = 1.0f / pixels_per_point;
    const float width = style.width;
    const bool unit = segments_into(points, along, normals);
    miters_from(normals, unit, m);
    const float length = along[n - 1];
    const bool thin = 0.9f * feather >= width;  // a width that is not a number is thick
    const uint32_t per_point = thin ? 3 : 4;
    const float thin_factor = width / feather;
    const float outer = (width + feather) * 0.5f, inner = (width - feather) * 0.5f;
    // Grown, never shrunk or cleared: every element up to the count is written below.
    vertex_count = n * per_point;
    if (vertices.size() < vertex_count) vertices.resize(vertex_count);
    indices = band_indices(per_point, n);
    const paint::Color32 clear{};
    shade.resize(along.size());
    shades_into(along.data(), n, length, shade.data());
    const __m128 channels = _mm_setr_ps(style.colour.r, style.colour.g, style.colour.b, style.colour.a);
    paint::MeshVertex* v = vertices.data();
    for (size_t i = 0; i < n; ++i, v += per_point) {
      const Pt p = points[i];
      const Pt d = m[i];
      const paint::Color32 c = stroke_colour4(channels, style.intensity * shade[i], thin, thin_factor);
      const auto at = [&](float k) { return Pt{p.x + d.x * k, p.y + d.y * k}; };
      if (thin) {
        v[0] = {at(feather), {}, clear};
        v[1] = {p, {}, c};
        v[2] = {at(-feather), {}, clear};
      } else {
        v[0] = {at(outer), {}, clear};
        v[1] = {at(inner), {}, c};
        v[2] = {at(-inner), {}, c};
        v[3] = {at(-outer), {}, clear};
      }
    }
  }
  painter.mesh(std::span<const paint::MeshVertex>(vertices.data(), vertex_count), indices);
  if (n < 2) return;

  if (const std::optional<std::array<Pt, 3>> head = arrowhead(points, zoom))
    painter.convex_fill(*head, stroke_colour(style.colour, style.intensity));
}

}  // namespace vesk::editor::cables
