// Phase shift: the phase offset by the knob and its cables, wrapped.
#include "decl.hpp"
#include "phase/specs.hpp"
#include "vesk_nodes/util.hpp"
#include "vesk_nodes/wave.hpp"

namespace vesk::nodes::phase::phase_shift {

namespace {

using namespace decl;

// Adds an offset to a phase and wraps the sum, so 0.9 shifted by 0.25 comes out as 0.15. The third
// argument is left unnamed because only the first two enter the sum; it stays so that the
// signature fits the pointer given to Map2.
float shifted(float phase, float offset, float) { return wave::wrap(phase + offset); }
std::unique_ptr<Node> make_node() { return std::make_unique<util::Map2>(&shifted); }

// The range covers one full turn, so both ends give the same shift: an offset of 1 wraps back to
// 0.
constexpr KnobSpec kOffset = knob("offset", 0, 0, 0, 1, Taper::Linear, 23);
constexpr std::string_view kKeywords[] = {"phase", "shift", "offset", "pm", "phase modulation"};
constexpr PortSpec kPorts[] = {
    input("phase", Signal::Phase, "0..1 phase to offset"),
    knob_input("offset", Signal::Control, kOffset, "offset knob — cables add on top of it"),
    output("out", Signal::Phase, "(phase + effective offset) mod 1"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec PHASE_SHIFT = {
    .id = "phase_shift",
    .description =
        "Offsets a phase signal by knob + CV, wrapping — phase modulation and static skew.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make_node,
    .primary_in = "phase",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Phase,
};

}  // namespace vesk::nodes::phase::phase_shift
