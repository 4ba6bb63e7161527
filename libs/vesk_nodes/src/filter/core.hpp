#pragma once
// Pieces shared by the filter kinds: the cutoff rule, the coefficient cache and the biquad section.

#include <algorithm>
#include <bit>
#include "sig.hpp"
#include "vesk_node/dsp_math.hpp"
#include "vesk_node/io.hpp"
#include "vesk_node/simd.hpp"
#include "vesk_nodes/filter.hpp"
#include <array>
#include <cmath>
#include <cstddef>

namespace vesk::nodes::filter {

using simd::F4;
using simd::F8;
using simd::I4;
using simd::I8;
using simd::D4;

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
  bool retune(const SlotIn* cutoff, const SlotIn* key, size_t i, float sample_rate, F4& g) noexcept {
    const F4 c4 = F4::set(cutoff[0].left[i], cutoff[1].left[i], cutoff[2].left[i], cutoff[3].left[i]);
    const F4 k4 = F4::set(key[0].left[i], key[1].left[i], key[2].left[i], key[3].left[i]);
    const int moved = i == 0 ? 15 : bits((c4 != c_) | (k4 != k_));
    if (moved == 0) return false;
    for (size_t l = 0; l < 4; ++l)
      if (moved & (1 << l)) fc_[l] = cutoff_hz(cutoff[l].left[i], key[l].left[i], sample_rate);
    g = dsp::lanes::tan((F4::splat(kPi) * F4::load_aligned(fc_)) / F4::splat(sample_rate));
    c_ = c4, k_ = k4;
    return true;
  }
  // The one-pole stages' gain G = g / (1 + g) of g = tan(π·fc / sample rate) / `divisor`, updated
  // when frame i moved a lane.
  // audio thread: no lock, no allocation
  void stage_gain(const SlotIn* cutoff, const SlotIn* key, size_t i, float sample_rate, F4& G,
                  float divisor = 1.0f) noexcept {
    F4 g;
    if (!retune(cutoff, key, i, sample_rate, g)) return;
    g = g / F4::splat(divisor);  // by 1: exact
    G = g / (F4::splat(1.0f) + g);
  }

 private:
  F4 c_ = F4::zero(), k_ = F4::zero();
  alignas(16) float fc_[4] = {};
};

// A per-channel state array of four voices, one per SIMD lane: `load` gathers element j of
// channel c, `store` hands the lanes back.
template <typename Voice, size_t N>
struct LaneStates {
  F4 s[2][N];
  template <typename Get>
  void load(Voice* const* v, Get get) noexcept {
    for (size_t c = 0; c < 2; ++c)
      for (size_t j = 0; j < N; ++j) s[c][j] = F4::set(get(*v[0], c)[j], get(*v[1], c)[j], get(*v[2], c)[j], get(*v[3], c)[j]);
  }
  template <typename Get>
  void store(Voice* const* v, Get get) const noexcept {
    for (size_t c = 0; c < 2; ++c)
      for (size_t j = 0; j < N; ++j) {
        alignas(16) float e[4];
        (s[c][j]).store_aligned(e);
        for (size_t l = 0; l < 4; ++l) get(*v[l], c)[j] = e[l];
      }
  }
};

// Lanes whose every state element is below −600 dB in magnitude set to exactly 0 (the rest rule
// of the one-voice filters); returns the lanes put to rest, as a mask (all bits set in each).
template <size_t N>
inline F4 put_lanes_to_rest(F4 (&s)[N]) noexcept {
  const F4 sign = F4::splat(-0.0f), tiny = F4::splat(SvfState::kRest);
  F4 rest = as_floats(I4::splat(-1));
  for (size_t j = 0; j < N; ++j) rest = rest & (andnot(sign, s[j]) < tiny);
  for (size_t j = 0; j < N; ++j) s[j] = andnot(rest, s[j]);
  return rest;
}


// ---- Four or eight frames (or voices) of the cutoff rule and the svf coefficients at once ----

