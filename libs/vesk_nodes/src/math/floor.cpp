// The `floor` kind: a Map1 holding its formula.
#include <cmath>

#include "decl.hpp"
#include "math/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::math::floor {

namespace {

using namespace decl;

// Rounds down, not toward zero: 2.7 gives 2, but -0.5 gives -1 where a cast to int would give 0.
// The std:: prefix has to stay, because inside this namespace the bare name floor finds the
// namespace and not the function.
float formula(float x, float) { return std::floor(x); }
std::unique_ptr<Node> make_node() { return std::make_unique<util::Map1>(&formula); }

constexpr std::string_view kKeywords[] = {"floor", "round", "integer", "truncate"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Any, "signal to round down"),
    output("out", Signal::Any, "⌊in⌋, the next integer toward −∞"),
};

}  // namespace

const ModuleSpec FLOOR = {
    .id = "floor",
    .description = "Rounds toward −∞ to the next integer.",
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

}  // namespace vesk::nodes::math::floor
