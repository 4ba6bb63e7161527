// A Ø mapper: a PhaseMap reading one cycle of its shape at the incoming phase.
#include "decl.hpp"
#include "phase/specs.hpp"
#include "vesk_nodes/wave.hpp"

namespace vesk::nodes::phase::phase_to_triangle {

namespace {

using namespace decl;

// Turns a phase into a triangle wave by giving PhaseMap the triangle function, so this kind
// differs from its sine sibling in the shape alone.
std::unique_ptr<Node> make_node() { return std::make_unique<wave::PhaseMap>(&wave::triangle); }

constexpr std::string_view kKeywords[] = {"phase", "triangle", "waveshape", "oscillator"};
constexpr PortSpec kPorts[] = {
    input("phase", Signal::Phase, "0..1 phase to read the waveform at (wraps)"),
    output("out", Signal::Audio, "triangle of the incoming phase"),
};

}  // namespace

// The primary names repeat port names from kPorts as strings, so a renamed port must be changed
// here too. No port carries a knob, hence the empty params.
const ModuleSpec PHASE_TO_TRIANGLE = {
    .id = "phase_to_triangle",
    .description = "Maps a 0..1 phase signal through one triangle cycle (Ø oscillator).",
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

}  // namespace vesk::nodes::phase::phase_to_triangle
