// The macros row and its morph menu.

#include "vesk_view/strip/macros.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "vesk_editor/controls/field.hpp"
#include "vesk_editor/editor/strip.hpp"

namespace vesk::editor::strip::macros {

namespace {

// Draws a row of macro faders with typed entry and a morph menu, and reports what the user did.
// draw derives the slot count and width, unpacks the morph bits and calls row, then turns the
// MacroOutcome into a MacroRowAnswer. Neither stores a macro value: the caller applies a move and
// passes the new values in on a later frame. A drag reports Live values and then a Final one on
// release, while a typed value is Final at once.
std::string two_decimals(float v) { return fmt::format("{:.2f}", v); }

constexpr float kLabelSize = 8.5f;

}  // namespace

// Returns nullopt when not even one slot fits beside the reserved width, or when the width is not
// finite. With fewer than kSlots the slots stay at kSlotWidth; once they all fit, they share the
// spare width up to kWidestSlot.
std::optional<Fit> fit_strip(float strip_width) {
  const float spare = strip_width - kReserved;
  if (!std::isfinite(spare) || spare < kSlotWidth) return std::nullopt;
  // The limit is applied as a float before the cast, so a very large width cannot overflow size_t.
  const size_t n = static_cast<size_t>(std::min(std::floor(spare / kSlotWidth), static_cast<float>(kSlots)));
  if (n < kSlots) return Fit{n, kSlotWidth};
  return Fit{kSlots, std::min(spare / static_cast<float>(kSlots), kWidestSlot)};
}

std::string hint(size_t i, float value, bool bank_known, size_t count, const MorphState& morph) {
  std::string out;
  if (bank_known) {
    out = fmt::format(
        "Macro {} = {} \u2014 drag up or down, double-click to type it; right-click for the A/B morph. What it does "
        "is whatever this patch cabled `macro_in` {} to; the patch's description says.",
        i + 1, two_decimals(value), i + 1);
  } else {
    out = fmt::format("Macro {} \u2014 unknown until the host activates the plugin; there is no bank to read yet.",
                      i + 1);
  }
  // count is the number of slots on show, so the first hidden macro is count + 1: with 5 of 8
  // shown, the text names macros 6 to 8.
  if (count < kSlots)
    out += fmt::format(
        " Macro {}\u2013{} are in this patch too \u2014 widen the window to reach them here; a host's parameter list "
        "has all eight either way.",
        count + 1, kSlots);
  if (bank_known && morph.rides && *morph.rides == i)
    out += " The patch's A\u2194B morph rides this macro: sweeping it slides every captured knob pair.";
  return out;
}

void morph_menu(cell::Layout& layout, uint8_t slot, const MorphState& morph, MacroOutcome& outcome) {
  if (layout.menu_item(morph.has_a ? "Capture knobs as A (captured)" : "Capture knobs as A", {}))
    outcome.capture = MorphEnd::A;
  if (layout.menu_item(morph.has_b ? "Capture knobs as B (captured)" : "Capture knobs as B", {}))
    outcome.capture = MorphEnd::B;
  layout.menu_separator();
  const bool rides = morph.rides && *morph.rides == slot;
  const std::string label = rides ? std::string("Stop morphing on this macro")
                                  : fmt::format("Morph A\u2194B on Macro {}", slot + 1);
  const std::string_view hover = morph.has_a && morph.has_b
                                     ? "Sweeping this macro slides every captured knob between A and B."
                                     : "Capture A and B first \u2014 the sweep moves only knobs captured in both.";
  // The first half of the pair is true to start morphing on this slot and false to stop, the
  // reverse of the present state.
  if (layout.menu_item(label, hover)) outcome.morph = std::pair{!rides, slot};
}

MacroOutcome row(cell::Layout& layout, const std::array<float, kSlots>& values, bool bank_known, size_t count,
                 float width, const MorphState& morph, cell::EntrySlot& slot) {
  MacroOutcome outcome;
  // Keeps the index into values in range whatever count the caller passes.
  count = std::min(count, kSlots);
  // Written as a negated comparison so that NaN is refused along with zero and negative widths.
  if (count == 0 || !(width > 0) || !std::isfinite(width)) return outcome;
  const cell::Rect r = layout.claim(static_cast<float>(count) * width, kHeight);
  paint::Painter& p = layout.painter();
  cell::frame(p, r);
  // A Tab commit opens the next slot's entry after this frame's draw of it has passed.
  std::optional<size_t> open_next;
  for (size_t i = 0; i < count; ++i) {
    const float x0 = r.x0 + static_cast<float>(i) * width;
    const cell::Rect s{x0, r.y0, x0 + width, r.y1};
    const float cx = x0 + width * 0.5f;
    const float shown = values[i];
    if (i > 0) cell::divider(p, r, x0 - r.x0);
    const std::string name = fmt::format("Macro {}", i + 1);
    const cell::Response response = cell::region(layout, s, name, bank_known);
    cell::hint(layout, response, hint(i, shown, bank_known, count, morph));
    const controls::field::Target target{controls::field::Target::Macro{i}};
    if (bank_known) {
      if (response.double_clicked) cell::open_entry(slot, target, two_decimals(shown));
      const uint64_t key = cell::salted(response.id, "macro-scrub-from");
      // The drag total is measured from the press, so it needs the value at that moment. Adding it
      // to the current value would count the same movement again on later frames.
      if (response.drag_started) layout.remember(key, shown);
      if (response.dragged) {
        const double start = layout.recall(key).value_or(shown);
        const float dy = response.drag_total.value_or(response.drag_frame).y;
        // Screen y grows downwards, hence the minus. 200 points cover the full range: from 0.50, a
        // drag 40 points up gives 0.50 + 0.20 = 0.70.
        const float next = std::clamp(static_cast<float>(start - static_cast<double>(dy) / 200.0), 0.0f, 1.0f);
        // clamp lets NaN through, so the finite test is still needed. An unchanged value is not
        // reported.
        if (std::isfinite(next) && next != shown)
          outcome.value = MacroOutcome::Value{i, next, MacroOutcome::Phase::Live};
      } else if (response.drag_released) {
        // The Final value is the one now shown, which earlier Live moves led to. If it equals the
        // value at the start of the drag, nothing is sent.
        const std::optional<double> start = layout.recall(key);
        if (start && static_cast<float>(*start) != shown)
          outcome.value = MacroOutcome::Value{i, shown, MacroOutcome::Phase::Final};
      }
      if (layout.begin_menu(response)) {
        morph_menu(layout, static_cast<uint8_t>(i), morph, outcome);
        layout.end_menu();
      }
    }
    // The typed field over the fader's top.
    const bool typing = slot && slot->target == target;
    if (typing) {
      // Tab has to reach the entry as a commit that steps on, not move the focus elsewhere.
      layout.hold_focus_against_tab();
      const cell::Rect field{cx - 23.0f, r.y0 + 4.0f, cx + 23.0f, r.y0 + 17.0f};
      const controls::field::FieldOutcome done = layout.draw_entry(field, *slot);
      using controls::field::FieldOutcome;
      if (done == FieldOutcome::Cancel) {
        slot.reset();
      } else if (done == FieldOutcome::Commit || done == FieldOutcome::CommitTab) {
        controls::field::FieldSpec spec;
        spec.label = name;
        spec.range = std::pair{0.0f, 1.0f};
        auto read = controls::field::commit(*slot, spec, 120.0f);
        if (!read) {
          // Refused text leaves the entry open and asks for focus again, so the user can correct
          // it.
          slot->focus_request = true;
          outcome.message = read.error();
        } else {
          slot.reset();
          if (*read != shown) outcome.value = MacroOutcome::Value{i, *read, MacroOutcome::Phase::Final};
          if (done == FieldOutcome::CommitTab && i + 1 < kSlots) open_next = i + 1;
        }
      }
    }
    // The fader.
    const bool hot = bank_known && (response.hovered || response.dragged);
    // The fill's top runs from 12.5 points below the cell's top at value 0 to 5.5 at value 1. A
    // value that is not finite is drawn as 0.
    const float fill_top = r.y0 + 12.5f - std::clamp(std::isfinite(shown) ? shown : 0.0f, 0.0f, 1.0f) * 7.0f;
    p.rect_filled(cell::Rect{cx - 5.5f, r.y0 + 5.5f, cx + 5.5f, r.y0 + 12.5f}, 2.0f, kTrack);
    p.rect_filled(cell::Rect{cx - 5.5f, fill_top, cx + 5.5f, r.y0 + 12.5f}, 2.0f, bank_known ? kFillOn : cell::kUnknown);
    p.rect_filled(cell::Rect{cx - 7.5f, fill_top - 1.5f, cx + 7.5f, fill_top + 1.5f}, 2.0f,
                  !bank_known ? kTrack : (hot ? kThumbHot : kThumb));
    if (bank_known) p.line(cell::Pt{cx - 5.5f, fill_top}, cell::Pt{cx + 5.5f, fill_top}, paint::Stroke{1.0f, kThumbLine});
    // The label.
    const std::string both = fmt::format("{}  {}", i + 1, two_decimals(shown));
    const paint::FontChoice font = paint::proportional(kLabelSize);
    // The number and value are drawn together when they fit with 6 points to spare, otherwise just
    // the number. While typing, the field already shows the value.
    const bool roomy = !typing && p.measure(font, both).x + 6.0f <= width;
    const cell::Color32 colour = !bank_known                              ? cell::kUnknown
                                 : (morph.rides && *morph.rides == i) ? kFillOn
                                                                          : cell::kDimmed;
    p.text(cell::Pt{cx, cell::caption_y(s)}, paint::kCentre, font, roomy ? both : std::to_string(i + 1), colour);
  }
  // Deferred to the end because the next slot is drawn later in the same loop and would otherwise
  // handle its new entry within this frame.
  if (open_next) cell::open_entry(slot, controls::field::Target{controls::field::Target::Macro{*open_next}},
                                  two_decimals(values[*open_next]));
  return outcome;
}

MacroRowAnswer draw(cell::Layout& layout, const MacroRowView& view) {
  MacroRowAnswer answer;
  if (!view.entry || !(view.width >= kSlotWidth) || !std::isfinite(view.width)) return answer;
  size_t count = kSlots;
  float width = view.width / static_cast<float>(kSlots);
  if (width < kSlotWidth) {
    // Rounding to the nearest count, not down, keeps a width of exactly n slots at n even if float
    // division lands slightly below it.
    count = std::min(kSlots, static_cast<size_t>(std::lround(view.width / kSlotWidth)));
    width = kSlotWidth;
  }
  MorphState morph;
  morph.has_a = (view.morph & kMorphHasA) != 0;
  morph.has_b = (view.morph & kMorphHasB) != 0;
  // The slot number is read just when the assigned bit is set, so slot 0 is not mistaken for no
  // morph.
  if ((view.morph & kMorphAssigned) != 0) morph.rides = static_cast<uint8_t>((view.morph >> kMorphSlotShift) & 0xffu);
  MacroOutcome out = row(layout, view.values, true, count, width, morph, *view.entry);
  if (out.value)
    answer.moved = MacroRowAnswer::Moved{out.value->slot, out.value->value, out.value->phase == MacroOutcome::Phase::Final};
  answer.message = std::move(out.message);
  answer.capture = out.capture;
  // Starting gives the slot and stopping gives an empty optional; when the menu entry was not
  // used, morph is left untouched.
  if (out.morph) answer.morph = out.morph->first ? std::optional<uint8_t>(out.morph->second) : std::nullopt;
  return answer;
}

}  // namespace vesk::editor::strip::macros
