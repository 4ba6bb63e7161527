/*
 * Turns raw knob samples into the typed arguments a step lane walks with, and builds the matching
 * knob declarations and help texts. Each reading function has a declaration counterpart with the
 * same range, so a range changed in one must be changed in the other. Everything here is stateless
 * except the gate roll, whose generator state belongs to the caller.
 */
#pragma once
// Knob readings and declarations the step sequencers share.

#include <cstdint>
#include <string_view>

#include "decl.hpp"
#include "sig.hpp"
#include "vesk_nodes/seq.hpp"

namespace vesk::nodes::lfo::steps {

// Per-sample knob readings.
inline seq::Direction direction_of(float v) noexcept {
  // The cast relies on seq::Direction numbering its values 0 to 2 in the order of kWalkLabels.
  return static_cast<seq::Direction>(sig::rounded_in(v, 0, 2));
}
// Shifts down by one before rounding and back up after, so the result runs from 1 to 64 and a step
// count of zero cannot come out. A knob at 8 gives 7, then 8.
inline uint64_t steps_of(float v) noexcept { return static_cast<uint64_t>(sig::rounded_in(v - 1.0f, 0, 63)) + 1; }
inline uint64_t expand_of(float v) noexcept { return static_cast<uint64_t>(sig::rounded_in(v - 1.0f, 0, 7)) + 1; }
inline bool switch_on(float v) noexcept { return sig::rounded_in(v, 0, 1) == 1; }

// The gate roll: advances the generator and answers whether the chance beats the draw.
inline bool roll(uint32_t& state, float chance) noexcept {
  // The state moves on at every call, whatever the chance. The comparison is strict, so a chance
  // of 0 loses even to a draw of exactly 0.
  state = sig::xorshift32(state);
  return chance > sig::unit_draw(state);
}

// A label's position is the knob value it names, so reordering these changes what the user picks.
inline constexpr std::string_view kWalkLabels[] = {"up", "down", "bounce"};
inline constexpr std::string_view kPolarityLabels[] = {"normal", "inverted"};

inline constexpr std::string_view kClockText = "rising edges advance to the next step";
inline constexpr std::string_view kDirectionText =
    "which way the head walks the pattern: up, down, or bouncing off the ends";
inline constexpr std::string_view kStepsText =
    "steps per pass over the pattern — longer repeats it, shorter plays its head";
inline constexpr std::string_view kExpandText = "clock pulses per step — two plays the phrase at half speed";
inline constexpr std::string_view kPhaseText =
    "play-head position, 0..1 across the pattern; negative until the first pulse";

inline constexpr std::string_view kValuesText = "one modulation value per step — velocity, accent, or any CV";
inline constexpr std::string_view kPitchText = "one pitch per step, in octaves relative to A4 (one semitone = 1/12)";
inline constexpr std::string_view kGatesText = "per-step chance of firing: 1 always, 0 never, between = sometimes";

constexpr KnobSpec direction_knob(uint16_t control) {
  return decl::stepped("direction", control, 0, 0, 2, 33, kWalkLabels);
}
// The default is left to each sequencer; the range 1 to 64 is the one steps_of reads back.
constexpr KnobSpec steps_knob(uint16_t control, float def) {
  return decl::with_group(decl::stepped("steps", control, def, 1, 64, 18), "span");
}
// Defaults to 1, which advances a step on every clock pulse.
constexpr KnobSpec expand_knob(uint16_t control) {
  return decl::with_group(decl::stepped("expand", control, 1, 1, 8, 26), "span");
}
constexpr KnobSpec polarity_knob(uint16_t control) {
  return decl::stepped("polarity", control, 0, 0, 1, 32, kPolarityLabels);
}

}  // namespace vesk::nodes::lfo::steps
