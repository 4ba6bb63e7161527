#pragma once
// Channel messages as decoded from raw MIDI bytes, and the names of controller sources.
//
// Channels are 0 to 15 (MIDI channel 1 is 0); every other number is a 7-bit data value except the
// pitch-bend value (0 to 16383, centre 8192). A note on with velocity 0 decodes as a note off.
//
// A source number names one continuous controller input: 0 to 127 a control-change controller,
// 128 pitch bend, 129 channel pressure ("aftertouch"). Mapping rows store sources this way.
//
// Decoding allocates nothing and keeps no state: it runs on the platform's MIDI receiving thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace dorvek::midi {

// Source numbers past the control changes.
inline constexpr std::uint16_t kPitchBendSource = 128;
inline constexpr std::uint16_t kAftertouchSource = 129;

struct MidiMessage {
  struct NoteOn {
    std::uint8_t channel = 0, note = 0, velocity = 1;  // velocity 1 to 127
    bool operator==(const NoteOn&) const = default;
  };
  struct NoteOff {
    std::uint8_t channel = 0, note = 0;
    bool operator==(const NoteOff&) const = default;
  };
  struct ControlChange {
    std::uint8_t channel = 0, controller = 0, value = 0;
    bool operator==(const ControlChange&) const = default;
  };
  struct ProgramChange {
    std::uint8_t channel = 0, program = 0;
    bool operator==(const ProgramChange&) const = default;
  };
  struct PitchBend {
    std::uint8_t channel = 0;
    std::uint16_t value = 8192;  // 0 to 16383
    bool operator==(const PitchBend&) const = default;
  };
  struct ChannelPressure {
    std::uint8_t channel = 0, pressure = 0;
    bool operator==(const ChannelPressure&) const = default;
  };
  struct PolyPressure {
    std::uint8_t channel = 0, note = 0, pressure = 0;
    bool operator==(const PolyPressure&) const = default;
  };
  using Kind = std::variant<NoteOn, NoteOff, ControlChange, ProgramChange, PitchBend, ChannelPressure,
                            PolyPressure>;
  Kind kind;

  MidiMessage() = default;
  template <class K>
    requires std::is_constructible_v<Kind, K>
  MidiMessage(K k) : kind(k) {}

  // One message's bytes: the first a channel status byte (0x80 to 0xEF), then its data bytes (top
  // bit cleared on reading). Bytes past those the kind needs are ignored. None for system messages,
  // a leading data byte (there is no running status), too few bytes, or nothing.
  static std::optional<MidiMessage> decode(std::span<const std::uint8_t> bytes);

  std::uint8_t channel() const;
  template <class K>
  const K* get_if() const { return std::get_if<K>(&kind); }

  // NoteOn { channel: 15, note: 60, velocity: 64 }, for test failures and logs.
  std::string debug() const;
  bool operator==(const MidiMessage&) const = default;
};

// "pitch_bend" for 128, "aftertouch" for 129, otherwise "cc" and the number ("cc7", "cc130").
std::string source_name(std::uint16_t source);

}  // namespace dorvek::midi
