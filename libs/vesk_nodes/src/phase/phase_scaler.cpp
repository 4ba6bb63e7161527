// Phase scaler: mult cycles per input cycle, wrapped (the hard-sync primitive).
#include "decl.hpp"
#include "phase/specs.hpp"
#include "vesk_nodes/util.hpp"
#include "vesk_nodes/wave.hpp"

namespace vesk::nodes::phase::phase_scaler {

namespace {

using namespace decl;

// Speeds up or slows down a phase ramp by multiplying it and keeping the fraction, so 0.3 at mult
// 4 gives 1.2 and leaves as 0.2. With a fractional mult the output is cut short when the input
// restarts: at 1.5 it drops from about 0.5 to 0, which is the hard-sync jump. Map1 holds the
// function, and the spec below describes its ports.
float scaled(float x, float mult) { return wave::wrap(x * mult); }
std::unique_ptr<Node> make_node() { return std::make_unique<util::Map1>(&scaled); }

// Starts at 2 within 1/16 to 16; a log taper needs a lower end above zero.
constexpr KnobSpec kMult = knob("mult", 0, 2, 0.0625f, 16, Taper::Log, 26, Unit::Ratio);
constexpr std::string_view kMultAliases[] = {"factor"};
constexpr std::string_view kKeywords[] = {"phase", "scale", "sync", "hard sync", "ratio"};
constexpr PortSpec kPorts[] = {
    input("phase", Signal::Phase, "0..1 phase to speed up or slow down"),
    with_aliases(knob_input("mult", Signal::Control, kMult, "mult knob — cables modulate around it"),
                 kMultAliases),
    output("out", Signal::Phase, "(phase × mult) mod 1"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec PHASE_SCALER = {
    .id = "phase_scaler",
    .description =
        "Multiplies a phase ramp and wraps: mult cycles per input cycle (osc-sync primitive).",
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

}  // namespace vesk::nodes::phase::phase_scaler
