#pragma once
// What both envelopes share: every stage is an exponential approach aimed past its end and cut off
// there, so a time knob is exactly the time the stage takes (e^(−t/τ) = 0.375 at the end).

#include <cmath>
#include "vesk_node/dsp_math.hpp"
#include <string_view>

#include "vesk_node/port.hpp"

namespace vesk::nodes::envelope {

// The per-sample coefficient of a stage lasting `seconds`.
inline float stage_coef(float seconds, float sample_rate) noexcept {
  return 1.0f - dsp::exp(-1.0f / (std::max(seconds / 0.9808292f, 1e-4f) * sample_rate));
}

// A stage-time knob in seconds.
constexpr PortSpec time_knob(std::string_view name, uint16_t control, float default_s, uint8_t role,
                             std::string_view description) {
  return PortSpec{.knob = KnobSpec{.taper = Taper::LogToZero, .taper_param = 0.0005f, .name = name,
                                   .group = "envelope", .default_value = default_s, .min = 0, .max = 10,
                                   .control = control, .unit = Unit::Seconds, .role = role},
                  .name = name,
                  .description = description,
                  .signal = Signal::Control};
}

// The shaped input: reads 1.0 unpatched so the output is the bare envelope.
constexpr PortSpec shaped_in() {
  return PortSpec{.name = "in",
                  .description = "audio to shape; unpatched reads 1.0 so out is the bare envelope",
                  .unfed = 1.0f,
                  .needs_feed = true,
                  .signal = Signal::Audio};
}

constexpr PortSpec level_out() {
  return PortSpec{.name = "out", .description = "envelope × in", .dir = PortDir::Output, .signal = Signal::Control};
}

}  // namespace vesk::nodes::envelope
