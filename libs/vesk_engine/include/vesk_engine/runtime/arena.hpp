#pragma once
// The compiler's slot allocator. While a plan is compiled the `Arena` hands out slot references
// (see slot_ref.hpp), checks every binding a step makes, and is finally sealed into the pool
// layout: how many slots the pool holds and where each voice's private block begins. A failed
// check is an `ArenaError`, which the compiler reports as a compile error.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dorvek_serial/result.hpp"

namespace vesk {

struct ArenaError {
  enum class Kind : uint8_t {
    OutsideArena,    // "slot {index} is outside the arena (limit {limit})" ("voice-relative slot …")
    MixedVoiceSets,  // "one step binds per-voice slots of voice sets {first} and {other}"
    Full,            // "more voice sets or per-voice slots than fit"
    RangePastEnd,    // "binding range {start}..{end} reaches past {length}"
    DoubleOutput,    // "two outputs bound to slot {slot}"
    InputIsOutput,   // "slot {slot} is bound as both an input and an output"
    WritesSilence,   // "a step writes the shared silence slot"
    TooManyOutputs,  // "{count} outputs exceeds the 32-bit take mask"
    SealMismatch,    // "plan sealed for {sealed} slots, pool has {pool}"
  };
  Kind kind = Kind::Full;
  // The numbers the message names, in its order: OutsideArena (index, limit, and `voice`),
  // MixedVoiceSets (first, other), RangePastEnd (start, count, length), DoubleOutput and
  // InputIsOutput (slot), TooManyOutputs (count), SealMismatch (sealed, pool).
  bool voice = false;
  uint64_t a = 0;
  uint64_t b = 0;
  uint64_t c = 0;

  static ArenaError outside(bool voice, uint32_t index, uint32_t limit) {
    return {Kind::OutsideArena, voice, index, limit, 0};
  }
  static ArenaError mixed(uint32_t first, uint32_t other) { return {Kind::MixedVoiceSets, false, first, other, 0}; }
  static ArenaError full() { return {Kind::Full, false, 0, 0, 0}; }
  static ArenaError range(uint64_t start, uint64_t count, uint64_t length) {
    return {Kind::RangePastEnd, false, start, count, length};
  }
  static ArenaError double_output(uint32_t slot) { return {Kind::DoubleOutput, false, slot, 0, 0}; }
  static ArenaError input_is_output(uint32_t slot) { return {Kind::InputIsOutput, false, slot, 0, 0}; }
  static ArenaError writes_silence() { return {Kind::WritesSilence, false, 0, 0, 0}; }
  static ArenaError too_many_outputs(uint64_t count) { return {Kind::TooManyOutputs, false, count, 0, 0}; }
  static ArenaError seal_mismatch(uint64_t sealed, uint64_t pool) {
    return {Kind::SealMismatch, false, sealed, pool, 0};
  }

  std::string message() const;
  bool operator==(const ArenaError&) const = default;
};

// A checked node run: inputs and outputs as ranges of one reference list.
struct NodeBinding {
  uint32_t inputs_start = 0;
  uint32_t inputs_count = 0;
  uint32_t outputs_start = 0;
  uint32_t outputs_count = 0;
  bool operator==(const NodeBinding&) const = default;
};

// A checked mix: the sources as a range of one reference list, and the destination reference.
struct MixBinding {
  uint32_t sources_start = 0;
  uint32_t sources_count = 0;
  uint32_t destination = 0;
  bool operator==(const MixBinding&) const = default;
};

// A checked register copy: one sample from `read` to `written`.
struct RegisterPair {
  uint32_t read = 0;
  uint32_t written = 0;
  bool operator==(const RegisterPair&) const = default;
};

// What a sealed arena says about the pool.
struct SealedLayout {
  uint64_t slot_frames = 0;           // the slot width, passed through
  uint32_t slots = 0;                 // slots the pool must hold
  std::vector<uint32_t> voice_bases;  // one base slot per voice, set 0's voices first
};

// Control thread only (the compiler).
struct Arena {
  static constexpr uint32_t kMaxOutputs = 32;  // the node interface's 32-bit take mask

  std::vector<uint32_t> set_slots;  // per-voice slots allocated so far, per voice set
  uint32_t shared = 2;              // shared slots allocated so far; 0 (silence) and 1 are taken
  bool full = false;                // an allocation could not be represented (sticky)

  // A new voice-relative reference in `set`. A set above 4095 or a full set marks the arena
  // `full` and answers 0 (then every later check that binds anything fails with `Full`).
  uint32_t alloc_voice(uint32_t set);

  // A mix summing list[start..start+count] into `destination`, optionally times `scale`.
  dorvek::Result<MixBinding, ArenaError> mix(std::span<const uint32_t> list, uint32_t start, uint32_t count,
                                             uint32_t destination, std::optional<uint32_t> scale) const;
  // A node run whose inputs and outputs are ranges of `list`. A binding with neither inputs nor
  // outputs passes even when the arena is full.
  dorvek::Result<NodeBinding, ArenaError> bind(std::span<const uint32_t> list, uint32_t inputs_start,
                                               uint32_t inputs_count, uint32_t outputs_start,
                                               uint32_t outputs_count) const;
  // A register copy from `read` to `written` (a shared slot may pair with a voice-relative one).
  dorvek::Result<RegisterPair, ArenaError> delay(uint32_t read, uint32_t written) const;
  // The absolute slots of `refs` for the voice whose block starts at `voice_base`; stops at the
  // first reference outside the arena.
  dorvek::Result<std::vector<uint32_t>, ArenaError> table(std::span<const uint32_t> refs,
                                                          uint32_t voice_base) const;
  // The pool layout for `voices[i]` voices of set i, slots `slot_frames` wide.
  SealedLayout seal(std::span<const uint32_t> voices, uint64_t slot_frames) const;

  // Nothing when `ref` lies inside the arena, else the `OutsideArena` error for it.
  std::optional<ArenaError> outside(uint32_t ref) const { return outside(ref, set_slots, shared); }
  // The same test against `set_slots` per-voice slots per set and `shared` shared slots.
  static std::optional<ArenaError> outside(uint32_t ref, std::span<const uint32_t> set_slots, uint32_t shared);
};

}  // namespace vesk
