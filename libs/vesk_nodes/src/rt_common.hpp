#pragma once
// Numeric helpers of the resynthesis, delay and sampler kinds beside `util.hpp`'s rounding and
// `wave.hpp`'s phase conversion. All run on the audio thread.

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

// x wrapped into [0, m): fmod, plus m when negative.
inline double wrap_mod(double x, double m) noexcept {
  double r = std::fmod(x, m);
  if (r < 0) r += m;
  return r;
}

}  // namespace vesk::nodes::rt_common
