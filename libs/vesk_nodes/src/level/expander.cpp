// `expander`: a downward expander, stereo-linked.

#include <cmath>

#include "decl.hpp"
#include "level/common.hpp"
#include "vesk_node/node.hpp"
#include "level/specs.hpp"
#include "vesk_node/dsp_math.hpp"

namespace vesk::nodes::level::expander {
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInThreshold = 1, kInRatio = 2, kInAttack = 3, kInRelease = 4 };
enum Output : size_t { kOutOut = 0 };

// Mirrors the compressor below the threshold: one peak envelope, shared by both channels, drives a
// gain that drops further the quieter the input gets. Here the attack sets how fast the gain
// recovers when sound returns, and the release how fast it sinks.
class Expander final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), threshold = io.input(kInThreshold),
                 ratio = io.input(kInRatio), attack = io.input(kInAttack),
                 release = io.input(kInRelease);
    SlotOut out = io.output(kOutOut);
    Remembered<2> seen;
    float up = 0, down = 0;
    for (size_t i = 0; i < io.frames; ++i) {
      // True on frame 0 of each block, since `seen` is local, so `up` and `down` are set before
      // their first use.
      if (seen.changed({attack.left[i], release.left[i]})) {
        up = 1.0f - time_const(attack.left[i], ctx.sample_rate);
        down = 1.0f - time_const(release.left[i], ctx.sample_rate);
      }
      const float peak = frame_peak(in.left[i], in.right[i]);
      // The envelope moves toward the peak by a fraction of the gap, so it approaches without
      // overshooting.
      env_ = env_ + (peak - env_) * (env_ < peak ? up : down);
      // Positive when the level is below the threshold. The floor caps it: at silence with
      // threshold −40 it is −40 + 120 = 80 dB, not infinity.
      const float under = threshold.left[i] - 20.0f * dsp::log10(std::max(env_, 0.000001f));
      // With threshold −40, ratio 2 and an envelope at −50 dB, `under` is 10 and the gain is −10
      // dB, about 0.316, so a −50 dB signal leaves at −60 dB. A ratio of 1 or less leaves the gain
      // at 1.
      const float g =
          under > 0.0f ? dsp::pow(10.0f, -(std::max(ratio.left[i], 1.0f) - 1.0f) * under / 20.0f) : 1.0f;
      out.left[i] = in.left[i] * g;
      out.right[i] = in.right[i] * g;
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { env_ = 0; }

 private:
  // Starts and resets at 0, which reads as −120 dB, so at the default settings the first sounds
  // are held down until the attack has raised it.
  float env_ = 0;
};

constexpr std::string_view kKeywords[] = {"expander", "dynamics", "downward", "noise reduction"};
// The control numbers run one behind the input indices, as `in` has no knob: threshold is control
// 0 and input 1.
constexpr PortSpec kPorts[] = {
    fed_in("audio to expand"),
    threshold_knob(-40, -60),
    dyn_knob("ratio", 1, 2, 1, 10, Unit::None, 26, "ratio knob — cables modulate around it"),
    attack_knob(2, 0.001f),
    release_knob(3, 0.1f),
    out_port("expanded audio, one gain applied to both channels"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec EXPANDER{
    .id = "expander",
    .description = "Downward expander: below threshold, gain falls at ratio − 1 dB per input dB (stereo-linked).",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<Expander>(); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 4,
    .height = 2,
    .category = Category::Level,
};

}  // namespace vesk::nodes::level::expander
