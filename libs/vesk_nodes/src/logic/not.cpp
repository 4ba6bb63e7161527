// `not`: Logic NOT of a gate (0.5 threshold).

#include "decl.hpp"
#include "logic/gates.hpp"
#include "logic/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::logic::not_gate {

namespace {

using namespace decl;

// A not-a-number input gives 0: the one place where it does not read as low.
float formula(float x, float) { return x <= 0.5f ? 1.0f : 0.0f; }
std::unique_ptr<Node> make_node() { return std::make_unique<util::Map1>(&formula); }

constexpr std::string_view kKeywords[] = {"logic", "gate", "boolean", "not", "inverter"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Gate, "gate to invert"),
    output("out", Signal::Gate, "1 when in is low (0.5 threshold)"),
};

}  // namespace

const ModuleSpec NOT{
    .id = "not",
    .description = "Logic NOT of a gate (0.5 threshold).",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make_node,
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Logic,
};

}  // namespace vesk::nodes::logic::not_gate
