// `sequencer`: pitch, gate and cv lanes on one clock, each its own length, with a bank of eight
// switchable patterns.

#include <algorithm>
#include <memory>

#include "decl.hpp"
#include "dorvek_serial/fatal.hpp"
#include "lfo/specs.hpp"
#include "lfo/step_common.hpp"
#include "vesk_nodes/steps.hpp"

namespace vesk::nodes::lfo {

using namespace decl;
using namespace steps;

namespace {

// The lane of a control id, or 3 for none.
size_t lane_of(uint16_t control) {
  // Relies on the ids running pitch, gate, cv without a gap, so the offset from `kPitch` is the
  // index into `lanes_` and into the lanes of a bank slot. Callers treat 3 as not ours.
  return control >= Sequencer::kPitch && control <= Sequencer::kCv ? control - Sequencer::kPitch : 3;
}

}  // namespace

// The order pitch, gate, cv must agree with `lane_of` and with the fixed indices in `process`.
Sequencer::Sequencer()
    : lanes_{seq::StepLane(seq::defaults::PITCH), seq::StepLane(seq::defaults::GATES),
             seq::StepLane(seq::defaults::VALUES)} {}

// Feeds the same clock sample to all three lanes, frame by frame. Each keeps its own head, so
// lanes of different lengths drift apart: 16 against 12 steps line up again after 48 edges when
// both walk straight up.
void Sequencer::process(NodeIo& io, const BlockContext& ctx) noexcept {
  const SlotIn clock = io.input(kInClock), transpose = io.input(kInTranspose), density = io.input(kInDensity),
               glide = io.input(kInGlide), slew = io.input(kInSlew);
  SlotOut pitch = io.output(kOutPitch), gate = io.output(kOutGate), cv = io.output(kOutCv);
  SlotOut pitch_phase = io.output(kOutPitchPhase), gate_phase = io.output(kOutGatePhase),
          cv_phase = io.output(kOutCvPhase);
  for (size_t i = 0; i < io.frames; ++i) {
    const float x = clock.left[i];
    const auto p = lanes_[0].step(x);
    const auto g = lanes_[1].step(x);
    const auto c = lanes_[2].step(x);
    // Transpose is added before the smoothing, so a change of transpose glides just as a new step
    // does.
    glide_ = sig::one_pole(glide_, p.value + transpose.left[i], glide.left[i], ctx.sample_rate);
    // Rolled once when the gate lane steps and held until its next step, so a gate cannot flicker
    // within a pulse. The chance is the step times density: 0.5 at density 1.5 gives 0.75, and 0.8
    // at density 2 is capped at 1.
    if (g.stepped) last_roll_ = roll(random_, std::clamp(g.value * density.left[i], 0.0f, 1.0f));
    slew_ = sig::one_pole(slew_, c.value, slew.left[i], ctx.sample_rate);
    pitch.left[i] = pitch.right[i] = glide_;
    gate.left[i] = gate.right[i] = last_roll_ && g.gate_high ? 1.0f : 0.0f;
    cv.left[i] = cv.right[i] = slew_;
    pitch_phase.left[i] = pitch_phase.right[i] = lanes_[0].phase();
    gate_phase.left[i] = gate_phase.right[i] = lanes_[1].phase();
    cv_phase.left[i] = cv_phase.right[i] = lanes_[2].phase();
  }
}

// Restoring the seed makes the rolls repeat in the same order after each reset. The pattern bank
// and the selected slot are kept.
void Sequencer::reset() noexcept {
  for (auto& l : lanes_) l.clear();
  glide_ = 0;
  slew_ = 0;
  random_ = kRollSeed;
  last_roll_ = false;
}

void Sequencer::set_array(uint16_t control, std::span<const float> values) noexcept {
  const size_t lane = lane_of(control);
  if (lane < 3) lanes_[lane].set_values(values);
}

void Sequencer::set_sequence(uint16_t control, const Sequence& shape) {
  const size_t lane = lane_of(control);
  if (lane < 3) lanes_[lane].set_shape(shape);
}

// Builds the shape aside without touching the lanes; `apply_prepared` puts it in place later. A
// control that belongs to no lane gives null.
std::unique_ptr<Prepared> Sequencer::prepare_sequence(uint16_t control, const Sequence& shape) const {
  if (lane_of(control) >= 3) return nullptr;
  return std::make_unique<seq::PreparedShape>(control, shape);
}

void Sequencer::apply_prepared(std::unique_ptr<Prepared>& prepared) noexcept {
  // The cast yields null for an empty pointer as well as for another kind of prepared data, and
  // both are ignored.
  auto* p = dynamic_cast<seq::PreparedShape*>(prepared.get());
  if (!p) return;
  const size_t lane = lane_of(p->control());
  if (lane < 3) lanes_[lane].swap_shape(*p);
}

// Replaces the whole bank, so it has to run before `set_pattern_array` and `set_pattern_sequence`:
// they do nothing while the bank is empty, and what they stored earlier is dropped here. The new
// bank is built in full before the swap.
void Sequencer::configure_patterns(uint32_t selected, std::span<const uint32_t> slots) {
  std::vector<BankSlot> bank(kBankSize);
  for (size_t s = 0; s < kBankSize; ++s) {
    for (auto& lane : bank[s].lanes) lane = seq::LaneContent::with_room();
    // Only listed slots can be selected at first. A listed number beyond the bank matches no slot
    // and has no effect.
    bank[s].filled = std::find(slots.begin(), slots.end(), static_cast<uint32_t>(s)) != slots.end();
  }
  bank_.swap(bank);
  // An index past the end falls back to the last slot, so 9 in a bank of eight becomes 7.
  selected_ = std::min<uint64_t>(selected, kBankSize - 1);
}

void Sequencer::set_pattern_array(uint32_t slot, uint16_t control, std::span<const float> values) {
  const size_t lane = lane_of(control);
  if (slot >= bank_.size() || lane >= 3) return;
  auto& v = bank_[slot].lanes[lane].values;
  // Values beyond the room reserved for the slot are cut off, so the assignment does not
  // reallocate.
  v.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(std::min(values.size(), v.capacity())));
}

