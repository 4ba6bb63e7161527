#pragma once
// One operation of a compiled step list. A plan is a flat program: lists of steps over slots of
// the buffer pool, run in order by the `Executor` (executor.hpp). Ranges name entries of the
// plan's `slot_list` (node inputs and outputs, mix sources) or of its `islands` (an island's
// body); a reference stored in a step (a destination, a scale, a register) is a slot reference
// (slot_ref.hpp) resolved with the voice base of the run. Kinds, in this order:
//
//   Run            runs a module over the window
//   Mix            destination = Σ gain × source
//   Knob           destination = the knob map of the base slot moved by Σ gain × source
//   ScaledMix      destination = (Σ gain × source) × scale
//   VoiceSum       destination += source × gain × the run's gain, tracking the peak
//   Island         runs a range of `islands` sample by sample
//   RegisterRead   copies one sample out of a register (islands only)
//   RegisterWrite  copies one sample into a register (islands only)
//   RegisterRun    runs a module whose outputs are registers (islands only)
//
// A register is the first frame of a slot: nothing else writes that frame, so a value stored
// there survives from one sample to the next and from block to block.

#include <cstdint>
#include <type_traits>
#include <variant>

#include "vesk_node/input.hpp"

namespace vesk {

namespace step {

// A range of a list: entries start .. start + count.
struct Range {
  uint32_t start = 0;
  uint32_t count = 0;
  bool operator==(const Range&) const = default;
};

struct Run {
  Range inputs;   // in `slot_list`
  Range outputs;  // in `slot_list`
  uint32_t node = 0;
  bool operator==(const Run&) const = default;
};
struct Mix {
  Range sources;  // in `slot_list`, each with its entry of `gains`
  uint32_t destination = 0;
  bool operator==(const Mix&) const = default;
};
struct Knob {
  KnobMap map;
  uint32_t base = 0;  // absolute slot holding the knob's authored value
  Range sources;      // the modulation, summed as a mix
  uint32_t destination = 0;
  bool operator==(const Knob&) const = default;
};
struct ScaledMix {
  uint32_t scale = 0;
  Range sources;
  uint32_t destination = 0;
  bool operator==(const ScaledMix&) const = default;
};
struct VoiceSum {
  Range sources;
  uint32_t destination = 0;  // not cleared: every voice adds into it
  bool operator==(const VoiceSum&) const = default;
};
struct Island {
  Range body;  // in `islands`
  bool operator==(const Island&) const = default;
};
// Out of a register: written[current] = read[first frame]; with `same_frame`
// written[current] = read[current].
struct RegisterRead {
  uint32_t read = 0;
  uint32_t written = 0;
  bool same_frame = false;
  bool operator==(const RegisterRead&) const = default;
};
// Into a register: written[first frame] = read[current]; with `same_frame`
// written[current] = read[current].
struct RegisterWrite {
  uint32_t read = 0;
  uint32_t written = 0;
  bool same_frame = false;
  bool operator==(const RegisterWrite&) const = default;
};
struct RegisterRun {
  Range inputs;
  Range outputs;  // written into the registers (first frames) of these slots
  uint32_t node = 0;
  bool operator==(const RegisterRun&) const = default;
};

}  // namespace step

struct Step {
  enum class Kind : uint8_t { Run, Mix, Knob, ScaledMix, VoiceSum, Island, RegisterRead, RegisterWrite, RegisterRun };

  std::variant<step::Run, step::Mix, step::Knob, step::ScaledMix, step::VoiceSum, step::Island, step::RegisterRead,
               step::RegisterWrite, step::RegisterRun>
      op;

  bool operator==(const Step&) const = default;
  Kind kind() const noexcept { return static_cast<Kind>(op.index()); }
};

static_assert(std::is_trivially_copyable_v<Step>);

// The state byte of a module (in `node_states` and `voice_node_states`): mutes change it, and it
// advances after every block, so a fade lasts exactly one block.
enum class NodeState : uint8_t {
  Running = 0,    // runs
  FadingOut = 1,  // runs, outputs ramped down to silence over the block; then Silenced
  Silenced = 2,   // not run, outputs cleared; then Settled
  Settled = 3,    // not run; outputs cleared again only in voice runs
  FadingIn = 4,   // runs, outputs ramped up from silence over the block; then Running
};

// The state a module is in at the next block.
constexpr NodeState next_state(NodeState s) noexcept {
  switch (s) {
    case NodeState::FadingIn: return NodeState::Running;
    case NodeState::FadingOut: return NodeState::Silenced;
    case NodeState::Silenced: return NodeState::Settled;
    default: return s;
  }
}

}  // namespace vesk
