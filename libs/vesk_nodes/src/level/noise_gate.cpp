// `noise_gate`: opens above the threshold, closes below threshold − hysteresis, stereo-linked.

#include <cmath>

#include "decl.hpp"
#include "level/common.hpp"
#include "vesk_node/node.hpp"
#include "level/specs.hpp"
#include "vesk_node/dsp_math.hpp"

namespace vesk::nodes::level::noise_gate {
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInThreshold = 1, kInHysteresis = 2, kInAttack = 3, kInRelease = 4 };
enum Output : size_t { kOutOut = 0 };

// One envelope, one open flag and one gain serve both channels and carry over from block to block,
// so a fade begun in one block goes on in the next.
class NoiseGate final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), threshold = io.input(kInThreshold),
                 hysteresis = io.input(kInHysteresis), attack = io.input(kInAttack),
                 release = io.input(kInRelease);
    SlotOut out = io.output(kOutOut);
    // Both this memory and the four values it guards are locals, so a block never works with
    // levels or coefficients derived in an earlier one.
    Remembered<4> seen;
    float open_level = 0, close_level = 0, rise = 0, fall = 0;
    for (size_t i = 0; i < io.frames; ++i) {
      const float t = threshold.left[i], h = hysteresis.left[i];
      if (seen.changed({t, h, attack.left[i], release.left[i]})) {
        // Decibels become amplitudes because the envelope is compared in linear terms: a threshold
        // of -40 gives 0.01, and 3 dB of hysteresis puts the closing level at -43 dB, about
        // 0.0071.
        open_level = dsp::pow(10.0f, t / 20.0f);
        close_level = dsp::pow(10.0f, (t - h) / 20.0f);
        rise = time_const(attack.left[i], ctx.sample_rate);
        fall = time_const(release.left[i], ctx.sample_rate);
      }
      // A louder frame lifts the envelope at once, while a quieter one lets it shrink by the
      // factor `fall`. This bridges the zero crossings of a waveform, which would otherwise look
      // like silence.
      env_ = max_level(frame_peak(in.left[i], in.right[i]), env_ * fall);
      // Between the two levels neither branch runs and the flag keeps its state, so a signal
      // hovering near the threshold does not make the gate chatter.
      if (env_ > open_level) open_ = true;
      else if (env_ < close_level) open_ = false;
      // The gain moves a fixed share of the remaining distance towards 1 or 0, which avoids a
      // click. With `rise` at 0.9 it goes 0, 0.1, 0.19 and so on. Release acts twice, in the
      // envelope's decay and in this fade.
      gain_ = open_ ? gain_ + (1.0f - rise) * (1.0f - gain_) : gain_ + (1.0f - fall) * (0.0f - gain_);
      out.left[i] = in.left[i] * gain_;
      out.right[i] = in.right[i] * gain_;
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override {
    // The gate restarts closed and at zero gain, so the first sound after a reset fades in over
    // the attack.
    env_ = 0;
    gain_ = 0;
    open_ = false;
  }

 private:
  float env_ = 0;
  float gain_ = 0;
  bool open_ = false;
};

constexpr std::string_view kKeywords[] = {"gate", "noise gate", "dynamics", "threshold", "squelch"};
constexpr PortSpec kPorts[] = {
    fed_in("audio to gate"),
    threshold_knob(-40, -80),
    dyn_knob("hysteresis", 1, 3, 0, 24, Unit::Decibels, 22, "hysteresis knob in dB — cables modulate around it"),
    attack_knob(2, 0.001f),
    release_knob(3, 0.05f),
    out_port("gated audio, one gain applied to both channels"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec NOISE_GATE{
    .id = "noise_gate",
    .description = "Noise gate: opens above threshold, closes below threshold − hysteresis (stereo-linked).",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<NoiseGate>(); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 4,
    .height = 2,
    .category = Category::Level,
};

}  // namespace vesk::nodes::level::noise_gate
