#pragma once
// The voice-allocation settings of a keyboard-like node (`keyboard`, `clip`, `note_seq`), read
// from its knob values; the compiler and the runtime build and drive voice groups from them.

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk_contract/node_record.hpp"
#include "vesk_node/port.hpp"

namespace vesk {

// The thirteen voice settings and their fixed ids.
enum class VoiceSetting : uint8_t {
  Mode = 1,
  Priority = 2,
  Voices = 3,
  Glide = 4,
  Fingered = 5,
  Unison = 6,
  Detune = 7,
  Width = 8,
  Rate = 9,
  Direction = 10,
  Range = 11,
  Duty = 12,
  Hold = 13,
};
// The knob name a setting is read from ("mode", "voices" …).
std::string_view voice_setting_name(VoiceSetting s);

struct VoiceConfig {
  float glide = 0;      // seconds, 0..60
  float detune = 0;     // cents, 0..1200
  float width = 0;      // 0..1
  float rate = 13;      // arpeggiator division index, 0..17 (13 is "1/16")
  float duty = 0.5f;    // arpeggiator gate length, 0.05..1
  uint8_t voices = 8;   // 1..32
  uint8_t unison = 1;   // 1..16
  uint8_t range = 1;    // arpeggiator octaves, 1..4
  uint8_t direction = 0;  // 0 up, 1 down, 2 bounce, 3 played, 4 random
  uint8_t mode = 0;       // 0 poly, 1 mono, 2 legato, 3 arp
  uint8_t priority = 0;   // 0 last, 1 low, 2 high
  bool fingered = false;
  bool hold = false;

  // The settings read from a node's knob values by name (the first entry with a name counts),
  // defaulted and clamped.
  static VoiceConfig of(std::span<const ParamEntry> params);
  static VoiceConfig of(const NodeRecord& node);

  // The pulses per beat of the arpeggiator's division.
  // audio thread: no lock, no allocation
  float arp_ppb() const noexcept;

  // (control, value) of each setting the node has a knob for, in the order mode, priority,
  // voices, glide, fingered, unison, detune, width, hold, rate, direction, range, duty; booleans
  // as 0 or 1, range as its label index (octaves − 1).
  static std::vector<std::pair<uint16_t, float>> params_on(const VoiceConfig& config,
                                                           std::span<const ParamEntry> params);
  static std::vector<std::pair<uint16_t, float>> params_on(const VoiceConfig& config,
                                                           const NodeRecord& node);

  bool operator==(const VoiceConfig&) const = default;
};

}  // namespace vesk
