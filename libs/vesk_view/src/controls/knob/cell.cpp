/*
 * Draws one compact knob cell, a reading with a caption or mark and modulation dots above it, and
 * handles its input. cell() claims the rectangle, passes the value to the scrub and the picker,
 * and paints last, so a change they make shows in the same frame. Fitting tries the full reading,
 * then a compact one, then the bare number.
 */
#include "vesk_view/controls/knob/cell.hpp"

#include <algorithm>

#include "vesk_view/controls/knob/area.hpp"
#include "vesk_view/controls/knob/scrub.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_node/units.hpp"

namespace vesk::editor::controls::knob {

namespace {

// Cuts at the first blank: "1.5 kHz" gives "1.5" and "kHz", while "50%" stays whole with an empty
// unit.
std::pair<std::string, std::string> split_reading(std::string_view text) {
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return {std::string(text), {}};
  return {std::string(text.substr(0, blank)), std::string(text.substr(blank + 1))};
}

// The number and unit a cell of content width `width` shows of the reading `text`.
std::pair<std::string, std::string> fit_reading(Painter& painter, const KnobSpec& knob, const std::string& text,
                                                const KnobLook& look, float width, TextSizes* sizes) {
  if (!knob.labels.empty()) return {text, {}};
  auto [number, unit] = split_reading(text);
  if (!look.unit) return {number, {}};
  // The two fonts must match those paint_cell draws with, or the test measures something other
  // than what is shown.
  auto fits = [&](const std::pair<std::string, std::string>& r) {
    return measured(painter, sizes, paint::medium(10), r.first).x +
               measured(painter, sizes, paint::medium(8), r.second).x <=
           width;
  };
  if (fits({number, unit})) return {number, unit};
  if (knob.unit != Unit::None) {
    if (const auto shorter = units::compact(text)) {
      auto c = split_reading(*shorter);
      if (fits(c)) return c;
    }
  }
  // This number comes from the full reading, not the compact one, and may still be too wide;
  // paint_cell elides it.
  return {number, {}};
}

}  // namespace

std::pair<std::string, std::string> cell_reading(Painter& painter, const KnobSpec& knob, float value,
                                                 const KnobLook& look, float width, TextSizes* sizes) {
  return fit_reading(painter, knob, reading_as(knob, look.mode, value), look, width, sizes);
}

std::string paint_cell(Painter& painter, Rect cell, float value, const KnobSpec& knob,
                       std::span<const ModIn> mods, const KnobLook& look, bool hot, TextSizes* sizes) {
  std::string reading = reading_as(knob, look.mode, value);
  const auto measure = [&](FontChoice font, std::string_view text) { return measured(painter, sizes, font, text); };
  const Rect content{cell.x0 + 6.0f, cell.y0 + 10.0f, cell.x1, cell.y1};
  const float ys = cell.y0 + 4.5f;
  if (hot) painter.rect_filled(cell, 0, paint::theme::kHovered);
  if (look.reading) {
    const Color32 v = value == knob.default_value ? kAtDefault : kReadingText;
    auto [number, unit] = fit_reading(painter, knob, reading, look, content.width(), sizes);
    const float unit_width = unit.empty() ? 0.0f : measure(paint::medium(8), unit).x;
    const std::string shown = elided(painter, number, paint::medium(10), content.width() - unit_width, sizes);
    const float number_width = measure(paint::medium(10), shown).x;
    // Number and unit are centred as one: widths 20 and 10 start the number 15 left of the centre
    // and the unit 5 right of it.
    const float x = content.centre().x - (number_width + unit_width) / 2;
    const float my = content.centre().y;
    painter.text({x, my}, paint::kLeftCentre, paint::medium(10), shown, v);
    if (!unit.empty()) painter.text({x + number_width, my}, paint::kLeftCentre, paint::medium(8), unit, v);
  }
  // Right edge of the dots, which the caption or mark must not cross: one dot ends 12.4 into the
  // cell, three end at 22.4.
  const float end = mods.empty() ? cell.x0 + 6.0f : cell.x0 + 9.0f + 5.0f * float(mods.size() - 1) + 3.4f;
  const float cx = content.centre().x;
  if (const auto* c = std::get_if<Caption>(&look.label)) {
    const float w = measure(paint::proportional(8.5f), c->text).x;
    // A caption that doesn't fit is left out whole. In a cell 40 wide the content centre is at 23
    // and two dots end at 17.4, so it can be at most 11.2 wide.
    if (cx - w / 2 >= end && cx + w / 2 <= cell.x1)
      painter.text({cx, ys}, paint::kCentre, paint::proportional(8.5f), c->text, c->colour);
  } else if (std::holds_alternative<KnobMark>(look.label)) {
    if (const auto m = mark_of(knob.role)) {
      const float w = 9.0f * m->factor;
      if (cx - w / 2 >= end && cx + w / 2 <= cell.x1)
        paint::marks::stroke_in(m->mark, painter, {cx - w / 2, ys - 4.5f, cx + w / 2, ys + 4.5f},
                                look.highlight ? kMarkLit : kMarkRest, 1.6f);
    }
  }
  for (size_t i = 0; i < mods.size(); ++i)
    painter.circle_filled({cell.x0 + 9.0f + 5.0f * float(i), ys}, kHandleDot, mods[i].colour);
  // The full reading, even when the cell elided it or drew none.
  return reading;
}

Response cell(Area& area, float& value, const KnobSpec& knob, Rect rect, Color32 ink, std::span<const ModIn> mods,
              const KnobLook& look) {
  Response r = area.claim(rect);
  drag_scrub(area, r, value, knob, kTravel);
  pick(area, r, value, knob, ink);
  // A drag counts as hot too, so the highlight stays when the pointer leaves the cell while
  // scrubbing.
  r.reading = paint_cell(area.painter(), rect, value, knob, mods, look, r.hovered || r.dragged, &area.text_sizes());
  if (r.hovered) area.pointing_hand();
  return r;
}

}  // namespace vesk::editor::controls::knob
