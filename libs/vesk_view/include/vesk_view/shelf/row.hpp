#pragma once
// One row of the shelf browser's list, without the toolkit: its size, its colours and its
// painting (the title, the subtitle cut to fit, the creator). The GUI makes the row's area and
// hands its rectangle here (vesk_ui/shelf/browser.cpp).
//
// GUI thread, through the painter it is lent.

#include <cstddef>
#include <string>

#include "vesk_editor/paint/color.hpp"
#include "vesk_view/paint/painter.hpp"
#include "vesk_editor/shelf/catalog.hpp"

namespace vesk::editor::shelf {

inline constexpr float kShelfRowHeight = 30.0f;
inline constexpr float kShelfRowIndent = 12.0f;  // per folder depth
inline constexpr paint::Color32 kShelfRowSelected = paint::Color32::stored(15, 49, 43, 61);
inline constexpr paint::Color32 kShelfRowHovered = paint::Color32::stored(12, 12, 12, 12);
inline constexpr paint::Color32 kShelfRowTitle = paint::Color32::rgb(0xE8ECEF);     // 232, 236, 239
inline constexpr paint::Color32 kShelfRowSubtitle = paint::Color32::rgb(0x9AA2AB);  // 154, 162, 171
inline constexpr paint::Color32 kShelfRowCreator = paint::Color32::rgb(0x707882);   // 112, 120, 130
inline constexpr float kShelfRowTitleSize = 11.5f;
inline constexpr float kShelfRowSubtitleSize = 9.0f;
inline constexpr float kShelfRowCreatorSize = 8.0f;

// Where the row's texts went, in the painter's units (empty rectangles for texts not drawn).
struct ShelfRowPainted {
  paint::Rect left;  // the row's box after the depth's indent
  paint::Rect title, subtitle, creator;
  std::string subtitle_text;  // as drawn, cut with "…" when it did not fit
};

// Paints the row in `rect` (the full width, `kShelfRowHeight` tall), moved right 12 points per
// depth: the fill (selected before hovered, corner radius 4), the title's top-left at (left + 6,
// top + 3), the subtitle's bottom-left at (left + 6, bottom − 3) cut to the row's width less the
// indent less 12, the creator's top-right at (right − 6, top + 4).
ShelfRowPainted paint_shelf_row(paint::Painter& painter, paint::Rect rect, const DocRow& row, bool selected,
                                bool hovered, size_t depth);

}  // namespace vesk::editor::shelf
