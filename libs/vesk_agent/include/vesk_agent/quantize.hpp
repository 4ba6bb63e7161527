#pragma once
// Reading a quantise argument: every tool that takes a launch grid (set_transport, launch,
// fire_scene, scene edits, map_launch, take arming) reads it here, so they accept and refuse the
// same texts with the same sentence.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/division.hpp"

namespace vesk::agent {

// The grid a text names (`LaunchQuantize::parse`: "bar", "bars", "now", "immediate", a division
// label, each after an optional count and a blank, "x" or "×"; words case-sensitive, a count of 0
// refused), and also a count and a word with a blank on each side of the "x" or "×" ("4 x 1/8"),
// which the bare reading leaves to the caller. A count given replaces the count of a bar or division grid, never of "immediate".
// A refused text: `{} is not a grid — say "bar", "immediate", or one of {}`, the text quoted as a
// string literal, then the eighteen division labels in table order.
dorvek::Result<LaunchQuantize, std::string> read_quantize(std::string_view text,
                                                          std::optional<uint32_t> count = std::nullopt);

// A launch grid a bar of `bar_beats` can hold: `read_quantize` (no count), then a division checked
// with `check_expressible` (its refusal text); "now" and bar grids always fit.
dorvek::Result<LaunchQuantize, std::string> read_launch_grid(std::string_view text, float bar_beats);

}  // namespace vesk::agent
