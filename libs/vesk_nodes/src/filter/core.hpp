#pragma once
// Pieces shared by the filter kinds: the cutoff rule, the coefficient cache and the biquad section.

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include "sig.hpp"
#include "vesk_node/dsp_math.hpp"
#include "vesk_node/io.hpp"
#include "vesk_nodes/filter.hpp"
#include <array>
#include <cmath>
#include <cstddef>

namespace vesk::nodes::filter {

inline constexpr float kPi = sig::kPiF;

// The cutoff a filter runs at: the knob times 2^key, raised to 10 Hz and then lowered to
// 0.45 × the sample rate (a not-a-number passes through). 2^key is worked in floats
// (`dsp::exp2_f32`, within 2 ulp): a swept key takes it every frame.
inline float cutoff_hz(float cutoff, float key, float sample_rate) noexcept {
  float fc = key == 0.0f ? cutoff : cutoff * dsp::exp2_f32(key);  // 2^0 is exactly 1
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
    const Out o = advance(c, x);
    settle();
    return o;
  }
  // `step` without the rest rule: a kind running a whole run of frames settles once at its end,
  // which keeps the rule off the frame-to-frame chain of operations.
  Out advance(const SvfCoefs& c, float x) noexcept {
    const float d = x - ic2;
    const float b = c.a1 * ic1 + c.a2 * d;
    const float l = ic2 + c.a2 * ic1 + c.a3 * d;
    ic1 = 2.0f * b - ic1;
    ic2 = 2.0f * l - ic2;
    return {b, l};
  }
  // Rounding can keep a silent filter ringing at the bottom of the float range for ever; below
  // kRest (−600 dB) both integrators are put to rest. Not-a-number stays.
  void settle() noexcept {
    if (std::fabs(ic1) < kRest && std::fabs(ic2) < kRest) ic1 = ic2 = 0.0f;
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
// of the one-voice filters); returns the lanes put to rest, as a mask (all bits set in each).
template <size_t N>
inline __m128 put_lanes_to_rest(__m128 (&s)[N]) noexcept {
  const __m128 sign = _mm_set1_ps(-0.0f), tiny = _mm_set1_ps(SvfState::kRest);
  __m128 rest = _mm_castsi128_ps(_mm_set1_epi32(-1));
  for (size_t j = 0; j < N; ++j) rest = _mm_and_ps(rest, _mm_cmplt_ps(_mm_andnot_ps(sign, s[j]), tiny));
  for (size_t j = 0; j < N; ++j) s[j] = _mm_andnot_ps(rest, s[j]);
  return rest;
}


// ---- Four frames (or four voices) of the cutoff rule and the svf coefficients at once ----

// Lanes of `a` where `mask` is set, else of `b`.
inline __m128 select4(__m128 mask, __m128 a, __m128 b) noexcept {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// `cutoff_hz` lane by lane.
// audio thread: no lock, no allocation
inline __m128 cutoff_hz4(__m128 cutoff, __m128 key, float sample_rate) noexcept {
  __m128 fc = select4(_mm_cmpeq_ps(key, _mm_setzero_ps()), cutoff, _mm_mul_ps(cutoff, dsp::lanes::exp2_f32(key)));
  const __m128 bottom = _mm_set1_ps(10.0f), top = _mm_set1_ps(0.45f * sample_rate);
  fc = select4(_mm_cmplt_ps(fc, bottom), bottom, fc);
  return select4(_mm_cmpgt_ps(fc, top), top, fc);
}

// Eight-lane forms of the four-lane functions the svf coefficients use, for processors with AVX2:
// each lane does the four-lane (or two-double) form's operations, so each gets the same bits.
namespace avx2 {

#define VESK_AVX2_INLINE [[gnu::target("avx2"), gnu::always_inline]] inline

VESK_AVX2_INLINE __m256 join(__m128 lo, __m128 hi) noexcept {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}
VESK_AVX2_INLINE void split(__m256 v, float* lo, float* hi) noexcept {
  _mm_store_ps(lo, _mm256_castps256_ps128(v));
  _mm_store_ps(hi, _mm256_extractf128_ps(v, 1));
}
VESK_AVX2_INLINE __m256 select8(__m256 mask, __m256 a, __m256 b) noexcept {
  return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
}
// `dsp::lanes::exp2_f32` of eight floats.
VESK_AVX2_INLINE __m256 exp2_f32_8(__m256 x) noexcept {
  const __m256 magic = _mm256_set1_ps(12582912.0f);
  const __m256 v = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-151.0f)), _mm256_set1_ps(129.0f));
  const __m256 n = _mm256_sub_ps(_mm256_add_ps(v, magic), magic);
  const __m256 f = _mm256_sub_ps(v, n);
  __m256 p = _mm256_set1_ps(dsp::detail::kExp2F32[6]);
  for (int k = 5; k >= 0; --k) p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(dsp::detail::kExp2F32[k]));
  p = _mm256_add_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(f, p));
  const __m256i whole = _mm256_cvtps_epi32(n);  // whole already: exact
  const __m256i half = _mm256_srai_epi32(whole, 1);
  const __m256i bias = _mm256_set1_epi32(127);
  const __m256 s1 = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(half, bias), 23));
  const __m256 s2 = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(_mm256_sub_epi32(whole, half), bias), 23));
  const __m256 r = _mm256_mul_ps(_mm256_mul_ps(p, s1), s2);
  return select8(_mm256_cmp_ps(x, x, _CMP_UNORD_Q), x, r);
}
// `cutoff_hz4`'s clamps, eight lanes.
VESK_AVX2_INLINE __m256 clamp_hz8(__m256 fc, float sample_rate) noexcept {
  const __m256 bottom = _mm256_set1_ps(10.0f), top = _mm256_set1_ps(0.45f * sample_rate);
  fc = select8(_mm256_cmp_ps(fc, bottom, _CMP_LT_OS), bottom, fc);
  return select8(_mm256_cmp_ps(fc, top, _CMP_GT_OS), top, fc);
}
// `cutoff_hz4`, eight lanes.
VESK_AVX2_INLINE __m256 cutoff_hz8(__m256 cutoff, __m256 key, float sample_rate) noexcept {
  const __m256 fc = select8(_mm256_cmp_ps(key, _mm256_setzero_ps(), _CMP_EQ_OQ), cutoff,
                            _mm256_mul_ps(cutoff, exp2_f32_8(key)));
  return clamp_hz8(fc, sample_rate);
}
// `tan_f32_finish` of four lanes.
VESK_AVX2_INLINE __m128 tan_finish4(__m256d r, __m128 term, __m256d n) noexcept {
  const __m256d t = _mm256_add_pd(r, _mm256_cvtps_pd(term));
  const __m256d cot = _mm256_div_pd(_mm256_set1_pd(-1.0), t);
  const __m128i q = _mm_cmpeq_epi32(_mm_and_si128(_mm256_cvttpd_epi32(n), _mm_set1_epi32(1)), _mm_set1_epi32(1));
  const __m256d odd = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(q));
  return _mm256_cvtpd_ps(_mm256_or_pd(_mm256_and_pd(odd, cot), _mm256_andnot_pd(odd, t)));
}
// `dsp::lanes::detail4::tan_f32_term` of eight floats.
VESK_AVX2_INLINE __m256 tan_term8(__m256 r) noexcept {
  const __m256 z = _mm256_mul_ps(r, r);
  __m256 p = _mm256_set1_ps(9.38540185543e-3f);
  p = _mm256_add_ps(_mm256_mul_ps(p, z), _mm256_set1_ps(3.11992232697e-3f));
  p = _mm256_add_ps(_mm256_mul_ps(p, z), _mm256_set1_ps(2.44301354525e-2f));
  p = _mm256_add_ps(_mm256_mul_ps(p, z), _mm256_set1_ps(5.34112807005e-2f));
  p = _mm256_add_ps(_mm256_mul_ps(p, z), _mm256_set1_ps(1.33387994085e-1f));
  p = _mm256_add_ps(_mm256_mul_ps(p, z), _mm256_set1_ps(3.33331568548e-1f));
  return _mm256_mul_ps(_mm256_mul_ps(r, z), p);
}
// `dsp::lanes::tan_f32` of eight floats.
VESK_AVX2_INLINE __m256 tan_f32_8(__m256 x) noexcept {
  const __m256 ax = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
  if (_mm256_movemask_ps(_mm256_cmp_ps(ax, _mm256_set1_ps(4.0f), _CMP_LT_OS)) != 0xff)
    return join(dsp::lanes::tan_f32(_mm256_castps256_ps128(x)), dsp::lanes::tan_f32(_mm256_extractf128_ps(x, 1)));
  const __m256 magic = _mm256_set1_ps(12582912.0f);
  const __m256 n = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(x, _mm256_set1_ps(0.63661975f)), magic), magic);
  if (_mm256_movemask_ps(_mm256_cmp_ps(n, _mm256_setzero_ps(), _CMP_NEQ_UQ)) == 0)
    return _mm256_add_ps(x, tan_term8(x));  // the quarter around 0, as the four-lane form
  const __m256d p1 = _mm256_set1_pd(1.57079632673412561417e+00), p2 = _mm256_set1_pd(6.07710050650619224932e-11);
  const __m256d n_lo = _mm256_cvtps_pd(_mm256_castps256_ps128(n)), n_hi = _mm256_cvtps_pd(_mm256_extractf128_ps(n, 1));
  const __m256d r_lo = _mm256_sub_pd(_mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x)), _mm256_mul_pd(n_lo, p1)),
                                     _mm256_mul_pd(n_lo, p2));
  const __m256d r_hi = _mm256_sub_pd(_mm256_sub_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)), _mm256_mul_pd(n_hi, p1)),
                                     _mm256_mul_pd(n_hi, p2));
  const __m256 term = tan_term8(join(_mm256_cvtpd_ps(r_lo), _mm256_cvtpd_ps(r_hi)));
  return join(tan_finish4(r_lo, _mm256_castps256_ps128(term), n_lo),
              tan_finish4(r_hi, _mm256_extractf128_ps(term, 1), n_hi));
}

