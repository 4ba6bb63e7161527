// `switch`: one of N tail inputs chosen by a phase, floor(phase × N), with a 1 ms declick at each
// change of lane. Unpatched, the phase is the transport's position in the bar.

#include <cmath>

#include "decl.hpp"
#include "mix/common.hpp"
#include "vesk_nodes/util.hpp"
#include "mix/specs.hpp"

namespace vesk::nodes::mix::phase_switch {
namespace {

// The inputs: the kind's phase port, then the lanes the patch adds, one input each; the one output.
enum Input : size_t { kInPhase = 0, kInLanes = 1 };
enum Output : size_t { kOutOut = 0 };

// trunc rounds toward zero, so a negative remainder needs one added: −0.25 becomes 0.75.
double wrap(double v) noexcept {
  double w = v - std::trunc(v);
  return w < 0 ? w + 1.0 : w;
}
// A tiny negative v can round up to exactly 1.0 here, which is why step caps the lane it derives.
float wrap(float v) noexcept {
  float w = v - std::trunc(v);
  return w < 0 ? w + 1.0f : w;
}

class Switch final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    SlotOut out = io.output(kOutOut);
    // Input 0 is the phase and the rest are lanes. The subtraction is unsigned, so the phase slot
    // must be present.
    const size_t lanes = io.inputs.size() - 1;
    // With no lanes there is nothing to sample, and lanes - 1 in step would wrap around.
    if (lanes == 0) {
      std::fill(out.left.begin(), out.left.end(), 0.0f);
      std::fill(out.right.begin(), out.right.end(), 0.0f);
      return;
    }
    // One millisecond is 48 frames at 48 kHz. The minimum of one frame makes the change immediate,
    // since the old lane's weight is then already 0.
    const uint32_t declick = std::max(util::round_u32(0.001f * ctx.sample_rate), 1u);
    const SlotIn phase = io.input(kInPhase);
    const bool fed = io.fed(kInPhase);
    for (size_t i = 0; i < io.frames; ++i) {
      float pl, pr;
      if (fed) {
        pl = phase.left[i];
        pr = phase.right[i];
      } else {
        // The division and wrap are done in double before narrowing: beat 5 in a bar of 4 gives
        // 1.25, then 0.25.
        pl = pr = static_cast<float>(wrap(ctx.beat_at(i) / static_cast<double>(ctx.beats_per_bar)));
      }
      out.left[i] = ch_[0].step(io, lanes, pl, i, declick, true);
      out.right[i] = ch_[1].step(io, lanes, pr, i, declick, false);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { ch_[0] = ch_[1] = {}; }

 private:
  // Each channel keeps its own lane and fade, so a phase that differs between left and right can
  // select different lanes.
  struct Channel {
    size_t current = 0;
    size_t previous = 0;
    uint32_t left = 0;  // declick frames left

    float step(const NodeIo& io, size_t lanes, float phi, size_t i, uint32_t declick, bool is_left) noexcept {
      const float scaled = wrap(phi) * static_cast<float>(lanes);
      // A comparison with not-a-number is false, so that phase picks lane 0 and never reaches the
      // integer cast. With 4 lanes, a phase of 0.6 scales to 2.4 and picks lane 2.
      size_t k = scaled >= 1.0f ? static_cast<size_t>(std::floor(scaled)) : 0;  // also not-a-number
      if (k > lanes - 1) k = lanes - 1;
      if (k != current) {
        previous = current;
        current = k;
        left = declick;
      }
      const auto sample = [&](size_t lane) {
        const SlotIn in = io.input(kInLanes + lane);
        return is_left ? in.left[i] : in.right[i];
      };
      float y = sample(current);
      if (left > 0) {
        --left;
        // The count drops before it is used: with 48 frames the old lane's weight runs from 47/48
        // down to 0. Both lanes are read at the same frame, so the old one keeps moving while it
        // fades.
        y = y + (static_cast<float>(left) / static_cast<float>(declick)) * (sample(previous) - y);
      }
      return y;
    }
  };
  Channel ch_[2];
};

constexpr std::string_view kKeywords[] = {"switch", "select", "mux", "phase", "sequencer", "route"};
// The phase must stay the first input, because process finds lane k at input 1 + k.
constexpr PortSpec kPorts[] = {
    PortSpec{.name = "phase",
             .description = "0..1 phase choosing the input: floor(phase × N) (unpatched: the transport's bar)",
             .switches_mode = true,
             .signal = Signal::Phase},
    out_port("the input the phase selects, declicked at each boundary"),
};

}  // namespace

const ModuleSpec SWITCH{
    .id = "switch",
    .description = "Selects one of N inputs by a phase — floor(phase × N), equal windows, a 1 ms declick at each "
                   "boundary.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &decl::make<Switch>,
    .primary_in = std::nullopt,
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Mix,
};

const VariadicSpec SWITCH_TAIL{
    .lane_knob_template = std::nullopt,
    .base = "in",
    .description = "one selectable input",
    .min_count = 2,
    .max_count = 16,
    .control_base = std::nullopt,
    .dir = PortDir::Input,
    .signal = Signal::Audio,
};

}  // namespace vesk::nodes::mix::phase_switch
