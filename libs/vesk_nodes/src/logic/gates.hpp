#pragma once
// What the logic kinds share: the high test and a rising-edge detector.

#include "sig.hpp"

namespace vesk::nodes::logic {

// High is strictly above 0.5; not-a-number is low.
using sig::high;

// Remembers whether the previous sample was high; false after construction and reset.
struct Edge {
  bool was_high = false;
  // True on a high sample whose previous sample was not high.
  bool rising(float v) noexcept {
    const bool h = high(v);
    const bool rose = h && !was_high;
    was_high = h;
    return rose;
  }
};

}  // namespace vesk::nodes::logic
