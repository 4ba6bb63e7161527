// The `divide` kind: a Map2 holding its formula.
#include <algorithm>
#include <cmath>

#include "decl.hpp"
#include "math/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::math::divide {

namespace {

using namespace decl;

// From |b| = 0.001 up, b * b is the divisor and the result is a / b: 1 and 0.5 give 0.5 / 0.25 =
// 2. Below that the divisor stays at 1e-6, so with a = 1, b = 0.0005 gives 500 and b = 0 gives 0.
// The sign of b survives because it stays in the numerator.
float formula(float a, float b, float) { return a * b / std::max(b * b, 1e-6f); }
std::unique_ptr<Node> make_node() { return std::make_unique<util::Map2>(&formula); }

constexpr std::string_view kKeywords[] = {"divide", "ratio", "quotient"};
constexpr PortSpec kPorts[] = {
    input("a", Signal::Any, "dividend"),
    input("b", Signal::Any, "divisor (guarded near zero)"),
    output("out", Signal::Any, "a / b, guarded near b = 0"),
};

}  // namespace

const ModuleSpec DIVIDE = {
    .id = "divide",
    .description = "Guarded division: a / b, fading through zero near b = 0.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make_node,
    .primary_in = "a",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Math,
};

}  // namespace vesk::nodes::math::divide
