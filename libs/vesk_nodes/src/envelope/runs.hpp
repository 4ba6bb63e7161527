#pragma once
// Four envelopes at once, one per SIMD lane, with still knobs. Between events every lane does
// y ← y + (target − y)·coef, which is the one frame of its current stage, with the same
// operations; a frame is an event when a lane's gate or trigger changes there or a lane's stage
// would end there (its next level crosses the stage's bound), and on an event frame each lane
// runs its own one-frame code instead. A lane whose level has come to rest (released to 0)
// holds it with coef 0, which leaves its bits as they are.

#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "envelope/stage.hpp"

namespace vesk::nodes::envelope {

// A lane's work until its next event: y ← y + (target − y)·coef while the next level stays
// strictly between `lo` and `hi`; any other next level (not-a-number too) is an event, where the
// lane runs its own code. A lane at rest keeps its level with coef 0; `always()` makes every
// frame an event (the rare stages this form does not cover).
struct LanePlan {
  float target = 0, coef = 0;
  float lo = -INFINITY, hi = INFINITY;

  static LanePlan always() noexcept { return {.lo = NAN}; }
  // A level at rest: every frame leaves its bits as they are (−0 and the infinities would not).
  static LanePlan rest(float level) noexcept {
    return same_bits(level + (level - level) * 0.0f, level) ? LanePlan{.target = level} : always();
  }
  // The `hi` for "an event once the next level is above `s`": the float after `s`, or a bound
  // that fires early where that is not a plain float (an event too early only costs time).
  static float above(float s) noexcept {
    if (!(s < INFINITY && s > -INFINITY)) return NAN;
    if (s == 0.0f) return std::bit_cast<float>(int32_t{1});  // the least subnormal
    const int32_t b = std::bit_cast<int32_t>(s);
    return std::bit_cast<float>(s > 0.0f ? b + 1 : b - 1);
  }
};

// Bit i set where frame `from` + i of `x` (i < n ≤ 64) is above 0.5.
// audio thread: no lock, no allocation
inline uint64_t highs(const float* x, size_t from, size_t n) noexcept {
  const __m128 half = _mm_set1_ps(0.5f);
  uint64_t bits = 0;
  size_t i = 0;
  for (; i + 4 <= n; i += 4)
    bits |= static_cast<uint64_t>(_mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(x + from + i), half))) << i;
  for (; i < n; ++i) bits |= static_cast<uint64_t>(x[from + i] > 0.5f) << i;
  return bits;
}

// Bit i set where the high bits change from frame i − 1 (bit −1 is `before`).
inline uint64_t changes(uint64_t high, bool before) noexcept { return high ^ ((high << 1) | uint64_t{before}); }
inline uint64_t rises(uint64_t high, bool before) noexcept { return high & ~((high << 1) | uint64_t{before}); }

// Runs `frames` frames of 4·G lanes (G = 1 or 2: two groups overlap their chains of
// operations). A `Lane` gives:
//   uint64_t events(size_t from, size_t n)  the frames of [from, from + n) where its gate or
//                                           trigger makes an event (n ≤ 64)
//   LanePlan plan()                         its work until the next event
//   float& level()                          its level
//   float step(size_t i)                    frame i by its own one-frame code (the new level)
//   const float* in(); float* out()         the input it multiplies and its output
// audio thread: no lock, no allocation
template <size_t G, typename Lane>
void run_lanes(Lane (&lane)[4 * G], size_t frames) noexcept {
  constexpr size_t kChunk = 64, kLanes = 4 * G;
  alignas(16) float lv[kChunk][kLanes];
  alignas(16) float t[kLanes], k[kLanes], lo[kLanes], hi[kLanes], v[kLanes];
  __m128 target[G], coef[G], low[G], high[G], y[G];
  auto plan = [&] {
    for (size_t l = 0; l < kLanes; ++l) {
      const LanePlan p = lane[l].plan();
      t[l] = p.target, k[l] = p.coef, lo[l] = p.lo, hi[l] = p.hi;
      v[l] = lane[l].level();
    }
    for (size_t q = 0; q < G; ++q) {
      target[q] = _mm_load_ps(t + 4 * q), coef[q] = _mm_load_ps(k + 4 * q);
      low[q] = _mm_load_ps(lo + 4 * q), high[q] = _mm_load_ps(hi + 4 * q);
      y[q] = _mm_load_ps(v + 4 * q);
    }
  };
  plan();
  for (size_t from = 0; from < frames; from += kChunk) {
    const size_t m = frames - from < kChunk ? frames - from : kChunk;
    uint64_t ev = 0;
    for (size_t l = 0; l < kLanes; ++l) ev |= lane[l].events(from, m);
    size_t i = 0;
    while (i < m) {
      if (!((ev >> i) & 1)) {
        const uint64_t ahead = ev >> i;
        const size_t stop = ahead == 0 ? m : i + static_cast<size_t>(std::countr_zero(ahead));
        for (; i < stop; ++i) {
          __m128 next[G], inside = _mm_castsi128_ps(_mm_set1_epi32(-1));
          for (size_t q = 0; q < G; ++q) {
            next[q] = _mm_add_ps(y[q], _mm_mul_ps(_mm_sub_ps(target[q], y[q]), coef[q]));
            inside = _mm_and_ps(inside, _mm_and_ps(_mm_cmpgt_ps(next[q], low[q]), _mm_cmplt_ps(next[q], high[q])));
          }
          if (_mm_movemask_ps(inside) != 15) break;
          for (size_t q = 0; q < G; ++q) {
            y[q] = next[q];
            _mm_store_ps(lv[i] + 4 * q, y[q]);
          }
        }
        if (i == stop) continue;
      }
      // An event: every lane by its own code.
      for (size_t q = 0; q < G; ++q) _mm_store_ps(v + 4 * q, y[q]);
      for (size_t l = 0; l < kLanes; ++l) {
        lane[l].level() = v[l];
        lv[i][l] = lane[l].step(from + i);
      }
      plan();
      ++i;
    }
    // out = in · level, lane by lane: four frames of four lanes turned into four runs of one lane's.
    for (size_t q = 0; q < G; ++q) {
      Lane* g = lane + 4 * q;
      size_t f = 0;
      for (; f + 4 <= m; f += 4) {
        __m128 r0 = _mm_load_ps(lv[f] + 4 * q), r1 = _mm_load_ps(lv[f + 1] + 4 * q),
               r2 = _mm_load_ps(lv[f + 2] + 4 * q), r3 = _mm_load_ps(lv[f + 3] + 4 * q);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        const size_t at = from + f;
        _mm_storeu_ps(g[0].out() + at, _mm_mul_ps(_mm_loadu_ps(g[0].in() + at), r0));
        _mm_storeu_ps(g[1].out() + at, _mm_mul_ps(_mm_loadu_ps(g[1].in() + at), r1));
        _mm_storeu_ps(g[2].out() + at, _mm_mul_ps(_mm_loadu_ps(g[2].in() + at), r2));
        _mm_storeu_ps(g[3].out() + at, _mm_mul_ps(_mm_loadu_ps(g[3].in() + at), r3));
      }
      for (; f < m; ++f)
        for (size_t l = 0; l < 4; ++l) g[l].out()[from + f] = g[l].in()[from + f] * lv[f][4 * q + l];
    }
  }
  for (size_t q = 0; q < G; ++q) _mm_store_ps(v + 4 * q, y[q]);
  for (size_t l = 0; l < kLanes; ++l) lane[l].level() = v[l];
}

}  // namespace vesk::nodes::envelope
