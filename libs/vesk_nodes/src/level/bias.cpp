// `bias`: adds an offset; a constant source when unpatched

#include <cmath>

#include "decl.hpp"
#include "vesk_nodes/util.hpp"
#include "level/common.hpp"
#include "level/specs.hpp"

namespace vesk::nodes::level::bias {
namespace {

// Adds an offset to a signal. `BIAS` joins the port table, the knob list derived from it and a
// factory that gives `map` to a `util::Map1` node. Where x is 0 the result is k itself, which is
// what makes the kind usable as a constant source. The sum is not clamped: 0.9 with an offset of
// 0.5 gives 1.4.
float map(float x, float k) noexcept { return x + k; }

constexpr std::string_view kKeywords[] = {"offset", "dc", "constant", "add"};
// `in` names no signal type, so it keeps the default of `PortSpec`, while `offset` is declared as
// a control.
constexpr PortSpec kPorts[] = {
    PortSpec{.name = "in", .description = "signal to offset (leave unpatched for a constant source)"},
    PortSpec{.knob = KnobSpec{.name = "offset", .default_value = 0, .min = -1, .max = 1, .control = 0, .role = 23},
             .name = "offset",
             .description = "offset knob — cables modulate around it",
             .signal = Signal::Control},
    out_port("in + offset", Signal::Any),
};
constexpr auto kParams = decl::params_of<kPorts>();
}  // namespace

const ModuleSpec BIAS{
    .id = "bias",
    .description = "DC offset: out = in + offset; doubles as a constant source unpatched.",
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

}  // namespace vesk::nodes::level::bias
