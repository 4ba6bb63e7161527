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
// above `le`, below `ge` and not above `gt` (a not-a-number bound never fires); `always` makes
// every frame an event (the rare stages this form does not cover).
struct LanePlan {
  float target = 0, coef = 0;
  float le = NAN, ge = NAN, gt = NAN;
  bool always = false;

  // A level at rest: every frame leaves it as it is.
  static LanePlan rest(float level) noexcept {
    LanePlan p{.target = level};
    p.always = !same_bits(level + (level - level) * 0.0f, level);  // −0 and the infinities
    return p;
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

// Runs `frames` frames of four lanes. A `Lane` gives:
//   uint64_t events(size_t from, size_t n)  the frames of [from, from + n) where its gate or
//                                           trigger makes an event (n ≤ 64)
//   LanePlan plan()                         its work until the next event
//   float& level()                          its level
//   float step(size_t i)                    frame i by its own one-frame code (the new level)
//   const float* in(); float* out()         the input it multiplies and its output
// audio thread: no lock, no allocation
template <typename Lane>
void run_lanes(Lane (&lane)[4], size_t frames) noexcept {
  constexpr size_t kChunk = 64;
  alignas(16) float lv[kChunk][4];
  alignas(16) float v[4];
  struct Plans {
    __m128 target, coef, le, ge, gt;
    int always;
  };
  auto plans = [&lane] {
    alignas(16) float t[4], k[4], le[4], ge[4], gt[4];
    int always = 0;
    for (size_t l = 0; l < 4; ++l) {
      const LanePlan p = lane[l].plan();
      t[l] = p.target, k[l] = p.coef, le[l] = p.le, ge[l] = p.ge, gt[l] = p.gt;
      always |= int{p.always} << l;
    }
    return Plans{_mm_load_ps(t), _mm_load_ps(k), _mm_load_ps(le), _mm_load_ps(ge), _mm_load_ps(gt), always};
  };
  auto levels = [&lane] {
    return _mm_setr_ps(lane[0].level(), lane[1].level(), lane[2].level(), lane[3].level());
  };
  Plans p = plans();
  __m128 y = levels();
  for (size_t from = 0; from < frames; from += kChunk) {
    const size_t m = frames - from < kChunk ? frames - from : kChunk;
    const uint64_t ev = lane[0].events(from, m) | lane[1].events(from, m) | lane[2].events(from, m) |
                        lane[3].events(from, m);
    size_t i = 0;
    while (i < m) {
      if (p.always == 0 && !((ev >> i) & 1)) {
        const uint64_t ahead = ev >> i;
        const size_t stop = ahead == 0 ? m : i + static_cast<size_t>(std::countr_zero(ahead));
        for (; i < stop; ++i) {
          const __m128 next = _mm_add_ps(y, _mm_mul_ps(_mm_sub_ps(p.target, y), p.coef));
          const __m128 ends = _mm_or_ps(_mm_or_ps(_mm_cmple_ps(next, p.le), _mm_cmpge_ps(next, p.ge)),
                                        _mm_cmpgt_ps(next, p.gt));
          if (_mm_movemask_ps(ends) != 0) break;
          y = next;
          _mm_store_ps(lv[i], y);
        }
        if (i == stop) continue;
      }
      // An event: every lane by its own code.
      _mm_store_ps(v, y);
      for (size_t l = 0; l < 4; ++l) {
        lane[l].level() = v[l];
        lv[i][l] = lane[l].step(from + i);
      }
      y = levels();
      p = plans();
      ++i;
    }
    // out = in · level, lane by lane: four frames of levels turned into four runs of one lane's.
    size_t k = 0;
    for (; k + 4 <= m; k += 4) {
      __m128 r0 = _mm_load_ps(lv[k]), r1 = _mm_load_ps(lv[k + 1]), r2 = _mm_load_ps(lv[k + 2]),
             r3 = _mm_load_ps(lv[k + 3]);
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      const __m128 col[4] = {r0, r1, r2, r3};
      for (size_t l = 0; l < 4; ++l)
        _mm_storeu_ps(lane[l].out() + from + k, _mm_mul_ps(_mm_loadu_ps(lane[l].in() + from + k), col[l]));
    }
    for (; k < m; ++k)
      for (size_t l = 0; l < 4; ++l) lane[l].out()[from + k] = lane[l].in()[from + k] * lv[k][l];
  }
  _mm_store_ps(v, y);
  for (size_t l = 0; l < 4; ++l) lane[l].level() = v[l];
}

}  // namespace vesk::nodes::envelope
