#include "vesk_node/fill.hpp"

#include <immintrin.h>

namespace vesk::fill_detail {

const bool wide = [] {
  __builtin_cpu_init();  // static initialisers may run before the library's own
  return __builtin_cpu_supports("avx2") != 0;
}();

[[gnu::target("avx2")]] void fill_wide(float* x, size_t n, float value) noexcept {
  const __m256 v = _mm256_set1_ps(value);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    _mm256_storeu_ps(x + i, v), _mm256_storeu_ps(x + i + 8, v);
    _mm256_storeu_ps(x + i + 16, v), _mm256_storeu_ps(x + i + 24, v);
  }
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(x + i, v);
  _mm256_zeroupper();
  for (; i < n; ++i) x[i] = value;
}

}  // namespace vesk::fill_detail
