// The AVX2 forms of the envelope lanes: the advance of sixteen lanes and the gate scan.

#include "envelope/runs.hpp"

#include "vesk_node/simd.hpp"

namespace vesk::nodes::envelope {

using simd::F4;
using simd::F8;

bool lanes_avx2 = simd::wide();

VESK_SIMD_WIDE uint64_t highs_avx2(const float* x, size_t from, size_t n) noexcept { return highs_by<8>(x, from, n); }

VESK_SIMD_WIDE size_t advance16_avx2(float (*lv)[16], size_t i, size_t stop, const F4 (&target)[4],
                                              const F4 (&coef)[4], const F4 (&low)[4],
                                              const F4 (&high)[4], F4 (&y)[4]) noexcept {
  const F8 t0 = join(target[0], target[1]), t1 = join(target[2], target[3]);
  const F8 c0 = join(coef[0], coef[1]), c1 = join(coef[2], coef[3]);
  const F8 l0 = join(low[0], low[1]), l1 = join(low[2], low[3]);
  const F8 h0 = join(high[0], high[1]), h1 = join(high[2], high[3]);
  F8 y0 = join(y[0], y[1]), y1 = join(y[2], y[3]);
  for (; i < stop; ++i) {
    // The four-lane form's operations: y + (target − y)·coef, then next > low and next < high.
    const F8 n0 = y0 + (t0 - y0) * c0;
    const F8 n1 = y1 + (t1 - y1) * c1;
    const F8 in0 = (n0 > l0) & (n0 < h0);
    const F8 in1 = (n1 > l1) & (n1 < h1);
    if (bits(in0 & in1) != 0xff) break;
    y0 = n0, y1 = n1;
    y0.store_aligned(lv[i]);
    y1.store_aligned(lv[i] + 8);
  }
  y[0] = low_half(y0), y[1] = high_half(y0);
  y[2] = low_half(y1), y[3] = high_half(y1);
  simd::leave_wide();
  return i;
}

}  // namespace vesk::nodes::envelope
