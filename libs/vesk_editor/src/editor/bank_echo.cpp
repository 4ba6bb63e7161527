/*
 * Keeps the last value written to each slot, within 0 to 1.
 */
#include "vesk_editor/editor/bank_echo.hpp"

#include <algorithm>
#include <cmath>

namespace vesk::editor {

void BankEcho::wrote(size_t slot, float value) {
  if (slot >= kSlots) return;
  // std::clamp would pass NaN through, so it becomes 0 first.
  pending_[slot] = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

std::optional<float> BankEcho::pending(size_t slot) const {
  if (slot >= kSlots) return std::nullopt;
  return pending_[slot];
}

}  // namespace vesk::editor
