#pragma once
// How RtMidi names ALSA sequencer ports, and the identifier and display name taken from that.

#include <cctype>
#include <string>
#include <string_view>

#include "dorvek_midi/system.hpp"

namespace dorvek::midi {

// RtMidi names ALSA ports "Client:Port C:P"; the trailing sequencer address is the identifier.
inline PortEntry entry_of(const std::string& full) {
  if (full.empty()) return {"", std::nullopt};
  const auto space = full.rfind(' ');
  if (space != std::string::npos) {
    const std::string_view tail = std::string_view(full).substr(space + 1);
    const auto colon = tail.find(':');
    const auto digits = [](std::string_view s) {
      if (s.empty()) return false;
      for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      return true;
    };
    if (colon != std::string_view::npos && digits(tail.substr(0, colon)) && digits(tail.substr(colon + 1)))
      return {std::string(tail), full.substr(0, space)};
  }
  return {full, full};
}

}  // namespace dorvek::midi
