// `cv_steps` and `pitch_steps`: one step lane smoothed by a one-pole follower (the cv lane scaled
// by its depth, the pitch lane mirrored by polarity and moved by transpose).

#include <memory>

#include "decl.hpp"
#include "lfo/specs.hpp"
#include "lfo/step_common.hpp"
#include "vesk_nodes/steps.hpp"

namespace vesk::nodes::lfo {

using namespace decl;
using namespace steps;

// The defaults are chosen from the parameter, not from `flavour_`, because the base class is
// constructed before that member is set. Both arms are converted to a span so that the conditional
// has a single type.
SmoothSteps::SmoothSteps(Flavour flavour)
    : SingleLane(2, flavour == Flavour::Cv ? std::span<const float>(seq::defaults::VALUES)
                                           : std::span<const float>(seq::defaults::PITCH)),
      flavour_(flavour) {}

// The flavour is tested once per block and each flavour has its own loop. Both share the lane walk
// and the one smoothing state, and differ in how a step's value becomes the target.
void SmoothSteps::process(NodeIo& io, const BlockContext& ctx) noexcept {
  const SlotIn clock = io.input(kInClock), direction = io.input(kInDirection), span = io.input(kInSteps),
               expand = io.input(kInExpand);
  SlotOut out = io.output(kOutOut), phase = io.output(kOutPhase);
  if (flavour_ == Flavour::Cv) {
    // These inputs are fetched inside the branch because amount and slew belong to the cv flavour
    // alone; the pitch path fetches its own three further down.
    const SlotIn amount = io.input(kInAmount), slew = io.input(kInSlew);
    for (size_t i = 0; i < io.frames; ++i) {
      // The lane has to be walked exactly once per frame, since the clock is sampled here and an
      // edge can fall on any frame.
      const auto r = lane_.walk(expand_of(expand.left[i]), direction_of(direction.left[i]),
                                steps_of(span.left[i]), clock.left[i], false);
      // The follower chases the scaled value, so a change of amount is slewed just like a change
      // of step: a value of 0.5 with amount 2 gives a target of 1.
      state_ = sig::one_pole(state_, r.value * amount.left[i], slew.left[i], ctx.sample_rate);
      out.left[i] = out.right[i] = state_;
      // The phase is read after the walk, so it already reflects a clock edge on this same frame.
      phase.left[i] = phase.right[i] = lane_.phase();
    }
    return;
  }
  const SlotIn polarity = io.input(kInPolarity), transpose = io.input(kInTranspose), glide = io.input(kInGlide);
  for (size_t i = 0; i < io.frames; ++i) {
    const auto r = lane_.walk(expand_of(expand.left[i]), direction_of(direction.left[i]),
                              steps_of(span.left[i]), clock.left[i], false);
    // The sign flips before the transpose is added, so polarity mirrors the step around 0 and
    // leaves the transpose alone: a value of 7 with transpose 12 gives 5 when mirrored, not -19.
    const float v = (switch_on(polarity.left[i]) ? -r.value : r.value) + transpose.left[i];
    // Transpose is already part of the target, so a transposition glides in the same way as a step
    // does.
    state_ = sig::one_pole(state_, v, glide.left[i], ctx.sample_rate);
    out.left[i] = out.right[i] = state_;
    phase.left[i] = phase.right[i] = lane_.phase();
  }
}

void SmoothSteps::reset() noexcept {
  lane_.clear();
  // After a reset the output sets out from 0, so with a slew or glide set it approaches the first
  // value gradually.
  state_ = 0;
}

namespace cv_steps {
namespace {

std::unique_ptr<Node> make_cv_steps() { return std::make_unique<SmoothSteps>(SmoothSteps::Flavour::Cv); }

constexpr KnobSpec kDirection = direction_knob(3);
constexpr KnobSpec kSteps = steps_knob(4, 7);
constexpr KnobSpec kExpand = expand_knob(5);
constexpr KnobSpec kAmount = with_group(knob("amount", 1, 1, -2, 2, Taper::Linear, 9, Unit::Percent), "output");
constexpr KnobSpec kSlew = with_group(knob("slew", 0, 0, 0, 5, Taper::Linear, 11, Unit::Seconds), "output");

constexpr std::string_view kWords[] = {"sequencer", "cv", "velocity", "steps", "slew"};
// `process` reads clock, direction, steps and expand before it looks at the flavour, so these four
// must keep the same positions in both kinds' port lists.
constexpr PortSpec kPorts[] = {
    input("clock", Signal::Gate, kClockText),
    knob_input("direction", Signal::Control, kDirection, kDirectionText),
    knob_input("steps", Signal::Control, kSteps, kStepsText),
    knob_input("expand", Signal::Control, kExpand, kExpandText),
    knob_input("amount", Signal::Control, kAmount, "depth knob scaling every step — cables modulate around it"),
    knob_input("slew", Signal::Control, kSlew, "slew knob in seconds; 0 steps instantly — cables modulate around it"),
    output("out", Signal::Control, "the selected step's value × amount, slewed, held until the next edge"),
    output("phase", Signal::Phase, kPhaseText),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace
}  // namespace cv_steps

const ModuleSpec cv_steps::CV_STEPS{
    .id = "cv_steps",
    .description = "Clocked CV lane: a step array of modulation values, with a declared walk, depth and slew.",
    .keywords = kWords,
    .ports = kPorts,
    .params = kParams,
    .make = make_cv_steps,
    .primary_in = "clock",
    .primary_out = "out",
    .width = 5,
    .height = 3,
    .category = Category::Lfo,
};

// The limits of -10 and 10 apply to the stored steps, before amount: a step of 10 with amount 2
// makes the output head for 20.
const std::array<ArraySpec, 1> cv_steps::ARRAYS = {ArraySpec{
    .name = "values",
    .description = kValuesText,
    .default_values = seq::defaults::VALUES,
    .min_len = 1,
    .max_len = 64,
    .min = -10,
    .max = 10,
    .control = 2,
    .cycle_knob = 4,
    .glide_knob = 0,
    .kind = ArrayKind::Steps,
}};

}  // namespace vesk::nodes::lfo