// The coefficients k, a1, a2, a3 of eight frames from their gains g and resonances r (`coefs4`,
// eight lanes).
struct Coefs8 {
  __m256 k, a1, a2, a3;
};
VESK_AVX2_INLINE Coefs8 coefs8(__m256 g, __m256 r) noexcept {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 k = _mm256_mul_ps(_mm256_set1_ps(2.0f), _mm256_sub_ps(one, r));
  const __m256 a1 = _mm256_div_ps(one, _mm256_add_ps(one, _mm256_mul_ps(g, _mm256_add_ps(g, k))));
  const __m256 a2 = _mm256_mul_ps(g, a1);
  return {k, a1, a2, _mm256_mul_ps(g, a2)};
}

#undef VESK_AVX2_INLINE

}  // namespace avx2

// The coefficients k, a1, a2, a3 of four frames from their gains g = tan(π·fc / sample rate) and
// resonances r: k = 2(1 − r), a1 = 1 / (1 + g(g + k)), a2 = g·a1, a3 = g·a2.
struct Coefs4 {
  __m128 k, a1, a2, a3;
};
inline Coefs4 coefs4(__m128 g, __m128 r) noexcept {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 k = _mm_mul_ps(_mm_set1_ps(2.0f), _mm_sub_ps(one, r));
  const __m128 a1 = _mm_div_ps(one, _mm_add_ps(one, _mm_mul_ps(g, _mm_add_ps(g, k))));
  const __m128 a2 = _mm_mul_ps(g, a1);
  return {k, a1, a2, _mm_mul_ps(g, a2)};
}

