#pragma once
// Small numeric helpers of the resynthesis, delay and sampler kinds. All run on the audio thread.

#include <cmath>
#include <cstdint>
#include <limits>

namespace vesk::nodes::rt_common {

inline constexpr double kPi = 3.14159265358979323846;

// A 64-bit value rounded half away from zero to a signed 64-bit integer, saturating; NaN gives 0.
inline int64_t round_i64(double v) noexcept {
  if (!(v == v)) return 0;
  const double r = std::round(v);
  if (r >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

// A 32-bit knob value rounded half away from zero (the value plus 0.49999997 with its sign, then
// truncated) into a signed 32-bit integer, saturating; NaN gives 0.
inline int32_t round_knob(float v) noexcept {
  if (!(v == v)) return 0;
  const float r = std::trunc(v + std::copysign(0.49999997f, v));
  if (r >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

// x wrapped into [0, m): fmod, plus m when negative.
inline double wrap_mod(double x, double m) noexcept {
  double r = std::fmod(x, m);
  if (r < 0) r += m;
  return r;
}

// The largest 32-bit float not above a 64-bit phase, at most 0.99999994.
inline float phase_f32(double phase) noexcept {
  float p = static_cast<float>(phase);
  if (static_cast<double>(p) > phase) p = std::nextafter(p, -std::numeric_limits<float>::infinity());
  return p < 0.99999994f ? p : 0.99999994f;
}

}  // namespace vesk::nodes::rt_common
