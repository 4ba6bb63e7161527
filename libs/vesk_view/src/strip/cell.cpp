// The strip's shared cell pieces.

#include "vesk_view/strip/cell.hpp"

#include <cmath>

#include "vesk_contract/white_space.hpp"
#include "vesk_view/strip/arm.hpp"
#include "vesk_view/strip/grid.hpp"

namespace vesk::editor::strip::cell {

// Supplies what the strip's cells share: widths by available room, frames, hover regions,
// value-and-caption text, dragging and typed entry. A cell usually draws its frame, calls region
// for each part and passes the Response on to hint and scrub. Typed entry runs through one
// EntrySlot, which open_entry fills and settle draws for the part whose target matches; the
// typed_field overloads add the parser for each kind of value.
Widths widths(float full_width) {
  Widths out;
  out.room = full_width - kFixedWidth;
  // Counts the thresholds met in order, stopping at the first that is not. The result runs from 0
  // to 3, so kSilenceWidths needs four entries.
  size_t steps = 0;
  while (steps < 3 && out.room >= kRoomSteps[steps]) ++steps;
  out.silence = kSilenceWidths[steps];
  // Gauges appear from the first onwards: with 2 steps, the first two are shown and the third is
  // not.
  for (size_t i = 0; i < 3; ++i) out.gauges[i] = i < steps;
  return out;
}

// Leaves 3 points free at each side and is 13 high: a cell 60 wide with its top at 0 gives a field
// 54 wide, from 3.5 to 16.5.
Rect field_rect(const Rect& r) {
  const float cx = (r.x0 + r.x1) * 0.5f;
  const float hw = (r.width() - 6.0f) * 0.5f;
  return Rect{cx - hw, r.y0 + 3.5f, cx + hw, r.y0 + 16.5f};
}

void frame(paint::Painter& painter, const Rect& r) {
  painter.rect_filled(r, kCellRadius, kFill);
  // A 1-point border inside the rectangle (the backends centre strokes on the pixels at the
  // coordinates given).
  painter.rect_stroked(r, kCellRadius, paint::Stroke{1.0f, kOutline});
}

void divider(paint::Painter& painter, const Rect& r, float x) {
  // A 1-point line on the column of pixels that starts at x.
  const float cx = r.x0 + x;
  painter.line(Pt{cx, r.y0 + 4.0f}, Pt{cx, r.y1 - 4.0f}, paint::Stroke{1.0f, kDivider});
}

// A 64-bit FNV-1a hash over the id, lowest byte first, and then the salt. One widget can so keep
// several remembered values under different salts, and the key does not depend on the machine's
// byte order.
uint64_t salted(uint64_t id, std::string_view salt) {
  uint64_t h = 0xcbf29ce484222325ull;
  const auto mix = [&h](unsigned char c) {
    h ^= c;
    h *= 0x100000001b3ull;
  };
  for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(id >> (8 * i)));
  for (char c : salt) mix(static_cast<unsigned char>(c));
  return h;
}

// The wash is painted here, so call this before drawing the value or the text ends up beneath it.
// A region that is not interactive gets no wash, but its Response still serves for hints.
Response region(Layout& layout, const Rect& r, std::string_view name, bool interactive) {
  Response response = layout.interact(r, name, interactive ? Role::DragValue : Role::Label, interactive);
  if (interactive && (response.hovered || response.dragged)) {
    layout.painter().rect_filled(r, layout.wash_radius(), kWash);
  }
  return response;
}

void stack(Layout& layout, const Rect& r, std::string_view value, std::string_view caption_text, Color32 colour) {
  paint::Painter& p = layout.painter();
  const float cx = (r.x0 + r.x1) * 0.5f;
  p.text(Pt{cx, value_y(r)}, paint::kCentre, paint::medium(kValueSize), value, colour);
  p.text(Pt{cx, caption_y(r)}, paint::kCentre, paint::proportional(kCaptionSize), caption_text, kDimmed);
}

