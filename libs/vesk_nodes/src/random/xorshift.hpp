#pragma once
// The random kinds' generator: 32-bit xorshift (shifts 13, 17, 5) from a fixed per-kind seed, so a
// patch replays the same sequence after every construction and reset.

#include <cstdint>

#include "sig.hpp"

namespace vesk::nodes::random {

struct Xorshift32 {
  uint32_t s;

  // audio thread: no lock, no allocation
  uint32_t next() noexcept {
    s = sig::xorshift32(s);
    return s;
  }
  // A value in [−1, 1).
  // audio thread: no lock, no allocation
  float bipolar() noexcept { return (static_cast<float>(next()) * 0x1p-32f) * 2.0f - 1.0f; }
  // A value in [0, 1).
  // audio thread: no lock, no allocation
  float unipolar() noexcept { return (bipolar() + 1.0f) * 0.5f; }
};

}  // namespace vesk::nodes::random
