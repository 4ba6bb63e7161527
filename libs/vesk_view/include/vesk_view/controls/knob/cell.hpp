#pragma once
// The knob cell: a box showing the knob's reading in its lower part and, in a strip along its top,
// the dots of its modulations and a caption or the mark of its kind. A narrow cell tries the
// reading whole, then its compact form, then the number alone. `cell` is the widget (the scrub and
// the choice click, no reset), `paint_cell` the painting alone.
//
// GUI thread, through the painter it is lent; no state.

#include "vesk_view/controls/knob/row.hpp"

namespace vesk::editor::controls::knob {

// The reading's colour at exactly the default.
inline constexpr Color32 kAtDefault = Color32::rgb(0x6f7b84);

// The number and unit a cell of content width `width` shows.
std::pair<std::string, std::string> cell_reading(Painter& painter, const KnobSpec& knob, float value,
                                                 const KnobLook& look, float width, TextSizes* sizes = nullptr);

// Paints the cell in the rectangle: the hover fill when `hot`, the reading, the label, the dots;
// answers `reading_as` of the value in the look's mode.
std::string paint_cell(Painter& painter, Rect cell, float value, const KnobSpec& knob, std::span<const ModIn> mods,
                       const KnobLook& look, bool hot, TextSizes* sizes = nullptr);

// The cell widget in `rect` (the area's units): the scrub (200 points) and the choice click, the
// hover fill while hovered or dragged, the painting; the pointing hand while hovered. The `ink`
// colours the choice list's current label.
Response cell(Area& area, float& value, const KnobSpec& knob, Rect rect, Color32 ink, std::span<const ModIn> mods,
              const KnobLook& look);

}  // namespace vesk::editor::controls::knob
