/*
 * Gives oscillators ready-made pitch, FM and track ports, so that wording and signal types agree
 * between kinds while the kind passes its own control ids.
 */
#pragma once
// The pitch, FM and tracking ports that every free-running oscillator (and `phasor`) shares.

#include "decl.hpp"

namespace vesk::nodes::decl {

// The note_io namespace has a kPitchText of its own with another meaning.
inline constexpr std::string_view kPitchText =
    "v/oct pitch riding the freq knob: effective freq = freq · 2^pitch; reads the knob unpatched";
// With freq 100, pitch 1 and fm -300 the rate is -100 Hz.
inline constexpr std::string_view kFmText =
    "linear FM in Hz, added after the v/oct exponent: rate = freq · 2^pitch + fm; through zero, "
    "reads 0 unpatched";
inline constexpr std::string_view kTrackText =
    "keyboard pitch tracking: 1.0 = 100% v/oct, 0.0 = fixed drone";

constexpr PortSpec pitch_port(uint16_t control, float def = 440,
                              std::string_view description = kPitchText) {
  return knob_input("pitch", Signal::Pitch, freq_knob(control, def), description);
}
constexpr PortSpec fm_port() { return input("fm", Signal::Control, kFmText); }
constexpr PortSpec track_port(uint16_t control) {
  return knob_input("track", Signal::Control, track_knob(control), kTrackText);
}

}  // namespace vesk::nodes::decl
