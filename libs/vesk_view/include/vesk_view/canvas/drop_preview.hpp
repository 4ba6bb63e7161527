#pragma once
// The outline or ghosts of files hovering over the canvas (`DropPreview`, from the frame's file
// step in the editor model), stroked over the finished frame.
//
// GUI thread, through the painter it is lent.

#include "vesk_editor/canvas/drop.hpp"
#include "vesk_view/paint/painter.hpp"

namespace vesk::editor::drop {

// Strokes the preview's shapes.
void paint_drop_preview(paint::Painter& painter, const DropPreview& preview);

}  // namespace vesk::editor::drop
