#pragma once
// `note_seq`: plays a note lane (a score on a cycle of whole ticks) on voices of its own, on the
// transport (a number of bars per cycle) or one tick per edge of a cabled clock, with a bank of
// eight patterns. It emits start, end and expression messages into its note outbox.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "vesk_node/node.hpp"
#include "vesk_node/spec.hpp"
#include "vesk_nodes/score.hpp"
#include "vesk_nodes/seq.hpp"

namespace vesk::nodes::lfo {

// The default score: six notes on 16 ticks.
extern const std::array<NoteEvent, 6> DEFAULT_NOTES;

// Room in a note player's outbox.
inline constexpr size_t kOutboxPlaces = 592;
// A block's events need this many free places; its expressions this many.
inline constexpr size_t kEventRoom = 32;
inline constexpr size_t kExpressionRoom = 80;
// The score index of a note whose pattern was switched away.
inline constexpr uint16_t kOrphan = 0xFFFF;

class NoteSeq final : public Node {
 public:
  static constexpr uint16_t kNotes = 1;

  // One note sounding.
  struct Sounding {
    uint32_t id = 0;
    uint32_t remaining = 0;  // ticks
    uint32_t length = 0;     // ticks
    float detune = 0;        // octaves
    uint16_t index = 0;      // in the live score; kOrphan once switched away
    uint8_t key = 0;
  };

  NoteSeq();

  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override;
  // audio thread: no lock, no allocation
  void reset() noexcept override;
  // Control 1: a changed lane ends what sounds and becomes the live score. Control thread only.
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
  std::span<const Sounding> sounding() const noexcept { return {sounding_.data(), count_}; }

 private:
  // The inputs, in the order of the kind's input ports.
  enum Input : size_t { kInClock = 0, kInTranspose = 1, kInBars = 2, kInMode = 3, kInPriority = 4, kInVoices = 5,
                        kInGlide = 6, kInFingered = 7, kInUnison = 8, kInDetune = 9, kInWidth = 10, kInHold = 11,
                        kInRate = 12, kInDirection = 13, kInRange = 14, kInDuty = 15 };

  void advance(uint64_t tick, uint32_t frame, float transpose) noexcept;
  void publish_expression(uint32_t frame, float x) noexcept;
  void end_all(uint32_t frame) noexcept;
  void remove(size_t i, uint32_t frame) noexcept;
  size_t free_places() const noexcept { return outbox_.capacity() - outbox_.len(); }

  std::optional<int64_t> last_tick_;
  score::Scores scores_;
  std::array<Sounding, 16> sounding_{};
  size_t count_ = 0;
  NoteOutbox outbox_;
  seq::Follower follow_;
  double anchor_ = 0;
  // The second edge timer (the expression position in clock mode).
  float since_ = 0;
  float period_ = 0;
  bool gate_high_ = false;
  bool measurable_ = false;
  uint32_t next_id_ = 0;
  bool was_playing_ = false;
  bool fresh_ = false;
};

// Content for a note player's lane, prepared off the audio thread.
class PreparedScore final : public Prepared {
 public:
  PreparedScore(uint16_t control, score::Score s) : Prepared(control), score(std::move(s)) {}
  score::Score score;  // in: the new score; out: the one replaced
  size_t reserved = 0;
};

}  // namespace vesk::nodes::lfo
