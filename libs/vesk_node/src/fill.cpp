/*
 * Fills a float buffer with one value, 32 floats per pass, then 8, then singly, so no length needs
 * padding.
 */
#include "vesk_node/fill.hpp"

namespace vesk::fill_detail {

VESK_SIMD_WIDE void fill_wide(float* x, size_t n, float value) noexcept {
  const auto v = simd::Floats<8>::splat(value);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    v.store(x + i), v.store(x + i + 8);
    v.store(x + i + 16), v.store(x + i + 24);
  }
  for (; i + 8 <= n; i += 8) v.store(x + i);
  for (; i < n; ++i) x[i] = value;
}

}  // namespace vesk::fill_detail
