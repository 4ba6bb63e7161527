// `attenuvert`: scales a signal by a gain of −1..1

#include <cmath>

#include "decl.hpp"
#include "vesk_nodes/util.hpp"
#include "level/common.hpp"
#include "level/specs.hpp"

namespace vesk::nodes::level::attenuvert {
namespace {

// Multiplies a signal by a gain, so one knob covers attenuation, silence and polarity.
// `ATTENUVERT` pairs the port table with a factory that hands `map` to a `util::Map1` node, so
// this arithmetic is the kind's own signal code. With k = −0.5 a sample of 0.8 becomes −0.4; k = 0
// gives silence. `map` does not clamp k: the −1..1 range is stated in the knob's declaration.
float map(float x, float k) noexcept { return x * k; }

constexpr std::string_view kKeywords[] = {"attenuverter", "attenuate", "invert", "polarity", "cv"};
constexpr PortSpec kPorts[] = {
    fed_in("signal to attenuate or invert", Signal::Any),
    PortSpec{.knob = KnobSpec{.name = "gain", .default_value = 1, .min = -1, .max = 1, .control = 0,
                              .unit = Unit::Percent, .role = 4},
             .name = "gain",
             .description = "gain knob (−1..1) — cables modulate around it",
             .needs_feed = true,
             .signal = Signal::Control},
    out_port("in × gain (−1..1)", Signal::Any),
};
// Worked out from `kPorts` at compile time, so a knob's range or default is edited in the port
// table alone.
constexpr auto kParams = decl::params_of<kPorts>();
}  // namespace

const ModuleSpec ATTENUVERT{
    .id = "attenuvert",
    .description = "Attenuverter: scales by −1..1, attenuating and inverting in one knob.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<util::Map1>(&map); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Level,
};

}  // namespace vesk::nodes::level::attenuvert
