// `step_seq`: each pulse selects the next value of its step array.

#include <memory>

#include "decl.hpp"
#include "lfo/specs.hpp"
#include "lfo/step_common.hpp"
#include "vesk_nodes/steps.hpp"

namespace vesk::nodes::lfo {

using namespace decl;
using namespace steps;

// The 0 is the control the base class compares incoming arrays against, so it has to equal the
// control in ARRAYS below. The knobs take 1 to 5.
StepSeq::StepSeq() : SingleLane(0, seq::defaults::DEFAULT_STEPS) {}

// Works in mono: it reads the left channel of every input and writes the same sample to both sides
// of each output.
void StepSeq::process(NodeIo& io, const BlockContext&) noexcept {
  const SlotIn clock = io.input(kInClock), mode = io.input(kInMode), direction = io.input(kInDirection),
               polarity = io.input(kInPolarity), span = io.input(kInSteps), expand = io.input(kInExpand);
  SlotOut out = io.output(kOutOut), phase = io.output(kOutPhase);
  for (size_t i = 0; i < io.frames; ++i) {
    // Called on every sample, not just on edges, because the lane gets the raw clock level and
    // finds the edges itself. The knobs are also read per sample, so a change or a cable takes
    // effect inside the block.
    const auto r = lane_.walk(expand_of(expand.left[i]), direction_of(direction.left[i]),
                              steps_of(span.left[i]), clock.left[i], switch_on(mode.left[i]));
    // Negates on the way out and leaves the stored steps alone: a step of 0.5 leaves as -0.5 while
    // inverted and returns to 0.5 when the switch goes back.
    const float v = switch_on(polarity.left[i]) ? -r.value : r.value;
    out.left[i] = out.right[i] = v;
    // Read after the walk, so the phase belongs to the same sample as the value beside it.
    phase.left[i] = phase.right[i] = lane_.phase();
  }
}

void StepSeq::reset() noexcept { lane_.clear(); }

namespace step_seq {
namespace {

std::unique_ptr<Node> make_step_seq() { return std::make_unique<StepSeq>(); }

// Position 1 is glide, matching process, which passes switch_on(mode) to the walk as its last
// argument.
constexpr std::string_view kModeLabels[] = {"hold", "glide"};
constexpr KnobSpec kMode = with_group(stepped("mode", 1, 0, 0, 1, 33, kModeLabels), "walk");
constexpr KnobSpec kDirection = with_group(direction_knob(2), "walk");
constexpr KnobSpec kPolarity = polarity_knob(3);
constexpr KnobSpec kSteps = steps_knob(4, 8);
constexpr KnobSpec kExpand = expand_knob(5);

constexpr std::string_view kWords[] = {"sequencer", "steps", "pattern", "clock"};
// The order matters, since process fetches its slots by index and not by name.
constexpr PortSpec kPorts[] = {
    input("clock", Signal::Gate, kClockText),
    knob_input("mode", Signal::Control, kMode, "hold keeps each step; glide moves to the next, arriving on its edge"),
    knob_input("direction", Signal::Control, kDirection, kDirectionText),
    knob_input("polarity", Signal::Control, kPolarity,
            "inverted negates every step on its way out — a gate here flips the pattern live"),
    knob_input("steps", Signal::Control, kSteps, kStepsText),
    knob_input("expand", Signal::Control, kExpand, kExpandText),
    output("out", Signal::Control, "the selected step's value, held until the next edge"),
    output("phase", Signal::Phase, kPhaseText),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace
}  // namespace step_seq

// The qualified name defines the extern from specs.hpp and also makes the initializer look names
// up inside step_seq, which is how kPorts and the others are found from out here.
const ModuleSpec step_seq::STEP_SEQ{
    .id = "step_seq",
    .description = "Clocked step sequencer: each pulse selects the next value of its step array.",
    .keywords = kWords,
    .ports = kPorts,
    .params = kParams,
    .make = make_step_seq,
    .primary_in = "clock",
    .primary_out = "out",
    .width = 5,
    .height = 3,
    .category = Category::Lfo,
};

// cycle_knob and glide_knob repeat the control numbers of kSteps and kMode, so renumbering those
// knobs means changing them here too. max_len equals the top of the steps knob.
const std::array<ArraySpec, 1> step_seq::ARRAYS = {ArraySpec{
    .name = "steps",
    .description = "one value per step — pitch in octaves, or any CV",
    .default_values = seq::defaults::DEFAULT_STEPS,
    .min_len = 1,
    .max_len = 64,
    .min = -10,
    .max = 10,
    .control = 0,
    .cycle_knob = 4,
    .glide_knob = 1,
    .kind = ArrayKind::Steps,
}};

}  // namespace vesk::nodes::lfo
