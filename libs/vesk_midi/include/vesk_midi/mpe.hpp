#pragma once
// MPE (MIDI Polyphonic Expression) decoding for one input port. An MPE controller plays each note
// on a channel of its own so that pitch bend, pressure and the timbre controller (74) move per
// note. `MpeState` follows the zones the controller announces (registered parameter 6 on channel
// 0 for the lower zone, on channel 15 for the upper) and the member channels' bend range
// (parameter 0), and sorts every message of the port into note starts, note ends, per-note
// expression, zone changes, and messages that are not MPE at all (`Pass`, which go on to the
// controller table: a control change as its number, pitch bend as source 128, channel pressure as
// source 129). So on a zone's member channels, pitch bend, channel pressure and controller 74 are
// expression and never reach controller mappings.
//
// Channels are 0 to 15. The lower zone's master is channel 0 and its members 1 … `lower`; the upper
// zone's master is channel 15 and its members 15 − `upper` … 14. Zones are set independently.
//
// One state per open input port, used only from that port's MIDI callback: `apply` takes no lock,
// allocates nothing and does a fixed small amount of work.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "dorvek_midi/message.hpp"

namespace vesk::midi {

// Note ids of notes from MPE member channels: this base plus the channel, so that a member
// channel's expressions reach its notes alone (the shells file every note of a zone under the
// zone's stream).
inline constexpr std::uint32_t kMemberNoteIds = 0x4D50'0000;

enum class ExpressionKind : std::uint8_t { Pressure = 0, Timbre = 1, Bend = 2 };

struct MpeEvent {
  // `stream` is the channel when it is a member channel, else absent.
  struct NoteOn {
    std::optional<std::uint16_t> stream;
    float velocity = 0.0f;  // velocity / 127
    std::uint8_t note = 0;
    bool operator==(const NoteOn&) const = default;
  };
  struct NoteOff {
    std::uint8_t note = 0;
    bool operator==(const NoteOff&) const = default;
  };
  // Pressure and timbre as value / 127; bend in octaves. `note` only for polyphonic pressure.
  struct Expression {
    std::optional<std::uint16_t> stream;
    std::optional<std::uint8_t> note;
    ExpressionKind kind = ExpressionKind::Pressure;
    float value = 0.0f;
    bool operator==(const Expression&) const = default;
  };
  // Not MPE: the message, unchanged.
  struct Pass {
    dorvek::midi::MidiMessage message;
    bool operator==(const Pass&) const = default;
  };
  // A zone was configured.
  struct ZoneChanged {
    bool operator==(const ZoneChanged&) const = default;
  };
  using Kind = std::variant<NoteOn, NoteOff, Expression, Pass, ZoneChanged>;
  Kind kind;

  template <class K>
    requires std::is_constructible_v<Kind, K>
  MpeEvent(K k) : kind(std::move(k)) {}
  template <class K>
  const K* get_if() const { return std::get_if<K>(&kind); }
  bool operator==(const MpeEvent&) const = default;
};

struct MpeState {
  static constexpr std::uint8_t kNullParameter = 127;
  static constexpr float kDefaultBendRange = 48.0f;

  // Per channel, the registered parameter number last selected: [0] its high byte (controller
  // 101), [1] its low byte (controller 100). It stays selected after a data entry.
  std::array<std::array<std::uint8_t, 2>, 16> rpn = null_parameters();
  float bend_range = kDefaultBendRange;  // the member channels' pitch-bend range in semitones
  std::uint8_t lower = 0;                // member channels of the lower zone (0: no zone)
  std::uint8_t upper = 0;                // member channels of the upper zone (0: no zone)

  MpeEvent apply(const dorvek::midi::MidiMessage& message);
  bool is_member(std::uint8_t channel) const;
  // The stream a played note is filed under: 0 for a lower-zone member, 15 for an upper-zone
  // channel (master included), otherwise the channel itself.
  std::uint8_t stream_of(std::uint8_t channel) const;

 private:
  static constexpr std::array<std::array<std::uint8_t, 2>, 16> null_parameters() {
    std::array<std::array<std::uint8_t, 2>, 16> all{};
    for (auto& pair : all) pair = {kNullParameter, kNullParameter};
    return all;
  }
};

}  // namespace vesk::midi
