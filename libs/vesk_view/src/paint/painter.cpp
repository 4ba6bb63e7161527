// The painter's shared side: the transform, the clip stack, and the shapes no backend may see.

#include "vesk_view/paint/painter.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

#include "dorvek_serial/fatal.hpp"

namespace vesk::editor::paint {

namespace {

// Turns drawing calls in the caller's coordinates into draw_ hook calls in screen points. Shapes
// are moved by the current transform, radii and stroke widths are scaled by the absolute scale,
// and a shape with a non-finite number or a stroke without width is dropped before its hook is
// reached. Transforms and clips nest, so pushes and pops must pair up. Moved points and meshes sit
// in member lists that later calls overwrite, so a hook must copy what it wants to hold on to.
// Keeping a drawing runs replay, then begin_keep, the drawing, and end_keep.
bool finite(float v) { return std::isfinite(v); }
bool finite(Pt p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool positive(float v) { return v > 0.0f && std::isfinite(v); }

// Counts the bytes that do not have the form 10xxxxxx, which is one per character in valid UTF-8:
// "é" is two bytes but counts once. A string of continuation bytes alone counts 0, and `text`
// treats it as empty.
size_t utf8_length(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Whether every position and texture coordinate of a mesh is finite, read from the exponent bits
// four floats at a time, so that meshes of thousands of vertices are checked without a branch per
// vertex.
bool all_finite(std::span<const MeshVertex> vertices) {
  // The 16-byte load below starts at `pos` and must take in `uv` as well, so the two have to lie
  // side by side.
  static_assert(offsetof(MeshVertex, uv) == offsetof(MeshVertex, pos) + 2 * sizeof(float));
  const __m128i exponent = _mm_set1_epi32(0x7f800000);
  __m128i bad = _mm_setzero_si128();
  for (const MeshVertex& v : vertices) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&v.pos));
    // An infinity or a NaN has all its exponent bits set and a finite float never does, so
    // comparing the masked bits with the mask marks exactly the bad lanes.
    bad = _mm_or_si128(bad, _mm_cmpeq_epi32(_mm_and_si128(w, exponent), exponent));
  }
  return _mm_movemask_epi8(bad) == 0;
}

// Whether every index of a mesh names one of its `count` vertices, four indices at a time
// (compared as signed numbers with their top bits flipped, which orders them as unsigned ones).
bool all_within(std::span<const uint32_t> indices, size_t count) {
  // A 32-bit index is below such a count whatever its value, and the count would not fit `limit`.
  if (count > UINT32_MAX) return true;
  const auto limit = static_cast<uint32_t>(count);
  const size_t n = indices.size(), whole = n - n % 4;
  const uint32_t* p = indices.data();
  const __m128i flip = _mm_set1_epi32(INT32_MIN);
  // index ≥ limit ⇔ index > limit − 1, and no index is within an empty mesh.
  if (limit == 0) return n == 0;
  // With 5 vertices the last valid index is 4; once flipped, index 4 is not greater than it and 5
  // is. The limit − 1 would wrap for an empty mesh, which is why that case has returned already.
  const __m128i last = _mm_xor_si128(_mm_set1_epi32(static_cast<int32_t>(limit - 1)), flip);
  __m128i over = _mm_setzero_si128();
  for (size_t i = 0; i < whole; i += 4) {
    const __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), flip);
    over = _mm_or_si128(over, _mm_cmpgt_epi32(x, last));
  }
  bool any = _mm_movemask_epi8(over) != 0;
  // The up to three indices left over from the groups of four: of 10 indices, 8 are compared above
  // and 2 here.
  for (size_t i = whole; i < n; ++i) any = any || p[i] >= limit;
  return !any;
}

}  // namespace

// A negative scale swaps the corners, so they are sorted again and the hook gets x0 ≤ x1 and y0 ≤
// y1. A negative radius becomes 0.
void Painter::rect_filled(Rect r, float radius, Color32 fill) {
  const Pt a = transform_.apply({r.x0, r.y0}), b = transform_.apply({r.x1, r.y1});
  const float rad = std::fabs(transform_.scale) * radius;
  if (!finite(a) || !finite(b) || !finite(rad)) return;
  draw_rect_filled({std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x), std::fmax(a.y, b.y)},
                   std::fmax(rad, 0.0f), fill);
}

