#pragma once
// What the level kinds share: the dynamics detector, one-pole time constants and port shapes.

#include <cmath>
#include <string_view>

#include "vesk_node/port.hpp"
#include "vesk_node/dsp_math.hpp"

namespace vesk::nodes::level {

// The per-sample decay factor of a time constant of t seconds: exp(−1 / (max(t, 0.1 ms) · sr)).
inline float time_const(float t, float sample_rate) noexcept {
  return dsp::exp(-1.0f / (std::max(t, 0.0001f) * sample_rate));
}

// The larger magnitude of a frame's two channels; a not-a-number operand is ignored.
inline float frame_peak(float l, float r) noexcept {
  const float a = std::fabs(l), b = std::fabs(r);
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}

// The larger of two levels; a not-a-number operand is ignored.
inline float max_level(float a, float b) noexcept {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}

// Remembers the inputs coefficients were computed from; a new block or any change recomputes.
template <size_t N>
struct Remembered {
  float last[N] = {};
  bool valid = false;
  bool changed(const float (&now)[N]) noexcept {
    bool same = valid;
    for (size_t i = 0; same && i < N; ++i) same = now[i] == last[i];
    if (same) return false;
    for (size_t i = 0; i < N; ++i) last[i] = now[i];
    valid = true;
    return true;
  }
};

constexpr PortSpec fed_in(std::string_view description, Signal signal = Signal::Audio) {
  return PortSpec{.name = "in", .description = description, .needs_feed = true, .signal = signal};
}

constexpr PortSpec out_port(std::string_view description, Signal signal = Signal::Audio) {
  return PortSpec{.name = "out", .description = description, .dir = PortDir::Output, .signal = signal};
}

// A dynamics knob in the "dynamics" group.
constexpr PortSpec dyn_knob(std::string_view name, uint16_t control, float def, float min, float max, Unit unit,
                            uint8_t role, std::string_view description, Taper taper = Taper::Linear,
                            float knee = 0) {
  return PortSpec{.knob = KnobSpec{.taper = taper, .taper_param = knee, .name = name, .group = "dynamics",
                                   .default_value = def, .min = min, .max = max, .control = control,
                                   .unit = unit, .role = role},
                  .name = name,
                  .description = description,
                  .signal = Signal::Control};
}

constexpr PortSpec attack_knob(uint16_t control, float def) {
  return dyn_knob("attack", control, def, 0, 1, Unit::Seconds, 14,
                  "attack-time knob in seconds — cables modulate around it", Taper::LogToZero, 0.0001f);
}
constexpr PortSpec release_knob(uint16_t control, float def) {
  return dyn_knob("release", control, def, 0, 2, Unit::Seconds, 17,
                  "release-time knob in seconds — cables modulate around it", Taper::LogToZero, 0.001f);
}
constexpr PortSpec threshold_knob(float def, float min) {
  return dyn_knob("threshold", 0, def, min, 0, Unit::Decibels, 21, "threshold knob in dB — cables modulate around it");
}

}  // namespace vesk::nodes::level
