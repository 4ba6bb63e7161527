#pragma once
// The name of every MIDI client the product creates, input and output alike.

#include <string_view>

namespace vesk::midi {

inline constexpr std::string_view kClientName = "dorvek-vesk";

}  // namespace vesk::midi
