#pragma once
// Pieces shared by the filter kinds: the cutoff rule, the coefficient cache and the biquad section.

#include <emmintrin.h>

#include <algorithm>
#include "sig.hpp"
#include "vesk_node/dsp_math.hpp"
#include "vesk_node/io.hpp"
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

// Four voices' cutoffs, one per SIMD lane, for the batched kernels: at frame 0 and whenever a
// lane's cutoff or key moved, every lane's prewarped gain tan(π·fc / sample rate), the cutoff in
// Hz recomputed only in the lanes that moved (each lane gets what its own `process` computes).
class LaneTuning {
 public:
  // True with the new gains in `g` when frame i moved a lane.
  // audio thread: no lock, no allocation
  bool retune(const SlotIn* cutoff, const SlotIn* key, size_t i, float sample_rate, __m128& g) noexcept {
    const __m128 c4 = _mm_setr_ps(cutoff[0].left[i], cutoff[1].left[i], cutoff[2].left[i], cutoff[3].left[i]);
    const __m128 k4 = _mm_setr_ps(key[0].left[i], key[1].left[i], key[2].left[i], key[3].left[i]);
    const int moved = i == 0 ? 15 : _mm_movemask_ps(_mm_or_ps(_mm_cmpneq_ps(c4, c_), _mm_cmpneq_ps(k4, k_)));
    if (moved == 0) return false;
    for (size_t l = 0; l < 4; ++l)
      if (moved & (1 << l)) fc_[l] = cutoff_hz(cutoff[l].left[i], key[l].left[i], sample_rate);
    g = dsp::lanes::tan(_mm_div_ps(_mm_mul_ps(_mm_set1_ps(kPi), _mm_load_ps(fc_)), _mm_set1_ps(sample_rate)));
    c_ = c4, k_ = k4;
    return true;
  }
  // The one-pole stages' gain G = g / (1 + g) of g = tan(π·fc / sample rate) / `divisor`, updated
  // when frame i moved a lane.
  // audio thread: no lock, no allocation
  void stage_gain(const SlotIn* cutoff, const SlotIn* key, size_t i, float sample_rate, __m128& G,
                  float divisor = 1.0f) noexcept {
    __m128 g;
    if (!retune(cutoff, key, i, sample_rate, g)) return;
    g = _mm_div_ps(g, _mm_set1_ps(divisor));  // by 1: exact
    G = _mm_div_ps(g, _mm_add_ps(_mm_set1_ps(1.0f), g));
  }

 private:
  __m128 c_ = _mm_setzero_ps(), k_ = _mm_setzero_ps();
  alignas(16) float fc_[4] = {};
};

// A per-channel state array of four voices, one per SIMD lane: `load` gathers element j of
// channel c, `store` hands the lanes back.
template <typename Voice, size_t N>
struct LaneStates {
  __m128 s[2][N];
  template <typename Get>
  void load(Voice* const* v, Get get) noexcept {
    for (size_t c = 0; c < 2; ++c)
      for (size_t j = 0; j < N; ++j) s[c][j] = _mm_setr_ps(get(*v[0], c)[j], get(*v[1], c)[j], get(*v[2], c)[j], get(*v[3], c)[j]);
  }
  template <typename Get>
  void store(Voice* const* v, Get get) const noexcept {
    for (size_t c = 0; c < 2; ++c)
      for (size_t j = 0; j < N; ++j) {
        alignas(16) float e[4];
        _mm_store_ps(e, s[c][j]);
        for (size_t l = 0; l < 4; ++l) get(*v[l], c)[j] = e[l];
      }
  }
};

// Lanes whose every state element is below −600 dB in magnitude set to exactly 0 (the rest rule
// of the one-voice filters).
template <size_t N>
inline void put_lanes_to_rest(__m128 (&s)[N]) noexcept {
  const __m128 sign = _mm_set1_ps(-0.0f), tiny = _mm_set1_ps(SvfState::kRest);
  __m128 rest = _mm_castsi128_ps(_mm_set1_epi32(-1));
  for (size_t j = 0; j < N; ++j) rest = _mm_and_ps(rest, _mm_cmplt_ps(_mm_andnot_ps(sign, s[j]), tiny));
  for (size_t j = 0; j < N; ++j) s[j] = _mm_andnot_ps(rest, s[j]);
}

}  // namespace vesk::nodes::filter
