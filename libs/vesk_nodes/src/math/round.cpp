// The `round` kind: a Map1 holding its formula.
#include <cmath>

#include "decl.hpp"
#include "math/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::math::round {

namespace {

using namespace decl;

float formula(float x, float) { return util::round_half(x); }
std::unique_ptr<Node> make_node() { return std::make_unique<util::Map1>(&formula); }

constexpr std::string_view kKeywords[] = {"round", "integer", "nearest"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Any, "signal to round"),
    output("out", Signal::Any, "nearest integer to in"),
};

}  // namespace

const ModuleSpec ROUND = {
    .id = "round",
    .description = "Rounds to the nearest integer, halves away from zero.",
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

}  // namespace vesk::nodes::math::round
