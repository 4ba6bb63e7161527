// `limiter`: an instant-attack peak limiter, stereo-linked; no sample exceeds the ceiling.

#include <cmath>

#include "decl.hpp"
#include "level/common.hpp"
#include "vesk_node/node.hpp"
#include "level/specs.hpp"
#include "vesk_node/dsp_math.hpp"

namespace vesk::nodes::level::limiter {
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInCeiling = 1, kInRelease = 2 };
enum Output : size_t { kOutOut = 0 };

// Holds a peak envelope that jumps up at once and decays at the release rate, then scales both
// channels by ceiling over envelope whenever it stands above the ceiling.
class Limiter final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), ceiling = io.input(kInCeiling),
                 release = io.input(kInRelease);
    SlotOut out = io.output(kOutOut);
    Remembered<2> seen;
    float L = 1, fall = 0;
    for (size_t i = 0; i < io.frames; ++i) {
      // Keeps the power and the exponential out of the per-sample path while both controls hold
      // still.
      if (seen.changed({ceiling.left[i], release.left[i]})) {
        // The ceiling as a linear amplitude: −0.3 dB gives about 0.966, −6 dB about 0.5.
        L = dsp::pow(10.0f, ceiling.left[i] / 20.0f);
        // The decay factor itself, not 1 minus it as in the compressor, because the envelope is
        // multiplied by it.
        fall = time_const(release.left[i], ctx.sample_rate);
      }
      // Must run before the gain is computed: `env_` is then at least this frame's peak, which is
      // what bounds the output. If both channels are not-a-number, `max_level` drops the peak and
      // the envelope just decays.
      env_ = max_level(frame_peak(in.left[i], in.right[i]), env_ * fall);
      // With L = 0.5 and a peak of 2 the gain is 0.25, bringing the peak to 0.5. The division runs
      // only when `env_` is above L, so it never divides by 0.
      const float g = env_ > L ? L / env_ : 1.0f;
      out.left[i] = in.left[i] * g;
      out.right[i] = in.right[i] * g;
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { env_ = 0; }

 private:
  // Linear, carried across blocks so that a release goes on smoothly into the next one; 0 means no
  // reduction.
  float env_ = 0;
};

constexpr std::string_view kKeywords[] = {"limiter", "dynamics", "ceiling", "brickwall"};
constexpr PortSpec kPorts[] = {
    fed_in("audio to limit"),
    dyn_knob("ceiling", 0, -0.3f, -40, 0, Unit::Decibels, 21, "ceiling knob in dB — cables modulate around it"),
    release_knob(1, 0.05f),
    out_port("limited audio, |out| ≤ ceiling"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec LIMITER{
    .id = "limiter",
    .description = "Instant-attack peak limiter: no sample ever exceeds the ceiling (stereo-linked).",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<Limiter>(); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Level,
};

}  // namespace vesk::nodes::level::limiter
