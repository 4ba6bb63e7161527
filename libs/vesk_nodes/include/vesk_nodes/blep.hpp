#pragma once
// The band-limited step shared by every oscillator: one pair of precomputed tables (the step
// and its integral's residual) and the correction `fold` that a wave shape adds near each of its
// edges. The tables are built once per process, before any audio thread runs (the registry build
// forces them), and only read afterwards.

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>

#include <emmintrin.h>

namespace vesk::nodes::blep {

// Entries per table: distances −1/16 … 20 samples from the edge in steps of 1/32, plus two of
// padding (1.0 in the step table, 0.0 in the ramp table).
inline constexpr size_t kTableLen = 645;

struct Table {
  std::array<float, kTableLen> step{};  // the band-limited step S (0.5 at the edge)
  std::array<float, kTableLen> ramp{};  // the integrated step minus the ideal ramp R

  // Computes both tables from a Kaiser-windowed sinc (cutoff 0.98 of Nyquist, 20 zero crossings
  // each side). Control thread only.
  static Table build();
};

// The process's table, built on first use under a one-time guard.
const Table& shared();
// How many times this process has built the shared table (0 or 1).
size_t shared_builds();

// A table's value d ≥ 0 samples from the edge, by Catmull-Rom interpolation.
// audio thread: no lock, no allocation
float at(const std::array<float, kTableLen>& table, float d) noexcept;

// The total correction near the integer phase positions for a phase advancing dt per sample:
// the band-limited step minus the ideal step (`fold_step`) or the ramp residual (`fold_ramp`).
// 0 when dt is 0 or NaN, when |dt| ≥ 0.25, more than 20 increments away from every edge, and
// for a phase that is NaN or outside (−2, 2) (a wrapped phase is always inside).
// audio thread: no lock, no allocation
inline float fold_step(float phase, float dt) noexcept;
inline float fold_ramp(float phase, float dt) noexcept;

// The sums over the edges in reach, for a phase within 20 increments of one (out of line; the
// checks above run inline, so samples away from the edges cost a comparison).
// audio thread: no lock, no allocation
float fold_step_near(float phase, float dt) noexcept;
float fold_ramp_near(float phase, float dt) noexcept;

// True when a phase advancing dt per sample needs no correction.
// audio thread: no lock, no allocation
inline bool far_from_edges(float phase, float dt) noexcept {
  const float w = std::fabs(dt);
  if (!(w > 0.0f) || w >= 0.25f) return true;  // no increment, NaN, or a quarter cycle or more
  const float r = 20.0f * w;
  return phase > r && phase < 1.0f - r;
}

inline float fold_step(float phase, float dt) noexcept {
  return far_from_edges(phase, dt) ? 0.0f : fold_step_near(phase, dt);
}
inline float fold_ramp(float phase, float dt) noexcept {
  return far_from_edges(phase, dt) ? 0.0f : fold_ramp_near(phase, dt);
}

// Four folds at once, one per lane: lane l is exactly fold_step(phase[l], dt[l]) (fold_ramp for
// `fold_ramp4`). Frames away from the edges cost the comparisons only; the table look-ups run only
// when a lane is within reach of an edge.
// audio thread: no lock, no allocation
inline __m128 fold_step4(__m128 phase, __m128 dt) noexcept;
inline __m128 fold_ramp4(__m128 phase, __m128 dt) noexcept;

// The lanes where `far_from_edges` is false, as a mask.
// audio thread: no lock, no allocation
inline __m128 near_edges4(__m128 phase, __m128 dt) noexcept {
  const __m128 w = _mm_andnot_ps(_mm_set1_ps(-0.0f), dt);
  const __m128 r = _mm_mul_ps(_mm_set1_ps(20.0f), w);
  const __m128 reach = _mm_and_ps(_mm_cmpgt_ps(w, _mm_setzero_ps()), _mm_cmplt_ps(w, _mm_set1_ps(0.25f)));
  const __m128 inside = _mm_and_ps(_mm_cmpgt_ps(phase, r), _mm_cmplt_ps(phase, _mm_sub_ps(_mm_set1_ps(1.0f), r)));
  return _mm_andnot_ps(inside, reach);
}

// The sums of the lanes in `near` (out of line), 0 in the others.
// audio thread: no lock, no allocation
__m128 fold_step_lanes(__m128 phase, __m128 dt, __m128 near) noexcept;
__m128 fold_ramp_lanes(__m128 phase, __m128 dt, __m128 near) noexcept;

namespace detail {

// The shared table once built (null before): read where the table must already exist, with
// `shared` as the way there should it not.
extern std::atomic<const Table*> g_built;

// audio thread: no lock, no allocation
inline const Table& table() noexcept {
  const Table* t = g_built.load(std::memory_order_acquire);
  return t != nullptr ? *t : shared();
}

// audio thread: no lock, no allocation
inline __m128 select(__m128 mask, __m128 a, __m128 b) noexcept {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// Four lanes of `at`, the same operations in the same order, for the lanes that `fold` reaches:
// there 0 ≤ d ≤ 20 (to rounding), so the floor of 32·d is its truncation, within 0 … 640, and the
// fraction is in [0, 1) without holding. Any other lane (NaN, say) still reads valid entries, and
// its result is not used.
// audio thread: no lock, no allocation
inline __m128 at4(const float* table, __m128 d) noexcept {
  const __m128 x = _mm_mul_ps(_mm_set1_ps(32.0f), d);
  const __m128i whole = _mm_cvttps_epi32(x);
  const __m128 u = _mm_sub_ps(x, _mm_cvtepi32_ps(whole));
  __m128i n = _mm_and_si128(whole, _mm_cmpgt_epi32(whole, _mm_set1_epi32(-1)));  // below 0, NaN and huge: 0
  const __m128i over = _mm_cmpgt_epi32(n, _mm_set1_epi32(640));
  n = _mm_or_si128(_mm_and_si128(over, _mm_set1_epi32(640)), _mm_andnot_si128(over, n));
  alignas(16) int32_t i[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(i), n);
  __m128 p0 = _mm_loadu_ps(table + i[0] + 1), p1 = _mm_loadu_ps(table + i[1] + 1);
  __m128 p2 = _mm_loadu_ps(table + i[2] + 1), p3 = _mm_loadu_ps(table + i[3] + 1);
  _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
  // (Halving by a product with 0.5 is exactly the division by 2.)
  const __m128 two = _mm_set1_ps(2.0f), three = _mm_set1_ps(3.0f), half = _mm_set1_ps(0.5f);
  const __m128 u2 = _mm_mul_ps(u, u), u3 = _mm_mul_ps(u2, u);
  const __m128 a = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(two, u3), _mm_mul_ps(three, u2)), _mm_set1_ps(1.0f));
  const __m128 b = _mm_add_ps(_mm_sub_ps(u3, _mm_mul_ps(two, u2)), u);
  const __m128 c = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(-2.0f), u3), _mm_mul_ps(three, u2));
  const __m128 e = _mm_sub_ps(u3, u2);
  __m128 y = _mm_mul_ps(a, p1);
  y = _mm_add_ps(y, _mm_mul_ps(_mm_mul_ps(b, _mm_sub_ps(p2, p0)), half));
  y = _mm_add_ps(y, _mm_mul_ps(c, p2));
  return _mm_add_ps(y, _mm_mul_ps(_mm_mul_ps(e, _mm_sub_ps(p3, p1)), half));
}

