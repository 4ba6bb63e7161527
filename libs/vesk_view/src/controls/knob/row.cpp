/*
 * Draws a knob as a list row and handles its input for one frame. `row` claims the rectangle, lets
 * the drag and then the pick change the value, applies a double-click reset, and paints last, so
 * the frame shows the value as it stands after input. Painting lays the row out from the right:
 * the reading first, then the modulation figures if they fit, then the label in what is left. The
 * text helpers turn a value into words and shorten them to the room they have.
 */
#include "vesk_view/controls/knob/row.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "vesk_contract/division.hpp"
#include "vesk_view/controls/knob/area.hpp"
#include "vesk_view/controls/knob/scrub.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_node/units.hpp"

namespace vesk::editor::controls::knob {

namespace {

using paint::Align;
using paint::kLeftCentre;
using paint::kRightCentre;
using paint::marks::Mark;

// Indexed by the knob's role number, so an entry's place is its key and an insertion in the middle
// would shift the marks after it. The second number is the mark's width as a multiple of its
// height: 1.5 gives 16.5 wide by 11 high.
constexpr std::array<KindMark, 33> kKindMarks = {{
    {Mark::HoldFall, 1},    {Mark::Bump, 1},        {Mark::SCurve, 1},       {Mark::Wave, 1},
    {Mark::Wedge, 1},       {Mark::Stairs, 1},      {Mark::TwoBars, 1},      {Mark::Pair, 1.5f},
    {Mark::Arc, 1},         {Mark::DialLow, 1},     {Mark::DialMid, 1},      {Mark::PeakHold, 1},
    {Mark::Slashes, 1},     {Mark::Glide, 1},       {Mark::EnvAttack, 1.6f}, {Mark::EnvDecay, 1.6f},
    {Mark::EnvSustain, 1.6f}, {Mark::EnvRelease, 1.6f}, {Mark::FourLines, 1}, {Mark::TwoOfFour, 1},
    {Mark::Slope, 1},       {Mark::Knee, 1},        {Mark::Leaf, 1},         {Mark::Gap, 1},
    {Mark::RingsRight, 1.5f}, {Mark::RingsCentred, 1.5f}, {Mark::Divide, 1}, {Mark::FloorPost, 1},
    {Mark::CeilingPost, 1}, {Mark::Span, 1},        {Mark::FromLeft, 1},     {Mark::Percent, 1},
    {Mark::PlusMinus, 1},
}};

// The same number picks `Mark::Wave` in the table above, so the two have to move together.
constexpr uint8_t kRateKind = 3;
// `paint_row` centres the mark with 5.5, half of this, so a new height needs both changed.
constexpr float kMarkHeight = 11.0f;

// Drops the last UTF-8 character of the text.
void drop_last(std::string& s) {
  if (s.empty()) return;
  // Steps back over continuation bytes (10xxxxxx) to the lead byte, so a character is never cut in
  // half. "a…" has 4 bytes: i goes 3, 2, 1 and "a" remains.
  size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  s.resize(i);
}

size_t characters(std::string_view s) {
  size_t n = 0;
  // Counts the bytes that start a character, so "µs" is 2 although it has 3 bytes. These are code
  // points: a letter followed by a combining accent counts as two.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The text split at its first blank.
std::pair<std::string, std::string> split(std::string_view text) {
  const size_t blank = text.find(' ');
  // Without a blank the whole text is the number and the unit stays empty, which `paint_row` takes
  // as no unit to draw.
  if (blank == std::string_view::npos) return {std::string(text), {}};
  return {std::string(text.substr(0, blank)), std::string(text.substr(blank + 1))};
}

// `units::format_as`, which is a function of its three arguments alone, kept for the readings a
// frame shows again: a slot per (unit, form, the value's bits), so a value that changed in any
// bit is formatted afresh. GUI thread; each thread keeps its own.
const std::string& formatted(Unit unit, units::Quantity::Kind as, float value) {
  struct Slot {
    bool set = false;
    Unit unit{};
    units::Quantity::Kind as{};
    uint32_t bits = 0;
    std::string text;
  };
  // A fixed table with one place per hash: two keys that land on the same slot overwrite each
  // other, which costs a fresh format but never shows a wrong text.
  constexpr size_t kSlots = 512;
  thread_local std::array<Slot, kSlots> slots;
  // Comparing bits rather than floats lets a NaN match itself and keeps -0 apart from 0.
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  // The value takes bits 16 to 47, the unit 8 to 15 and the form 0 to 7, so the parts don't
  // overlap.
  uint64_t h = (uint64_t(bits) << 16 | uint64_t(static_cast<uint8_t>(unit)) << 8 | uint64_t(static_cast<uint8_t>(as)));
  h *= 0x9e3779b97f4a7c15ull;
  // The low bits of a product depend only on the low bits of its input, here the form and the
  // unit, so the slot is taken from the higher ones, where the value has its effect.
  Slot& slot = slots[(h >> 40) % kSlots];
  if (!slot.set || slot.bits != bits || slot.unit != unit || slot.as != as) {
    slot.text = units::format_as(unit, as, value);
    slot.set = true;
    slot.unit = unit;
    slot.as = as;
    slot.bits = bits;
  }
  // The reference holds only until another call on this thread refills the slot, so a caller that
  // keeps the text has to copy it, as `reading_as` does by returning a string.
  return slot.text;
}

}  // namespace

std::optional<KindMark> mark_of(uint8_t kind) {
  // A role beyond the table has no mark; `paint_row` then reserves no width for one and draws
  // none.
  if (kind >= kKindMarks.size()) return std::nullopt;
  return kKindMarks[kind];
}

std::string reading_as(const KnobSpec& knob, uint8_t mode, float value) {
  if (!knob.labels.empty()) {
    // The index is clamped to the knob's range, not to the number of labels: a range of 0 to 4
    // with three labels can give 4, which falls through to the numeric readings below.
    const size_t i = label_index(knob, value);
    if (i < knob.labels.size()) return std::string(knob.labels[i]);
  }
  // A stepped knob past its labels reads as its whole number, like one without labels.
  if (knob.taper == Taper::Stepped && knob.unit == Unit::None) {
    if (!std::isfinite(value)) return units::format(knob.unit, value);
    return units::trim(0, units::round_half_away(value));
  }
  // Mode 3 lets the knob choose: beat units read as beats, hertz as hertz, the rest as seconds. A
  // rate knob strictly between 0 and 1 Hz switches to seconds, so 0.5 takes that form while 0 and
  // 1 stay in hertz.
  if (mode == 3) {
    if (knob.unit == Unit::Beats || knob.unit == Unit::PerBeat)
      mode = 2;
    else if (knob.unit == Unit::Hz)
      mode = (knob.role == kRateKind && value > 0.0f && value < 1.0f) ? 1 : 0;
    else
      mode = 1;
  }
  using Kind = units::Quantity::Kind;
  const Kind as = mode == 0 ? Kind::Hz : mode == 1 ? Kind::Seconds : Kind::Beats;
  return formatted(knob.unit, as, value);
}

std::string elided(Painter& painter, std::string_view text, FontChoice font, float width, TextSizes* sizes) {
  std::string out(text);
  if (measured(painter, sizes, font, out).x <= width) return out;
  std::string head(text);
  // Stops at one character plus the ellipsis, so the result can still be wider than `width`: "Saw"
  // tries "Sa…", then "S…", and keeps the last. A text of one character comes back unchanged.
  while (characters(head) >= 2) {
    drop_last(head);
    out = head + "…";
    if (measured(painter, sizes, font, out).x <= width) break;
  }
  return out;
}

std::string fold_line(Painter& painter, bool all_fit, std::span<const std::string> items, float width,
                      FontChoice font, TextSizes* sizes) {
  auto joined = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
      if (i) s += " · ";
      s += items[i];
    }
    return s;
  };
  // `all_fit` is the caller's word that the whole line has room, and it saves the measuring.
  if (all_fit) return joined(items.size());
  // Drops items from the end until the line fits. The count stops at 2, so the unsigned n can't
  // wrap below zero, and the first item alone is returned below without a check of its width.
  for (size_t n = items.size(); n >= 2; --n) {
    std::string line = joined(n);
    if (measured(painter, sizes, font, line).x <= width) return line;
  }
  return items.empty() ? std::string() : items[0];
}

