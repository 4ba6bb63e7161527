#pragma once
// The band-limited step shared by every oscillator: one pair of precomputed tables (the step
// and its integral's residual) and the correction `fold` that a wave shape adds near each of its
// edges. The tables are built once per process, before any audio thread runs (the registry build
// forces them), and only read afterwards.

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>

#include "vesk_node/simd.hpp"

namespace vesk::nodes::blep {

using simd::F4;
using simd::I4;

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

// Four or eight folds at once, one per lane: lane l is exactly fold_step(phase[l], dt[l])
// (fold_ramp for `fold_ramps`, `fold_ramp4`). Frames away from the edges cost the comparisons only;
// the table look-ups run only when a lane is within reach of an edge.
// audio thread: no lock, no allocation
template <size_t N>
VESK_SIMD_INLINE simd::Floats<N> fold_steps(simd::Floats<N> phase, simd::Floats<N> dt) noexcept;
template <size_t N>
VESK_SIMD_INLINE simd::Floats<N> fold_ramps(simd::Floats<N> phase, simd::Floats<N> dt) noexcept;
inline F4 fold_step4(F4 phase, F4 dt) noexcept;
inline F4 fold_ramp4(F4 phase, F4 dt) noexcept;

// The lanes where `far_from_edges` is false, as a mask.
// audio thread: no lock, no allocation
template <size_t N>
VESK_SIMD_INLINE simd::Floats<N> near_edges(simd::Floats<N> phase, simd::Floats<N> dt) noexcept {
  using F = simd::Floats<N>;
  const F w = andnot(F::splat(-0.0f), dt);
  const F r = F::splat(20.0f) * w;
  const F reach = (w > F::zero()) & (w < F::splat(0.25f));
  const F inside = (phase > r) & (phase < F::splat(1.0f) - r);
  return andnot(inside, reach);
}
inline F4 near_edges4(F4 phase, F4 dt) noexcept { return near_edges(phase, dt); }

// The sums of the lanes in `near` (out of line), 0 in the others.
// audio thread: no lock, no allocation
F4 fold_step_lanes(F4 phase, F4 dt, F4 near) noexcept;
F4 fold_ramp_lanes(F4 phase, F4 dt, F4 near) noexcept;

namespace detail {

// The shared table once built (null before): read where the table must already exist, with
// `shared` as the way there should it not.
extern std::atomic<const Table*> g_built;

// audio thread: no lock, no allocation
inline const Table& table() noexcept {
  const Table* t = g_built.load(std::memory_order_acquire);
  return t != nullptr ? *t : shared();
}


// Four or eight lanes of `at`, the same operations in the same order, for the lanes that `fold`
// reaches: there 0 ≤ d ≤ 20 (to rounding), so the floor of 32·d is its truncation, within 0 … 640,
// and the fraction is in [0, 1) without holding. Any other lane (NaN, say) still reads valid
// entries, and its result is not used.
// audio thread: no lock, no allocation
template <size_t N>
VESK_SIMD_INLINE simd::Floats<N> at_lanes(const float* table, simd::Floats<N> d) noexcept {
  using F = simd::Floats<N>;
  using I = simd::Ints<N>;
  const F x = F::splat(32.0f) * d;
  const I whole = truncate(x);
  const F u = x - to_floats(whole);
  const I n = min(whole & (whole > I::splat(-1)), I::splat(640));  // below 0, NaN and huge: 0
  alignas(4 * N) int32_t i[N];
  n.store_aligned(i);
  // Each lane's four points lie side by side: one load per lane (lanes k and k + 4 in one
  // register), then turned so that register j holds point j of every lane.
  const auto row = [table, &i](size_t k) VESK_SIMD_LAMBDA {
    if constexpr (N == 4)
      return F4::load(table + i[k] + 1);
    else
      return join(F4::load(table + i[k] + 1), F4::load(table + i[k + 4] + 1));
  };
  F p0 = row(0), p1 = row(1), p2 = row(2), p3 = row(3);
  simd::transpose(p0, p1, p2, p3);
  // (Halving by a product with 0.5 is exactly the division by 2.)
  const F two = F::splat(2.0f), three = F::splat(3.0f), half = F::splat(0.5f);
  const F u2 = u * u, u3 = u2 * u;
  const F a = two * u3 - three * u2 + F::splat(1.0f);
  const F b = u3 - two * u2 + u;
  const F c = F::splat(-2.0f) * u3 + three * u2;
  const F e = u3 - u2;
  F y = a * p1;
  y = y + b * (p2 - p0) * half;
  y = y + c * p2;
  return y + e * (p3 - p1) * half;
}

inline F4 at4(const float* table, F4 d) noexcept;

// One lane's term of the step (or ramp) sum for the edge at n, m samples away. (Four lanes read
// the table through `at4`, which the compiler may keep out of line.)
// audio thread: no lock, no allocation
template <bool kStep, size_t N>
VESK_SIMD_INLINE simd::Floats<N> term_lanes(const float* table, simd::Floats<N> m) noexcept {
  using F = simd::Floats<N>;
  F s;
  if constexpr (N == 4)
    s = at4(table, andnot(F::splat(-0.0f), m));
  else
    s = at_lanes(table, andnot(F::splat(-0.0f), m));
  if constexpr (!kStep) return s;
  const F one = F::splat(1.0f);
  return select(m >= F::zero(), s - one, one - s);
}

// The first edge in reach of each lane and how many there are (0 in the lanes not in `near`,
// which here also loses the lanes whose phase is not inside (−2, 2)): ceil(phase − r) …
// floor(phase + r), from truncations of values within ±7 in every lane that counts (a mask of −1
// steps up or down by one).
// audio thread: no lock, no allocation
template <size_t N>
VESK_SIMD_INLINE void edges(simd::Floats<N> phase, simd::Floats<N> w, simd::Floats<N>& near, simd::Ints<N>& first,
                            simd::Ints<N>& count) noexcept {
  using F = simd::Floats<N>;
  using I = simd::Ints<N>;
  near = near & (andnot(F::splat(-0.0f), phase) < F::splat(2.0f));
  const F r = F::splat(20.0f) * w;
  const F lo = phase - r, hi = phase + r;
  const I lo_t = truncate(lo), hi_t = truncate(hi);
  first = lo_t - as_ints(to_floats(lo_t) < lo);
  const I last = hi_t + as_ints(to_floats(hi_t) > hi);
  count = (last + I::splat(1) - first) & as_ints(near);
}

// The lanes' sums where no lane has more than one edge in reach (an increment of less than a
// fortieth of a turn, the common case), inline; else by the general walk out of line (four lanes
// at a time). Each lane is the walk's bits: its one term added to +0, or +0 alone.
// audio thread: no lock, no allocation
template <bool kStep, size_t N>
VESK_SIMD_INLINE simd::Floats<N> fold(simd::Floats<N> phase, simd::Floats<N> dt, simd::Floats<N> near) noexcept {
  using F = simd::Floats<N>;
  using I = simd::Ints<N>;
  const F w = andnot(F::splat(-0.0f), dt);
  F reach = near;
  I first, count;
  edges(phase, w, reach, first, count);
  const I one = I::splat(1);
  if (bits(count > one) != 0) {
    const auto walk = [](F4 p, F4 d, F4 n) VESK_SIMD_LAMBDA { return kStep ? fold_step_lanes(p, d, n) : fold_ramp_lanes(p, d, n); };
    if constexpr (N == 4)
      return walk(phase, dt, near);
    else
      return join(walk(low_half(phase), low_half(dt), low_half(near)),
                  walk(high_half(phase), high_half(dt), high_half(near)));
  }
  const F active = as_floats(count == one);
  if (bits(active) == 0) return F::zero();
  const Table& t = table();
  const F m = (phase - to_floats(first)) / w;
  const F term = term_lanes<kStep>(kStep ? t.step.data() : t.ramp.data(), m);
  return F::zero() + (term & active);
}

// `fold` of four lanes (the out-of-line walk's helpers).
inline F4 at4(const float* table, F4 d) noexcept { return at_lanes(table, d); }
template <bool kStep>
inline F4 term4(const float* table, F4 m) noexcept {
  return term_lanes<kStep>(table, m);
}
inline void edges4(F4 phase, F4 w, F4& near, I4& first, I4& count) noexcept { edges(phase, w, near, first, count); }

}  // namespace detail

template <size_t N>
VESK_SIMD_INLINE simd::Floats<N> fold_steps(simd::Floats<N> phase, simd::Floats<N> dt) noexcept {
  const simd::Floats<N> near = near_edges(phase, dt);
  return bits(near) != 0 ? detail::fold<true>(phase, dt, near) : simd::Floats<N>::zero();
}
template <size_t N>
VESK_SIMD_INLINE simd::Floats<N> fold_ramps(simd::Floats<N> phase, simd::Floats<N> dt) noexcept {
  const simd::Floats<N> near = near_edges(phase, dt);
  return bits(near) != 0 ? detail::fold<false>(phase, dt, near) : simd::Floats<N>::zero();
}
VESK_SIMD_INLINE F4 fold_step4(F4 phase, F4 dt) noexcept { return fold_steps(phase, dt); }
VESK_SIMD_INLINE F4 fold_ramp4(F4 phase, F4 dt) noexcept { return fold_ramps(phase, dt); }

}  // namespace vesk::nodes::blep
