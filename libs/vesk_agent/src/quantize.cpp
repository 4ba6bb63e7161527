/*
 * Reads the text of a launch grid into a LaunchQuantize, or returns a sentence listing the labels
 * it accepts. The library's own parse goes first, and spaced_multiple handles only what that
 * refuses, by closing up the blanks and parsing again. read_launch_grid also checks a grid
 * division against the length of the bar.
 */
#include "vesk_agent/quantize.hpp"

#include <variant>

#include "dorvek_serial/text.hpp"

namespace vesk::agent {

namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "4 x 1/8" and "3 \u00d7 1/16": a count, a blank, the "x" or "\u00d7", a blank, the word, read as
// the count and the word joined by the "x".
std::optional<LaunchQuantize> spaced_multiple(std::string_view text) {
  const std::string_view t = trim_blanks(text);
  const size_t blank = t.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  std::string_view rest = trim_blanks(t.substr(blank));
  size_t sep = 0;
  if (rest.starts_with("x ")) sep = 1;
  else if (rest.starts_with("\u00d7 ")) sep = 2;
  if (sep == 0) return std::nullopt;
  // For "4 x 1/8" the first blank is at 1, the rest is "x 1/8", and the text parsed is "4x1/8".
  return LaunchQuantize::parse(std::string(t.substr(0, blank)) + "x" + std::string(trim_blanks(rest.substr(sep))));
}

}  // namespace

dorvek::Result<LaunchQuantize, std::string> read_quantize(std::string_view text, std::optional<uint32_t> count) {
  std::optional<LaunchQuantize> q = LaunchQuantize::parse(text);
  if (!q) q = spaced_multiple(text);
  if (!q) {
    std::string labels;
    for (std::string_view label : division_labels()) {
      if (!labels.empty()) labels += ", ";
      labels += label;
    }
    return dorvek::unexpected(dorvek::serial::debug_str(text) + " is not a grid \u2014 say \"bar\", \"immediate\", or one of " +
                              labels);
  }
  if (count) {
    // The separate count replaces whatever count the text gave; a value that is neither Bar nor
    // Grid ignores it.
    if (auto* bar = std::get_if<LaunchQuantize::Bar>(&q->value)) bar->count = *count;
    if (auto* grid = std::get_if<LaunchQuantize::Grid>(&q->value)) grid->count = *count;
  }
  return *q;
}

dorvek::Result<LaunchQuantize, std::string> read_launch_grid(std::string_view text, float bar_beats) {
  auto q = read_quantize(text);
  if (!q) return q;
  if (const auto* grid = std::get_if<LaunchQuantize::Grid>(&q->value))
    if (auto fits = check_expressible(grid->div, bar_beats); !fits) return dorvek::unexpected(std::move(fits.error()));
  return q;
}

}  // namespace vesk::agent
