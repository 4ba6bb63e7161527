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

// Four folds at once, one per lane: lane l is exactly fold_step(phase[l], dt[l]) (fold_ramp for
// `fold_ramp4`). Frames away from the edges cost the comparisons only; the table look-ups run only
// when a lane is within reach of an edge.
// audio thread: no lock, no allocation
inline F4 fold_step4(F4 phase, F4 dt) noexcept;
inline F4 fold_ramp4(F4 phase, F4 dt) noexcept;

// The lanes where `far_from_edges` is false, as a mask.
// audio thread: no lock, no allocation
inline F4 near_edges4(F4 phase, F4 dt) noexcept {
  const F4 w = andnot(F4::splat(-0.0f), dt);
  const F4 r = F4::splat(20.0f) * w;
  const F4 reach = (w > F4::zero()) & (w < F4::splat(0.25f));
  const F4 inside = (phase > r) & (phase < F4::splat(1.0f) - r);
  return andnot(inside, reach);
}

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


// Four lanes of `at`, the same operations in the same order, for the lanes that `fold` reaches:
// there 0 ≤ d ≤ 20 (to rounding), so the floor of 32·d is its truncation, within 0 … 640, and the
// fraction is in [0, 1) without holding. Any other lane (NaN, say) still reads valid entries, and
// its result is not used.
// audio thread: no lock, no allocation
inline F4 at4(const float* table, F4 d) noexcept {
  const F4 x = F4::splat(32.0f) * d;
  const I4 whole = truncate(x);
  const F4 u = x - to_floats(whole);
  I4 n = whole & (whole > I4::splat(-1));  // below 0, NaN and huge: 0
  const I4 over = n > I4::splat(640);
  n = (over & I4::splat(640)) | andnot(over, n);
  alignas(16) int32_t i[4];
  n.store_aligned(i);
  F4 p0 = F4::load(table + i[0] + 1), p1 = F4::load(table + i[1] + 1);
  F4 p2 = F4::load(table + i[2] + 1), p3 = F4::load(table + i[3] + 1);
  simd::transpose(p0, p1, p2, p3);
  // (Halving by a product with 0.5 is exactly the division by 2.)
  const F4 two = F4::splat(2.0f), three = F4::splat(3.0f), half = F4::splat(0.5f);
  const F4 u2 = u * u, u3 = u2 * u;
  const F4 a = two * u3 - three * u2 + F4::splat(1.0f);
  const F4 b = u3 - two * u2 + u;
  const F4 c = F4::splat(-2.0f) * u3 + three * u2;
  const F4 e = u3 - u2;
  F4 y = a * p1;
  y = y + b * (p2 - p0) * half;
  y = y + c * p2;
  return y + e * (p3 - p1) * half;
}

// One lane's term of the step (or ramp) sum for the edge at n, m samples away.
// audio thread: no lock, no allocation
template <bool kStep>
inline F4 term4(const float* table, F4 m) noexcept {
  const F4 s = at4(table, andnot(F4::splat(-0.0f), m));
  if constexpr (!kStep) return s;
  const F4 one = F4::splat(1.0f);
  return select(m >= F4::zero(), s - one, one - s);
}

// The first edge in reach of each lane and how many there are (0 in the lanes not in `near`,
// which here also loses the lanes whose phase is not inside (−2, 2)): ceil(phase − r) …
// floor(phase + r), from truncations of values within ±7 in every lane that counts (a mask of −1
// steps up or down by one).
// audio thread: no lock, no allocation
inline void edges4(F4 phase, F4 w, F4& near, I4& first, I4& count) noexcept {
  near = near & (andnot(F4::splat(-0.0f), phase) < F4::splat(2.0f));
  const F4 r = F4::splat(20.0f) * w;
  const F4 lo = phase - r, hi = phase + r;
  const I4 lo_t = truncate(lo), hi_t = truncate(hi);
  first = lo_t - as_ints(to_floats(lo_t) < lo);
  const I4 last = hi_t + as_ints(to_floats(hi_t) > hi);
  count = (last + I4::splat(1) - first) & as_ints(near);
}

// The lanes' sums where no lane has more than one edge in reach (an increment of less than a
// fortieth of a turn, the common case), inline; else by the general walk out of line. Each lane
// is the walk's bits: its one term added to +0, or +0 alone.
// audio thread: no lock, no allocation
template <bool kStep>
inline F4 fold4(F4 phase, F4 dt, F4 near) noexcept {
  const F4 w = andnot(F4::splat(-0.0f), dt);
  F4 reach = near;
  I4 first, count;
  edges4(phase, w, reach, first, count);
  const I4 one = I4::splat(1);
  if (bits(as_floats(count > one)) != 0)
    return kStep ? fold_step_lanes(phase, dt, near) : fold_ramp_lanes(phase, dt, near);
  const F4 active = as_floats(count == one);
  if (bits(active) == 0) return F4::zero();
  const Table& t = table();
  const F4 m = (phase - to_floats(first)) / w;
  const F4 term = term4<kStep>(kStep ? t.step.data() : t.ramp.data(), m);
  return F4::zero() + (term & active);
}

}  // namespace detail

inline F4 fold_step4(F4 phase, F4 dt) noexcept {
  const F4 near = near_edges4(phase, dt);
  return bits(near) != 0 ? detail::fold4<true>(phase, dt, near) : F4::zero();
}
inline F4 fold_ramp4(F4 phase, F4 dt) noexcept {
  const F4 near = near_edges4(phase, dt);
  return bits(near) != 0 ? detail::fold4<false>(phase, dt, near) : F4::zero();
}

}  // namespace vesk::nodes::blep
