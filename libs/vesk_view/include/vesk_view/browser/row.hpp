#pragma once
// One row of the module browser as it looks: what it says (`row_look`) and its painting
// (`paint_row`), 30 points tall across the width it is given. The widget around it (the click,
// the drag, the pointing hand and the hover text) is the GUI's, `vesk_ui/browser/row.hpp`.
//
// GUI thread, inside one frame, like every painter.

#include <optional>
#include <string>

#include "vesk_editor/browser/listing.hpp"
#include "vesk_editor/paint/color.hpp"
#include "vesk_view/paint/painter.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::editor::browser {

inline constexpr float kRowHeight = 30.0f;

// The row's colours and text sizes.
inline constexpr paint::Color32 kRowSelected = paint::Color32::stored(15, 49, 43, 61);
inline constexpr paint::Color32 kRowHovered = paint::Color32::stored(12, 12, 12, 12);
inline constexpr paint::Color32 kRowTitle = paint::Color32::rgb(0xE8ECEF);
inline constexpr paint::Color32 kRowAccent = paint::Color32::rgb(0x3FCBB4);  // terminals, drop-ins, knobs
inline constexpr paint::Color32 kRowHint = paint::Color32::rgb(0x9AA2AB);
inline constexpr paint::Color32 kRowRight = paint::Color32::rgb(0x707882);
inline constexpr float kRowTitleSize = 11.0f;
inline constexpr float kRowKnobSize = 10.0f;
inline constexpr float kRowHintSize = 9.0f;
inline constexpr float kRowRightSize = 8.0f;

// What one row says.
struct RowLook {
  std::string title;
  paint::Color32 title_colour = kRowTitle;
  std::optional<std::string> knob;  // "· cutoff", beside the title
  std::string hint;                 // the line under the title
  std::string right;                // top right; not drawn when empty
  std::optional<std::string> hover;
  bool operator==(const RowLook&) const = default;
};

// - a registry kind: its id (accent for a terminal), its description, its keywords joined by
//   " · ", the hover "grows an exterior port" for a terminal, else "has a {knob} knob" for a knob
//   match;
// - the subgrid row: "subgrid", its description, "group · container · macro · nest";
// - a patch: "▣ {title}", "Patch — inserts a copy as a subgrid wearing its name.", its creator;
// - a pattern: "♫ {name}"; a binding set: "⎈ {name}", each with its sentence;
// - a swap: the kind id (accent for a drop-in), the note, "{n}%", the hover "Enter swaps in place
//   — keeps {n}% of the block's cables and knobs".
RowLook row_look(const Registry& registry, const listing::RowItem& row);

// Where the texts went, in the painter's units.
struct RowPainted {
  paint::Rect title, knob, hint, right;
};

// The row in `rect` (its full width, `kRowHeight` tall): the fill (selected before hovered, corner
// radius 4, none otherwise), the title at (left + 6, top + 3), the knob 6 right of the title on
// its centre line, the hint's bottom-left at (left + 6, bottom − 3), the right text's top-right at
// (right − 6, top + 3).
RowPainted paint_row(paint::Painter& painter, paint::Rect rect, const RowLook& look, bool selected, bool hovered);

}  // namespace vesk::editor::browser
