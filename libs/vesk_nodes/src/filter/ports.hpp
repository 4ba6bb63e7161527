/*
 * Builds the port descriptions that the filter kinds line up in their kPorts arrays, at compile
 * time and by value. The functions fix names, ranges and roles, and take as arguments what differs
 * between kinds, such as a default or a top value. The place in the array is the index a node
 * reads the input by, so the order of the calls matters. Control numbers are shared too: cutoff
 * and freq take 0, resonance and gain take 1, and a kind's further knobs must use numbers still
 * free.
 */
#pragma once
// Port declarations the filter kinds share word for word.

#include <string_view>

#include "vesk_node/port.hpp"

namespace vesk::nodes::filter {

inline constexpr std::string_view kKeyText =
    "v/oct key follow: cutoff · 2^key, octaves relative to A4; cable a note terminal's pitch in and "
    "turn track up. Uncabled it reads 0 and the cutoff stays at the knob";
inline constexpr std::string_view kTrackText =
    "keyboard tracking of the cutoff: 1.0 = follows the played note v/oct, 0.0 = stays at the knob";
inline constexpr std::string_view kCutoffText = "cutoff knob — CV sweeps ±5 octaves per unit around it";
inline constexpr std::string_view kResonanceText = "resonance knob — cables modulate around it";

// An audio input that carries the node's signal.
constexpr PortSpec audio_in(std::string_view description) {
  // The name is fixed because the kinds' specs give "in" as their primary input.
  return PortSpec{.name = "in", .description = description, .needs_feed = true, .signal = Signal::Audio};
}

constexpr PortSpec key_in() {
  // Has no knob and so takes no control number. A key of 1 doubles the cutoff, −1 halves it, and 0
  // leaves it as it is.
  return PortSpec{.name = "key", .description = kKeyText, .signal = Signal::Pitch};
}

// The control number comes from the caller, since it depends on the knobs before it: the ladder
// passes 3 because poles has 2, the notch passes 2. The default of 0 leaves tracking off until the
// knob is turned.
constexpr PortSpec track_in(uint16_t control) {
  return PortSpec{.knob = KnobSpec{.name = "track", .default_value = 0, .min = 0, .max = 1,
                                   .control = control, .role = 20},
                  .name = "track",
                  .description = kTrackText,
                  .signal = Signal::Control};
}

// A cutoff knob moved 5 octaves per unit of cable.
constexpr PortSpec cutoff_in(float default_hz, std::string_view description = kCutoffText) {
  // Five octaves are a factor of 32: one unit of cable takes 500 Hz to 16000 Hz, minus one takes
  // 4000 Hz to 125 Hz, and 0.2 moves by one octave.
  return PortSpec{.knob = KnobSpec{.mod_scale = ModScale::natural(5.0f), .taper = Taper::Log,
                                   .name = "cutoff", .group = "response",
                                   .default_value = default_hz, .min = 10, .max = 20000,
                                   .control = 0, .unit = Unit::Hz, .role = 0},
                  .name = "cutoff",
                  .description = description,
                  .signal = Signal::Control};
}

// The top value is the kind's choice, as each has its own stability limit to mind: the ladder goes
// to 1 and can sing, the notch stops at 0.98. Without an aux argument the knob's aux stays empty.
constexpr PortSpec resonance_in(float max, std::string_view description = kResonanceText,
                                std::optional<float> aux = std::nullopt) {
  return PortSpec{.knob = KnobSpec{.aux = aux, .name = "resonance", .group = "response",
                                   .default_value = 0, .min = 0, .max = max, .control = 1,
                                   .unit = Unit::Percent, .role = 1},
                  .name = "resonance",
                  .description = description,
                  .signal = Signal::Control};
}

// The name must equal the primary_out of the kind's spec. The direction is set here; the input
// builders leave it at its default.
constexpr PortSpec audio_out(std::string_view name, std::string_view description) {
  return PortSpec{.name = name, .description = description, .dir = PortDir::Output,
                  .signal = Signal::Audio};
}

// An equaliser band's freq knob (control 0) with its default, and its gain knob in dB (control 1).
constexpr PortSpec eq_freq_in(float default_hz) {
  // Sets no modulation scale, unlike cutoff_in. The range is that of the knob alone, so a
  // coefficient function still has to handle values a low sample rate cannot carry.
  return PortSpec{.knob = KnobSpec{.taper = Taper::Log, .name = "freq", .group = "band",
                                   .default_value = default_hz, .min = 20, .max = 20000, .control = 0,
                                   .unit = Unit::Hz, .role = 0},
                  .name = "freq",
                  .description = "freq knob — cables modulate around it",
                  .signal = Signal::Control};
}
constexpr PortSpec eq_gain_in() {
  // The default of 0 dB leaves the signal flat; the ends of 24 dB either way are a factor of about
  // 15.8 up or down in amplitude.
  return PortSpec{.knob = KnobSpec{.name = "gain", .group = "band", .default_value = 0, .min = -24, .max = 24,
                                   .control = 1, .unit = Unit::Decibels, .role = 4},
                  .name = "gain",
                  .description = "gain knob in dB — cables modulate around it",
                  .signal = Signal::Control};
}

}  // namespace vesk::nodes::filter
