#pragma once
// Pieces shared by the filter kinds: the cutoff rule, the coefficient cache and the biquad section.

#include <algorithm>
#include "sig.hpp"
#include "vesk_node/dsp_math.hpp"
#include <array>
#include <cmath>
#include <cstddef>

namespace vesk::nodes::filter {

inline constexpr float kPi = sig::kPiF;

// The cutoff a filter runs at: the knob times 2^key, raised to 10 Hz and then lowered to
// 0.45 × the sample rate (a not-a-number passes through).
inline float cutoff_hz(float cutoff, float key, float sample_rate) noexcept {
  float fc = key == 0.0f ? cutoff : cutoff * dsp::exp2(key);  // 2^0 is exactly 1
  fc = fc < 10.0f ? 10.0f : fc;
  fc = fc > 0.45f * sample_rate ? 0.45f * sample_rate : fc;
  return fc;
}

// The prewarped integrator gain tan(π·fc / sample rate).
inline float prewarp(float fc, float sample_rate) noexcept { return dsp::tan(kPi * fc / sample_rate); }

// Remembers the inputs the coefficients were last computed from. `stale` answers true at the first
// frame of a block (after `invalidate`) and whenever an input differs (a not-a-number always does).
template <size_t N>
class CoefCache {
 public:
  void invalidate() noexcept { valid_ = false; }
  bool stale(const std::array<float, N>& now) noexcept {
    bool same = valid_;
    for (size_t i = 0; same && i < N; ++i) same = now[i] == last_[i];
    if (same) return false;
    last_ = now;
    valid_ = true;
    return true;
  }

 private:
  std::array<float, N> last_{};
  bool valid_ = false;
};

// Normalised biquad coefficients (a0 = 1).
struct Biquad {
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// One channel of a transposed direct form II section.
struct Tdf2 {
  float s1 = 0, s2 = 0;
  float step(const Biquad& c, float x) noexcept {
    const float y = s1 + c.b0 * x;
    s1 = s2 + c.b1 * x - c.a1 * y;
    s2 = c.b2 * x - c.a2 * y;
    return y;
  }
};

}  // namespace vesk::nodes::filter

namespace vesk::nodes::filter {

// The zero-delay-feedback state-variable core (trapezoidal integrators) with damping k.
struct SvfCoefs {
  float k = 2, a1 = 0, a2 = 0, a3 = 0;
  static SvfCoefs make(float g, float k) noexcept {
    SvfCoefs c;
    c.k = k;
    c.a1 = 1.0f / (1.0f + g * (g + k));
    c.a2 = g * c.a1;
    c.a3 = g * c.a2;
    return c;
  }
};

// One channel's integrator states; `step` returns the band-pass and low-pass of a frame.
struct SvfState {
  static constexpr float kRest = 1e-30f;
  float ic1 = 0, ic2 = 0;
  struct Out {
    float bp, lp;
  };
  Out step(const SvfCoefs& c, float x) noexcept {
    const float d = x - ic2;
    const float b = c.a1 * ic1 + c.a2 * d;
    const float l = ic2 + c.a2 * ic1 + c.a3 * d;
    ic1 = 2.0f * b - ic1;
    ic2 = 2.0f * l - ic2;
    // Rounding can keep a silent filter ringing at the bottom of the float range for ever; below
    // kRest (−600 dB) both integrators are put to rest. Not-a-number stays.
    if (std::fabs(ic1) < kRest && std::fabs(ic2) < kRest) ic1 = ic2 = 0.0f;
    return {b, l};
  }
};

}  // namespace vesk::nodes::filter
