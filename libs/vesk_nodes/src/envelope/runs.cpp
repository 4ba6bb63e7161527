// The AVX2 forms of the envelope lanes: the advance of sixteen lanes and the gate scan.

#include "envelope/runs.hpp"

#include <immintrin.h>

namespace vesk::nodes::envelope {

bool lanes_avx2 = [] {
  __builtin_cpu_init();  // static initialisers may run before the library's own
  return __builtin_cpu_supports("avx2") != 0;
}();

namespace {

[[gnu::target("avx2"), gnu::always_inline]] inline __m256 join(__m128 lo, __m128 hi) noexcept {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

}  // namespace

[[gnu::target("avx2")]] uint64_t highs_avx2(const float* x, size_t from, size_t n) noexcept {
  const __m256 half = _mm256_set1_ps(0.5f);
  uint64_t bits = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8)
    bits |= static_cast<uint64_t>(_mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(x + from + i), half, _CMP_GT_OS)))
            << i;
  _mm256_zeroupper();
  for (; i < n; ++i) bits |= static_cast<uint64_t>(x[from + i] > 0.5f) << i;
  return bits;
}

[[gnu::target("avx2")]] size_t advance16_avx2(float (*lv)[16], size_t i, size_t stop, const __m128 (&target)[4],
                                              const __m128 (&coef)[4], const __m128 (&low)[4],
                                              const __m128 (&high)[4], __m128 (&y)[4]) noexcept {
  const __m256 t0 = join(target[0], target[1]), t1 = join(target[2], target[3]);
  const __m256 c0 = join(coef[0], coef[1]), c1 = join(coef[2], coef[3]);
  const __m256 l0 = join(low[0], low[1]), l1 = join(low[2], low[3]);
  const __m256 h0 = join(high[0], high[1]), h1 = join(high[2], high[3]);
  __m256 y0 = join(y[0], y[1]), y1 = join(y[2], y[3]);
  for (; i < stop; ++i) {
    // The four-lane form's operations: y + (target − y)·coef, then next > low and next < high.
    const __m256 n0 = _mm256_add_ps(y0, _mm256_mul_ps(_mm256_sub_ps(t0, y0), c0));
    const __m256 n1 = _mm256_add_ps(y1, _mm256_mul_ps(_mm256_sub_ps(t1, y1), c1));
    const __m256 in0 = _mm256_and_ps(_mm256_cmp_ps(n0, l0, _CMP_GT_OS), _mm256_cmp_ps(n0, h0, _CMP_LT_OS));
    const __m256 in1 = _mm256_and_ps(_mm256_cmp_ps(n1, l1, _CMP_GT_OS), _mm256_cmp_ps(n1, h1, _CMP_LT_OS));
    if (_mm256_movemask_ps(_mm256_and_ps(in0, in1)) != 0xff) break;
    y0 = n0, y1 = n1;
    _mm256_store_ps(lv[i], y0);
    _mm256_store_ps(lv[i] + 8, y1);
  }
  y[0] = _mm256_castps256_ps128(y0), y[1] = _mm256_extractf128_ps(y0, 1);
  y[2] = _mm256_castps256_ps128(y1), y[3] = _mm256_extractf128_ps(y1, 1);
  _mm256_zeroupper();
  return i;
}

}  // namespace vesk::nodes::envelope
