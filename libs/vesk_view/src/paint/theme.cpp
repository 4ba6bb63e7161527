// The theme's icons.

#include "vesk_view/paint/theme.hpp"

namespace vesk::editor::paint::theme {

// Draws small icons and sockets around a centre point, using the painter's basic shapes. Sizes are
// in the caller's units, so the current transform scales them. Where a shape has both a fill and
// an outline, the fill goes first so that the outline stays on top.
void caret(Painter& painter, uint8_t direction, Color32 colour, Pt centre) {
  if (direction >= kCaretPoints.size()) return;
  std::array<Pt, 3> points = kCaretPoints[direction];
  for (Pt& p : points) p = {centre.x + p.x, centre.y + p.y};
  painter.convex_fill(points, colour);
}

void folder_plus(Painter& painter, Color32 colour, Pt centre) {
  const float x = centre.x, y = centre.y;
  const Stroke stroke{1.0f, colour};
  painter.rect_stroked({x - 5.0f, y - 2.5f, x + 5.0f, y + 4.5f}, 1.0f, stroke);
  if (colour.a != 0) {
    // An open line, as its two ends rest on the body's top edge at y − 2.5.
    const std::array<Pt, 4> tab = {{{x - 4.0f, y - 2.5f}, {x - 3.5f, y - 4.0f}, {x - 0.5f, y - 4.0f}, {x, y - 2.5f}}};
    painter.polyline(tab, false, stroke);
  }
  // The plus crosses at y + 1, the middle of a body reaching from y − 2.5 to y + 4.5.
  painter.line({x - 2.0f, y + 1.0f}, {x + 2.0f, y + 1.0f}, stroke);
  painter.line({x, y - 1.0f}, {x, y + 3.0f}, stroke);
}

void paint_socket(Painter& painter, SocketKind shape, Color32 fill, Stroke stroke, Pt centre, float radius) {
  const float x = centre.x, y = centre.y, r = radius;
  switch (shape) {
    case SocketKind::Circle:
      painter.circle_filled(centre, r, fill);
      painter.circle_stroked(centre, r, stroke);
      return;
    case SocketKind::Square: {
      // Half the side is 0.88 of the radius: radius 5 gives a square 8.8 wide.
      const float half = r * 2.0f * 0.88f * 0.5f;
      const Rect square{x - half, y - half, x + half, y + half};
      painter.rect_filled(square, 1.0f, fill);
      painter.rect_stroked(square, 1.0f, stroke);
      return;
    }
    case SocketKind::Diamond: {
      // The corners reach 1.2 times the radius, so radius 5 puts them 6 from the centre.
      const float d = 1.2f * r;
      const std::array<Pt, 4> points = {{{x, y - d}, {x + d, y}, {x, y + d}, {x - d, y}}};
      painter.convex_fill(points, fill);
      if (stroke.width > 0.0f && stroke.colour.a != 0) painter.polyline(points, true, stroke);
      return;
    }
  }
}

}  // namespace vesk::editor::paint::theme
