#pragma once
// `clip`: a free-timed polyphonic phrase on a loop of whole bars, locked to the transport. Its
// notes sit at fractions of the loop and may overlap and carry expression curves; the node turns
// them into timed start, end and expression messages and computes the loop's phase.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "vesk_node/node.hpp"
#include "vesk_node/spec.hpp"
#include "vesk_nodes/score.hpp"

namespace vesk::nodes::note_io {

// The phrase a new clip plays: two three-note chords, half a loop each.
extern const std::array<NoteEvent, 6> CLIP_DEFAULT_NOTES;

// A note's position on the loop: the fractional part of its start, a negative one moved up by 1.
double cycle_position(const NoteEvent& note, uint64_t resolution) noexcept;

class Clip final : public Node {
 public:
  static constexpr uint16_t kNotes = 1;

  struct Held {
    double start = 0;  // beats
    double end = 0;
    uint32_t id = 0;
    float detune = 0;    // octaves
    uint16_t index = 0;  // in the live score; 0xFFFF once orphaned
    uint8_t key = 0;
  };
  struct Pending {
    double beat = 0;
    uint16_t index = 0;
  };

  Clip();

  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override;
  // audio thread: no lock, no allocation
  void reset() noexcept override { restart_ = true; }
  // Control 1, free positions only. Control thread only.
  void set_notes(uint16_t control, const NoteLane& lane) override;
  std::unique_ptr<Prepared> prepare_notes(uint16_t control, const NoteLane& lane) const override;
  // audio thread: no lock, no allocation
  void apply_prepared(std::unique_ptr<Prepared>& prepared) noexcept override;
  // Control thread only.
  void configure_patterns(uint32_t selected, std::span<const uint32_t> slots) override;
  void set_pattern_notes(uint32_t slot, uint16_t control, const NoteLane& lane) override;
  // audio thread: no lock, no allocation
  void select_pattern(uint32_t slot) noexcept override;
  // audio thread: no lock, no allocation
  void adopt_structure(Node& previous) noexcept override;
  // audio thread: no lock, no allocation
  NoteOutbox* notes_out() noexcept override { return &outbox_; }

  const score::Scores& scores() const noexcept { return scores_; }
  std::span<const Held> held() const noexcept { return {held_.data(), count_}; }
  size_t pending_capacity() const noexcept { return pending_.capacity(); }
  double anchor() const noexcept { return anchor_; }

 private:
  // The inputs, in the order of the kind's input ports.
  enum Input : size_t { kInBars = 0, kInMode = 1, kInPriority = 2, kInVoices = 3, kInGlide = 4, kInFingered = 5,
                        kInUnison = 6, kInDetune = 7, kInWidth = 8, kInHold = 9, kInRate = 10, kInDirection = 11,
                        kInRange = 12, kInDuty = 13 };

  void release(size_t i, uint32_t frame) noexcept;
  void release_all(uint32_t frame) noexcept;
  size_t free_places() const noexcept { return outbox_.capacity() - outbox_.len(); }

  score::Scores scores_;
  std::array<Held, 16> held_{};
  size_t count_ = 0;
  std::vector<Pending> pending_;
  NoteOutbox outbox_;
  double anchor_ = 0;
  uint32_t next_id_ = 0;
  bool restart_ = false;
  bool was_playing_ = false;
};

}  // namespace vesk::nodes::note_io
