#pragma once
// Score storage shared by the note players (`note_seq`, `clip`): one `Score` (the playable notes
// of a lane with their indices ordered by position on the cycle) and `Scores` (the live score, a
// bank of eight pattern slots and the key function that orders notes on the cycle).

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "vesk_contract/note_lane.hpp"

namespace vesk::nodes::score {

// Most playable notes a score keeps.
inline constexpr size_t kMaxNotes = 4096;
// The smallest reserved capacity.
inline constexpr size_t kMinReserve = 128;
// Pattern slots of a bank.
inline constexpr size_t kBankSize = 8;

// A note's position on the cycle, from the note and the score's resolution.
using KeyFn = double (*)(const NoteEvent& note, uint64_t resolution) noexcept;

// The start rounded half away from zero to a tick (NaN reads 0, saturating), modulo the resolution
// (at least 1), non-negative.
double tick_key(const NoteEvent& note, uint64_t resolution) noexcept;

// A note is playable when its start is finite and its length finite and above 0.
bool playable(const NoteEvent& note) noexcept;
// The number of playable notes of a lane.
size_t playable_count(std::span<const NoteEvent> notes) noexcept;

class Score {
 public:
  Score() = default;
  // Empty, with room for n notes and indices, resolution 1.
  static Score with_capacity(size_t n);

  // Replaces the notes with the lane's playable notes (at most 4096, in lane order), sets the
  // resolution and orders the indices by (key, index). Control thread only.
  void fill(std::span<const NoteEvent> lane, uint64_t resolution, KeyFn key);
  // True when the resolution is the score's and the lane's playable notes equal the score's one
  // for one. Allocates nothing.
  bool holds(std::span<const NoteEvent> lane, uint64_t resolution) const noexcept;
  // The same resolution and the same notes.
  bool same_as(const Score& other) const noexcept;
  // Room for n notes and indices (never shrinks).
  void reserve(size_t n);

  const std::vector<NoteEvent>& notes() const noexcept { return notes_; }
  const std::vector<uint16_t>& order() const noexcept { return order_; }
  uint64_t resolution() const noexcept { return resolution_; }
  size_t capacity() const noexcept { return notes_.capacity(); }

  friend void swap(Score& a, Score& b) noexcept {
    a.notes_.swap(b.notes_);
    a.order_.swap(b.order_);
    std::swap(a.resolution_, b.resolution_);
  }

 private:
  std::vector<NoteEvent> notes_;
  std::vector<uint16_t> order_;
  uint64_t resolution_ = 1;
};

// One slot of a pattern bank.
struct BankSlot {
  bool filled = false;
  Score score;
};

class Scores {
 public:
  // The live score empty with room for 128, no bank, the given key.
  explicit Scores(KeyFn key);

  // Grows the common reserved capacity to the next power of two at or above max(n, 128), at most
  // 4096; when it grows, the live score and every filled slot but the selected one get that room.
  void reserve_for(size_t n);
  // Reserves for the lane's playable notes and, when the slot exists, fills its score. The slot's
  // flag is not changed. Control thread only.
  void stash(uint32_t slot, std::span<const NoteEvent> lane, uint64_t resolution);
  // Eight fresh slots: flagged ones (other than the selected) with the reserved room; the old
  // bank is freed. Control thread only.
  void configure(uint32_t selected, std::span<const uint32_t> filled);
  // Makes `slot` live when it may be: the live score goes to the selected slot (which becomes
  // filled), the slot's score becomes live. False when nothing changed.
  // audio thread: no lock, no allocation
  bool select(uint32_t slot) noexcept;
  // Fills the live score from a lane. Control thread only.
  void fill_live(std::span<const NoteEvent> lane, uint64_t resolution);

  Score& live() noexcept { return live_; }
  const Score& live() const noexcept { return live_; }
  const std::vector<BankSlot>& bank() const noexcept { return bank_; }
  KeyFn key() const noexcept { return key_; }
  size_t reserved() const noexcept { return reserved_; }
  void set_reserved(size_t n) noexcept { reserved_ = n; }
  uint64_t selected() const noexcept { return selected_; }

 private:
  Score live_;
  std::vector<BankSlot> bank_;
  KeyFn key_;
  size_t reserved_ = kMinReserve;
  uint64_t selected_ = 0;
};

// The reserved capacity for n notes: the next power of two at or above max(n, 128), at most 4096.
size_t reservation(size_t n) noexcept;

}  // namespace vesk::nodes::score
