// The `add` kind: a Map2 holding its formula.
#include <cmath>

#include "decl.hpp"
#include "math/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::math::add {

namespace {

using namespace decl;

// The sum is neither clamped nor scaled: 0.8 and 0.7 give 1.5, so two loud inputs can leave the
// range either one had. A not-a-number on one side makes the result not-a-number.
float formula(float a, float b, float) { return a + b; }
// The node gets a plain function pointer, so the formula cannot capture anything or keep state per
// instance.
std::unique_ptr<Node> make_node() { return std::make_unique<util::Map2>(&formula); }

constexpr std::string_view kKeywords[] = {"add", "sum", "plus", "mixer"};
constexpr PortSpec kPorts[] = {
    input("a", Signal::Any, "first summand"),
    input("b", Signal::Any, "second summand"),
    output("out", Signal::Any, "a + b"),
};

}  // namespace

const ModuleSpec ADD = {
    .id = "add",
    .description = "Explicit two-input sum (fan-in already sums; this is the patchable form).",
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

}  // namespace vesk::nodes::math::add
