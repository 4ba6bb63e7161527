// The record-arm cell.

#include "vesk_view/strip/arm.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"
#include "vesk_contract/white_space.hpp"
#include "vesk_view/strip/grid.hpp"

namespace vesk::editor::strip::arm {

namespace {

// Draws the record-arm cell as three regions, each of which can be dragged along a ladder of
// values or double-clicked to type one. Edits never touch the given setting: they come back in an
// Action as a changed copy, with a message when typed text was refused. The open text field lives
// in the caller's slot between frames. During recording the regions still show values and hints
// but take no edits.
constexpr std::string_view kFixedOn =
    "arm on \u2014 fixed for the take that is running; it was read when \u2325R was pressed.";
constexpr std::string_view kHintOn =
    "arm on \u2014 when \u2325R starts the take, on the transport's own grid. Drag up or down; double-click to "
    "type \"bar\", \"2 bars\", \"now\" or a division. Everything you play before the line is the count-in and "
    "is dropped.";
constexpr std::string_view kFixedGrid = "grid \u2014 fixed for the take that is running.";
constexpr std::string_view kHintGrid =
    "grid \u2014 what the performance is quantised onto once the take is over: one step per pulse of it. Drag "
    "up or down; double-click to type a division.";
constexpr std::string_view kFixedBars = "bars \u2014 fixed for the take that is running.";
constexpr std::string_view kHintBars =
    "bars \u2014 how long the take runs. `free` punches out on the second press of \u2325R, which is the "
    "default; any other value stops itself after that many bars, whether or not you were still playing. It is "
    "also how far back \u2325\u21e7R captures what you already played (4 bars when `free`).";

// The length test comes first because std::equal is given no end for the literal and would
// otherwise read past its four letters. Only A to Z are folded, so "FREE" and "Free" match
// whatever the locale.
bool ascii_free(std::string_view t) {
  return t.size() == 4 && std::equal(t.begin(), t.end(), "free", [](char a, char b) {
           return static_cast<char>(a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
         });
}

// The place of the current value in a ladder of grids: 0 when it is not there.
size_t place_of(std::span<const LaunchQuantize> ladder, const LaunchQuantize& current) {
  const auto found = std::find(ladder.begin(), ladder.end(), current);
  return found == ladder.end() ? 0 : static_cast<size_t>(found - ladder.begin());
}

// Rung 0 is "free" and a listed length sits one above its index. A typed length that is not in
// kLengthRungs also gives 0, so dragging from it starts at "free".
size_t length_rung(std::optional<uint32_t> length) {
  if (!length) return 0;
  const auto found = std::find(kLengthRungs.begin(), kLengthRungs.end(), *length);
  return found == kLengthRungs.end() ? 0 : static_cast<size_t>(found - kLengthRungs.begin()) + 1;
}

// The reverse of length_rung for listed lengths. The rung must not exceed kLengthRungs.size(),
// which rung_index ensures by clamping to the count it is given.
std::optional<uint32_t> length_at(size_t rung) {
  if (rung == 0) return std::nullopt;
  return kLengthRungs[rung - 1];
}

}  // namespace

// This text also fills the entry field when it opens, and parse_length reads it back to the same
// length.
std::string length_label(std::optional<uint32_t> length) {
  return length ? std::to_string(*length) : std::string("free");
}

dorvek::Result<std::optional<uint32_t>, std::string> parse_length(std::string_view text) {
  const std::string_view t = trim_white_space(text);
  // Success with an empty optional means "free", which is different from the error returned at the
  // end. Clearing the field is thus a valid way to choose it.
  if (t.empty() || t == "\u2013" || ascii_free(t)) return std::optional<uint32_t>{};
  std::string_view digits = t;
  // std::from_chars does not accept a plus sign, so one is removed first. "+4" gives 4, but "++4"
  // fails the digit test below.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  uint32_t n = 0;
  const bool all_digits =
      !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (all_digits) {
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // A number too large for uint32_t comes back as an error code, so it ends in the same message
    // as 0 or a value above kMaxBars.
    if (ec == std::errc{} && end == digits.data() + digits.size() && n >= 1 && n <= kMaxBars) {
      return std::optional<uint32_t>{n};
    }
  }
  return dorvek::unexpected(fmt::format("{} \u2014 a take is 1 to {} bars, or \"free\" to punch out by hand",
                                        dorvek::serial::debug_str(t), kMaxBars));
}

std::optional<size_t> rung_index(Layout& layout, const Response& response, size_t start, size_t count) {
  // Without this, count - 1 would wrap around to a huge upper limit and the index would point into
  // an empty ladder.
  if (count == 0) return std::nullopt;
  // Six points upwards are one rung, and sideways movement has no effect. From rung 2, a drag of
  // 20 points up gives 5.33, rounded to 5; in a ladder of 5 that is clamped to 4.
  const std::optional<double> at = cell::scrub(layout, response, static_cast<double>(start), 0.0f, -1.0f / 6.0f);
  if (!at) return std::nullopt;
  const double rounded = std::clamp(cell::round_half_away(*at), 0.0, static_cast<double>(count - 1));
  return static_cast<size_t>(rounded);
}

std::optional<LaunchQuantize> rung(Layout& layout, const Response& response, std::span<const LaunchQuantize> ladder,
                                   const LaunchQuantize& current) {
  const std::optional<size_t> index = rung_index(layout, response, place_of(ladder, current), ladder.size());
  // Staying on the same rung counts as no change, so a drag reports a setting only while it
  // differs from the current one. A current value outside the ladder starts from rung 0 and so
  // changes as soon as the drag begins.
  if (!index || ladder[*index] == current) return std::nullopt;
  return ladder[*index];
}

Action cell(Layout& layout, const RecordArmSetting& setting, bool recording, EntrySlot& slot, float bar_beats) {
  paint::Painter& p = layout.painter();
  const Rect r = layout.claim(kWidth, kHeight);
  cell::frame(p, r);
  for (float x : kSeparators) cell::divider(p, r, x);
  const Rect quantise{r.x0, r.y0, r.x0 + kSeparators[0], r.y1};
  const Rect grid_rect{r.x0 + kSeparators[0], r.y0, r.x0 + kSeparators[1], r.y1};
  const Rect length{r.x0 + kSeparators[1], r.y0, r.x1, r.y1};
  // While a take is recorded the entry slot is neither drawn nor cleared, so a field that was open
  // stays in it.
  const bool live = !recording;
  const Color32 colour = live ? cell::kValue : cell::kDimmed;

  Action action;
  // Each call starts again from the given setting. If two edits fall in one frame, the later
  // replaces the earlier and they are not merged.
  const auto change = [&](auto&& edit) {
    RecordArmSetting next = setting;
    edit(next);
    action.setting = std::move(next);
  };

  // "arm on".
  {
    const Response response = cell::region(layout, quantise, "record arm quantise", live);
    cell::hint(layout, response, live ? kHintOn : kFixedOn);
    bool typing = false;
    if (live) {
      // Opened before typed_field runs, so the field is already drawn in the frame of the
      // double-click.
      if (response.double_clicked) cell::open_entry(slot, Target{Target::ArmOn{}}, setting.quantize.spell());
      const std::vector<LaunchQuantize> ladder = grid::ladder(bar_beats);
      if (auto to = rung(layout, response, ladder, setting.quantize)) {
        change([&](RecordArmSetting& s) { s.quantize = std::move(*to); });
      }
      auto typed = cell::typed_field(layout, quantise, slot, Target::ArmOn{}, bar_beats);
      using Kind = decltype(typed)::Kind;
      // A refused entry still counts as typing: the caption alone is drawn, and the old value is
      // not painted over the field.
      typing = typed.kind == Kind::Open || typed.kind == Kind::Refused;
      if (typed.kind == Kind::Done) change([&](RecordArmSetting& s) { s.quantize = std::move(*typed.value); });
      if (typed.kind == Kind::Refused) action.message = std::move(typed.message);
    }
    if (typing) cell::caption(layout, quantise, "arm on");
    else cell::stack(layout, quantise, setting.quantize.spell(), "arm on", colour);
  }

  // "grid".
  {
    const Response response = cell::region(layout, grid_rect, "record arm grid", live);
    cell::hint(layout, response, live ? kHintGrid : kFixedGrid);
    bool typing = false;
    if (live) {
      if (response.double_clicked) cell::open_entry(slot, Target{Target::ArmGrid{}}, setting.div);
      const std::vector<std::string_view> labels = expressible_labels(bar_beats);
      const auto found = std::find(labels.begin(), labels.end(), std::string_view(setting.div));
      const size_t start = found == labels.end() ? 0 : static_cast<size_t>(found - labels.begin());
      // The same filter as in rung, written out because this ladder holds labels and the setting
      // holds a string.
      if (auto to = rung_index(layout, response, start, labels.size()); to && labels[*to] != setting.div) {
        change([&](RecordArmSetting& s) { s.div = std::string(labels[*to]); });
      }
      auto typed = cell::typed_field(layout, grid_rect, slot, Target::ArmGrid{}, bar_beats);
      using Kind = decltype(typed)::Kind;
      typing = typed.kind == Kind::Open || typed.kind == Kind::Refused;
      if (typed.kind == Kind::Done) change([&](RecordArmSetting& s) { s.div = std::move(*typed.value); });
      if (typed.kind == Kind::Refused) action.message = std::move(typed.message);
    }
    if (typing) cell::caption(layout, grid_rect, "grid");
    else cell::stack(layout, grid_rect, setting.div, "grid", colour);
  }

  // "bars".
  {
    const Response response = cell::region(layout, length, "record arm length", live);
    cell::hint(layout, response, live ? kHintBars : kFixedBars);
    bool typing = false;
    if (live) {
      if (response.double_clicked) cell::open_entry(slot, Target{Target::ArmBars{}}, length_label(setting.length_bars));
      // One more than the listed lengths, for "free" at rung 0.
      const size_t rungs = kLengthRungs.size() + 1;
      if (auto to = rung_index(layout, response, length_rung(setting.length_bars), rungs);
          to && length_at(*to) != setting.length_bars) {
        change([&](RecordArmSetting& s) { s.length_bars = length_at(*to); });
      }
      auto typed = cell::typed_field(layout, length, slot, Target::ArmBars{});
      using Kind = decltype(typed)::Kind;
      typing = typed.kind == Kind::Open || typed.kind == Kind::Refused;
      // The value inside is itself an optional, and an empty one means "free". Hence a single
      // dereference and no test for emptiness.
      if (typed.kind == Kind::Done) change([&](RecordArmSetting& s) { s.length_bars = *typed.value; });
      if (typed.kind == Kind::Refused) action.message = std::move(typed.message);
    }
    if (typing) cell::caption(layout, length, "bars");
    else cell::stack(layout, length, length_label(setting.length_bars), "bars", colour);
  }
  return action;
}

}  // namespace vesk::editor::strip::arm