// Puts the caption just where stack does, so it does not jump when a field takes the place of the
// value.
void caption(Layout& layout, const Rect& r, std::string_view text) {
  layout.painter().text(Pt{(r.x0 + r.x1) * 0.5f, caption_y(r)}, paint::kCentre, paint::proportional(kCaptionSize),
                        text, kDimmed);
}

std::optional<double> scrub(Layout& layout, const Response& response, double current, float per_x, float per_y) {
  const uint64_t key = salted(response.id, "scrub-from");
  // The start is remembered because current changes as the drag edits it. At 6 points per step
  // from 2, a drag of 12 should give 4; adding the whole offset to a current value already moved
  // to 3 would give 5.
  if (response.drag_started) layout.remember(key, current);
  if (!response.dragged) return std::nullopt;
  const double start = layout.recall(key).value_or(current);
  const Pt offset = response.drag_total.value_or(response.drag_frame);
  const float change = offset.x * per_x + offset.y * per_y;
  return start + static_cast<double>(change);
}

void hint(Layout& layout, const Response& response, std::string_view text) {
  if (response.hovered || response.dragged) layout.set_hint(text);
}

std::optional<FieldOutcome> settle(Layout& layout, const Rect& cell, EntrySlot& slot, const Target& target) {
  // The slot is shared by several parts, so each draws the entry only when the target is its own.
  if (!slot || !(slot->target == target)) return std::nullopt;
  layout.hold_focus_against_tab();
  const FieldOutcome outcome = layout.draw_entry(field_rect(cell), *slot);
  // Only a cancel empties the slot here. The other outcomes leave the entry in place for the
  // caller, which still needs its text.
  if (outcome == FieldOutcome::Cancel) slot.reset();
  return outcome;
}

TypedOutcome<LaunchQuantize> typed_field(Layout& layout, const Rect& cell, EntrySlot& slot, Target::ArmOn,
                                         float bar_beats) {
  return typed_field<LaunchQuantize>(layout, cell, slot, Target{Target::ArmOn{}}, "arm on",
                                     [bar_beats](std::string_view text) { return grid::parse(text, bar_beats); });
}

TypedOutcome<std::optional<uint32_t>> typed_field(Layout& layout, const Rect& cell, EntrySlot& slot,
                                                  Target::ArmBars) {
  return typed_field<std::optional<uint32_t>>(layout, cell, slot, Target{Target::ArmBars{}}, "bars",
                                              [](std::string_view text) { return arm::parse_length(text); });
}

TypedOutcome<std::string> typed_field(Layout& layout, const Rect& cell, EntrySlot& slot, Target::ArmGrid,
                                      float bar_beats) {
  return typed_field<std::string>(
      layout, cell, slot, Target{Target::ArmGrid{}}, "grid",
      [bar_beats](std::string_view text) -> dorvek::Result<std::string, std::string> {
        const std::string_view label = trim_white_space(text);
        // The label is checked but not rewritten: what is stored is the typed text without its
        // outer white space.
        auto checked = check_expressible(label, bar_beats);
        if (!checked) return dorvek::unexpected(checked.error());
        return std::string(label);
      });
}

// Parses just as "arm on" does. The separate target keeps an entry opened in one cell from
// appearing in the other.
TypedOutcome<LaunchQuantize> typed_field(Layout& layout, const Rect& cell, EntrySlot& slot, Target::MuteOn,
                                         float bar_beats) {
  return typed_field<LaunchQuantize>(layout, cell, slot, Target{Target::MuteOn{}}, "mute on",
                                     [bar_beats](std::string_view text) { return grid::parse(text, bar_beats); });
}

// Replaces whatever entry was open, dropping its text, so there is at most one per slot.
void open_entry(EntrySlot& slot, const Target& target, std::string text) {
  slot = OpenEntry{std::move(text), target, NodeId{}, true};
}

// Halves go away from zero, so 2.5 gives 3 and -0.5 gives -1, which rung_index then clamps to 0.
double round_half_away(double v) { return std::round(v); }

}  // namespace vesk::editor::strip::cell
