#pragma once
// The launch grids the record-arm and mute-launch cells offer: a typed grid read against the bar,
// and the ladder a drag steps through.
//
// Plain functions; any thread.

#include <string>
#include <string_view>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/division.hpp"

namespace vesk::editor::strip::grid {

// "now", "bar", "2 bars", a division with an optional count (`LaunchQuantize::parse`); a division
// the bar cannot hold is refused with `check_expressible`'s sentence. Unreadable text: "{} — say
// "bar", "2 bars", "now", or a division: {}" with the trimmed text quoted and the eighteen division
// labels joined by ", ".
dorvek::Result<LaunchQuantize, std::string> parse(std::string_view text, float bar_beats);

// 4 bars, 2 bars, bar, one line of each division the bar offers (`expressible_labels`), now.
std::vector<LaunchQuantize> ladder(float bar_beats);

}  // namespace vesk::editor::strip::grid
