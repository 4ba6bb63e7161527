// The look of one row of the shelf browser's list.

#include "vesk_view/shelf/row.hpp"

#include "vesk_view/controls/knob/row.hpp"
#include "vesk_editor/shelf/browser.hpp"

namespace vesk::editor::shelf {

namespace {

// Paints one list row, with its title at the top left, its subtitle at the bottom left and its
// creator at the top right, and returns the areas and text it painted.
constexpr float kRowRadius = 4.0f;
constexpr float kRowInset = 6.0f;       // the texts from the row's left and right edges
constexpr float kRowTitleTop = 3.0f;
constexpr float kRowSubtitleBottom = 3.0f;
constexpr float kRowCreatorTop = 4.0f;
constexpr float kRowSubtitleSpare = 12.0f;  // the subtitle's width: the row less the indent less this

}  // namespace

ShelfRowPainted paint_shelf_row(paint::Painter& painter, paint::Rect rect, const DocRow& row, bool selected,
                                bool hovered, size_t depth) {
  ShelfRowPainted painted;
  const float indent = kShelfRowIndent * float(depth);
  // Depth moves only the left edge, so creators stay aligned at the right whatever the nesting.
  const paint::Rect box{rect.x0 + indent, rect.y0, rect.x1, rect.y1};
  painted.left = box;
  // Selection hides hover: a row that is both gets only the selected fill.
  if (selected) painter.rect_filled(box, kRowRadius, kShelfRowSelected);
  else if (hovered) painter.rect_filled(box, kRowRadius, kShelfRowHovered);
  painted.title = painter.text({box.x0 + kRowInset, box.y0 + kRowTitleTop}, paint::kLeftTop,
                               paint::proportional(kShelfRowTitleSize), row.title, kShelfRowTitle);
  const std::string subtitle = row_subtitle(row);
  if (!subtitle.empty()) {
    // The spare 12 is the 6-point inset on both sides. A row 300 wide with an indent of 20 leaves
    // 268 for the subtitle.
    const float width = (rect.x1 - rect.x0) - indent - kRowSubtitleSpare;
    const paint::FontChoice font = paint::proportional(kShelfRowSubtitleSize);
    // The shortened text is kept in the result, so the caller gets what was really drawn and not
    // the full subtitle.
    painted.subtitle_text = controls::knob::elided(painter, subtitle, font, width);
    painted.subtitle = painter.text({box.x0 + kRowInset, box.y1 - kRowSubtitleBottom},
                                    paint::Anchor{paint::Align::Start, paint::Align::End}, font,
                                    painted.subtitle_text, kShelfRowSubtitle);
  }
  if (!row.creator.empty())
    painted.creator = painter.text({box.x1 - kRowInset, box.y0 + kRowCreatorTop},
                                   paint::Anchor{paint::Align::End, paint::Align::Start},
                                   paint::proportional(kShelfRowCreatorSize), row.creator, kShelfRowCreator);
  return painted;
}

}  // namespace vesk::editor::shelf
