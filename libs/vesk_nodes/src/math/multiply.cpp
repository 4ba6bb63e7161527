// The `multiply` kind: a Map2 holding its formula.
#include <cmath>

#include "decl.hpp"
#include "math/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::math::multiply {

namespace {

using namespace decl;

// Both signs count: 0.5 and -0.5 give -0.25, so a negative modulator inverts the carrier instead
// of muting it, and 0 on either side silences a finite signal. Nothing is clamped, so factors
// above 1 amplify.
float formula(float a, float b, float) { return a * b; }
std::unique_ptr<Node> make_node() { return std::make_unique<util::Map2>(&formula); }

constexpr std::string_view kKeywords[] = {"multiply", "ring", "ring mod", "am", "vca"};
// Both factors are declared through fed_input, while the summands of `add` use plain input.
constexpr PortSpec kPorts[] = {
    fed_input("a", Signal::Any, "carrier"),
    fed_input("b", Signal::Any, "modulator"),
    output("out", Signal::Any, "a × b (ring-mod / bipolar VCA)"),
};

}  // namespace

const ModuleSpec MULTIPLY = {
    .id = "multiply",
    .description = "Per-sample product — the AM / ring-mod primitive, a bipolar VCA.",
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

}  // namespace vesk::nodes::math::multiply
