/*
 * Packs scale steps into a 12-bit mask and tests pitch classes against it.
 */
#include "vesk_node/scale.hpp"

#include <algorithm>

namespace vesk::scale {

// Steps {1, 0, 1} set bits 0 and 2, giving 5; entries after the twelfth are ignored.
uint16_t mask_of(std::span<const float> steps) noexcept {
  uint16_t mask = 0;
  const size_t n = std::min<size_t>(steps.size(), 12);
  for (size_t k = 0; k < n; ++k)
    if (steps[k] >= 0.5f) mask = static_cast<uint16_t>(mask | (1u << k));
  return mask;
}

bool allows(uint16_t mask, int32_t pitch_class) noexcept {
  // The second wrap handles negatives: -1 becomes 11.
  const int32_t k = ((pitch_class % 12) + 12) % 12;
  return (mask >> k) & 1u;
}

}  // namespace vesk::scale
