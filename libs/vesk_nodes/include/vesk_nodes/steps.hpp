#pragma once
// The step sequencers of the LFO category, all walking one `seq::StepLane` per lane on an incoming
// clock: `step_seq`, `cv_steps`, `pitch_steps`, `gate_steps` and the three-lane `sequencer` with
// its bank of eight patterns.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "vesk_node/node.hpp"
#include "vesk_node/spec.hpp"
#include "vesk_nodes/seq.hpp"

namespace vesk::nodes::lfo {


// The seed every gate roll starts from, after construction and `reset`.
inline constexpr uint32_t kRollSeed = 0x5EED5EED;

// Shared by the single-lane kinds: the lane, its control id, array and shape operations.
class SingleLane : public Node {
 public:
  SingleLane(uint16_t control, std::span<const float> values) : control_(control), lane_(values) {}
  // audio thread: no lock, no allocation
  void set_array(uint16_t control, std::span<const float> values) noexcept override;
  // Control thread only.
  void set_sequence(uint16_t control, const Sequence& shape) override;
  std::unique_ptr<Prepared> prepare_sequence(uint16_t control, const Sequence& shape) const override;
  // audio thread: no lock, no allocation
  void apply_prepared(std::unique_ptr<Prepared>& prepared) noexcept override;

  const seq::StepLane& lane() const noexcept { return lane_; }

 protected:
  uint16_t control_;
  seq::StepLane lane_;
};

// `step_seq`: any values, hold or glide, with polarity.
class StepSeq final : public SingleLane {
 public:
  StepSeq();
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override;
  // audio thread: no lock, no allocation
  void reset() noexcept override;

 private:
  // The inputs and the outputs, each in the order of the kind's ports.
  enum Input : size_t { kInClock = 0, kInMode = 1, kInDirection = 2, kInPolarity = 3, kInSteps = 4, kInExpand = 5 };
  enum Output : size_t { kOutOut = 0, kOutPhase = 1 };
};

// `cv_steps` (depth and slew) and `pitch_steps` (polarity, transpose and glide).
class SmoothSteps final : public SingleLane {
 public:
  enum class Flavour : uint8_t { Cv, Pitch };
  explicit SmoothSteps(Flavour flavour);
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override;
  // audio thread: no lock, no allocation
  void reset() noexcept override;

 private:
  // The inputs, in the order of the kinds' input ports: the first four are shared, then `cv_steps` goes
  // on with amount and slew, `pitch_steps` with polarity, transpose and glide.
  enum Input : size_t { kInClock = 0, kInDirection = 1, kInSteps = 2, kInExpand = 3,
                        kInAmount = 4, kInSlew = 5,
                        kInPolarity = 4, kInTranspose = 5, kInGlide = 6 };
  // The outputs, in the order of both kinds' output ports.
  enum Output : size_t { kOutOut = 0, kOutPhase = 1 };

  Flavour flavour_;
  float state_ = 0;
};

// `gate_steps`: per-step chances rolled on each step.
class GateSteps final : public SingleLane {
 public:
  GateSteps();
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override;
  // audio thread: no lock, no allocation
  void reset() noexcept override;

 private:
  // The inputs and the outputs, each in the order of the kind's ports.
  enum Input : size_t { kInClock = 0, kInDirection = 1, kInSteps = 2, kInExpand = 3, kInPolarity = 4, kInDensity = 5 };
  enum Output : size_t { kOutOut = 0, kOutPhase = 1 };

  uint32_t random_ = kRollSeed;
  bool last_roll_ = false;
};

// `sequencer`: pitch, gate and cv lanes on one clock, each its own length, with eight patterns.
class Sequencer final : public Node {
 public:
  static constexpr uint16_t kPitch = 4, kGate = 5, kCv = 6;
  static constexpr size_t kBankSize = 8;

  struct BankSlot {
    std::array<seq::LaneContent, 3> lanes;
    bool filled = false;
  };

  Sequencer();
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override;
  // audio thread: no lock, no allocation
  void reset() noexcept override;
  // audio thread: no lock, no allocation
  void set_array(uint16_t control, std::span<const float> values) noexcept override;
  // Control thread only.
  void set_sequence(uint16_t control, const Sequence& shape) override;
  std::unique_ptr<Prepared> prepare_sequence(uint16_t control, const Sequence& shape) const override;
  // audio thread: no lock, no allocation
  void apply_prepared(std::unique_ptr<Prepared>& prepared) noexcept override;
  // Control thread only.
  void configure_patterns(uint32_t selected, std::span<const uint32_t> slots) override;
  void set_pattern_array(uint32_t slot, uint16_t control, std::span<const float> values) override;
  void set_pattern_sequence(uint32_t slot, uint16_t control, const Sequence& shape) override;
  // audio thread: no lock, no allocation
  void select_pattern(uint32_t slot) noexcept override;

  const seq::StepLane& lane(size_t i) const noexcept { return lanes_[i]; }
  const std::vector<BankSlot>& bank() const noexcept { return bank_; }
  uint64_t selected() const noexcept { return selected_; }

 private:
  // The inputs and the outputs, each in the order of the kind's ports.
  enum Input : size_t { kInClock = 0, kInTranspose = 1, kInDensity = 2, kInGlide = 3, kInSlew = 4 };
  enum Output : size_t { kOutPitch = 0, kOutGate = 1, kOutCv = 2, kOutPitchPhase = 3, kOutGatePhase = 4,
                         kOutCvPhase = 5 };

  std::array<seq::StepLane, 3> lanes_;
  std::vector<BankSlot> bank_;
  uint32_t random_ = kRollSeed;
  bool last_roll_ = false;
  uint64_t selected_ = 0;
  float glide_ = 0;
  float slew_ = 0;
};

}  // namespace vesk::nodes::lfo