void Painter::rect_stroked(Rect r, float radius, Stroke stroke) {
  const Pt a = transform_.apply({r.x0, r.y0}), b = transform_.apply({r.x1, r.y1});
  const float rad = std::fabs(transform_.scale) * radius;
  stroke.width *= std::fabs(transform_.scale);
  if (!finite(a) || !finite(b) || !finite(rad) || !positive(stroke.width)) return;
  draw_rect_stroked({std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x), std::fmax(a.y, b.y)},
                    std::fmax(rad, 0.0f), stroke);
}

void Painter::circle_filled(Pt centre, float radius, Color32 fill) {
  const Pt c = transform_.apply(centre);
  const float r = std::fabs(transform_.scale) * radius;
  if (!finite(c) || !positive(r)) return;
  draw_circle_filled(c, r, fill);
}

void Painter::circle_stroked(Pt centre, float radius, Stroke stroke) {
  const Pt c = transform_.apply(centre);
  const float r = std::fabs(transform_.scale) * radius;
  stroke.width *= std::fabs(transform_.scale);
  if (!finite(c) || !positive(r) || !positive(stroke.width)) return;
  draw_circle_stroked(c, r, stroke);
}

void Painter::line(Pt a, Pt b, Stroke stroke) {
  const Pt sa = transform_.apply(a), sb = transform_.apply(b);
  stroke.width *= std::fabs(transform_.scale);
  if (!finite(sa) || !finite(sb) || !positive(stroke.width)) return;
  draw_line(sa, sb, stroke);
}

// Returns the points in screen coordinates, or an empty span if a single one is not finite, so a
// bad point drops the whole shape. The result is either the caller's own span or a view of
// `scratch_`, which the next call overwrites: draw from it before calling again.
std::span<const Pt> Painter::on_screen(std::span<const Pt> points) {
  // Without a transform the points are already on the screen: only their numbers are checked.
  // The checks add up (a NaN or an infinity makes the sum NaN, and ∞ − ∞ is NaN too) instead
  // of branching at every point.
  float sum = 0.0f;
  if (transform_ == Transform{}) {
    for (Pt p : points) sum += (p.x - p.x) + (p.y - p.y);
    return sum == 0.0f ? points : std::span<const Pt>{};
  }
  // The list only grows, so it may be longer than this shape; the returned span is cut to the
  // number of points asked for.
  if (scratch_.size() < points.size()) scratch_.resize(points.size());
  Pt* out = scratch_.data();
  for (size_t i = 0; i < points.size(); ++i) {
    const Pt s = transform_.apply(points[i]);
    sum += (s.x - s.x) + (s.y - s.y);
    out[i] = s;
  }
  return sum == 0.0f ? std::span<const Pt>(out, points.size()) : std::span<const Pt>{};
}

void Painter::polyline(std::span<const Pt> points, bool closed, Stroke stroke) {
  stroke.width *= std::fabs(transform_.scale);
  if (points.size() < 2 || !positive(stroke.width)) return;
  const std::span<const Pt> screen = on_screen(points);
  if (screen.empty()) return;
  draw_polyline(screen, closed, stroke);
}

void Painter::convex_fill(std::span<const Pt> points, Color32 fill) {
  if (points.size() < 3) return;
  const std::span<const Pt> screen = on_screen(points);
  if (screen.empty()) return;
  draw_convex_fill(screen, fill);
}

namespace {

// The kept bands of `band_indices`, one per vertex count a point (2, 3, 4).
std::vector<uint32_t>& kept_band(uint32_t per_point) {
  thread_local std::vector<uint32_t> kept[3];
  return kept[per_point - 2];
}

// Whether `indices` are a whole band out of `kept_band` within `count` vertices.
bool known_band(std::span<const uint32_t> indices, size_t count) { return Painter::band_of(indices, count) != 0; }

}  // namespace

