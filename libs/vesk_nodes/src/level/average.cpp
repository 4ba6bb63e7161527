// `average`: an RMS envelope follower.

#include <cmath>

#include "decl.hpp"
#include "level/common.hpp"
#include "vesk_node/node.hpp"
#include "level/specs.hpp"

namespace vesk::nodes::level::average {
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInTime = 1 };
enum Output : size_t { kOutOut = 0 };

// Smooths the square of each channel with a one-pole filter and outputs the square root. The two
// channels keep separate means but share one coefficient, taken from the left channel of `time`.
class Average final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), time = io.input(kInTime);
    SlotOut out = io.output(kOutOut);
    // Local to the call, so frame 0 of each block recomputes `a`; its initial 0 is never used, and
    // a new sample rate takes effect at the next block.
    Remembered<1> seen;
    float a = 0;
    for (size_t i = 0; i < io.frames; ++i) {
      // `a` is the share of the gap closed per sample: 0.05 s at 48 kHz spans 2400 samples, giving
      // 1 − exp(−1/2400) ≈ 0.00042. A time of 0 counts as 0.1 ms in `time_const`.
      if (seen.changed({time.left[i]})) a = 1.0f - time_const(time.left[i], ctx.sample_rate);
      const float xl = in.left[i], xr = in.right[i];
      // Starting from 0 with a steady input of 1, the mean reaches about 0.63 after one time
      // constant, so the output reads about 0.8.
      ms_[0] = ms_[0] + a * (xl * xl - ms_[0]);
      ms_[1] = ms_[1] + a * (xr * xr - ms_[1]);
      // The root is taken only for the output; storing it back into `ms_` would turn the mean of
      // squares into something else.
      out.left[i] = std::sqrt(ms_[0]);
      out.right[i] = std::sqrt(ms_[1]);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { ms_[0] = ms_[1] = 0; }

 private:
  // Mean squares, left then right, not yet rooted. They carry over from block to block so that the
  // envelope does not restart at block edges.
  float ms_[2] = {0, 0};
};

constexpr std::string_view kKeywords[] = {"follower", "rms", "envelope follower", "average"};
constexpr std::string_view kTimeAliases[] = {"window"};
constexpr PortSpec kPorts[] = {
    PortSpec{.name = "in", .description = "signal to follow", .signal = Signal::Audio},
    PortSpec{.knob = KnobSpec{.taper = Taper::LogToZero, .taper_param = 0.001f, .name = "time",
                              .default_value = 0.05f, .min = 0, .max = 2, .control = 0, .unit = Unit::Seconds,
                              .role = 6},
             .name = "time",
             .description = "averaging time in seconds — cables modulate around it",
             .aliases = kTimeAliases,
             .signal = Signal::Control},
    out_port("RMS envelope over ~time seconds (unipolar)", Signal::Control),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec AVERAGE{
    .id = "average",
    .description = "RMS envelope follower: running mean of the squared signal over ~time seconds.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<Average>(); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Level,
};

}  // namespace vesk::nodes::level::average
