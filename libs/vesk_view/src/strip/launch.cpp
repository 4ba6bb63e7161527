// The mute-launch cell.

#include "vesk_view/strip/launch.hpp"

#include "vesk_view/strip/arm.hpp"
#include "vesk_view/strip/grid.hpp"

namespace vesk::editor::strip::launch {

namespace {

// Draws the mute-launch cell and reads two ways to change its quantise: stepping along
// grid::ladder and typing. The cell applies nothing itself; a new quantise or a refusal text goes
// back in LaunchCellAnswer for the caller to act on. Pending affects the hint and the value's
// colour, not what the controls do.
constexpr std::string_view kWaitingHint =
    "mute on \u2014 a part is waiting for its line: it is drawn half-veiled and unstruck until the launch "
    "lands. A stopped transport has no line, so a mute made while stopped takes effect at once.";
constexpr std::string_view kLaunchHint =
    "mute on \u2014 when M takes effect, on the transport's own grid. `now` is the default and lands at once. "
    "Drag up or down; double-click to type \"bar\", \"2 bars\", \"now\" or a division.";

}  // namespace

LaunchCellAnswer cell(Layout& layout, const LaunchQuantize& quantize, bool pending, EntrySlot& slot,
                      float bar_beats) {
  const Rect r = layout.claim(kWidth, kHeight);
  cell::frame(layout.painter(), r);
  const Response response = cell::region(layout, r, "mute launch quantise", true);
  cell::hint(layout, response, pending ? kWaitingHint : kLaunchHint);

  LaunchCellAnswer answer;
  // Opened before typed_field runs, so the field sees the new entry in the same frame.
  if (response.double_clicked) cell::open_entry(slot, Target{Target::MuteOn{}}, quantize.spell());
  const std::vector<LaunchQuantize> ladder = grid::ladder(bar_beats);
  if (auto to = arm::rung(layout, response, ladder, quantize)) answer.quantize = std::move(*to);
  auto typed = cell::typed_field(layout, r, slot, Target::MuteOn{}, bar_beats);
  using Kind = decltype(typed)::Kind;
  // Assigned after the ladder step, so a typed value wins if both happen in one frame.
  if (typed.kind == Kind::Done) answer.quantize = std::move(*typed.value);
  if (typed.kind == Kind::Refused) answer.status = std::move(typed.message);
  // A refused entry is treated like an open one: the value is left out and just the caption is
  // drawn under the field.
  if (typed.kind == Kind::Open || typed.kind == Kind::Refused) {
    cell::caption(layout, r, "mute on");
  } else {
    cell::stack(layout, r, quantize.spell(), "mute on", pending ? kPending : cell::kValue);
  }
  return answer;
}

}  // namespace vesk::editor::strip::launch
