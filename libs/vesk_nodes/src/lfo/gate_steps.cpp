// `gate_steps`: per-step firing chances rolled as the head reaches each step.

#include <algorithm>
#include <memory>

#include "decl.hpp"
#include "lfo/specs.hpp"
#include "lfo/step_common.hpp"
#include "vesk_nodes/steps.hpp"

namespace vesk::nodes::lfo {

using namespace decl;
using namespace steps;

// The 1 and the default gates here match control and default_values in ARRAYS below, so a change
// to either belongs in both places.
GateSteps::GateSteps() : SingleLane(1, seq::defaults::GATES) {}

// The lane is walked on every frame, but a chance is rolled only on frames where it steps. The
// result stays in last_roll_ until the next step, across block boundaries too.
void GateSteps::process(NodeIo& io, const BlockContext&) noexcept {
  const SlotIn clock = io.input(kInClock), direction = io.input(kInDirection), span = io.input(kInSteps),
               expand = io.input(kInExpand), polarity = io.input(kInPolarity), density = io.input(kInDensity);
  SlotOut out = io.output(kOutOut), phase = io.output(kOutPhase);
  for (size_t i = 0; i < io.frames; ++i) {
    const auto r = lane_.walk(expand_of(expand.left[i]), direction_of(direction.left[i]),
                              steps_of(span.left[i]), clock.left[i], false);
    if (r.stepped) {
      // Polarity is applied before density, so density 0 gives a chance of 0 in both polarities. A
      // step of 0.25 at density 0.5 has a chance of 0.125, or 0.375 inverted.
      const float chance = switch_on(polarity.left[i]) ? 1.0f - r.value : r.value;
      // The product can pass 1: a step of 0.75 at density 2 gives 1.5, which is held to 1.
      last_roll_ = roll(random_, std::clamp(chance * density.left[i], 0.0f, 1.0f));
    }
    // A lost roll mutes its whole step, while a won one follows gate_high frame by frame.
    out.left[i] = out.right[i] = last_roll_ && r.gate_high ? 1.0f : 0.0f;
    phase.left[i] = phase.right[i] = lane_.phase();
  }
}

// Restoring the seed along with the lane makes the rolls start over from the same state, and
// clearing last_roll_ keeps the output at 0 until a step wins.
void GateSteps::reset() noexcept {
  lane_.clear();
  random_ = kRollSeed;
  last_roll_ = false;
}

namespace gate_steps {
namespace {

std::unique_ptr<Node> make_gate_steps() { return std::make_unique<GateSteps>(); }

// The knobs are numbered 0 and 2 to 5; 1 is left to the gates array, as its control.
constexpr KnobSpec kDirection = direction_knob(2);
constexpr KnobSpec kSteps = steps_knob(3, 8);
constexpr KnobSpec kExpand = expand_knob(4);
constexpr KnobSpec kPolarity = polarity_knob(5);
constexpr KnobSpec kDensity = knob("density", 0, 1, 0, 2, Taper::Linear, 12, Unit::Percent);

constexpr std::string_view kWords[] = {"sequencer", "gate", "probability", "steps", "trigger"};
constexpr PortSpec kPorts[] = {
    input("clock", Signal::Gate, "rising edges advance and roll the next step"),
    knob_input("direction", Signal::Control, kDirection, kDirectionText),
    knob_input("steps", Signal::Control, kSteps, kStepsText),
    knob_input("expand", Signal::Control, kExpand, kExpandText),
    knob_input("polarity", Signal::Control, kPolarity,
            "inverted swaps the hits and the rests — every step's chance becomes one minus itself"),
    knob_input("density", Signal::Control, kDensity,
            "density knob scaling every step's chance — cables modulate around it"),
    output("out", Signal::Gate, "the steps that won their roll, at the clock's own pulse width"),
    output("phase", Signal::Phase, kPhaseText),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace
}  // namespace gate_steps

const ModuleSpec gate_steps::GATE_STEPS{
    .id = "gate_steps",
    .description = "Clocked gate lane with per-step probability, a declared walk, and polarity and density over the lane.",
    .keywords = kWords,
    .ports = kPorts,
    .params = kParams,
    .make = make_gate_steps,
    .primary_in = "clock",
    .primary_out = "out",
    .width = 5,
    .height = 3,
    .category = Category::Lfo,
};

// cycle_knob is the number given to kSteps, so renumbering that knob means changing it here as
// well.
const std::array<ArraySpec, 1> gate_steps::ARRAYS = {ArraySpec{
    .name = "gates",
    .description = kGatesText,
    .default_values = seq::defaults::GATES,
    .min_len = 1,
    .max_len = 64,
    .min = 0,
    .max = 1,
    .control = 1,
    .cycle_knob = 3,
    .kind = ArrayKind::Steps,
}};

}  // namespace vesk::nodes::lfo
