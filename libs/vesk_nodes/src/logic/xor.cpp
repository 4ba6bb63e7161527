// `xor`: Logic XOR of two gates (0.5 threshold).

#include "decl.hpp"
#include "logic/gates.hpp"
#include "logic/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::logic::xor_gate {

namespace {

using namespace decl;

// The gates are compared as high or low, not as levels: 0.7 and 1.0 differ as numbers but are both
// high, so they give 0. The unnamed third argument is unused and only fills out the signature.
float formula(float a, float b, float) { return high(a) != high(b) ? 1.0f : 0.0f; }
std::unique_ptr<Node> make_node() { return std::make_unique<util::Map2>(&formula); }

constexpr std::string_view kKeywords[] = {"logic", "gate", "boolean", "xor", "exclusive"};
// Port order carries meaning here: a comes first and b second, as in the formula's arguments,
// though swapping them would not change an XOR.
constexpr PortSpec kPorts[] = {
    input("a", Signal::Gate, "gate a"),
    input("b", Signal::Gate, "gate b"),
    output("out", Signal::Gate, "1 when exactly one of a, b is high (0.5 threshold)"),
};

}  // namespace

const ModuleSpec XOR{
    .id = "xor",
    .description = "Logic XOR of two gates (0.5 threshold).",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make_node,
    .primary_in = "a",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Logic,
};

}  // namespace vesk::nodes::logic::xor_gate
