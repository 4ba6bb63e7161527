// `acid_filter`: a three-pole ladder whose feedback runs through an asymmetric limiter.

#include <cmath>
#include "decl.hpp"
#include "mono.hpp"
#include "vesk_node/dsp_math.hpp"

#include "filter/core.hpp"
#include "filter/ports.hpp"
#include "vesk_node/node.hpp"
#include "filter/specs.hpp"

namespace vesk::nodes::filter::acid_filter {
namespace {

// The inputs, in the order of the kind's input ports.
enum Input : size_t { kInIn = 0, kInCutoff = 1, kInResonance = 2, kInDrive = 3, kInKey = 4, kInTrack = 5 };

constexpr float kLimiterShift = 0.3465736f;  // ln 2 / 2: tanh of it is 1/3, so the limiter passes 0
constexpr float kThird = 1.0f / 3.0f;
constexpr float kSqrt3 = 1.73205081f;

class AcidFilter final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), cutoff = io.input(kInCutoff), res = io.input(kInResonance),
                 drive = io.input(kInDrive), key = io.input(kInKey);
    SlotOut out = io.output(0);
    CoefCache<2> cache;
    float G = 0;
    const bool one = mono::inputs_same(io.frames, in) && mono::same_state(st_[0], st_[1]);
    for (size_t i = 0; i < io.frames; ++i) {
      if (cache.stale({cutoff.left[i], key.left[i]})) {
        const float g = prewarp(cutoff_hz(cutoff.left[i], key.left[i], ctx.sample_rate), ctx.sample_rate) / kSqrt3;
        G = g / (1.0f + g);
      }
      const float d = std::max(drive.left[i], 1.0f);
      const float kf = res.left[i] * 8.0f / 0.95f;
      out.left[i] = st_[0].step(in.left[i] * d, G, kf) / d;
      if (!one) out.right[i] = st_[1].step(in.right[i] * d, G, kf) / d;
    }
    if (one) {
      st_[1] = st_[0];
      mono::copy_left(out);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { st_[0] = st_[1] = {}; }

 private:
  struct Channel {
    float s[3] = {0, 0, 0};
    float step(float x, float G, float kf) noexcept {
      const float S = ((s[0] * G + s[1]) * G + s[2]) * (1.0f - G);
      const float gamma = G * G * G;
      float u = (x - kf * S) / (1.0f + kf * gamma);
      for (int n = 0; n < 2; ++n) {
        const float t = dsp::tanh(gamma * u + S + kLimiterShift);
        u = u - (kf * 1.125f * (t - kThird) + u - x) / (1.0f + kf * gamma * 1.125f * (1.0f - t * t));
      }
      float vin = u;
      for (int j = 0; j < 3; ++j) {
        const float v = (vin - s[j]) * G;
        const float y = s[j] + v;
        s[j] = y + v;
        vin = y;
      }
      // put to rest below −600 dB, as the svf core
      if (std::fabs(s[0]) < SvfState::kRest && std::fabs(s[1]) < SvfState::kRest && std::fabs(s[2]) < SvfState::kRest) {
        s[0] = 0.0f;
        s[1] = 0.0f;
        s[2] = 0.0f;
      }
      return vin;
    }
  };
  Channel st_[2];
};

constexpr std::string_view kKeywords[] = {"filter", "acid", "lowpass", "squelch", "resonance", "diode"};
constexpr PortSpec kPorts[] = {
    audio_in("audio to filter"),
    cutoff_in(6000, "cutoff knob — where it peaks and sings; CV sweeps ±5 octaves per unit around it"),
    resonance_in(1.0f, "resonance knob — cables modulate around it; from 95 % it sings on its own, on the cutoff"),
    PortSpec{.knob = KnobSpec{.taper = Taper::Log, .name = "drive", .group = "response", .default_value = 1,
                              .min = 1, .max = 8, .control = 2, .role = 2},
             .name = "drive",
             .description = "level into the stages, taken back out of the output: buys growl and squashes "
                            "the resonance, not volume",
             .signal = Signal::Control},
    key_in(),
    track_in(3),
    audio_out("out", "lowpass output, 18 dB/oct"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec ACID_FILTER{
    .id = "acid_filter",
    .description = "Three-pole acid ladder, 18 dB/oct: thin, squelching, singing on the cutoff from 95 % "
                   "resonance, with an asymmetric limiter that growls as you drive it.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<AcidFilter>(); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 3,
    .height = 2,
    .category = Category::Filter,
};

}  // namespace vesk::nodes::filter::acid_filter
