// `width`: mid/side rebalance from mono (0) through identity (1) to doubled side (2).

#include "decl.hpp"
#include "mix/common.hpp"
#include "mix/specs.hpp"

namespace vesk::nodes::mix::width {
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInWidth = 1 };
enum Output : size_t { kOutOut = 0 };

class Width final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn in = io.input(kInIn), width = io.input(kInWidth);
    SlotOut out = io.output(kOutOut);
    for (size_t i = 0; i < io.frames; ++i) {
      const float l = in.left[i], r = in.right[i];
      // Halving both the sum and the difference makes mid + side equal the left and mid − side the
      // right at width 1, apart from rounding.
      const float mid = (l + r) * 0.5f;
      // One width value, the left channel's, scales the side for both outputs, so their sum stays
      // l + r at any width. For l = 1 and r = 0, width 0 gives 0.5 and 0.5, while width 2 gives
      // 1.5 and −0.5, beyond the input's range.
      const float side = (l - r) * 0.5f * width.left[i];
      out.left[i] = mid + side;
      out.right[i] = mid - side;
    }
  }
};

constexpr std::string_view kKeywords[] = {"stereo", "width", "mid/side", "spread", "mono"};
// process reads the inputs by index, so "in" and "width" must keep the order of the Input enum.
constexpr PortSpec kPorts[] = {
    in_port("in", "stereo signal to widen or narrow", Signal::Audio, true),
    PortSpec{.knob = KnobSpec{.name = "width", .default_value = 1, .min = 0, .max = 2, .control = 0,
                              .unit = Unit::Percent, .role = 25},
             .name = "width",
             .description = "stereo spread knob, 0…2 — cables modulate around it",
             .signal = Signal::Control},
    out_port("mid + width × side", Signal::Audio),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec WIDTH{
    .id = "width",
    .description = "Stereo width: mid/side rebalance from one channel (0) through identity (1) to doubled side (2).",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = &decl::make<Width>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Mix,
};

}  // namespace vesk::nodes::mix::width
