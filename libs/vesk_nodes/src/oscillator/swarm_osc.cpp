// Swarm oscillator: up to eight detuned band-limited saws, averaged.
#include <array>
#include "vesk_node/dsp_math.hpp"
#include <cmath>

#include "decl.hpp"
#include "osc_ports.hpp"
#include "oscillator/specs.hpp"
#include "vesk_nodes/blep.hpp"
#include "vesk_nodes/util.hpp"
#include "vesk_nodes/wave.hpp"

namespace vesk::nodes::oscillator::swarm_osc {

namespace {

// The inputs, in the order of the kind's input ports.
enum Input : size_t { kInPitch = 0, kInFm = 1, kInVoices = 2, kInDetune = 3, kInTrack = 4 };

using namespace decl;

constexpr size_t kMaxVoices = 8;

class SwarmOsc : public Node {
 public:
  SwarmOsc() { reset(); }

  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const auto freq = io.input(kInPitch).left;
    const auto fm = io.input(kInFm).left;
    const auto voices = io.input(kInVoices).left;
    const auto detune = io.input(kInDetune).left;
    auto out = io.output(0);
    for (size_t i = 0; i < io.frames; ++i) {
      // Bitwise comparison so that a NaN knob does not recompute every frame.
      if (i == 0 || !same(voices[i], voices[i - 1]) || !same(detune[i], detune[i - 1]))
        spread(voices[i], detune[i]);
      const float f = (freq[i] + fm[i]) / ctx.sample_rate;
      float sum = 0.0f;
      for (size_t k = 0; k < count_; ++k) {
        const float dt = ratio_[k] * f;
        const float p = phase_[k];
        sum += 2.0f * p - 1.0f - 2.0f * blep::fold_step(p, dt);
        phase_[k] = wave::wrap(p + dt);
      }
      const float y = sum / static_cast<float>(count_);
      out.left[i] = y;
      out.right[i] = y;
    }
  }

  // audio thread: no lock, no allocation
  void reset() noexcept override {
    for (size_t k = 0; k < kMaxVoices; ++k) phase_[k] = static_cast<float>(k) / 8.0f;
  }

 private:
  static bool same(float a, float b) noexcept {
    return a == b || (std::isnan(a) && std::isnan(b));
  }

  // The voice count and the ratios spread evenly from −detune to +detune cents.
  void spread(float voices, float detune) noexcept {
    int32_t n = util::round_i32(voices);
    if (n < 1) n = 1;
    if (n > 8) n = 8;
    count_ = static_cast<size_t>(n);
    if (count_ == 1) {
      ratio_[0] = 1.0f;
      return;
    }
    for (size_t k = 0; k < count_; ++k) {
      const float spread = 2.0f * static_cast<float>(k) / static_cast<float>(count_ - 1) - 1.0f;
      ratio_[k] = dsp::exp2(spread * detune / 1200.0f);
    }
  }

  std::array<float, kMaxVoices> phase_{};
  std::array<float, kMaxVoices> ratio_{};
  size_t count_ = 1;
};

constexpr KnobSpec kVoices = knob("voices", 1, 5, 1, 8, Taper::Stepped, 18);
constexpr KnobSpec kDetune = knob("detune", 2, 12, 0, 100, Taper::Linear, 5, Unit::Cents);
constexpr std::string_view kKeywords[] = {"swarm", "supersaw", "unison", "detune", "oscillator"};
constexpr PortSpec kPorts[] = {
    pitch_port(0),
    fm_port(),
    knob_input("voices", Signal::Control, kVoices,
               "unison voice-count knob (rounded 1..8) — cables modulate around it"),
    knob_input("detune", Signal::Control, kDetune,
               "detune-spread knob in cents — cables modulate around it"),
    track_port(3),
    output("out", Signal::Audio, "mean of the detuned saw stack"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec SWARM_OSC = {
    .id = "swarm_osc",
    .description = "Up to 8 detuned saws averaged into one voice — the supersaw/unison chassis.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<SwarmOsc>,
    .primary_in = std::nullopt,
    .primary_out = "out",
    .width = 3,
    .height = 2,
    .category = Category::Oscillator,
};

}  // namespace vesk::nodes::oscillator::swarm_osc
