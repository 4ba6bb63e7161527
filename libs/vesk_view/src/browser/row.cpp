// One module browser row: its texts and its painting.

#include "vesk_view/browser/row.hpp"

#include <fmt/format.h>

#include "vesk_editor/paint/font.hpp"

namespace vesk::editor::browser {

namespace {

using listing::RowItem;

constexpr float kRowInset = 6.0f;  // the texts from the row's sides
constexpr float kRowEdge = 3.0f;   // the title and right text from the top, the hint from the bottom
constexpr float kRowRadius = 4.0f;

// The separator goes in only once there is text before it, so one word stands alone and an empty
// list gives an empty string, which `paint_row` then skips.
std::string joined_keywords(std::span<const std::string_view> words) {
  std::string out;
  for (const std::string_view word : words) {
    if (!out.empty()) out += " \u00b7 ";
    out += word;
  }
  return out;
}

RowLook kind_look(const Registry& registry, const RowItem::Kind& row) {
  RowLook look;
  look.title = std::string(row.kind);
  // Set before the registry lookup, so a kind that is not found still shows its knob.
  if (row.knob) look.knob = fmt::format("\u00b7 {}", *row.knob);
  const ModuleSpec* spec = registry.get(row.kind);
  if (!spec) {
    // The subgrid row, or a kind this registry lacks: the shell's own look.
    look.hint = std::string(listing::kSubgridDescription);
    look.right = joined_keywords(listing::kSubgridKeywords);
    return look;
  }
  if (row.terminal) look.title_colour = kRowAccent;
  look.hint = std::string(spec->description);
  look.right = joined_keywords(spec->keywords);
  // A terminal row's hover text takes precedence over the knob's; a row that is neither leaves
  // `hover` as it was.
  if (row.terminal) look.hover = "grows an exterior port";
  else if (row.knob) look.hover = fmt::format("has a {} knob", *row.knob);
  return look;
}

}  // namespace

// Turns a row into texts and colours without painting, for `paint_row` to place. The row is tried
// as each alternative in turn, and fields a branch does not set keep the defaults of `RowLook`.
RowLook row_look(const Registry& registry, const RowItem& row) {
  if (const auto* kind = row.as<RowItem::Kind>()) return kind_look(registry, *kind);
  RowLook look;
  if (const auto* doc = row.as<RowItem::Doc>()) {
    look.title = fmt::format("\u25a3 {}", doc->row.title);
    look.hint = "Patch \u2014 inserts a copy as a subgrid wearing its name.";
    look.right = doc->row.creator;
  } else if (const auto* pattern = row.as<RowItem::Pattern>()) {
    look.title = fmt::format("\u266b {}", pattern->name);
    look.hint = "Saved pattern \u2014 adds a sequencer holding it.";
  } else if (const auto* bindings = row.as<RowItem::Bindings>()) {
    look.title = fmt::format("\u2388 {}", bindings->name);
    look.hint = "MIDI bindings \u2014 loads this set; the patch remembers it by name.";
  } else if (const auto* swap = row.as<RowItem::Swap>()) {
    look.title = std::string(swap->kind);
    // The note doubles as the hint, and only the drop-in note gives the title the accent colour.
    if (swap->note == listing::kDropIn) look.title_colour = kRowAccent;
    look.hint = swap->note;
    look.right = fmt::format("{}%", swap->compatibility);
    look.hover = fmt::format("Enter swaps in place \u2014 keeps {}% of the block's cables and knobs", swap->compatibility);
  }
  return look;
}

// Paints the background first so the texts lie on top, and returns the rectangles the painter
// reported for them. A row both selected and hovered shows only the selected fill.
RowPainted paint_row(paint::Painter& painter, paint::Rect rect, const RowLook& look, bool selected, bool hovered) {
  if (selected) painter.rect_filled(rect, kRowRadius, kRowSelected);
  else if (hovered) painter.rect_filled(rect, kRowRadius, kRowHovered);
  RowPainted painted;
  // The title has to be painted before the knob text, which is placed from the rectangle returned
  // here: a title ending at x = 120 puts the knob at 126, centred on the title's height.
  painted.title = painter.text({rect.x0 + kRowInset, rect.y0 + kRowEdge}, paint::kLeftTop,
                               paint::proportional(kRowTitleSize), look.title, look.title_colour);
  if (look.knob)
    painted.knob = painter.text({painted.title.x1 + kRowInset, (painted.title.y0 + painted.title.y1) * 0.5f},
                                paint::kLeftCentre, paint::proportional(kRowKnobSize), *look.knob, kRowAccent);
  // Anchored by its lower edge, so the hint sits 3 above the row's bottom whatever its text
  // height.
  painted.hint = painter.text({rect.x0 + kRowInset, rect.y1 - kRowEdge}, paint::Anchor{paint::Align::Start, paint::Align::End},
                              paint::proportional(kRowHintSize), look.hint, kRowHint);
  // Anchored by its right end, so longer text grows leftward from 6 inside the row's edge. With no
  // text, `painted.right` keeps its default.
  if (!look.right.empty())
    painted.right = painter.text({rect.x1 - kRowInset, rect.y0 + kRowEdge}, paint::Anchor{paint::Align::End, paint::Align::Start},
                                 paint::proportional(kRowRightSize), look.right, kRowRight);
  return painted;
}

}  // namespace vesk::editor::browser
