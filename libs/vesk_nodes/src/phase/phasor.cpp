// Phasor: a WaveOsc holding the bare ramp, for the Ø mappers.
#include "decl.hpp"
#include "osc_ports.hpp"
#include "phase/specs.hpp"
#include "vesk_nodes/wave.hpp"

namespace vesk::nodes::phase::phasor {

namespace {

using namespace decl;

// Generates a phase ramp with the oscillator template WaveOsc, which takes the ramp function as a
// template argument, where the mappers pass theirs to a constructor.
std::unique_ptr<Node> make_node() { return std::make_unique<wave::WaveOsc<&wave::ramp>>(); }

constexpr std::string_view kKeywords[] = {"phase", "ramp", "oscillator", "sync"};
constexpr PortSpec kPorts[] = {
    pitch_port(0, 1),
    fm_port(),
    track_port(1),
    output("out", Signal::Phase, "0..1 ramp at freq — patch into the Ø phase mappers"),
};

}  // namespace

// Derived from the ports, so knobs that come with the shared port helpers need no second list
// here.
constexpr auto PARAMS = decl::params_of<kPorts>();

// With no primary input, the kind is described as a source.
const ModuleSpec PHASOR = {
    .id = "phasor",
    .description = "Phase ramp source: emits its raw 0..1 phase for the Ø mappers.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make_node,
    .primary_in = std::nullopt,
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Phase,
};

}  // namespace vesk::nodes::phase::phasor