ChoiceReading choice_reading(const KnobSpec& knob, float value, std::optional<float> bar) {
  ChoiceReading r;
  const size_t i = label_index(knob, value);
  // The knob of this name takes its text from the division table instead of its own labels, and an
  // index past the table gives an empty reading.
  if (knob.name == "div") {
    if (i >= kDivisions.size()) return r;
    size_t shown = i;
    if (bar && std::isfinite(*bar)) {
      const size_t near = nearest_expressible(i, *bar);
      const double pulses = double(*bar) * double(kDivisions[i].pulses_per_beat);
      // The division fits when the bar holds a whole number of its pulses. At 3 pulses per beat a
      // bar of 4 gives 12 and fits; a bar of 3.5 gives 10.5, so the nearest expressible division
      // is shown in amber. The tolerance absorbs float rounding.
      const bool divides = std::fabs(pulses - std::round(pulses)) <= 1e-4;
      if (!divides) {
        shown = near;
        r.colour = kAmber;
        r.approximate = true;
      }
    }
    r.text = std::string(kDivisions[shown].label);
    return r;
  }
  if (i < knob.labels.size()) r.text = std::string(knob.labels[i]);
  return r;
}

std::optional<float> row_reset(const KnobSpec& knob, float value, Rect row, Pt pointer) {
  // Knobs with labels have no reset, since clicks on them already choose a value.
  if (!knob.labels.empty()) return std::nullopt;
  const Rect f = face_square(row);
  if (pointer.x < f.x0 || pointer.x > f.x1 || pointer.y < f.y0 || pointer.y > f.y1) return std::nullopt;
  // Already at the default means no reset, so `row` doesn't report a change. A NaN value compares
  // unequal and can still be reset.
  if (value == knob.default_value) return std::nullopt;
  return knob.default_value;
}

