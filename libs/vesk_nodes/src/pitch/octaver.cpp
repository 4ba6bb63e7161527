// `octaver`: a Map1 holding x + round(k).
#include "decl.hpp"
#include "decl.hpp"
#include "pitch/specs.hpp"
#include "sig.hpp"
#include "vesk_nodes/pitch.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::pitch::octaver {

float formula(float x, float k) { return x + sig::round_half(k); }

namespace {

using namespace decl;

std::unique_ptr<Node> make_node() { return std::make_unique<util::Map1>(&formula); }

// The default is −1, so an untouched knob shifts one octave down, not zero.
constexpr KnobSpec kOctaves = knob("octaves", 0, -1, -4, 4, Taper::Linear, 5, Unit::Octaves);
constexpr std::string_view kWords[] = {"octaver", "octave", "pitch", "transpose"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Pitch, "pitch signal (octaves relative to A4)"),
    knob_input("octaves", Signal::Control, kOctaves, "octaves knob — cables modulate around it"),
    output("out", Signal::Pitch, "pitch shifted by round(octaves)"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec OCTAVER{
    .id = "octaver",
    .description = "Shifts a pitch signal by whole octaves (param rounded).",
    .keywords = kWords,
    .ports = kPorts,
    .params = kParams,
    .make = &make_node,
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Pitch,
};

}  // namespace vesk::nodes::pitch::octaver
