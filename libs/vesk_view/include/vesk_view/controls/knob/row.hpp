#pragma once
// The knob row: a 16-point face at the left, the knob's reading at the right in its unit, the
// figures of its modulations, and beside them a caption or the mark of the knob's kind; and what
// both knob widgets share: the look the canvas asks for, the reading text, and texts cut to fit.
//
// A choice knob (one with value labels) reads as its label: a knob named "div" as its note
// division, the nearest one that divides the bar in amber when the bar is known and the division
// does not. `row` is the widget: it claims its rectangle in the area it is lent (area.hpp), runs the
// scrub, the choice click and the double-click reset on the face, and paints; `paint_row` is the
// painting alone. Texts are measured through the frame's cache when one is given.
//
// GUI thread, through the painter it is lent; no state.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "vesk_view/controls/knob/face.hpp"
#include "vesk_editor/paint/font.hpp"
#include "vesk_view/paint/marks.hpp"

namespace vesk::editor::controls::knob {

using paint::FontChoice;

class Area;
class TextSizes;
struct Response;

// The knob's mark beside its reading.
struct KnobMark {};
// A short text in its own colour beside the reading.
struct Caption {
  std::string text;
  Color32 colour;
};
using Label = std::variant<std::monostate, KnobMark, Caption>;

// What the canvas asks a knob row or cell to show.
struct KnobLook {
  std::optional<float> bar;  // the bar length in beats, when known (division knobs of a row)
  Label label;
  bool unit = true;       // show the unit of a continuous knob's reading
  bool reading = true;    // show the reading at all
  bool face = true;       // rows: the face, the list marker, the approximation sign
  bool highlight = false; // the mark in the highlight colour
  uint8_t mode = 3;       // `reading_as`: 0 frequency, 1 period or time, 2 as is, 3 automatic
};

inline constexpr Color32 kReadingText = Color32::rgb(0xe8ecef);
inline constexpr Color32 kUnitText = Color32::rgb(0x9aa2ab);
inline constexpr Color32 kAmber = Color32::rgb(0xe8be4a);
inline constexpr Color32 kMarkLit = Color32::rgb(0xb6d4cf);
inline constexpr Color32 kMarkRest = Color32::rgb(0x8e9ba1);
inline constexpr float kHandleDot = 2.4f;

// The mark of a knob's kind and the width of its box as a factor of its height; none for choice
// knobs (kind 33) and kinds past the table.
struct KindMark {
  paint::marks::Mark mark;
  float factor = 1;
};
std::optional<KindMark> mark_of(uint8_t kind);

// The reading text of a value in the mode (0 frequency, 1 period or time, 2 as is, 3 automatic).
std::string reading_as(const KnobSpec& knob, uint8_t mode, float value);

// The text laid out in the font to fit the width: the last characters dropped and "…" added until
// it fits or fewer than two characters remain.
std::string elided(Painter& painter, std::string_view text, FontChoice font, float width,
                   TextSizes* sizes = nullptr);
// The caption line of items: the full line when all fit; else the longest prefix of at least two
// items joined by " · " that fits the width; else the first item alone.
std::string fold_line(Painter& painter, bool all_fit, std::span<const std::string> items, float width,
                      FontChoice font, TextSizes* sizes = nullptr);

// A row's reading of a choice knob: its text and colour, and whether it is an approximation.
struct ChoiceReading {
  std::string text;
  Color32 colour = kReadingText;
  bool approximate = false;
};
ChoiceReading choice_reading(const KnobSpec& knob, float value, std::optional<float> bar);

// A double click at `pointer` on a row: the default value when the knob is continuous, the
// pointer inside the face square and the value not the default already; else none.
std::optional<float> row_reset(const KnobSpec& knob, float value, Rect row, Pt pointer);

// Paints the row in the rectangle: the hover fill when `hot` (hovered or dragged), the face, the
// reading, the figures, the label and the handle dots; answers `reading_as` of the value in the
// look's mode.
std::string paint_row(Painter& painter, Rect row, float value, const KnobSpec& knob, Color32 ink,
                      std::span<const ModIn> mods, const KnobLook& look, bool hot, TextSizes* sizes = nullptr);

// The row widget in `rect` (the area's units): the scrub (200 points), the choice click, the
// double-click reset inside the face square, the hover fill while hovered or dragged, the painting;
// the pointing hand while hovered. The response carries the reading and whether the value changed.
Response row(Area& area, float& value, const KnobSpec& knob, Rect rect, Color32 ink, std::span<const ModIn> mods,
             const KnobLook& look);

}  // namespace vesk::editor::controls::knob