// `cutoff_hz`'s clamps to [10 Hz, 0.45 × the sample rate], lane by lane.
// audio thread: no lock, no allocation
template <size_t N>
VESK_SIMD_INLINE simd::Floats<N> clamp_hz(simd::Floats<N> fc, float sample_rate) noexcept {
  const auto bottom = simd::Floats<N>::splat(10.0f), top = simd::Floats<N>::splat(0.45f * sample_rate);
  fc = select(fc < bottom, bottom, fc);
  return select(fc > top, top, fc);
}

// `cutoff_hz` lane by lane.
// audio thread: no lock, no allocation
template <size_t N>
VESK_SIMD_INLINE simd::Floats<N> cutoff_hz(simd::Floats<N> cutoff, simd::Floats<N> key, float sample_rate) noexcept {
  const auto fc = select(key == simd::Floats<N>::zero(), cutoff, cutoff * dsp::lanes::exp2_f32(key));
  return clamp_hz(fc, sample_rate);
}

// The coefficients k, a1, a2, a3 of four or eight frames from their gains g = tan(π·fc / sample
// rate) and resonances r: k = 2(1 − r), a1 = 1 / (1 + g(g + k)), a2 = g·a1, a3 = g·a2.
template <size_t N>
struct LaneCoefs {
  simd::Floats<N> k, a1, a2, a3;
};
// Written into `c` rather than returned: g++ breaks a returned record of eight-lane values, built
// in this template before it is inlined into its AVX2 caller, into 8-byte pieces that go through
// memory.
template <size_t N>
VESK_SIMD_INLINE void lane_coefs(simd::Floats<N> g, simd::Floats<N> r, LaneCoefs<N>& c) noexcept {
  using F = simd::Floats<N>;
  const F one = F::splat(1.0f);
  c.k = F::splat(2.0f) * (one - r);
  c.a1 = one / (one + g * (g + c.k));
  c.a2 = g * c.a1;
  c.a3 = g * c.a2;
}
using Coefs4 = LaneCoefs<4>;

