/*
 * Builds the port entries for the mix kinds' tables, one helper for inputs and one for outputs.
 * Both are constexpr, so the tables can be compile-time constants.
 */
#pragma once
// Port shapes the mix kinds share.

#include <string_view>

#include "vesk_node/node.hpp"
#include "vesk_node/port.hpp"

namespace vesk::nodes::mix {

constexpr PortSpec in_port(std::string_view name, std::string_view description, Signal signal = Signal::Any,
                           bool needs_feed = false) {
  // The direction is left at PortSpec's default; only out_port sets one.
  return PortSpec{.name = name, .description = description, .needs_feed = needs_feed, .signal = signal};
}

constexpr PortSpec out_port(std::string_view description, Signal signal = Signal::Any,
                            std::string_view name = "out") {
  return PortSpec{.name = name, .description = description, .dir = PortDir::Output, .signal = signal};
}

}  // namespace vesk::nodes::mix
