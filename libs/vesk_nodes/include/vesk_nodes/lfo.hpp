#pragma once
// The LFO category: `clock` (a gate on a division of the transport), `lfo` (free or synced),
// `cv_curve` (drawn curve lanes read along a clocked cycle), the step sequencers (steps.hpp) and
// the note sequencer (note_seq.hpp).

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "vesk_contract/gesture.hpp"
#include "vesk_node/node.hpp"
#include "vesk_node/spec.hpp"
#include "vesk_nodes/seq.hpp"

namespace vesk::nodes::lfo {


namespace clock {
// Pulses per beat of a division knob value (NaN reads row 0; clamped to 0..17 and rounded).
// audio thread: no lock, no allocation
float ppb(float division) noexcept;
}  // namespace clock

// `clock`: a 50 % gate that rises exactly on the division lines; no state.
class Clock final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override;

 private:
  // The inputs and the outputs, each in the order of the kind's ports.
  enum Input : size_t { kInPhase = 0, kInDiv = 1, kInMult = 2 };
  enum Output : size_t { kOutOut = 0 };
};

// `lfo`: sine, triangle, saw or square; free-running, synced to a cabled phase, or synced to the
// transport (snapping on entry, gliding onto the transport over 100 ms when play starts).
class Lfo final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override;
  // Voices locked to the transport with knobs that hold through the block share their transport
  // phases (one computation per rate) and add only their own offsets; the others run alone.
  // audio thread: no lock, no allocation
  void process_voices(std::span<Node* const> voices, std::span<NodeIo> ios,
                      const BlockContext& ctx) noexcept override;
  // audio thread: no lock, no allocation
  void reset() noexcept override;
  // Takes over the whole running state of a previous `Lfo`.
  // audio thread: no lock, no allocation
  void adopt_structure(Node& previous) noexcept override;

  struct State {
    double free_phase = 0;
    double synced_phase = 0;
    double lock_error = 0;
    uint32_t glide_length = 0;
    uint32_t glide_remaining = 0;
    bool synced_last = false;
    bool locked = false;
    bool operator==(const State&) const = default;
  };
  const State& state() const noexcept { return s_; }

 private:
  // The inputs, in the order of the kind's input ports.
  enum Input : size_t { kInPhase = 0, kInShape = 1, kInRate = 2, kInSync = 3, kInOffset = 4, kInBipolar = 5 };
  // The knobs that decide whether a block runs in one piece (every input but the phase), as input bits.
  static constexpr uint32_t kKnobs = 1u << kInShape | 1u << kInRate | 1u << kInSync | 1u << kInOffset | 1u << kInBipolar;

  State s_;
};

// The naive wave shapes the `lfo` uses: 0 sine, 1 triangle, 2 saw, 3 square (anything else sine).
// audio thread: no lock, no allocation
float lfo_shape(int32_t shape, float phase) noexcept;

// `cv_curve`: up to eight curve lanes read at the head's phase, scaled by `amount` and slewed.
class CvCurve final : public Node {
 public:
  static constexpr size_t kLanes = 8;
  static constexpr uint16_t kFirstControl = 16;

  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override;
  // audio thread: no lock, no allocation
  void reset() noexcept override;
  // Controls 16..23: lane 0..7 keeps a copy of the sequence. Control thread only.
  void set_sequence(uint16_t control, const Sequence& sequence) override;
  std::unique_ptr<Prepared> prepare_sequence(uint16_t control, const Sequence& sequence) const override;
  // audio thread: no lock, no allocation
  void apply_prepared(std::unique_ptr<Prepared>& prepared) noexcept override;

  const std::optional<Sequence>& curve(size_t lane) const { return curves_[lane]; }

 private:
  // The inputs, in the order of the kind's input ports; the outputs: the phase, then one a lane.
  enum Input : size_t { kInClock = 0, kInSteps = 1, kInAmount = 2, kInSlew = 3 };
  enum Output : size_t { kOutPhase = 0, kOutLanes = 1 };

  std::array<std::optional<Sequence>, kLanes> curves_{};
  std::array<float, kLanes> slew_{};
  seq::Follower follow_;
};

}  // namespace vesk::nodes::lfo
