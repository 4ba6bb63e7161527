// The `abs` kind: a Map1 holding its formula.
#include <cmath>

#include "decl.hpp"
#include "math/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::math::abs {

namespace {

using namespace decl;

// Works on each value alone, with no memory: -0.3 gives 0.3, and a not-a-number input stays one.
// The second argument is unused but belongs to the signature that make_node passes on.
float formula(float x, float) { return std::fabs(x); }
std::unique_ptr<Node> make_node() { return std::make_unique<util::Map1>(&formula); }

constexpr std::string_view kKeywords[] = {"abs", "magnitude", "absolute", "rectify"};
constexpr PortSpec kPorts[] = {
    fed_input("in", Signal::Any, "signal to take the magnitude of"),
    output("out", Signal::Any, "|in|"),
};

}  // namespace

// The primary_in and primary_out strings repeat names from kPorts, so renaming a port means
// changing both places.
const ModuleSpec ABS = {
    .id = "abs",
    .description = "Absolute value: out = |in|.",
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

}  // namespace vesk::nodes::math::abs
