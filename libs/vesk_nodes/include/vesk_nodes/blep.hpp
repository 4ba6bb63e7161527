#pragma once
// The band-limited step shared by every oscillator: one pair of precomputed tables (the step
// and its integral's residual) and the correction `fold` that a wave shape adds near each of its
// edges. The tables are built once per process, before any audio thread runs (the registry build
// forces them), and only read afterwards.

#include <array>
#include <cstddef>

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
// 0 when dt is 0 or NaN, when |dt| ≥ 0.25, and more than 20 increments away from every edge.
// audio thread: no lock, no allocation
float fold_step(float phase, float dt) noexcept;
float fold_ramp(float phase, float dt) noexcept;

}  // namespace vesk::nodes::blep
