// `one_pole`: the 6 dB/oct low-pass or high-pass.

#include "decl.hpp"
#include "mono.hpp"
#include <cmath>

#include "filter/core.hpp"
#include "filter/ports.hpp"
#include "vesk_node/node.hpp"
#include "filter/specs.hpp"

namespace vesk::nodes::filter::one_pole {
namespace {

// The inputs, in the order of the kind's input ports.
enum Input : size_t { kInIn = 0, kInCutoff = 1, kInMode = 2, kInKey = 3, kInTrack = 4 };

class OnePole final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), cutoff = io.input(kInCutoff), mode = io.input(kInMode), key = io.input(kInKey);
    SlotOut out = io.output(0);
    CoefCache<2> cache;
    float G = 0;
    const bool one = mono::inputs_same(io.frames, in) && mono::same_state(s_[0], s_[1]);
    for (size_t i = 0; i < io.frames; ++i) {
      if (cache.stale({cutoff.left[i], key.left[i]})) {
        const float g = prewarp(cutoff_hz(cutoff.left[i], key.left[i], ctx.sample_rate), ctx.sample_rate);
        G = g / (1.0f + g);
      }
      const bool high = mode.left[i] >= 0.5f;
      out.left[i] = step(s_[0], in.left[i], G, high);
      if (!one) out.right[i] = step(s_[1], in.right[i], G, high);
    }
    if (one) {
      s_[1] = s_[0];
      mono::copy_left(out);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { s_[0] = s_[1] = 0; }

 private:
  static float step(float& s, float x, float G, bool high) noexcept {
    const float v = (x - s) * G;
    const float y = s + v;
    s = y + v;
    if (std::fabs(s) < SvfState::kRest) s = 0.0f;  // put to rest below −600 dB, as the svf core
    return high ? x - y : y;
  }
  float s_[2] = {0, 0};
};

constexpr std::string_view kKeywords[] = {"filter", "lowpass", "highpass", "one-pole", "6db"};
constexpr std::string_view kModeLabels[] = {"low", "high"};
constexpr PortSpec kPorts[] = {
    audio_in("audio to filter"),
    PortSpec{.knob = KnobSpec{.taper = Taper::Log, .name = "cutoff", .default_value = 4000, .min = 10,
                              .max = 20000, .control = 0, .unit = Unit::Hz, .role = 0},
             .name = "cutoff",
             .description = "cutoff knob — cables modulate around it",
             .signal = Signal::Control},
    PortSpec{.knob = KnobSpec{.taper = Taper::Stepped, .name = "mode", .labels = kModeLabels,
                              .default_value = 0, .min = 0, .max = 1, .control = 1, .role = 33},
             .name = "mode",
             .description = "mode knob: 0 lowpass, 1 highpass",
             .signal = Signal::Control},
    key_in(),
    track_in(2),
    audio_out("out", "6 dB/oct lowpass (mode 0) or highpass (mode 1), −3 dB at the cutoff"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec ONE_POLE{
    .id = "one_pole",
    .description = "One-pole 6 dB/oct lowpass or highpass — the gentle tone-shaping workhorse.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<OnePole>(); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Filter,
};

}  // namespace vesk::nodes::filter::one_pole
