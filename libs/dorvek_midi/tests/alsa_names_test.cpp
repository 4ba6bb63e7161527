#include "alsa_names.hpp"

#include <gtest/gtest.h>

namespace dorvek::midi {
namespace {

TEST(AlsaNames, TheSequencerAddressIsTheIdentifier) {
  const std::pair<std::string, PortEntry> cases[] = {
      {"Midi Through:Midi Through Port-0 14:0", {"14:0", "Midi Through:Midi Through Port-0"}},
      {"Virtual Raw MIDI 1-0:VirMIDI 1-0 20:0", {"20:0", "Virtual Raw MIDI 1-0:VirMIDI 1-0"}},
      {"aseqdump:aseqdump 128:0", {"128:0", "aseqdump:aseqdump"}},
      // Without an address the whole text is both.
      {"Odd Port", {"Odd Port", "Odd Port"}},
      {"Odd Port 1:x", {"Odd Port 1:x", "Odd Port 1:x"}},
      {"Odd :0", {"Odd :0", "Odd :0"}},
      // An unreadable name: RtMidi gives empty text.
      {"", {"", std::nullopt}},
  };
  for (const auto& [full, expected] : cases) EXPECT_EQ(entry_of(full), expected) << full;
}

}  // namespace
}  // namespace dorvek::midi
