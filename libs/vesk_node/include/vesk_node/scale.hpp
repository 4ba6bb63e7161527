#pragma once
// Twelve-step scale masks, used by pitch quantising and the keyboard view: bit k (0..11) allows
// pitch class k, counted from A (0 is A, 3 is C).

#include <cstdint>
#include <span>

namespace vesk::scale {

// Bit k set when element k (of the first twelve) is at least 0.5; an empty list gives 0.
uint16_t mask_of(std::span<const float> steps) noexcept;

// True when the mask allows the pitch class (taken modulo 12 into 0..11, negatives too).
// audio thread: no lock, no allocation
bool allows(uint16_t mask, int32_t pitch_class) noexcept;

}  // namespace vesk::scale
