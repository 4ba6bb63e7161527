// Pulse oscillator: high from phase 0 to the duty, low after it, both edges band-limited.
#include <algorithm>
#include <cmath>

#include "decl.hpp"
#include "osc_ports.hpp"
#include "oscillator/specs.hpp"
#include "vesk_nodes/blep.hpp"
#include "vesk_nodes/wave.hpp"

namespace vesk::nodes::oscillator::pulse_osc {

using simd::F4;

namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInPitch = 0, kInFm = 1, kInDuty = 2, kInTrack = 3 };
enum Output : size_t { kOutOut = 0 };

using namespace decl;

// High while duty > p, both edges corrected.
// audio thread: no lock, no allocation
float pulse(float p, float dt, float d) noexcept {
  return 2.0f * (blep::fold_step(p, dt) - blep::fold_step(wave::wrap(p - d), dt)) + (d > p ? 1.0f : -1.0f);
}

class PulseOsc : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const auto freq = io.input(kInPitch).left;
    const auto fm = io.input(kInFm).left;
    const auto duty = io.input(kInDuty).left;
    auto out = io.output(kOutOut);
    const float sr = ctx.sample_rate;
    wave::four::run(
        phase_, io.frames, out,
        [&](size_t at, size_t n, float* inc) { return wave::four::increments(freq.data() + at, fm.data() + at, sr, inc, n); },
        [&](size_t i, F4 p, F4 dt) { return wave::four::pulse(p, dt, F4::load(&duty[i])); },
        [&](size_t i, float p, float dt) { return pulse(p, dt, duty[i]); });
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { phase_ = 0; }

 private:
  double phase_ = 0;
};

constexpr KnobSpec kDuty = knob("duty", 1, 0.5f, 0.01f, 0.99f, Taper::Linear, 26, Unit::Percent);
constexpr std::string_view kDutyAliases[] = {"width"};
constexpr std::string_view kKeywords[] = {"oscillator", "pulse", "square", "pwm", "vco"};
constexpr PortSpec kPorts[] = {
    pitch_port(0),
    fm_port(),
    with_aliases(knob_input("duty", Signal::Control, kDuty, "duty cycle — cables modulate around it"),
                 kDutyAliases),
    track_port(2),
    output("out", Signal::Audio,
           "pulse wave at freq, high for `duty` of each cycle; band-limited, so it rings 1.4 dB "
           "past the rails at each edge"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec PULSE_OSC = {
    .id = "pulse_osc",
    .description =
        "Free-running pulse oscillator with variable width, v/oct pitch and linear FM inputs.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<PulseOsc>,
    .primary_in = std::nullopt,
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Oscillator,
};

}  // namespace vesk::nodes::oscillator::pulse_osc
