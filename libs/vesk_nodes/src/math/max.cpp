// The `max` kind: a Map2 holding its formula.
#include <cmath>

#include "decl.hpp"
#include "math/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::math::max {

namespace {

using namespace decl;

// fmax ignores a not-a-number on one side and returns the other value, where std::max would depend
// on the argument order; only two such inputs give not-a-number. The comparison is signed, so -3
// and 2 give 2, not the one with the larger magnitude.
float formula(float a, float b, float) { return std::fmax(a, b); }
std::unique_ptr<Node> make_node() { return std::make_unique<util::Map2>(&formula); }

constexpr std::string_view kKeywords[] = {"max", "maximum", "larger"};
constexpr PortSpec kPorts[] = {
    input("a", Signal::Any, "first signal"),
    input("b", Signal::Any, "second signal"),
    output("out", Signal::Any, "the higher of a and b, per sample"),
};

}  // namespace

const ModuleSpec MAX = {
    .id = "max",
    .description = "The higher of two signals, per sample.",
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

}  // namespace vesk::nodes::math::max
