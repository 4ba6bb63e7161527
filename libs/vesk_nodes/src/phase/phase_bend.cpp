// Phase bend: the wrapped phase raised to 2^(2·bend), endpoints fixed.
#include <cmath>

#include "decl.hpp"
#include "phase/specs.hpp"
#include "vesk_nodes/util.hpp"
#include "vesk_nodes/wave.hpp"
#include "vesk_node/dsp_math.hpp"

namespace vesk::nodes::phase::phase_bend {

namespace {

using namespace decl;

// Wrapping comes first, so the power sees a phase within one cycle, not a negative base. The
// exponent is itself a power of two and so stays positive: bend −1 gives 1/4, 0 gives 1 (the
// wrapped phase unchanged) and 1 gives 4. A phase of 0.5 at bend 1 becomes 0.5^4 = 0.0625, at bend
// −1 about 0.84.
float bent(float x, float bend) { return dsp::pow(wave::wrap(x), dsp::exp2(2.0f * bend)); }
std::unique_ptr<Node> make_node() { return std::make_unique<util::Map1>(&bent); }

constexpr KnobSpec kBend = knob("bend", 0, 0, -1, 1, Taper::Linear, 2);
constexpr std::string_view kKeywords[] = {"phase", "bend", "warp", "skew"};
constexpr PortSpec kPorts[] = {
    input("phase", Signal::Phase, "0..1 phase to warp (wraps first)"),
    knob_input("bend", Signal::Control, kBend, "bend knob — cables modulate around it"),
    output("out", Signal::Phase, "wrapped phase raised to 2^(2·bend)"),
};

}  // namespace

// Derived from the ports, so the bend knob's range and default are stated once, in kBend.
constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec PHASE_BEND = {
    .id = "phase_bend",
    .description =
        "Warps a phase ramp with a power curve, keeping endpoints fixed — skews mapped waveforms.",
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

}  // namespace vesk::nodes::phase::phase_bend
