#pragma once
// Mono voices cost one channel. A voice fed the same signal on both channels (most voices are)
// would compute everything twice; a kind that keeps per-channel state computes the left channel
// only when, for this block, every input it reads per channel holds the same bits on both
// channels and its two channel states are equal, then copies the left results to the right. The
// result is bit-identical to computing both (the same operations on the same bits), which
// `EveryKind.MonoShortcutIsBitIdentical` checks for every kind with the shortcut on and off.

#include <cstring>
#include <type_traits>

#include "vesk_node/io.hpp"

namespace vesk::nodes::mono {

// Whether kinds take the shortcut (on unless a test compares both ways).
bool enabled() noexcept;
void set_enabled(bool on) noexcept;

// True when both channels of `s` hold the same bits over `frames`.
// audio thread: no lock, no allocation
inline bool same(const SlotIn& s, size_t frames) noexcept {
  return std::memcmp(s.left.data(), s.right.data(), frames * sizeof(float)) == 0;
}

// True when the shortcut is on and every one of `inputs` is the same on both channels.
// audio thread: no lock, no allocation
template <typename... In>
bool inputs_same(size_t frames, const In&... inputs) noexcept {
  return enabled() && (same(inputs, frames) && ...);
}

// True when the shortcut is on and every input of `io` named (by position) is the same on both
// channels: marked so by the runtime (`NodeIo::alike`), or compared where it is not.
// audio thread: no lock, no allocation
template <typename... Index>
bool inputs_same(const NodeIo& io, Index... inputs) noexcept {
  return enabled() && ((io.both_alike(inputs) || same(io.input(inputs), io.frames)) && ...);
}

// True when two channel states hold the same bits.
// audio thread: no lock, no allocation
template <typename T>
bool same_state(const T& a, const T& b) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Copies the left channel of each output to its right.
// audio thread: no lock, no allocation
template <typename... Out>
void copy_left(const Out&... outputs) noexcept {
  (std::memcpy(outputs.right.data(), outputs.left.data(), outputs.left.size() * sizeof(float)), ...);
}

}  // namespace vesk::nodes::mono
