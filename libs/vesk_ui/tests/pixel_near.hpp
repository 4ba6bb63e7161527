#pragma once
// Pixel comparisons for the pixel tests: a channel of a 0xRRGGBB pixel, and whether two pixels are
// within a tolerance in every channel.

#include <cstdint>
#include <cstdlib>

namespace vesk::ui::pixel_checks {

inline int channel(uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xff); }

inline bool near(uint32_t got, uint32_t want, int tolerance = 3) {
  for (int shift : {16, 8, 0})
    if (std::abs(channel(got, shift) - channel(want, shift)) > tolerance) return false;
  return true;
}

}  // namespace vesk::ui::pixel_checks
