// `gain`: linear gain, out = in × level.

#include "decl.hpp"
#include "level/common.hpp"
#include "vesk_node/node.hpp"
#include "level/specs.hpp"

namespace vesk::nodes::level::gain {
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInLevel = 1 };
enum Output : size_t { kOutOut = 0 };

// Multiplies sample by sample and keeps nothing between blocks, so there is no `reset` to
// override. The multiplication is linear; the fader's dB feel comes from the knob's taper, not
// from this loop.
class Gain final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn in = io.input(kInIn), level = io.input(kInLevel);
    SlotOut out = io.output(kOutOut);
    for (size_t i = 0; i < io.frames; ++i) out.left[i] = in.left[i] * level.left[i];
    // The right channel uses the right channel of `level`, so a stereo control can set the two
    // sides apart. The dynamics kinds differ here: they read the left channel of their controls
    // for both sides.
    for (size_t i = 0; i < io.frames; ++i) out.right[i] = in.right[i] * level.right[i];
  }
};

constexpr std::string_view kKeywords[] = {"gain", "level", "volume", "amplitude"};
// The level knob starts at 1, which leaves the signal unchanged, and tops out at 2, about +6 dB;
// at 0 the product is silence. The order of the two inputs must match `Input`, by which `process`
// fetches them.
constexpr PortSpec kPorts[] = {
    fed_in("signal to scale", Signal::Any),
    PortSpec{.knob = KnobSpec{.taper = Taper::LogToZero, .taper_param = 0.001f, .name = "level",
                              .default_value = 1, .min = 0, .max = 2, .control = 0, .unit = Unit::Amplitude,
                              .role = 4},
             .name = "level",
             .description = "level knob — a fader: dB-linear, silent at the bottom; cables modulate around it in dB",
             .needs_feed = true,
             .signal = Signal::Control},
    out_port("in × level", Signal::Any),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec GAIN{
    .id = "gain",
    .description = "Linear gain: out = in × level.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<Gain>(); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Level,
};

}  // namespace vesk::nodes::level::gain
