#pragma once
// Slot references: how a step names a stereo slot of the plan's buffer pool.
//
// A reference is one unsigned 32-bit word:
//   - top bit clear: a shared slot, the value is the absolute slot number;
//   - top bit set: a voice-relative slot, with the voice set in bits 19..30 (0..4095) and the
//     slot's index inside one voice's private block in bits 0..18 (0..524,287). At run time it
//     resolves to index + the base slot of the voice being processed; the set bits only serve the
//     compiler's checks.
// Shared slot 0 is the silence slot: never written, always zeros.

#include <cstdint>

namespace vesk::slot_ref {

inline constexpr uint32_t kVoiceBit = 0x8000'0000u;
inline constexpr uint32_t kIndexMask = 0x7FFFFu;          // bits 0..18
inline constexpr uint32_t kSetShift = 19;
inline constexpr uint32_t kMaxSet = 4095;                // bits 19..30
inline constexpr uint32_t kSetCapacity = kIndexMask + 1;  // per-voice slots one set can hold
inline constexpr uint32_t kSilence = 0;

constexpr bool is_voice(uint32_t ref) noexcept { return (ref & kVoiceBit) != 0; }
// The voice set of a voice-relative reference.
constexpr uint32_t voice_set(uint32_t ref) noexcept { return (ref >> kSetShift) & kMaxSet; }
// The index inside the voice's block of a voice-relative reference.
constexpr uint32_t index(uint32_t ref) noexcept { return ref & kIndexMask; }
// A voice-relative reference (set and index are masked to their fields).
constexpr uint32_t voice(uint32_t set, uint32_t index) noexcept {
  return kVoiceBit | ((set & kMaxSet) << kSetShift) | (index & kIndexMask);
}
// The absolute slot of a reference for a voice whose private block starts at `voice_base`
// (0 for shared runs). A shared reference is its own slot.
constexpr uint32_t resolve(uint32_t ref, uint32_t voice_base) noexcept {
  return is_voice(ref) ? index(ref) + voice_base : ref;
}

}  // namespace vesk::slot_ref
