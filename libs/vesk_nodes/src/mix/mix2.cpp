// `mix2`: a linear crossfade steered by the mix knob, unclamped.

#include "decl.hpp"
#include "vesk_nodes/util.hpp"
#include "mix/common.hpp"
#include "mix/specs.hpp"

namespace vesk::nodes::mix::mix2 {
namespace {

// Equals a exactly when c is 0. Nothing limits c: with a = 0 and b = 1, a c of 1.5 gives 1.5, past
// b.
float blend(float a, float b, float c) noexcept { return a + (b - a) * c; }

constexpr std::string_view kKeywords[] = {"mix", "crossfade", "blend", "xfade"};
constexpr std::string_view kMixAliases[] = {"blend"};
// The inputs stand in the order of blend's parameters: a, b, then the mix amount as c.
constexpr PortSpec kPorts[] = {
    in_port("a", "crossfade source at mix 0"),
    in_port("b", "crossfade source at mix 1"),
    PortSpec{.knob = KnobSpec{.name = "mix", .default_value = 0.5f, .min = 0, .max = 1, .control = 0,
                              .unit = Unit::Percent, .role = 10},
             .name = "mix",
             .description = "mix knob — cables modulate around it",
             .aliases = kMixAliases,
             .signal = Signal::Control},
    out_port("linear blend of a and b"),
};
// Derived from kPorts at compile time, so a knob's range or default is changed in the port table.
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

// The captureless lambda converts to a plain function pointer and hands blend to the node's
// constructor.
const ModuleSpec MIX2{
    .id = "mix2",
    .description = "Two-input linear crossfade steered by the mix knob.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<util::Map2>(&blend); },
    .primary_in = "a",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Mix,
};

}  // namespace vesk::nodes::mix::mix2
