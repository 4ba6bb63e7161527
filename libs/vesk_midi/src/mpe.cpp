/*
 * Turns channel messages from an MPE controller into per-note expression events. apply asks
 * is_member whether the zero-based channel lies in the lower zone, counted up from 1, or the upper
 * zone, counted down from 14, and tags a member's events with its channel as their stream.
 * Controller messages passing through apply also set the zone sizes and bend range, so messages
 * must be fed in arrival order.
 */
#include "vesk_midi/mpe.hpp"

#include <algorithm>

#include "dorvek_serial/fatal.hpp"

namespace vesk::midi {

using dorvek::midi::MidiMessage;

bool MpeState::is_member(std::uint8_t channel) const {
  if (channel >= 1 && channel <= lower) return true;
  // With upper at 3 the members are 12, 13 and 14; channel 15 is that zone's master and is left
  // out.
  return upper != 0 && channel < 15 && channel >= 15 - upper;
}

std::uint8_t MpeState::stream_of(std::uint8_t channel) const {
  if (channel >= 1 && channel <= lower) return 0;
  if (upper != 0 && channel >= 15 - upper) return 15;
  return channel;
}

MpeEvent MpeState::apply(const MidiMessage& message) {
  const std::uint8_t channel = message.channel();
  DORVEK_ASSERT(channel < 16, "MpeState::apply: a MIDI channel above 15");
  const bool member = is_member(channel);
  const auto stream = member ? std::optional<std::uint16_t>(channel) : std::nullopt;
  const auto pass = [&] { return MpeEvent(MpeEvent::Pass{message}); };

  if (const auto* on = message.get_if<MidiMessage::NoteOn>())
    return MpeEvent::NoteOn{stream, static_cast<float>(on->velocity) / 127.0f, on->note};
  if (const auto* off = message.get_if<MidiMessage::NoteOff>()) return MpeEvent::NoteOff{off->note};
  if (const auto* cc = message.get_if<MidiMessage::ControlChange>()) {
    // The parameter selection is remembered per channel, because controllers 101, 100 and 6 arrive
    // as separate messages.
    auto& parameter = rpn[channel];
    if (cc->controller == 101) parameter[0] = cc->value;
    if (cc->controller == 100) parameter[1] = cc->value;
    if (cc->controller == 6 && parameter[0] == 0) {
      if (parameter[1] == 0) {
        if (member) bend_range = static_cast<float>(std::min<std::uint8_t>(cc->value, 96));
      } else if (parameter[1] == 6 && (channel == 0 || channel == 15)) {
        const auto members = std::min<std::uint8_t>(cc->value, 14);
        (channel == 0 ? lower : upper) = members;
        // A zone change puts the bend range back to its default, so a range sent before it does
        // not survive.
        bend_range = kDefaultBendRange;
        return MpeEvent::ZoneChanged{};
      }
    }
    if (cc->controller == 74 && member)
      return MpeEvent::Expression{stream, std::nullopt, ExpressionKind::Timbre, static_cast<float>(cc->value) / 127.0f};
    return pass();
  }
  if (const auto* bend = message.get_if<MidiMessage::PitchBend>()) {
    if (!member) return pass();
    const auto v = static_cast<float>(std::min<std::uint16_t>(bend->value, 16383));
    const float b = std::clamp((v - 8192.0f) / 8192.0f, -1.0f, 1.0f);
    // Semitones become octaves: a half-way bend with a range of 48 gives 0.5 * 48 / 12 = 2.0.
    return MpeEvent::Expression{stream, std::nullopt, ExpressionKind::Bend, b * bend_range / 12.0f};
  }
  if (const auto* pressure = message.get_if<MidiMessage::ChannelPressure>()) {
    if (!member) return pass();
    return MpeEvent::Expression{stream, std::nullopt, ExpressionKind::Pressure,
                                static_cast<float>(pressure->pressure) / 127.0f};
  }
  if (const auto* poly = message.get_if<MidiMessage::PolyPressure>())
    return MpeEvent::Expression{stream, poly->note, ExpressionKind::Pressure,
                                static_cast<float>(poly->pressure) / 127.0f};
  return pass();  // ProgramChange
}

}  // namespace vesk::midi
