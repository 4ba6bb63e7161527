// The drop preview stroked.

#include "vesk_view/canvas/drop_preview.hpp"

namespace vesk::editor::drop {

// Strokes the preview's shapes in list order, so later ones lie on top; an empty list paints
// nothing.
void paint_drop_preview(paint::Painter& painter, const DropPreview& preview) {
  for (const DropShape& shape : preview.shapes)
    painter.rect_stroked(paint::Rect{shape.rect.x0, shape.rect.y0, shape.rect.x1, shape.rect.y1}, shape.radius, paint::Stroke{shape.stroke, shape.colour});
}

}  // namespace vesk::editor::drop
