// A cable's stroke: miters, the feathered band and the arrowhead.

#include "vesk_editor/cables/stroke.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesk::editor::cables {

namespace {

// The unit direction from a to b; the difference itself when it has no length.
Pt stroke_direction(Pt a, Pt b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length == 0.0f) return {dx, dy};
  return {dx / length, dy / length};
}

Pt left_normal(Pt d) { return {-d.y, d.x}; }

// A channel value + 0.5, clamped to 0 … 255 and truncated; NaN is 0.
inline uint8_t channel_byte(float v) {
  v += 0.5f;
  v = v > 0.0f ? v : 0.0f;  // NaN too
  return static_cast<uint8_t>(std::min(v, 255.0f));
}

[[gnu::always_inline]] inline paint::Color32 stroke_colour(paint::Color32 c, float k) {
  return {channel_byte(c.r * k), channel_byte(c.g * k), channel_byte(c.b * k), channel_byte(c.a * k)};
}

}  // namespace

void miters_into(std::span<const Pt> points, std::vector<Pt>& out) {
  const size_t n = points.size();
  if (n < 2) {
    out.assign(n, Pt{0, 0});
    return;
  }
  out.resize(n);
  Pt n_in{};
  for (size_t i = 0; i < n; ++i) {
    const Pt n_out = i + 1 < n ? left_normal(stroke_direction(points[i], points[i + 1])) : Pt{};
    if (i == 0) {
      out[i] = n_out;
    } else if (i + 1 == n) {
      out[i] = n_in;
    } else {
      Pt s{n_in.x + n_out.x, n_in.y + n_out.y};
      const float length = std::sqrt(s.x * s.x + s.y * s.y);
      if (length != 0.0f) s = {s.x / length, s.y / length};
      const float scale = std::min(1.0f / std::max(n_in.x * s.x + n_in.y * s.y, 0.5f), 2.0f);
      out[i] = {s.x * scale, s.y * scale};
    }
    n_in = n_out;
  }
}

std::vector<Pt> miters(std::span<const Pt> points) {
  std::vector<Pt> out;
  miters_into(points, out);
  return out;
}

float sag(float s, float length) {
  if (length == 0.0f) return 0.42f;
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
  thread_local std::vector<uint32_t> indices;
  thread_local std::vector<Pt> m;
  thread_local std::vector<float> along;
  const size_t n = points.size();
  size_t vertex_count = 0, index_count = 0;
  if (n >= 2) {
    const float feather = 1.0f / pixels_per_point;
    const float width = style.width;
    // Arc length at each point.
    along.resize(n);
    along[0] = 0.0f;
    for (size_t i = 1; i < n; ++i) {
      const float dx = points[i].x - points[i - 1].x, dy = points[i].y - points[i - 1].y;
      along[i] = along[i - 1] + std::sqrt(dx * dx + dy * dy);
    }
    const float length = along[n - 1];
    miters_into(points, m);
    const bool thin = 0.9f * feather >= width;  // a width that is not a number is thick
    const uint32_t per_point = thin ? 3 : 4;
    const float thin_factor = width / feather;
    const float outer = (width + feather) * 0.5f, inner = (width - feather) * 0.5f;
    // Grown, never shrunk or cleared: every element up to the counts is written below.
    vertex_count = n * per_point;
    index_count = (n - 1) * (per_point - 1) * 6;
    if (vertices.size() < vertex_count) vertices.resize(vertex_count);
    if (indices.size() < index_count) indices.resize(index_count);
    const paint::Color32 clear{};
    paint::MeshVertex* v = vertices.data();
    uint32_t* idx = indices.data();
    for (size_t i = 0; i < n; ++i, v += per_point) {
      const Pt p = points[i];
      const Pt d = m[i];
      paint::Color32 c = stroke_colour(style.colour, style.intensity * sag(along[i], length));
      const auto at = [&](float k) { return Pt{p.x + d.x * k, p.y + d.y * k}; };
      if (thin) {
        c = stroke_colour(c, thin_factor);
        v[0] = {at(feather), {}, clear};
        v[1] = {p, {}, c};
        v[2] = {at(-feather), {}, clear};
      } else {
        v[0] = {at(outer), {}, clear};
        v[1] = {at(inner), {}, c};
        v[2] = {at(-inner), {}, c};
        v[3] = {at(-outer), {}, clear};
      }
      if (i == 0) continue;
      const uint32_t b = static_cast<uint32_t>(i) * per_point, a = b - per_point;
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
  painter.mesh(std::span<const paint::MeshVertex>(vertices.data(), vertex_count),
               std::span<const uint32_t>(indices.data(), index_count));
  if (n < 2) return;

  if (const std::optional<std::array<Pt, 3>> head = arrowhead(points, zoom))
    painter.convex_fill(*head, stroke_colour(style.colour, style.intensity));
}

}  // namespace vesk::editor::cables
