// The recording painter: shapes kept as values.

#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::paint {

using K = Shape::Kind;

// Appends a value to `shapes` for each hook the shared painter calls, so a drawing can be examined
// afterwards in paint order. Coordinates arrive already transformed, so shapes hold screen points,
// and clip pushes and pops stand among them as entries of their own. `of` picks out one kind, as
// copies in the same order.
std::vector<Shape> RecordingPainter::of(Shape::Kind kind) const {
  std::vector<Shape> out;
  for (const Shape& s : shapes)
    if (s.kind == kind) out.push_back(s);
  return out;
}

void RecordingPainter::draw_rect_filled(Rect r, float radius, Color32 fill) {
  // Rectangles are stored as two corners, smallest coordinates first, because the shared painter
  // has sorted them.
  shapes.push_back({.kind = K::RectFilled, .points = {{r.x0, r.y0}, {r.x1, r.y1}}, .radius = radius, .fill = fill});
}

void RecordingPainter::draw_rect_stroked(Rect r, float radius, Stroke stroke) {
  shapes.push_back({.kind = K::RectStroked, .points = {{r.x0, r.y0}, {r.x1, r.y1}}, .radius = radius, .stroke = stroke});
}

void RecordingPainter::draw_circle_filled(Pt centre, float radius, Color32 fill) {
  shapes.push_back({.kind = K::CircleFilled, .points = {centre}, .radius = radius, .fill = fill});
}

void RecordingPainter::draw_circle_stroked(Pt centre, float radius, Stroke stroke) {
  shapes.push_back({.kind = K::CircleStroked, .points = {centre}, .radius = radius, .stroke = stroke});
}

void RecordingPainter::draw_line(Pt a, Pt b, Stroke stroke) {
  shapes.push_back({.kind = K::Line, .points = {a, b}, .stroke = stroke});
}

void RecordingPainter::draw_polyline(std::span<const Pt> points, bool closed, Stroke stroke) {
  // The points are copied, since the span may view a scratch list that the next shape overwrites.
  shapes.push_back({.kind = K::Polyline, .points = {points.begin(), points.end()}, .stroke = stroke, .closed = closed});
}

void RecordingPainter::draw_convex_fill(std::span<const Pt> points, Color32 fill) {
  shapes.push_back({.kind = K::ConvexFill, .points = {points.begin(), points.end()}, .fill = fill});
}

void RecordingPainter::draw_mesh(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices,
                                 TextureId texture) {
  // Vertices and indices are both copied: either may lie in a buffer the painter reuses.
  shapes.push_back({.kind = K::Mesh,
                    .vertices = {vertices.begin(), vertices.end()},
                    .indices = {indices.begin(), indices.end()},
                    .texture = texture});
}

void RecordingPainter::draw_text(Pt top_left, FontChoice font, std::string_view text, Color32 colour) {
  // The text's colour goes in `fill`, and `top_left` is the corner after anchoring, not the point
  // the caller gave.
  shapes.push_back({.kind = K::Text, .points = {top_left}, .fill = colour, .font = font, .text = std::string(text)});
}

// A made-up measure that needs no font: half the font size per character and one line high, so
// "abc" at size 10 is 15 by 10. Continuation bytes are skipped, so an accented letter counts once.
Pt RecordingPainter::text_size(FontChoice font, std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return {0.5f * font.size * static_cast<float>(n), font.size};
}

void RecordingPainter::do_push_clip(Rect screen) {
  shapes.push_back({.kind = K::PushClip, .points = {{screen.x0, screen.y0}, {screen.x1, screen.y1}}});
}

void RecordingPainter::do_pop_clip() { shapes.push_back({.kind = K::PopClip}); }

}  // namespace vesk::editor::paint