std::string paint_row(Painter& painter, Rect row, float value, const KnobSpec& knob, Color32 ink,
                      std::span<const ModIn> mods, const KnobLook& look, bool hot, TextSizes* sizes) {
  std::string reading = reading_as(knob, look.mode, value);
  const auto measure = [&](FontChoice font, std::string_view text) { return measured(painter, sizes, font, text); };
  const float mid = (row.y0 + row.y1) * 0.5f;
  const Rect f = face_square(row);
  const float x0 = row.x0 + 20.0f;
  const float cx = row.x0 + 8.0f;
  const bool choice = !knob.labels.empty();
  if (hot) painter.rect_filled(row, 0, paint::theme::kHovered);
  if (!choice && look.face) paint_knob_face(painter, f, knob, ink, mods, value);
  const std::vector<Pt> handles = row_handles(row, knob, mods, value);
  // A choice row with modulations gives up space at its right edge before its text is placed: 3 +
  // 5 each, so 13 for two.
  const float reserve = choice && !mods.empty() ? 3.0f + 5.0f * float(mods.size()) : 0.0f;
  const float right = row.x1 - reserve;

  // The label's width, for the figures to keep clear of it.
  const std::optional<KindMark> kind_mark = mark_of(knob.role);
  // Measured ahead of the drawing because the figures, which are drawn before the label, must know
  // what it needs. It stays 0 for a role without a mark.
  float label_width = 0;
  if (const auto* c = std::get_if<Caption>(&look.label))
    label_width = measure(paint::proportional(8.5f), c->text).x;
  else if (std::holds_alternative<KnobMark>(look.label) && kind_mark)
    label_width = kMarkHeight * kind_mark->factor;

  float left_edge = right;  // the left edge of what the reading drew
  if (look.reading && choice) {
    const ChoiceReading r = choice_reading(knob, value, look.bar);
    if (r.approximate && look.face)
      painter.text({cx, mid}, paint::kCentre, paint::proportional(9), "≈", kAmber);
    // The face square holds one sign: a division off the bar's grid shows "≈" there, and the list
    // marker, drawn over it, would hide it.
    if (knob.labels.size() >= kListFrom && look.face && !r.approximate) {
      const Pt tri[] = {{cx + 3, mid - 1.75f}, {cx - 3, mid - 1.75f}, {cx, mid + 1.75f}};
      painter.convex_fill(tri, ink.strength(0.6f));
    }
    const FontChoice font = paint::medium(10);
    // The floor of 12 keeps a positive width to shorten to when the row is very narrow.
    const std::string text = elided(painter, r.text, font, std::max(right - x0, 12.0f), sizes);
    const Rect drawn = painter.text({right, mid}, kRightCentre, font, text, r.colour);
    left_edge = text.empty() ? right : drawn.x0;
  } else if (look.reading) {
    auto [number, unit] = split(reading);
    if (!look.unit) unit.clear();
    const FontChoice unit_font = paint::medium(8), number_font = paint::medium(10);
    const float unit_width = unit.empty() ? 0.0f : measure(unit_font, unit).x;
    const std::string shown = elided(painter, number, number_font, std::max(right - unit_width - x0, 12.0f), sizes);
    // Number and unit have different sizes and meet at this x: the number ends there and the unit
    // starts there. Only the number is ever shortened.
    const Rect drawn = painter.text({right - unit_width, mid}, kRightCentre, number_font, shown, kReadingText);
    if (!unit.empty()) painter.text({right - unit_width, mid}, kLeftCentre, unit_font, unit, kUnitText);
    left_edge = drawn.x0;
    if (look.unit && !mods.empty()) {
      std::vector<std::string> figures;
      // The gaps between the figures, 8 for three of them; the subtraction can't wrap because
      // `mods` is not empty here.
      float total = 4.0f * float(mods.size() - 1);
      for (const ModIn& m : mods) {
        figures.push_back(mod_figure(knob, m, value));
        total += measure(unit_font, figures.back()).x;
      }
      const float xs = drawn.x0 - 6.0f - total;
      // The figures are drawn all together or not at all. The 4 kept here is the same 4 taken off
      // `space` below, so figures that are drawn still leave the label its room.
      if (x0 + label_width + 4.0f <= xs) {
        float x = xs;
        for (size_t i = 0; i < mods.size(); ++i) {
          const Rect r = painter.text({x, mid}, kLeftCentre, unit_font, figures[i], mods[i].colour);
          x = r.x1 + 4.0f;
        }
        left_edge = xs;
      }
    }
  }

  // Can be negative when the reading fills the row; neither kind of label is drawn then.
  const float space = left_edge - 4.0f - x0;
  if (const auto* c = std::get_if<Caption>(&look.label)) {
    if (label_width <= space) painter.text({x0, mid}, kLeftCentre, paint::proportional(8.5f), c->text, c->colour);
  } else if (std::holds_alternative<KnobMark>(look.label) && kind_mark) {
    const float full = kMarkHeight * kind_mark->factor;
    // A caption is drawn whole or left out, but a mark may shrink to three quarters. One 16.5 wide
    // with 13.2 of space is drawn at 0.8; with 11 it would need 0.67 and is left out.
    const float s = std::min(space / full, 1.0f);
    if (s >= 0.75f)
      paint::marks::stroke_in(kind_mark->mark, painter, {x0, mid - 5.5f * s, x0 + full * s, mid + 5.5f * s},
                              look.highlight ? kMarkLit : kMarkRest, 1.6f);
  }
  // Drawn last, so the dots lie over the text. This relies on `row_handles` giving a point for
  // each modulation, in the same order.
  for (size_t i = 0; i < mods.size(); ++i) painter.circle_filled(handles[i], kHandleDot, mods[i].colour);
  return reading;
}

