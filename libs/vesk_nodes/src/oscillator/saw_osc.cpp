// A free-running band-limited oscillator: a WaveOsc holding its shape.
#include "decl.hpp"
#include "osc_ports.hpp"
#include "oscillator/specs.hpp"
#include "vesk_nodes/wave.hpp"

namespace vesk::nodes::oscillator::saw_osc {

namespace {

using namespace decl;

std::unique_ptr<Node> make_node() { return std::make_unique<wave::WaveOsc<&wave::saw>>(); }

constexpr std::string_view kKeywords[] = {"oscillator", "saw", "sawtooth", "vco"};
constexpr PortSpec kPorts[] = {
    pitch_port(0),
    fm_port(),
    track_port(1),
    output("out", Signal::Audio, "rising sawtooth, full-scale fundamental at freq; band-limited, so it rings 1.4 dB past the rails at the wrap"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec SAW_OSC = {
    .id = "saw_osc",
    .description = "Free-running band-limited sawtooth oscillator with v/oct pitch and linear FM inputs.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make_node,
    .primary_in = std::nullopt,
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Oscillator,
};

}  // namespace vesk::nodes::oscillator::saw_osc
