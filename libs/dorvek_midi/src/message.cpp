/*
 * Decodes raw bytes into one of seven channel message kinds and renders messages and control
 * sources as text. decode yields nothing for input it cannot use, so callers test the optional
 * instead of catching errors. The kinds live in a variant, which channel and debug open with
 * std::visit.
 */
#include "dorvek_midi/message.hpp"

#include <fmt/format.h>

namespace dorvek::midi {

std::optional<MidiMessage> MidiMessage::decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2) return std::nullopt;
  const std::uint8_t status = bytes[0];
  // A first byte below 0x80 is data without a status, and 0xF0 upwards is a system message that
  // has no channel.
  if (status < 0x80 || status >= 0xF0) return std::nullopt;
  const auto channel = static_cast<std::uint8_t>(status & 0x0F);
  const auto d1 = static_cast<std::uint8_t>(bytes[1] & 0x7F);
  const bool three = bytes.size() >= 3;
  // The 0 for a missing third byte is never taken as data: kinds that need the byte return early
  // without it.
  const auto d2 = static_cast<std::uint8_t>(three ? bytes[2] & 0x7F : 0);
  switch (status >> 4) {
    // Two bytes are enough here because the release velocity is not kept.
    case 0x8: return MidiMessage{NoteOff{channel, d1}};
    case 0x9:
      if (!three) return std::nullopt;
      // By MIDI convention a note-on with velocity 0 is a note-off, so 0x90 60 0 decodes like 0x80
      // 60 0.
      if (d2 == 0) return MidiMessage{NoteOff{channel, d1}};
      return MidiMessage{NoteOn{channel, d1, d2}};
    case 0xA:
      if (!three) return std::nullopt;
      return MidiMessage{PolyPressure{channel, d1, d2}};
    case 0xB:
      if (!three) return std::nullopt;
      return MidiMessage{ControlChange{channel, d1, d2}};
    case 0xC: return MidiMessage{ProgramChange{channel, d1}};
    case 0xD: return MidiMessage{ChannelPressure{channel, d1}};
    default:  // 0xE
      if (!three) return std::nullopt;
      // The low seven bits arrive first: data bytes 0 and 64 give 0 + 128 * 64 = 8192, the centre
      // position.
      return MidiMessage{PitchBend{channel, static_cast<std::uint16_t>(d1 + 128 * d2)}};
  }
}

std::uint8_t MidiMessage::channel() const {
  return std::visit([](const auto& m) { return m.channel; }, kind);
}

std::string MidiMessage::debug() const {
  // There is one overload per kind and no catch-all, so a kind added to the variant fails to
  // compile until it gets a text here.
  struct Visit {
    std::string operator()(const NoteOn& m) const {
      return fmt::format("NoteOn {{ channel: {}, note: {}, velocity: {} }}", m.channel, m.note, m.velocity);
    }
    std::string operator()(const NoteOff& m) const {
      return fmt::format("NoteOff {{ channel: {}, note: {} }}", m.channel, m.note);
    }
    std::string operator()(const ControlChange& m) const {
      return fmt::format("ControlChange {{ channel: {}, controller: {}, value: {} }}", m.channel, m.controller,
                         m.value);
    }
    std::string operator()(const ProgramChange& m) const {
      return fmt::format("ProgramChange {{ channel: {}, program: {} }}", m.channel, m.program);
    }
    std::string operator()(const PitchBend& m) const {
      return fmt::format("PitchBend {{ channel: {}, value: {} }}", m.channel, m.value);
    }
    std::string operator()(const ChannelPressure& m) const {
      return fmt::format("ChannelPressure {{ channel: {}, pressure: {} }}", m.channel, m.pressure);
    }
    std::string operator()(const PolyPressure& m) const {
      return fmt::format("PolyPressure {{ channel: {}, note: {}, pressure: {} }}", m.channel, m.note, m.pressure);
    }
  };
  return std::visit(Visit{}, kind);
}

std::string source_name(std::uint16_t source) {
  // The two special sources are tested before the general form, which would otherwise print them
  // as controller numbers; source 7 gives "cc7".
  if (source == kPitchBendSource) return "pitch_bend";
  if (source == kAftertouchSource) return "aftertouch";
  return fmt::format("cc{}", source);
}

}  // namespace dorvek::midi