namespace {

// A screen point in the painter's current units.
Pt in_area_units(const Painter& painter, Pt screen) {
  // Undoes scale and offset: with offset 100 and scale 2, screen 140 becomes 20. `row_reset` needs
  // this because the row's rectangle is in the painter's units.
  const paint::Transform& t = painter.transform();
  return {(screen.x - t.offset.x) / t.scale, (screen.y - t.offset.y) / t.scale};
}

}  // namespace

Response row(Area& area, float& value, const KnobSpec& knob, Rect rect, Color32 ink, std::span<const ModIn> mods,
             const KnobLook& look) {
  Response r = area.claim(rect);
  drag_scrub(area, r, value, knob, kTravel);
  pick(area, r, value, knob, ink);
  if (r.double_clicked && r.pointer)
    if (const auto reset = row_reset(knob, value, rect, in_area_units(area.painter(), *r.pointer))) {
      value = *reset;
      r.changed = true;
    }
  // Painting follows every change to the value, and a drag keeps the row lit after the pointer has
  // left it.
  r.reading = paint_row(area.painter(), rect, value, knob, ink, mods, look, r.hovered || r.dragged, &area.text_sizes());
  if (r.hovered) area.pointing_hand();
  return r;
}

}  // namespace vesk::editor::controls::knob
