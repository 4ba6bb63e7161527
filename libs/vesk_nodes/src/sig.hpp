#pragma once
// Per-sample helpers shared by the kinds of this library: pi, rounding, wrapping, gate readings,
// one-pole smoothing and the xorshift generator. All run on the audio thread.

#include <algorithm>
#include "vesk_node/dsp_math.hpp"
#include <cmath>
#include <cstdint>
#include <limits>

namespace vesk::nodes::sig {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr float kPiF = 3.14159265f;
inline constexpr float kTwoPiF = 6.28318531f;

// Rounds half away from zero (the value plus 0.49999997 with its sign, truncated).
inline float round_half(float v) noexcept { return std::trunc(v + std::copysign(0.49999997f, v)); }

// Rounded and converted: saturating, not-a-number gives 0.
inline int64_t round_i64(float v) noexcept {
  if (std::isnan(v)) return 0;
  const float r = round_half(v);
  if (r >= 9.2233720e18f) return std::numeric_limits<int64_t>::max();
  if (r <= -9.2233720e18f) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

// A 64-bit value rounded half away from zero to a signed 64-bit integer, saturating; not-a-number
// gives 0.
inline int64_t round_i64(double v) noexcept {
  if (!(v == v)) return 0;
  const double r = std::round(v);
  if (r >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

// The value rounded and clamped to lo..hi (not-a-number reads 0 before the clamp).
inline int64_t rounded_in(float v, int64_t lo, int64_t hi) noexcept {
  return std::clamp(round_i64(v), lo, hi);
}

// A 64-bit float converted to a signed 64-bit integer: saturating, not-a-number gives 0.
inline int64_t saturate_i64(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// The fractional part in [0, 1): the value minus its truncation, plus 1 when negative.
inline double wrap(double x) noexcept {
  double r = x - std::trunc(x);
  if (r < 0) r += 1.0;
  return r;
}
inline float wrapf(float x) noexcept {
  float r = x - std::trunc(x);
  if (r < 0) r += 1.0f;
  return r;
}

// x wrapped into [0, m): fmod, plus m when negative.
inline double wrap_mod(double x, double m) noexcept {
  double r = std::fmod(x, m);
  if (r < 0) r += m;
  return r;
}

// A gate or control sample counts as high strictly above 0.5 (not-a-number is low).
inline bool high(float x) noexcept { return x > 0.5f; }

// One step of a one-pole follower toward `target` with time constant `seconds`; a time at or
// below 0 jumps.
inline float one_pole(float state, float target, float seconds, float sample_rate) noexcept {
  if (!(seconds > 0)) return target;
  return state + (target - state) * (1.0f - dsp::exp(-1.0f / (seconds * sample_rate)));
}

// The 32-bit xorshift generator (shifts 13, 17, 5).
inline uint32_t xorshift32(uint32_t s) noexcept {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// A uniform draw in [0, 1) from a generator state, in 32-bit floats.
inline float unit_draw(uint32_t s) noexcept {
  const float u = static_cast<float>(s) * 2.3283064e-10f;
  return (u * 2.0f - 1.0f + 1.0f) * 0.5f;
}

}  // namespace vesk::nodes::sig
