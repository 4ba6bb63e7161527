// `compressor`: a feed-forward, hard-knee, stereo-linked compressor with an optional side-chain key.

#include <cmath>

#include "decl.hpp"
#include "level/common.hpp"
#include "vesk_node/node.hpp"
#include "level/specs.hpp"
#include "vesk_node/dsp_math.hpp"

namespace vesk::nodes::level::compressor {
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInSide = 1, kInThreshold = 2, kInRatio = 3, kInAttack = 4, kInRelease = 5 };
enum Output : size_t { kOutOut = 0 };

// Follows the peak of a key signal with one envelope, turns its level above the threshold into a
// gain, and applies that gain to both channels of `in`. One shared envelope keeps the stereo image
// from shifting when one side is louder.
class Compressor final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), side = io.input(kInSide), threshold = io.input(kInThreshold),
                 ratio = io.input(kInRatio), attack = io.input(kInAttack),
                 release = io.input(kInRelease);
    // Chosen once per block by whether the inlet is fed, not by what it carries: a fed but silent
    // key lets the envelope fall, and `in` then passes without compression however loud it is.
    const SlotIn key = io.fed(kInSide) ? side : in;
    SlotOut out = io.output(kOutOut);
    Remembered<2> seen;
    float up = 0, down = 0;
    for (size_t i = 0; i < io.frames; ++i) {
      // The exponentials run on frame 0 and on frames where attack or release moved, instead of on
      // each sample.
      if (seen.changed({attack.left[i], release.left[i]})) {
        up = 1.0f - time_const(attack.left[i], ctx.sample_rate);
        down = 1.0f - time_const(release.left[i], ctx.sample_rate);
      }
      const float peak = frame_peak(key.left[i], key.right[i]);
      // A rising peak uses the attack share, a falling one the release share. At 48 kHz an attack
      // of 5 ms covers 240 samples, after which a jump from 0 to 1 has reached about 0.63.
      env_ = env_ + (peak - env_) * (env_ < peak ? up : down);
      // The floor of 0.000001 is −120 dB and keeps the logarithm finite when the envelope is 0.
      const float over = 20.0f * dsp::log10(std::max(env_, 0.000001f)) - threshold.left[i];
      // With threshold −24, ratio 4 and an envelope at −12 dB, `over` is 12 and the gain is −(1 −
      // 1/4) · 12 = −9 dB, about 0.355. A ratio below 1 counts as 1, which gives unity gain and
      // avoids dividing by 0.
      const float g =
          over > 0.0f ? dsp::pow(10.0f, -(1.0f - 1.0f / std::max(ratio.left[i], 1.0f)) * over / 20.0f) : 1.0f;
      out.left[i] = in.left[i] * g;
      out.right[i] = in.right[i] * g;
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { env_ = 0; }

 private:
  // Linear peak envelope of the key, kept across blocks; at 0 the gain starts at unity.
  float env_ = 0;
};

constexpr std::string_view kKeywords[] = {"compressor", "comp", "dynamics", "sidechain", "ducking", "gain reduction"};
// Knob controls are numbered apart from the inputs: `in` and `sidechain` have no knob, so control
// 0 (threshold) is input 2 and control 3 (release) is input 5.
constexpr PortSpec kPorts[] = {
    fed_in("audio to compress (keys the detector while the sidechain inlet is unpatched)"),
    PortSpec{.name = "sidechain",
             .description = "side-chain key: cable a kick here and it ducks the audio in, for the whole render; "
                            "unpatched, the compressor keys itself",
             .switches_mode = true,
             .signal = Signal::Audio},
    threshold_knob(-24, -60),
    dyn_knob("ratio", 1, 4, 1, 20, Unit::None, 26, "ratio knob — cables modulate around it"),
    attack_knob(2, 0.005f),
    release_knob(3, 0.1f),
    out_port("compressed audio, one gain applied to both channels"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec COMPRESSOR{
    .id = "compressor",
    .description = "Feed-forward compressor: over threshold gain rises at 1/ratio; cable a kick into sidechain and "
                   "it ducks.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<Compressor>(); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 4,
    .height = 2,
    .category = Category::Level,
};

}  // namespace vesk::nodes::level::compressor
