#pragma once
// The band-limited step shared by every oscillator: one pair of precomputed tables (the step
// and its integral's residual) and the correction `fold` that a wave shape adds near each of its
// edges. The tables are built once per process, before any audio thread runs (the registry build
// forces them), and only read afterwards.

#include <array>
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

inline __m128 fold_step4(__m128 phase, __m128 dt) noexcept {
  const __m128 near = near_edges4(phase, dt);
  return _mm_movemask_ps(near) != 0 ? fold_step_lanes(phase, dt, near) : _mm_setzero_ps();
}
inline __m128 fold_ramp4(__m128 phase, __m128 dt) noexcept {
  const __m128 near = near_edges4(phase, dt);
  return _mm_movemask_ps(near) != 0 ? fold_ramp_lanes(phase, dt, near) : _mm_setzero_ps();
}

}  // namespace vesk::nodes::blep
