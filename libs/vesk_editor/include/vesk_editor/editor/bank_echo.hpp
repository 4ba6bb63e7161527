#pragma once
// The echo filter between the engine's macro bank and the editor. The shell writes macro values
// that came from the editor into the bank and records each write here; once per frame it polls the
// bank: a slot that moved to the value the shell wrote is the editor's own write coming back and
// is dropped, any other move (a controller, the gesture player) is handed to the editor. Held by
// the shell for the open editor; polled under the editor's lock.

#include <array>
#include <cstddef>
#include <optional>

#include "vesk_node/macro_bank.hpp"

namespace vesk::editor {

class BankEcho {
 public:
  static constexpr size_t kSlots = MacroBank::kSlots;

  // Nothing written; the bank last seen at zeros (a new bank).
  BankEcho() = default;

  // The shell wrote `value` (clamped to 0..1, not-a-number as 0, as the bank stores it) into
  // slot 0..7; slots past 7 are ignored.
  void wrote(size_t slot, float value);
  // The value a write to the slot waits to see come back, if any.
  std::optional<float> pending(size_t slot) const;

  // Reads the bank once. For each slot, in order, whose value differs from the last one seen: it
  // becomes the last seen; when it is the slot's pending write, the write is settled and nothing
  // else happens; otherwise `hand_over(slot, value)` gives it to the editor (a live, unrecorded
  // macro change) and answers whether that changed anything. True when any hand-over did.
  template <class HandOver>
  bool poll(const MacroBank& bank, HandOver&& hand_over) {
    const std::array<float, kSlots> values = bank.values();
    bool changed = false;
    for (size_t slot = 0; slot < kSlots; ++slot) {
      const float value = values[slot];
      if (value == seen_[slot]) continue;
      seen_[slot] = value;
      if (pending_[slot] && *pending_[slot] == value) {
        pending_[slot].reset();
        continue;
      }
      if (hand_over(slot, value)) changed = true;
    }
    return changed;
  }

 private:
  std::array<std::optional<float>, kSlots> pending_{};
  std::array<float, kSlots> seen_{};
};

}  // namespace vesk::editor