// One lane's term of the step (or ramp) sum for the edge at n, m samples away.
// audio thread: no lock, no allocation
template <bool kStep>
inline __m128 term4(const float* table, __m128 m) noexcept {
  const __m128 s = at4(table, _mm_andnot_ps(_mm_set1_ps(-0.0f), m));
  if constexpr (!kStep) return s;
  const __m128 one = _mm_set1_ps(1.0f);
  return select(_mm_cmpge_ps(m, _mm_setzero_ps()), _mm_sub_ps(s, one), _mm_sub_ps(one, s));
}

// The first edge in reach of each lane and how many there are (0 in the lanes not in `near`,
// which here also loses the lanes whose phase is not inside (−2, 2)): ceil(phase − r) …
// floor(phase + r), from truncations of values within ±7 in every lane that counts (a mask of −1
// steps up or down by one).
// audio thread: no lock, no allocation
inline void edges4(__m128 phase, __m128 w, __m128& near, __m128i& first, __m128i& count) noexcept {
  near = _mm_and_ps(near, _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), phase), _mm_set1_ps(2.0f)));
  const __m128 r = _mm_mul_ps(_mm_set1_ps(20.0f), w);
  const __m128 lo = _mm_sub_ps(phase, r), hi = _mm_add_ps(phase, r);
  const __m128i lo_t = _mm_cvttps_epi32(lo), hi_t = _mm_cvttps_epi32(hi);
  first = _mm_sub_epi32(lo_t, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(lo_t), lo)));
  const __m128i last = _mm_add_epi32(hi_t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(hi_t), hi)));
  count = _mm_and_si128(_mm_sub_epi32(_mm_add_epi32(last, _mm_set1_epi32(1)), first), _mm_castps_si128(near));
}

// The lanes' sums where no lane has more than one edge in reach (an increment of less than a
// fortieth of a turn, the common case), inline; else by the general walk out of line. Each lane
// is the walk's bits: its one term added to +0, or +0 alone.
// audio thread: no lock, no allocation
template <bool kStep>
inline __m128 fold4(__m128 phase, __m128 dt, __m128 near) noexcept {
  const __m128 w = _mm_andnot_ps(_mm_set1_ps(-0.0f), dt);
  __m128 reach = near;
  __m128i first, count;
  edges4(phase, w, reach, first, count);
  const __m128i one = _mm_set1_epi32(1);
  if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(count, one))) != 0)
    return kStep ? fold_step_lanes(phase, dt, near) : fold_ramp_lanes(phase, dt, near);
  const __m128 active = _mm_castsi128_ps(_mm_cmpeq_epi32(count, one));
  if (_mm_movemask_ps(active) == 0) return _mm_setzero_ps();
  const Table& t = table();
  const __m128 m = _mm_div_ps(_mm_sub_ps(phase, _mm_cvtepi32_ps(first)), w);
  const __m128 term = term4<kStep>(kStep ? t.step.data() : t.ramp.data(), m);
  return _mm_add_ps(_mm_setzero_ps(), _mm_and_ps(term, active));
}

}  // namespace detail

inline __m128 fold_step4(__m128 phase, __m128 dt) noexcept {
  const __m128 near = near_edges4(phase, dt);
  return _mm_movemask_ps(near) != 0 ? detail::fold4<true>(phase, dt, near) : _mm_setzero_ps();
}
inline __m128 fold_ramp4(__m128 phase, __m128 dt) noexcept {
  const __m128 near = near_edges4(phase, dt);
  return _mm_movemask_ps(near) != 0 ? detail::fold4<false>(phase, dt, near) : _mm_setzero_ps();
}

}  // namespace vesk::nodes::blep