// The svf coefficients of a run of frames, four frames at a time (each frame what `SvfCoefs::make`
// gives for its inputs). A group of four frames whose inputs all hold the inputs of the frame
// before takes that frame's coefficients; only groups where an input moved are computed (the gain
// g = tan(π·fc / sample rate) through the float-precision `tan_f32`, within 2 ulp), in passes
// over all of them (the cutoffs, then the gains, then the coefficients) so that the processor
// overlaps the groups' long chains of operations.
struct SvfRun {
  static constexpr size_t kMax = 64;  // frames per run, a multiple of 4
  alignas(16) float k[kMax], a1[kMax], a2[kMax], a3[kMax];

  // Fills frames [from, from + n) of the block (n ≤ kMax) into k, a1, a2, a3 [0, n), and up to
  // the next multiple of four with the last frame's. `first` starts a block: nothing is carried.
  // `knobs_held`: the cutoff and resonance hold their first frame's value through the block (the
  // runtime's marks), so only the key is looked at. `key_held`: with the knobs held, the key holds
  // too, so every frame has the first one's coefficients.
  // audio thread: no lock, no allocation
  void fill(const SlotIn& cutoff, const SlotIn& res, const SlotIn& key, size_t from, size_t n,
            float sample_rate, bool first, bool knobs_held, bool key_held = false) noexcept {
    if (knobs_held && key_held)
      fill_still(cutoff, res, key, from, n, sample_rate, first);
    else if (knobs_held && svf_lanes_avx2 && n > 0 &&
             std::bit_cast<uint32_t>(key.left[from]) != std::bit_cast<uint32_t>(key.left[from + n - 1]))
      fill_moving(cutoff, res, key, from, n, sample_rate);
    else if (knobs_held)
      fill_as<true>(cutoff, res, key, from, n, sample_rate, first);
    else
      fill_as<false>(cutoff, res, key, from, n, sample_rate, first);
  }

