// Launch grids typed and stepped through.

#include "vesk_view/strip/grid.hpp"

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"
#include "vesk_contract/white_space.hpp"

namespace vesk::editor::strip::grid {

// Turns typed text into a launch quantise and builds the list of quantises a control steps
// through, both limited to the divisions that can be expressed in the given bar length.
dorvek::Result<LaunchQuantize, std::string> parse(std::string_view text, float bar_beats) {
  const std::optional<LaunchQuantize> read = LaunchQuantize::parse(text);
  if (!read) {
    const auto labels = division_labels();
    return dorvek::unexpected(fmt::format("{} \u2014 say \"bar\", \"2 bars\", \"now\", or a division: {}",
                                          dorvek::serial::debug_str(trim_white_space(text)),
                                          fmt::join(labels.begin(), labels.end(), ", ")));
  }
  // Just the Grid kind depends on the bar length; whole bars and immediate pass whatever bar_beats
  // is.
  if (const auto* grid = std::get_if<LaunchQuantize::Grid>(&read->value)) {
    auto checked = check_expressible(grid->div, bar_beats);
    if (!checked) return dorvek::unexpected(checked.error());
  }
  return *read;
}

// Starts with 4, 2 and 1 bars, goes on through the divisions in the order expressible_labels gives
// them, and ends with immediate.
std::vector<LaunchQuantize> ladder(float bar_beats) {
  std::vector<LaunchQuantize> out{LaunchQuantize::bars(4), LaunchQuantize::bars(2), LaunchQuantize::bars(1)};
  for (std::string_view label : expressible_labels(bar_beats)) out.push_back(LaunchQuantize::grid(std::string(label), 1));
  out.push_back(LaunchQuantize::immediate());
  return out;
}

}  // namespace vesk::editor::strip::grid
