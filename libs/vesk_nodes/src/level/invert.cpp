// `invert`: a polarity flip

#include <cmath>

#include "vesk_nodes/util.hpp"
#include "level/common.hpp"
#include "level/specs.hpp"

namespace vesk::nodes::level::invert {
namespace {

// Negates each sample, so 0.3 becomes −0.3 and a second pass restores the signal. `map` takes a
// second argument to fit the function type `util::Map1` is given, and ignores it; with no knob,
// `INVERT` has empty params.
float map(float x, float) noexcept { return -x; }

constexpr std::string_view kKeywords[] = {"invert", "negate", "polarity", "flip"};
constexpr PortSpec kPorts[] = {
    fed_in("signal to negate", Signal::Any),
    out_port("−in", Signal::Any),
};

}  // namespace

const ModuleSpec INVERT{
    .id = "invert",
    .description = "Polarity flip: out = −in.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<util::Map1>(&map); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Level,
};

}  // namespace vesk::nodes::level::invert