// Recognises a span handed out by `band_indices` by its address, without reading the indices, and
// returns its vertices per point, or 0 if it is no such band or needs more vertices than there
// are. With 3 per point a segment takes 12 indices, so 24 indices join 3 points and need 9
// vertices. The lists are per thread, so a band is recognised only on the thread that made it.
uint32_t Painter::band_of(std::span<const uint32_t> indices, size_t vertex_count) {
  if (indices.empty()) return 0;
  for (uint32_t per_point = 2; per_point <= 4; ++per_point) {
    const std::vector<uint32_t>& kept = kept_band(per_point);
    if (indices.data() != kept.data() || indices.size() > kept.size()) continue;
    const size_t per_segment = (per_point - 1) * 6;
    if (indices.size() % per_segment != 0) return 0;
    return (indices.size() / per_segment + 1) * per_point <= vertex_count ? per_point : 0;
  }
  return 0;
}

// Returns the triangles joining each point's row of vertices to the next row. Longer requests
// extend one kept list and shorter ones take its front, which works because a segment's indices do
// not depend on the band's length. Growing may move the list, so a span from an earlier call with
// the same `per_point` must not be used after a longer request.
std::span<const uint32_t> Painter::band_indices(uint32_t per_point, size_t points) {
  DORVEK_ASSERT(per_point >= 2 && per_point <= 4, "a band has two to four vertices a point");
  if (points < 2) return {};
  std::vector<uint32_t>& indices = kept_band(per_point);
  const size_t per_segment = (per_point - 1) * 6;
  const size_t want = (points - 1) * per_segment;
  if (indices.size() < want) {
    size_t segment = indices.size() / per_segment;
    indices.resize(want);
    uint32_t* idx = indices.data() + segment * per_segment;
    for (; segment + 1 < points; ++segment) {
      // Two triangles fill each gap between neighbouring vertices. For segment 1 with 2 per point,
      // a is 2 and b is 4, giving 2, 3, 4 and 3, 4, 5.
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

void Painter::mesh(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices, TextureId texture) {
  hand_on(vertices, indices, Written::Unchecked, texture);
}

// Lends room for the caller to write vertices into, to be handed over by `end_mesh`. Old contents
// remain in it, and another call before `end_mesh` reuses the same memory.
std::span<MeshVertex> Painter::mesh_room(size_t vertex_count) {
  // Grown, never shrunk or cleared: the writer sets every vertex of its room.
  if (room_.size() < vertex_count) room_.resize(vertex_count);
  room_size_ = vertex_count;
  return {room_.data(), vertex_count};
}

// Draws the vertices written since `mesh_room`. The size goes back to 0 but the memory stays, so
// `room` is still valid for the hand-over.
void Painter::end_mesh(std::span<const uint32_t> indices, Written written, TextureId texture) {
  const std::span<const MeshVertex> room(room_.data(), room_size_);
  room_size_ = 0;
  hand_on(room, indices, written, texture);
}

void Painter::hand_on(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices, Written written,
                      TextureId texture) {
  DORVEK_ASSERT(indices.size() % 3 == 0, "a mesh's indices come in threes");
  if (indices.empty()) return;
  // The cheap address test comes first, so the indices of a kept band are not scanned again for
  // each mesh.
  DORVEK_ASSERT(known_band(indices, vertices.size()) || all_within(indices, vertices.size()),
                "a mesh's indices are within its vertices");
  if (transform_ == Transform{}) {
    // Screen points already: only checked, unless the writer knows them finite.
#ifndef NDEBUG
    DORVEK_ASSERT(written == Written::Unchecked || all_finite(vertices), "a mesh written finite is finite");
#endif
    if (written == Written::Finite || all_finite(vertices)) draw_mesh(vertices, indices, texture);
    return;
  }
  // Written in place into the kept list: meshes of thousands of vertices come every frame.
  if (mesh_scratch_.size() < vertices.size()) mesh_scratch_.resize(vertices.size());
  MeshVertex* out = mesh_scratch_.data();
  for (MeshVertex v : vertices) {
    v.pos = transform_.apply(v.pos);
    *out++ = v;
  }
  const std::span<const MeshVertex> moved(mesh_scratch_.data(), vertices.size());
  // Checked even when the writer promised finite vertices, because the transform can overflow
  // them.
  if (all_finite(moved)) draw_mesh(moved, indices, texture);
}

// Measures at the size the text has on screen and divides back into the caller's units: at scale 2
// a size 9 font is measured at 18 and the result halved. A scale of 0 leaves no positive font
// size, so it returns before the division.
Pt Painter::measure(FontChoice font, std::string_view text) {
  const float scale = std::fabs(transform_.scale);
  font.size *= scale;
  if (!positive(font.size) || text.empty()) return {};
  const Pt s = text_size(font, text);
  return {s.x / scale, s.y / scale};
}

// Draws the text with `at` as its anchor and returns the box it covers in the caller's
// coordinates, or an empty box at `at` if nothing is drawn. For a centred text 40 wide on screen
// at scale 2, the corner moves 20 screen points left, which is 10 in the returned box.
Rect Painter::text(Pt at, Anchor anchor, FontChoice font, std::string_view text, Color32 colour) {
  const Pt s = transform_.apply(at);
  const float scale = std::fabs(transform_.scale);
  FontChoice screen = font;
  screen.size *= scale;
  if (!finite(s) || !positive(screen.size) || utf8_length(text) == 0) return {at.x, at.y, at.x, at.y};
  // Text drawn while keeping marks the recording as spoiled, which `end_keep` passes on to the
  // backend; `push_clip` does the same.
  spoiled_ = spoiled_ || keeping_;
  const Pt size = text_size(screen, text);
  const auto shift = [](Align a, float extent) {
    return a == Align::Start ? 0.0f : a == Align::Centre ? -extent * 0.5f : -extent;
  };
  const Pt corner{s.x + shift(anchor.x, size.x), s.y + shift(anchor.y, size.y)};
  draw_text(corner, screen, text, colour);
  const float inv = 1.0f / scale;
  const Pt unit_corner{at.x + shift(anchor.x, size.x) * inv, at.y + shift(anchor.y, size.y) * inv};
  return {unit_corner.x, unit_corner.y, unit_corner.x + size.x * inv, unit_corner.y + size.y * inv};
}

bool Painter::do_replay(std::span<const std::byte>) { return false; }
bool Painter::do_begin_keep() { return false; }
void Painter::do_end_keep(std::span<const std::byte>, bool) {}

// Returns true if the backend has drawn a kept copy, so the caller need not draw. The transform
// joins the key because kept shapes are in screen points and differ under another transform. The
// key is remembered for the `begin_keep` and `end_keep` that follow a false result.
bool Painter::replay(const KeepKey& key) {
  DORVEK_ASSERT(!keeping_, "kept drawings do not nest");
  keep_key_ = key;
  keep_key_.add(transform_);
  return !keep_key_.full() && do_replay(keep_key_.bytes());
}

// Must follow the `replay` for the same drawing, whose key it uses. On false nothing is being
// kept: the caller still draws, but must not call `end_keep`.
bool Painter::begin_keep() {
  DORVEK_ASSERT(!keeping_, "kept drawings do not nest");
  if (keep_key_.full() || !do_begin_keep()) return false;
  keeping_ = true;
  spoiled_ = false;
  return true;
}

void Painter::end_keep() {
  keeping_ = false;
  do_end_keep(keep_key_.bytes(), spoiled_);
}

void Painter::push_clip(Rect r) {
  spoiled_ = spoiled_ || keeping_;
  const Pt a = transform_.apply({r.x0, r.y0}), b = transform_.apply({r.x1, r.y1});
  Rect s{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x), std::fmax(a.y, b.y)};
  // A clip that is not a finite rectangle hides everything until it is popped.
  if (!finite(a) || !finite(b)) s = {0, 0, 0, 0};
  // Counted and pushed even when the rectangle was refused, so that the caller's matching pop
  // removes this clip and not an outer one.
  ++clips_;
  do_push_clip(s);
}

void Painter::pop_clip() {
  DORVEK_ASSERT(clips_ > 0, "a clip is popped only after it was pushed");
  --clips_;
  do_pop_clip();
}

// Saves the whole current transform, so that popping restores it exactly instead of undoing it by
// arithmetic.
void Painter::push_transform(const Transform& t) {
  transforms_.push_back(transform_);
  transform_ = transform_.then(t);
}

void Painter::pop_transform() {
  DORVEK_ASSERT(!transforms_.empty(), "a transform is popped only after it was pushed");
  transform_ = transforms_.back();
  transforms_.pop_back();
}

}  // namespace vesk::editor::paint
