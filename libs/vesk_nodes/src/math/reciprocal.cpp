// The `reciprocal` kind: a Map1 holding its formula.
#include <algorithm>
#include <cmath>

#include "decl.hpp"
#include "math/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::math::reciprocal {

namespace {

using namespace decl;

float formula(float x, float) { return x / std::max(x * x, 1e-6f); }
std::unique_ptr<Node> make_node() { return std::make_unique<util::Map1>(&formula); }

constexpr std::string_view kKeywords[] = {"reciprocal", "inverse", "1/x", "divide"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Any, "signal to invert"),
    output("out", Signal::Any, "1/in, guarded near zero (bounded ±1000)"),
};

}  // namespace

const ModuleSpec RECIPROCAL = {
    .id = "reciprocal",
    .description = "Guarded reciprocal: 1/in, fading through zero instead of blowing up.",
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

}  // namespace vesk::nodes::math::reciprocal
