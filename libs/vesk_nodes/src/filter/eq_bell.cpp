// `eq_bell`: the peaking biquad of the Audio EQ Cookbook.

#include <algorithm>
#include <cmath>

#include "decl.hpp"
#include "filter/eq_band.hpp"
#include "filter/ports.hpp"
#include "filter/specs.hpp"
#include "vesk_node/dsp_math.hpp"

namespace vesk::nodes::filter::eq_bell {
namespace {

// The peaking band at freq, gain_db at its centre, bandwidth q.
Biquad bell(float freq, float gain_db, float q, float sample_rate) noexcept {
  // The lower and upper clamps keep w0 inside 0 to pi, where the sine below stays positive. At
  // 48000 Hz the range is 10 to 21600 Hz; at 44100 Hz the upper bound is 19845 Hz, so even the
  // knob's top of 20000 gets clamped.
  float f = freq < 10.0f ? 10.0f : freq;
  f = f > 0.45f * sample_rate ? 0.45f * sample_rate : f;
  const float w0 = 2.0f * kPi * f / sample_rate;
  // A is the square root of the linear gain, because the centre gain works out as A · A: +12 dB
  // gives A near 1.995 and a centre gain near 3.98. At 0 dB A is 1, numerator and denominator
  // agree, and the input passes unchanged.
  const float A = dsp::pow(10.0f, gain_db / 40.0f);
  // The floor on q keeps a zero or negative value from dividing by zero or turning alpha negative.
  const float alpha = dsp::sin(w0) / (2.0f * std::max(q, 0.05f));
  const float a0 = 1.0f + alpha / A;
  Biquad c;
  c.b0 = (1.0f + alpha * A) / a0;
  c.b1 = c.a1 = -2.0f * dsp::cos(w0) / a0;
  c.b2 = (1.0f - alpha * A) / a0;
  c.a2 = (1.0f - alpha / A) / a0;
  return c;
}

constexpr std::string_view kKeywords[] = {"eq", "bell", "peak", "parametric", "biquad"};
constexpr PortSpec kPorts[] = {
    audio_in("audio to equalize"),
    eq_freq_in(1000),
    eq_gain_in(),
    PortSpec{.knob = KnobSpec{.taper = Taper::Log, .name = "q", .group = "band", .default_value = 1,
                              .min = 0.1f, .max = 10, .control = 2, .role = 1},
             .name = "q",
             .description = "q knob — cables modulate around it",
             .signal = Signal::Control},
    audio_out("out", "input with the bell applied"),
};
// Derived from kPorts at compile time, so a knob's range or default is edited in the port list
// alone.
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec EQ_BELL{
    .id = "eq_bell",
    .description = "Parametric bell EQ: peaking biquad, gain dB at freq with bandwidth q.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = make_eq_band<bell>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 3,
    .height = 2,
    .category = Category::Filter,
};

}  // namespace vesk::nodes::filter::eq_bell
