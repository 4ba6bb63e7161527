// `pitch_steps`: a step lane of pitches (the node is `cv_steps`'s, SmoothSteps).

#include <memory>

#include "decl.hpp"
#include "lfo/specs.hpp"
#include "lfo/step_common.hpp"
#include "vesk_nodes/steps.hpp"

namespace vesk::nodes::lfo {

using namespace decl;
using namespace steps;

namespace pitch_steps {
namespace {

// The flavour is what makes the shared node a pitch lane; the specs below only declare its
// controls.
std::unique_ptr<Node> make_pitch_steps() { return std::make_unique<SmoothSteps>(SmoothSteps::Flavour::Pitch); }

// The ids in this block, together with the array's 2, fill 0 to 6 without a clash. A new control
// needs an id of its own.
constexpr KnobSpec kDirection = direction_knob(3);
constexpr KnobSpec kSteps = steps_knob(4, 5);
constexpr KnobSpec kExpand = expand_knob(5);
constexpr KnobSpec kPolarity = polarity_knob(6);
// Default 0, range -4 to 4 octaves.
constexpr KnobSpec kTranspose = with_group(knob("transpose", 0, 0, -4, 4, Taper::Linear, 5, Unit::Octaves), "output");
// Id 1 is what the array below names as its glide knob. The default of 0 seconds steps instantly.
constexpr KnobSpec kGlide = with_group(knob("glide", 1, 0, 0, 2, Taper::Linear, 13, Unit::Seconds), "output");

constexpr std::string_view kWords[] = {"sequencer", "pitch", "melody", "steps", "glide"};
// Knob-backed inputs take their specs from the constants above, so a range or default is changed
// there and not here.
constexpr PortSpec kPorts[] = {
    input("clock", Signal::Gate, kClockText),
    knob_input("direction", Signal::Control, kDirection, kDirectionText),
    knob_input("steps", Signal::Control, kSteps, kStepsText),
    knob_input("expand", Signal::Control, kExpand, kExpandText),
    knob_input("polarity", Signal::Control, kPolarity,
            "inverted mirrors every pitch about A4 on its way out — the melody upside down, live"),
    knob_input("transpose", Signal::Control, kTranspose,
            "transpose knob in octaves, added to every step — cables modulate around it"),
    knob_input("glide", Signal::Control, kGlide, "portamento knob in seconds; 0 steps instantly — cables modulate around it"),
    output("out", Signal::Pitch, "the selected step's pitch plus transpose, glided, held until the next edge"),
    output("phase", Signal::Phase, kPhaseText),
};
// Derived from the ports at compile time, so the parameter list follows any change to the table.
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace
}  // namespace pitch_steps

const ModuleSpec pitch_steps::PITCH_STEPS{
    .id = "pitch_steps",
    .description =
        "Clocked pitch lane: a step array of v/oct pitches, with a declared walk, polarity, transpose and glide.",
    .keywords = kWords,
    .ports = kPorts,
    .params = kParams,
    .make = make_pitch_steps,
    .primary_in = "clock",
    .primary_out = "out",
    .width = 5,
    .height = 3,
    .category = Category::Lfo,
};

// `cycle_knob` 4 and `glide_knob` 1 are plain ids that point back at `kSteps` and `kGlide`. If
// either knob is renumbered, these must change with it. Values span -5 to 5 in v/oct, five octaves
// each way.
const std::array<ArraySpec, 1> pitch_steps::ARRAYS = {ArraySpec{
    .name = "pitch",
    .description = kPitchText,
    .default_values = seq::defaults::PITCH,
    .min_len = 1,
    .max_len = 64,
    .min = -5,
    .max = 5,
    .control = 2,
    .cycle_knob = 4,
    .glide_knob = 1,
    .kind = ArrayKind::Steps,
}};

}  // namespace vesk::nodes::lfo
