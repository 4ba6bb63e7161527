// Phase wrap: any signal folded into [0, 1).
#include "decl.hpp"
#include "phase/specs.hpp"
#include "vesk_nodes/util.hpp"
#include "vesk_nodes/wave.hpp"

namespace vesk::nodes::phase::phase_wrap {

namespace {

using namespace decl;

// Reduces a signal to its fractional phase: 1.25 becomes 0.25, and −0.25 becomes 0.75 because the
// modulus is euclidean, not a sign-keeping remainder. The second argument is ignored and is there
// for the signature Map1 takes.
float wrapped(float x, float) { return wave::wrap(x); }
std::unique_ptr<Node> make_node() { return std::make_unique<util::Map1>(&wrapped); }

constexpr std::string_view kKeywords[] = {"phase", "wrap", "fold", "mod 1"};
// The input accepts any signal, while the output is typed as a phase.
constexpr PortSpec kPorts[] = {
    input("phase", Signal::Any, "any signal to wrap into phase range"),
    output("out", Signal::Phase, "input mod 1, in [0, 1)"),
};

}  // namespace

const ModuleSpec PHASE_WRAP = {
    .id = "phase_wrap",
    .description = "Folds any signal into the canonical [0, 1) phase range (euclidean mod 1).",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make_node,
    .primary_in = "phase",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Phase,
};

}  // namespace vesk::nodes::phase::phase_wrap
