// A Ø mapper: a PhaseMap reading one cycle of its shape at the incoming phase.
#include "decl.hpp"
#include "phase/specs.hpp"
#include "vesk_nodes/wave.hpp"

namespace vesk::nodes::phase::phase_to_sine {

namespace {

using namespace decl;

// Turns a phase into a sine by giving the general PhaseMap node a pointer to the waveform
// function. No frequency is set here, so the rate of the incoming phase decides the pitch: a ramp
// that runs 0 to 1 a hundred times a second yields 100 Hz.
std::unique_ptr<Node> make_node() { return std::make_unique<wave::PhaseMap>(&wave::sine); }

constexpr std::string_view kKeywords[] = {"phase", "sine", "waveshape", "oscillator"};
constexpr PortSpec kPorts[] = {
    input("phase", Signal::Phase, "0..1 phase to read the waveform at (wraps)"),
    output("out", Signal::Audio, "sine of the incoming phase"),
};

}  // namespace

const ModuleSpec PHASE_TO_SINE = {
    .id = "phase_to_sine",
    .description = "Maps a 0..1 phase signal through one sine cycle (Ø oscillator).",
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

}  // namespace vesk::nodes::phase::phase_to_sine