// Eight lanes into two four-lane halves (16-byte aligned).
VESK_SIMD_INLINE void split(F8 v, float* lo, float* hi) noexcept {
  low_half(v).store_aligned(lo);
  high_half(v).store_aligned(hi);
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
    const F4 c4 = F4::splat(cutoff.left[0]), r4 = F4::splat(res.left[0]), k4 = F4::splat(key.left[from]);
    const F4 same = (c4 == last_c_) & (r4 == last_r_) & (k4 == last_k_);
    last_c_ = c4, last_r_ = r4, last_k_ = k4;
    Coefs4 c;
    if (first || bits(same) != 0xf) {
      const bool keyed = bits(k4 == F4::zero()) != 0xf;
      const F4 fc = keyed ? cutoff_hz(c4, k4, sample_rate) : clamp_hz(c4, sample_rate);
      lane_coefs(dsp::lanes::tan_f32((F4::splat(kPi) * fc) / F4::splat(sample_rate)), r4, c);
    } else {
      c = {F4::splat(k[kMax - 1]), F4::splat(a1[kMax - 1]), F4::splat(a2[kMax - 1]), F4::splat(a3[kMax - 1])};
    }
    const size_t end = 4 * ((n + 3) / 4);
    for (size_t j = 0; j < end; j += 4)
      c.k.store_aligned(k + j), c.a1.store_aligned(a1 + j), c.a2.store_aligned(a2 + j), c.a3.store_aligned(a3 + j);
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
    const F4 held_c = F4::splat(cutoff.left[0]), held_r = F4::splat(res.left[0]);
    for (size_t q = 0; q < groups; ++q) {
      const size_t j = 4 * q;
      F4 c4, r4, k4;
      if (kKnobsHeld && j + 4 <= n) {
        k4 = F4::load(&key.left[from + j]);
        // The knobs hold the previous group's values: only the key can move (a knob that is not a
        // number never compares equal, but carrying its coefficients gives the bits recomputing
        // them would).
        if (q > 0 && bits(k4 == last_k_) == 0xf) {
          last_k_ = last(k4);
          continue;
        }
        c4 = held_c;
        r4 = held_r;
      } else if (j + 4 <= n) {
        c4 = F4::load(&cutoff.left[from + j]);
        r4 = F4::load(&res.left[from + j]);
        k4 = F4::load(&key.left[from + j]);
      } else {
        alignas(16) float c[4], r[4], e[4];
        for (size_t f = 0; f < 4; ++f) {
          const size_t i = from + (j + f < n ? j + f : n - 1);
          c[f] = cutoff.left[i], r[f] = res.left[i], e[f] = key.left[i];
        }
        c4 = F4::load_aligned(c), r4 = F4::load_aligned(r), k4 = F4::load_aligned(e);
      }
      const F4 same = (c4 == last_c_) & (r4 == last_r_) & (k4 == last_k_);
      if ((q == 0 && first) || bits(same) != 0xf) {
        moved[count++] = q;
        c_[q] = c4, r_[q] = r4, k_[q] = k4;
        keyed = keyed || bits(k4 == F4::zero()) != 0xf;
      }
      last_c_ = last(c4), last_r_ = last(r4), last_k_ = last(k4);
    }
    // The passes over the groups that moved: two at a time in eight lanes where the processor
    // has AVX2, the rest four lanes at a time.
    size_t paired = 0;
    if (svf_lanes_avx2 && count >= 2) paired = coefficients_avx2(moved, count, keyed, sample_rate);
    const F4 pi_over_rate = F4::splat(kPi), rate = F4::splat(sample_rate);
    for (size_t m = paired; m < count; ++m) {
      const size_t q = moved[m];
      const F4 fc = keyed ? cutoff_hz(c_[q], k_[q], sample_rate) : clamp_hz(c_[q], sample_rate);
      g_[q] = (pi_over_rate * fc) / rate;
    }
    for (size_t m = paired; m < count; ++m) g_[moved[m]] = dsp::lanes::tan_f32(g_[moved[m]]);
    for (size_t m = paired; m < count; ++m) {
      const size_t q = moved[m];
      Coefs4 c;
      lane_coefs(g_[q], r_[q], c);
      c.k.store_aligned(k + 4 * q), c.a1.store_aligned(a1 + 4 * q), c.a2.store_aligned(a2 + 4 * q);
      c.a3.store_aligned(a3 + 4 * q);
    }
    if (count == groups) {  // every group computed: nothing to carry
      const size_t end = 4 * groups - 1;
      k[kMax - 1] = k[end], a1[kMax - 1] = a1[end], a2[kMax - 1] = a2[end], a3[kMax - 1] = a3[end];
      return;
    }
    // The groups that held still take the frame before's coefficients, carried in registers from
    // group to group (read back from the arrays, each group would wait for the store before it).
    size_t m = 0;
    F4 ck = F4::splat(carried[0]), c1 = F4::splat(carried[1]), c2 = F4::splat(carried[2]),
           c3 = F4::splat(carried[3]);  // frame 0 takes the last run's last frame
    for (size_t q = 0; q < groups; ++q) {
      const size_t j = 4 * q;
      if (m < count && moved[m] == q) {
        ++m;
        ck = last(F4::load_aligned(k + j)), c1 = last(F4::load_aligned(a1 + j)), c2 = last(F4::load_aligned(a2 + j));
        c3 = last(F4::load_aligned(a3 + j));
        continue;
      }
      ck.store_aligned(k + j), c1.store_aligned(a1 + j), c2.store_aligned(a2 + j), c3.store_aligned(a3 + j);
    }
    // The run's last frame, where the next run's first still group looks.
    const size_t end = 4 * groups - 1;
    k[kMax - 1] = k[end], a1[kMax - 1] = a1[end], a2[kMax - 1] = a2[end], a3[kMax - 1] = a3[end];
  }

  static F4 last(F4 v) noexcept { return simd::mix<3, 3, 7, 7>(v, v); }

  // `fill` with the knobs held and a key that moves through the run: every group of eight frames
  // computed straight from the key (a group that held still gets what carrying would have given
  // it: the same inputs, the same operations), up to the next multiple of eight with the last
  // frame's, with no scan for the groups that moved.
  VESK_SIMD_WIDE void fill_moving(const SlotIn& cutoff, const SlotIn& res, const SlotIn& key, size_t from,
                                           size_t n, float sample_rate) noexcept {
    const F8 c = F8::splat(cutoff.left[0]), r = F8::splat(res.left[0]);
    const F8 pi = F8::splat(kPi), rate = F8::splat(sample_rate);
    const float* x = key.left.data() + from;
    // In passes over all the groups (the cutoffs, then the gains, then the coefficients), so that
    // the processor overlaps the groups' long chains of operations.
    const size_t groups = (n + 7) / 8;
    F8 gs[kMax / 8];
    for (size_t q = 0; q < groups; ++q) {
      const size_t j = 8 * q;
      F8 e;
      if (j + 8 <= n) {
        e = F8::load(x + j);
      } else {
        alignas(32) float pad[8];
        for (size_t f = 0; f < 8; ++f) pad[f] = x[j + f < n ? j + f : n - 1];
        e = F8::load_aligned(pad);
      }
      const bool keyed = bits(e == F8::zero()) != 0xff;
      const F8 fc = keyed ? cutoff_hz(c, e, sample_rate) : clamp_hz(c, sample_rate);
      gs[q] = (pi * fc) / rate;
    }
    for (size_t q = 0; q < groups; ++q) gs[q] = dsp::lanes::tan_f32(gs[q]);
    for (size_t q = 0; q < groups; ++q) {
      const size_t j = 8 * q;
      LaneCoefs<8> e;
      lane_coefs(gs[q], r, e);
      e.k.store(k + j), e.a1.store(a1 + j), e.a2.store(a2 + j);
      e.a3.store(a3 + j);
    }
    simd::leave_wide();
    const size_t end = n - 1;
    k[kMax - 1] = k[end], a1[kMax - 1] = a1[end], a2[kMax - 1] = a2[end], a3[kMax - 1] = a3[end];
    last_c_ = F4::splat(cutoff.left[0]), last_r_ = F4::splat(res.left[0]), last_k_ = F4::splat(x[n - 1]);
  }

  // The coefficients of the moved groups two at a time, eight lanes doing the four-lane passes'
  // operations lane by lane; returns how many groups it did (an even number).
  VESK_SIMD_WIDE size_t coefficients_avx2(const size_t* moved, size_t count, bool keyed,
                                                    float sample_rate) noexcept {
    const F8 pi = F8::splat(kPi), rate = F8::splat(sample_rate);
    // In passes over all the pairs, as the four-lane form does, so that their long chains of
    // operations overlap.
    const size_t pairs = count / 2;
    F8 gs[kMax / 8];
    for (size_t p = 0; p < pairs; ++p) {
      const size_t q0 = moved[2 * p], q1 = moved[2 * p + 1];
      const F8 c = join(c_[q0], c_[q1]);
      const F8 fc = keyed ? cutoff_hz(c, join(k_[q0], k_[q1]), sample_rate) : clamp_hz(c, sample_rate);
      gs[p] = (pi * fc) / rate;
    }
    for (size_t p = 0; p < pairs; ++p) gs[p] = dsp::lanes::tan_f32(gs[p]);
    for (size_t p = 0; p < pairs; ++p) {
      const size_t q0 = moved[2 * p], q1 = moved[2 * p + 1];
      LaneCoefs<8> e;
      lane_coefs(gs[p], join(r_[q0], r_[q1]), e);
      split(e.k, k + 4 * q0, k + 4 * q1), split(e.a1, a1 + 4 * q0, a1 + 4 * q1);
      split(e.a2, a2 + 4 * q0, a2 + 4 * q1), split(e.a3, a3 + 4 * q0, a3 + 4 * q1);
    }
    simd::leave_wide();
    return 2 * pairs;
  }
  F4 last_c_ = F4::zero(), last_r_ = last_c_, last_k_ = last_c_;
  F4 c_[kMax / 4], r_[kMax / 4], k_[kMax / 4], g_[kMax / 4];
};

}  // namespace vesk::nodes::filter