 private:
  // `fill` with every input held: the first group's coefficients (computed when an input moved
  // since the last run, or at a block's start; carried otherwise), in every frame.
  void fill_still(const SlotIn& cutoff, const SlotIn& res, const SlotIn& key, size_t from, size_t n,
                  float sample_rate, bool first) noexcept {
    const __m128 c4 = _mm_set1_ps(cutoff.left[0]), r4 = _mm_set1_ps(res.left[0]), k4 = _mm_set1_ps(key.left[from]);
    const __m128 same = _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(c4, last_c_), _mm_cmpeq_ps(r4, last_r_)),
                                   _mm_cmpeq_ps(k4, last_k_));
    last_c_ = c4, last_r_ = r4, last_k_ = k4;
    Coefs4 c;
    if (first || _mm_movemask_ps(same) != 0xf) {
      const bool keyed = _mm_movemask_ps(_mm_cmpeq_ps(k4, _mm_setzero_ps())) != 0xf;
      const __m128 fc = keyed ? cutoff_hz4(c4, k4, sample_rate) : cutoff_hz4_unkeyed(c4, sample_rate);
      c = coefs4(dsp::lanes::tan_f32(_mm_div_ps(_mm_mul_ps(_mm_set1_ps(kPi), fc), _mm_set1_ps(sample_rate))), r4);
    } else {
      c = {_mm_set1_ps(k[kMax - 1]), _mm_set1_ps(a1[kMax - 1]), _mm_set1_ps(a2[kMax - 1]), _mm_set1_ps(a3[kMax - 1])};
    }
    const size_t end = 4 * ((n + 3) / 4);
    for (size_t j = 0; j < end; j += 4)
      _mm_store_ps(k + j, c.k), _mm_store_ps(a1 + j, c.a1), _mm_store_ps(a2 + j, c.a2), _mm_store_ps(a3 + j, c.a3);
    k[kMax - 1] = k[0], a1[kMax - 1] = a1[0], a2[kMax - 1] = a2[0], a3[kMax - 1] = a3[0];
  }

  template <bool kKnobsHeld>
  void fill_as(const SlotIn& cutoff, const SlotIn& res, const SlotIn& key, size_t from, size_t n,
               float sample_rate, bool first) noexcept {
    const size_t groups = (n + 3) / 4;
    // The last run's last frame, which a still first group takes (kept aside: the passes below
    // may overwrite the arrays' end before that group is filled).
    float carried[4] = {};
    if (!first)
      carried[0] = k[kMax - 1], carried[1] = a1[kMax - 1], carried[2] = a2[kMax - 1], carried[3] = a3[kMax - 1];
    size_t moved[kMax / 4];
    size_t count = 0;
    bool keyed = false;
    const __m128 held_c = _mm_set1_ps(cutoff.left[0]), held_r = _mm_set1_ps(res.left[0]);
    for (size_t q = 0; q < groups; ++q) {
      const size_t j = 4 * q;
      __m128 c4, r4, k4;
      if (kKnobsHeld && j + 4 <= n) {
        k4 = _mm_loadu_ps(&key.left[from + j]);
        // The knobs hold the previous group's values: only the key can move (a knob that is not a
        // number never compares equal, but carrying its coefficients gives the bits recomputing
        // them would).
        if (q > 0 && _mm_movemask_ps(_mm_cmpeq_ps(k4, last_k_)) == 0xf) {
          last_k_ = last(k4);
          continue;
        }
        c4 = held_c;
        r4 = held_r;
      } else if (j + 4 <= n) {
        c4 = _mm_loadu_ps(&cutoff.left[from + j]);
        r4 = _mm_loadu_ps(&res.left[from + j]);
        k4 = _mm_loadu_ps(&key.left[from + j]);
      } else {
        alignas(16) float c[4], r[4], e[4];
        for (size_t f = 0; f < 4; ++f) {
          const size_t i = from + (j + f < n ? j + f : n - 1);
          c[f] = cutoff.left[i], r[f] = res.left[i], e[f] = key.left[i];
        }
        c4 = _mm_load_ps(c), r4 = _mm_load_ps(r), k4 = _mm_load_ps(e);
      }
      const __m128 same = _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(c4, last_c_), _mm_cmpeq_ps(r4, last_r_)),
                                     _mm_cmpeq_ps(k4, last_k_));
      if ((q == 0 && first) || _mm_movemask_ps(same) != 0xf) {
        moved[count++] = q;
        c_[q] = c4, r_[q] = r4, k_[q] = k4;
        keyed = keyed || _mm_movemask_ps(_mm_cmpeq_ps(k4, _mm_setzero_ps())) != 0xf;
      }
      last_c_ = last(c4), last_r_ = last(r4), last_k_ = last(k4);
    }
    // The passes over the groups that moved: two at a time in eight lanes where the processor
    // has AVX2, the rest four lanes at a time.
    size_t paired = 0;
    if (svf_lanes_avx2 && count >= 2) paired = coefficients_avx2(moved, count, keyed, sample_rate);
    const __m128 pi_over_rate = _mm_set1_ps(kPi), rate = _mm_set1_ps(sample_rate);
    for (size_t m = paired; m < count; ++m) {
      const size_t q = moved[m];
      const __m128 fc = keyed ? cutoff_hz4(c_[q], k_[q], sample_rate) : cutoff_hz4_unkeyed(c_[q], sample_rate);
      g_[q] = _mm_div_ps(_mm_mul_ps(pi_over_rate, fc), rate);
    }
    for (size_t m = paired; m < count; ++m) g_[moved[m]] = dsp::lanes::tan_f32(g_[moved[m]]);
    for (size_t m = paired; m < count; ++m) {
      const size_t q = moved[m];
      const Coefs4 c = coefs4(g_[q], r_[q]);
      _mm_store_ps(k + 4 * q, c.k), _mm_store_ps(a1 + 4 * q, c.a1), _mm_store_ps(a2 + 4 * q, c.a2);
      _mm_store_ps(a3 + 4 * q, c.a3);
    }
    if (count == groups) {  // every group computed: nothing to carry
      const size_t end = 4 * groups - 1;
      k[kMax - 1] = k[end], a1[kMax - 1] = a1[end], a2[kMax - 1] = a2[end], a3[kMax - 1] = a3[end];
      return;
    }
    // The groups that held still take the frame before's coefficients, carried in registers from
    // group to group (read back from the arrays, each group would wait for the store before it).
    size_t m = 0;
    __m128 ck = _mm_set1_ps(carried[0]), c1 = _mm_set1_ps(carried[1]), c2 = _mm_set1_ps(carried[2]),
           c3 = _mm_set1_ps(carried[3]);  // frame 0 takes the last run's last frame
    for (size_t q = 0; q < groups; ++q) {
      const size_t j = 4 * q;
      if (m < count && moved[m] == q) {
        ++m;
        ck = last(_mm_load_ps(k + j)), c1 = last(_mm_load_ps(a1 + j)), c2 = last(_mm_load_ps(a2 + j));
        c3 = last(_mm_load_ps(a3 + j));
        continue;
      }
      _mm_store_ps(k + j, ck), _mm_store_ps(a1 + j, c1), _mm_store_ps(a2 + j, c2), _mm_store_ps(a3 + j, c3);
    }
    // The run's last frame, where the next run's first still group looks.
    const size_t end = 4 * groups - 1;
    k[kMax - 1] = k[end], a1[kMax - 1] = a1[end], a2[kMax - 1] = a2[end], a3[kMax - 1] = a3[end];
  }

  static __m128 last(__m128 v) noexcept { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)); }

  // `fill` with the knobs held and a key that moves through the run: every group of eight frames
  // computed straight from the key (a group that held still gets what carrying would have given
  // it: the same inputs, the same operations), up to the next multiple of eight with the last
  // frame's, with no scan for the groups that moved.
  [[gnu::target("avx2")]] void fill_moving(const SlotIn& cutoff, const SlotIn& res, const SlotIn& key, size_t from,
                                           size_t n, float sample_rate) noexcept {
    using namespace avx2;
    const __m256 c = _mm256_set1_ps(cutoff.left[0]), r = _mm256_set1_ps(res.left[0]);
    const __m256 pi = _mm256_set1_ps(kPi), rate = _mm256_set1_ps(sample_rate);
    const float* x = key.left.data() + from;
    // In passes over all the groups (the cutoffs, then the gains, then the coefficients), so that
    // the processor overlaps the groups' long chains of operations.
    const size_t groups = (n + 7) / 8;
    __m256 gs[kMax / 8];
    for (size_t q = 0; q < groups; ++q) {
      const size_t j = 8 * q;
      __m256 e;
      if (j + 8 <= n) {
        e = _mm256_loadu_ps(x + j);
      } else {
        alignas(32) float pad[8];
        for (size_t f = 0; f < 8; ++f) pad[f] = x[j + f < n ? j + f : n - 1];
        e = _mm256_load_ps(pad);
      }
      const bool keyed = _mm256_movemask_ps(_mm256_cmp_ps(e, _mm256_setzero_ps(), _CMP_EQ_OQ)) != 0xff;
      const __m256 fc = keyed ? cutoff_hz8(c, e, sample_rate) : clamp_hz8(c, sample_rate);
      gs[q] = _mm256_div_ps(_mm256_mul_ps(pi, fc), rate);
    }
    for (size_t q = 0; q < groups; ++q) gs[q] = tan_f32_8(gs[q]);
    for (size_t q = 0; q < groups; ++q) {
      const size_t j = 8 * q;
      const Coefs8 e = coefs8(gs[q], r);
      _mm256_storeu_ps(k + j, e.k), _mm256_storeu_ps(a1 + j, e.a1), _mm256_storeu_ps(a2 + j, e.a2);
      _mm256_storeu_ps(a3 + j, e.a3);
    }
    _mm256_zeroupper();
    const size_t end = n - 1;
    k[kMax - 1] = k[end], a1[kMax - 1] = a1[end], a2[kMax - 1] = a2[end], a3[kMax - 1] = a3[end];
    last_c_ = _mm_set1_ps(cutoff.left[0]), last_r_ = _mm_set1_ps(res.left[0]), last_k_ = _mm_set1_ps(x[n - 1]);
  }

  // The coefficients of the moved groups two at a time, eight lanes doing the four-lane passes'
  // operations lane by lane; returns how many groups it did (an even number).
  [[gnu::target("avx2")]] size_t coefficients_avx2(const size_t* moved, size_t count, bool keyed,
                                                    float sample_rate) noexcept {
    using namespace avx2;
    const __m256 pi = _mm256_set1_ps(kPi), rate = _mm256_set1_ps(sample_rate);
    // In passes over all the pairs, as the four-lane form does, so that their long chains of
    // operations overlap.
    const size_t pairs = count / 2;
    __m256 gs[kMax / 8];
    for (size_t p = 0; p < pairs; ++p) {
      const size_t q0 = moved[2 * p], q1 = moved[2 * p + 1];
      const __m256 c = join(c_[q0], c_[q1]);
      const __m256 fc = keyed ? cutoff_hz8(c, join(k_[q0], k_[q1]), sample_rate) : clamp_hz8(c, sample_rate);
      gs[p] = _mm256_div_ps(_mm256_mul_ps(pi, fc), rate);
    }
    for (size_t p = 0; p < pairs; ++p) gs[p] = tan_f32_8(gs[p]);
    for (size_t p = 0; p < pairs; ++p) {
      const size_t q0 = moved[2 * p], q1 = moved[2 * p + 1];
      const Coefs8 e = coefs8(gs[p], join(r_[q0], r_[q1]));
      split(e.k, k + 4 * q0, k + 4 * q1), split(e.a1, a1 + 4 * q0, a1 + 4 * q1);
      split(e.a2, a2 + 4 * q0, a2 + 4 * q1), split(e.a3, a3 + 4 * q0, a3 + 4 * q1);
    }
    _mm256_zeroupper();
    return 2 * pairs;
  }
  static __m128 cutoff_hz4_unkeyed(__m128 cutoff, float sample_rate) noexcept {
    const __m128 bottom = _mm_set1_ps(10.0f), top = _mm_set1_ps(0.45f * sample_rate);
    const __m128 fc = select4(_mm_cmplt_ps(cutoff, bottom), bottom, cutoff);
    return select4(_mm_cmpgt_ps(fc, top), top, fc);
  }
  __m128 last_c_ = _mm_setzero_ps(), last_r_ = last_c_, last_k_ = last_c_;
  __m128 c_[kMax / 4], r_[kMax / 4], k_[kMax / 4], g_[kMax / 4];
};

}  // namespace vesk::nodes::filter
