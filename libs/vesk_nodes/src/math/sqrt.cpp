// The `sqrt` kind: a Map1 holding its formula.
#include <cmath>

#include "decl.hpp"
#include "math/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::math::sqrt {

namespace {

using namespace decl;

// Negative input is flipped before the root and the result flipped back, since std::sqrt of a
// negative number is not-a-number: -4 gives -2. Not-a-number input fails the test, takes the
// second branch and stays as it is.
float formula(float x, float) { return x < 0.0f ? -std::sqrt(-x) : std::sqrt(x); }
// One function serves all nodes of this kind, so it must stay free of state.
std::unique_ptr<Node> make_node() { return std::make_unique<util::Map1>(&formula); }

constexpr std::string_view kKeywords[] = {"sqrt", "root", "square root"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Any, "signal to take the root of"),
    output("out", Signal::Any, "sign(in) · √|in|"),
};

}  // namespace

const ModuleSpec SQRT = {
    .id = "sqrt",
    .description = "Signed square root: sign(in) × √|in| — the exact inverse of square.",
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

}  // namespace vesk::nodes::math::sqrt
