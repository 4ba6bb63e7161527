// `mixer`: sums its growable tail of inputs; the compiler applies each lane's fader first.

#include <algorithm>

#include "decl.hpp"
#include "mix/common.hpp"
#include "mix/specs.hpp"

namespace vesk::nodes::mix::mixer {
namespace {

// The output, the kind's one port of that side.
enum Output : size_t { kOutOut = 0 };

class Sum final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    SlotOut out = io.output(kOutOut);
    std::fill(out.left.begin(), out.left.end(), 0.0f);
    std::fill(out.right.begin(), out.right.end(), 0.0f);
    for (size_t k = 0; k < io.inputs.size(); ++k) {
      const SlotIn in = io.input(k);
      for (size_t i = 0; i < io.frames; ++i) out.left[i] += in.left[i];
      for (size_t i = 0; i < io.frames; ++i) out.right[i] += in.right[i];
    }
  }
};

constexpr std::string_view kKeywords[] = {"mix", "sum", "bus", "combine"};
constexpr PortSpec kPorts[] = {out_port("the sum of every input")};

}  // namespace

const ModuleSpec MIXER{
    .id = "mixer",
    .description = "Sums as many inputs as you give it — two to sixteen.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &decl::make<Sum>,
    .primary_in = std::nullopt,
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Mix,
};

const VariadicSpec MIXER_TAIL{
    .lane_knob_template = LaneKnob{.taper = Taper::LogToZero, .taper_param = 0.001f, .default_value = 1,
                                   .min = 0, .max = 2, .unit = Unit::Amplitude},
    .base = "in",
    .description = "one summed input",
    .min_count = 2,
    .max_count = 16,
    .control_base = 0,
    .dir = PortDir::Input,
    .signal = Signal::Audio,
};

}  // namespace vesk::nodes::mix::mixer