void Sequencer::set_pattern_sequence(uint32_t slot, uint16_t control, const Sequence& shape) {
  const size_t lane = lane_of(control);
  if (slot >= bank_.size() || lane >= 3) return;
  bank_[slot].lanes[lane].shape = shape;
  // Whatever was parked beside the slot's former shape must not outlive it.
  bank_[slot].lanes[lane].parked.reset();
}

// Switches patterns by swapping contents, so none are copied. A slot that is already selected, out
// of range or not filled leaves everything as it is.
void Sequencer::select_pattern(uint32_t slot) noexcept {
  if (slot == selected_ || slot >= bank_.size() || selected_ >= bank_.size() || !bank_[slot].filled) return;
  DORVEK_ASSERT(slot != selected_ && slot < bank_.size() && selected_ < bank_.size(), "distinct, in range");
  // The playing pattern lives in `lanes_`, not in its bank slot. Going from 0 to 2, the first swap
  // stores the live content in slot 0 and takes out the leftover there; the second puts that
  // leftover in slot 2 and brings pattern 2 live. The order matters, as the live content must
  // reach its own slot first.
  for (size_t l = 0; l < 3; ++l) {
    swap(lanes_[l].content(), bank_[selected_].lanes[l]);
    swap(lanes_[l].content(), bank_[slot].lanes[l]);
  }
  // The slot just left now holds a real pattern, so it can be selected again even if it was not
  // listed in `configure_patterns`.
  bank_[selected_].filled = true;
  selected_ = slot;
}

namespace sequencer {
namespace {

std::unique_ptr<Node> make_sequencer() { return std::make_unique<Sequencer>(); }

constexpr KnobSpec kTranspose = knob("transpose", 0, 0, -4, 4, Taper::Linear, 5, Unit::Octaves);
// At the default of 1 a gate step's value is its chance as written. At 2, any step of 0.5 or more
// is certain, and at 0 the chance is 0.
constexpr KnobSpec kDensity = knob("density", 1, 1, 0, 2, Taper::Linear, 12, Unit::Percent);
constexpr KnobSpec kGlide = knob("glide", 2, 0, 0, 2, Taper::Linear, 13, Unit::Seconds);
constexpr KnobSpec kSlew = knob("slew", 3, 0, 0, 5, Taper::Linear, 11, Unit::Seconds);

constexpr std::string_view kWords[] = {"sequencer", "pattern", "polymeter", "melody", "gate", "cv"};
constexpr PortSpec kPorts[] = {
    input("clock", Signal::Gate, "rising edges advance every lane's own head"),
    knob_input("transpose", Signal::Control, kTranspose,
            "transpose knob in octaves, added to every pitch step — cables modulate around it"),
    knob_input("density", Signal::Control, kDensity,
            "density knob scaling every gate step's chance — cables modulate around it"),
    knob_input("glide", Signal::Control, kGlide, "portamento knob in seconds; 0 steps instantly — cables modulate around it"),
    knob_input("slew", Signal::Control, kSlew, "slew knob for the cv lane in seconds; 0 steps instantly"),
    output("pitch", Signal::Pitch, "the pitch lane's step plus transpose, glided, held until its next edge"),
    output("gate", Signal::Gate, "the gate lane's steps that won their roll, at the clock's own pulse width"),
    output("cv", Signal::Control, "the cv lane's step, slewed, held until its next edge"),
    output("pitch_phase", Signal::Phase, kPhaseText),
    output("gate_phase", Signal::Phase, kPhaseText),
    output("cv_phase", Signal::Phase, kPhaseText),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace
}  // namespace sequencer

const ModuleSpec sequencer::SEQUENCER{
    .id = "sequencer",
    .description = "Multi-lane step sequencer: pitch, gate and cv lanes on one clock, each its own length.",
    .keywords = kWords,
    .ports = kPorts,
    .params = kParams,
    .make = make_sequencer,
    .primary_in = "clock",
    .primary_out = "pitch",
    .width = 5,
    .height = 3,
    .category = Category::Lfo,
};

// One entry per lane, with `control` tying each to the id `lane_of` expects. `glide_knob` 2 and 3
// are the ids of `kGlide` and `kSlew` above and must follow them. The gate lane names none, as its
// output is switched and not smoothed; its 0 to 1 range is a chance.
const std::array<ArraySpec, 3> sequencer::ARRAYS = {
    ArraySpec{
        .name = "pitch",
        .description = kPitchText,
        .default_values = seq::defaults::PITCH,
        .min_len = 1,
        .max_len = 64,
        .min = -5,
        .max = 5,
        .control = Sequencer::kPitch,
        .glide_knob = 2,
        .kind = ArrayKind::Steps,
    },
    ArraySpec{
        .name = "gate",
        .description = kGatesText,
        .default_values = seq::defaults::GATES,
        .min_len = 1,
        .max_len = 64,
        .min = 0,
        .max = 1,
        .control = Sequencer::kGate,
        .kind = ArrayKind::Steps,
    },
    ArraySpec{
        .name = "cv",
        .description = kValuesText,
        .default_values = seq::defaults::VALUES,
        .min_len = 1,
        .max_len = 64,
        .min = -10,
        .max = 10,
        .control = Sequencer::kCv,
        .glide_knob = 3,
        .kind = ArrayKind::Steps,
    },
};

}  // namespace vesk::nodes::lfo
