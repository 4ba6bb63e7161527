// The `square` kind: a Map1 holding its formula.
#include <cmath>

#include "decl.hpp"
#include "math/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::math::square {

namespace {

using namespace decl;

// Multiplying by the magnitude keeps the sign that x * x would lose: -0.5 gives -0.25, and 3 gives
// 9. `sqrt` undoes this apart from rounding, so a change to the sign handling here has to be made
// there too.
float formula(float x, float) { return x * std::fabs(x); }
std::unique_ptr<Node> make_node() { return std::make_unique<util::Map1>(&formula); }

constexpr std::string_view kKeywords[] = {"square", "power", "x²"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Any, "signal to square"),
    output("out", Signal::Any, "in · |in| (signed square)"),
};

}  // namespace

const ModuleSpec SQUARE = {
    .id = "square",
    .description = "Signed square: in × |in|, keeping polarity.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make_node,
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Math,
};

}  // namespace vesk::nodes::math::square
