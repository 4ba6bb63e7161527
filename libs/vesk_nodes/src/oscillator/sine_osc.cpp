// A free-running band-limited oscillator: a WaveOsc holding its shape.
#include "decl.hpp"
#include "osc_ports.hpp"
#include "oscillator/specs.hpp"
#include "vesk_nodes/wave.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#include <immintrin.h>

namespace vesk::nodes::wave {

// Sines of several oscillators at once, one per lane (`WaveOsc<&sine>::process_voices`): the
// phase recurrence of the oscillators side by side (its add and wrap are serial within one
// oscillator), the phases of one frame turned to floats and their sines in one call. Each lane
// does its oscillator's own operations in the same order, so every oscillator gets the bits its
// `process` gives. Eight at a time with AVX2 where the processor has it (the same operations,
// wider registers: the same bits), else four with SSE2; oscillators left over run one by one.
// A block whose frequencies and FM hold still (knobs, no cables) divides once per oscillator and
// runs a shorter form of the phase's float, its wrap and the sine (`held4`, `held8`), with the
// same bits again; moving ones take that form four frames at a time where they run forward
// (`held_form`, eight lanes).

bool holds_still(const float* x, size_t frames) noexcept {
  if (frames == 0) return true;
  const __m128i first = _mm_set1_epi32(std::bit_cast<int32_t>(x[0]));
  __m128i differ = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 8 <= frames; i += 8) {
    const __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)), first);
    const __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i + 4)), first);
    differ = _mm_or_si128(differ, _mm_or_si128(a, b));
  }
  bool same = _mm_movemask_epi8(_mm_cmpeq_epi32(differ, _mm_setzero_si128())) == 0xffff;
  for (; i < frames; ++i) same = same && std::bit_cast<uint32_t>(x[i]) == std::bit_cast<uint32_t>(x[0]);
  return same;
}

namespace {

using Sine = WaveOsc<&sine>;

// `wrap` of phases in [0, 1] moved by less than a turn, so inside (−1, 2): the one-lane form's
// cases as arithmetic (a phase is never −0, so adding or taking 0 changes nothing).
__m128d wrap2(__m128d v) noexcept {
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d above = _mm_and_pd(_mm_cmpge_pd(v, one), one);
  const __m128d below = _mm_and_pd(_mm_cmplt_pd(v, _mm_setzero_pd()), one);
  return _mm_add_pd(_mm_sub_pd(v, above), below);
}

// Whether every increment of four frames (`d`, one register per oscillator) is below a turn and
// every phase lies in [0, 1], so that the frames can run through the arithmetic wrap (the phases
// then stay in [0, 1]). Not-a-number fails.
bool steady(const __m128* d, size_t count, const double* phases) noexcept {
  const __m128 abs = _mm_set1_ps(-0.0f), one = _mm_set1_ps(1.0f);
  __m128 small = _mm_cmplt_ps(_mm_andnot_ps(abs, d[0]), one);
  for (size_t k = 1; k < count; ++k) small = _mm_and_ps(small, _mm_cmplt_ps(_mm_andnot_ps(abs, d[k]), one));
  bool inside = true;
  for (size_t k = 0; k < count; ++k) inside = inside && phases[k] >= 0.0 && phases[k] <= 1.0;
  return _mm_movemask_ps(small) == 0xf && inside;
}

// A held block runs a shorter form when every increment dt and every phase p at the block's start
// is 0 or in [2^-126, 1) (so forward, below a turn a frame, not a number, never below the
// smallest normal float but at 0). Then every later phase is too: p + dt lies in [0, 2) and is 0
// or at least 2^-126, and its wrap is p + dt or p + dt − 1, the latter 0 or at least 2^-52. On
// such phases `phase_f32` is the double's top bits (a normal float, rounded toward zero, below 1
// so never clamped), and `wrap` is the choice between v and v − 1 by the sign of v − 1.
constexpr float kSmallestNormal = 0x1p-126f;

// 0 or in [2^-126, 1), lane by lane, of four floats or two doubles: all ones where so.
__m128 held_range(__m128 v) noexcept {
  const __m128 in = _mm_and_ps(_mm_cmpge_ps(v, _mm_set1_ps(kSmallestNormal)), _mm_cmplt_ps(v, _mm_set1_ps(1.0f)));
  return _mm_or_ps(_mm_cmpeq_ps(v, _mm_setzero_ps()), in);
}
__m128d held_range(__m128d v) noexcept {
  const __m128d in = _mm_and_pd(_mm_cmpge_pd(v, _mm_set1_pd(kSmallestNormal)), _mm_cmplt_pd(v, _mm_set1_pd(1.0)));
  return _mm_or_pd(_mm_cmpeq_pd(v, _mm_setzero_pd()), in);
}

// The bits of a double p, 0 or in [2^-126, 1), shifted to a float's place in the low half of its
// 64 bits: the exponent's low nine bits (0b11 above the float's exponent field for such p) over
// the top 23 bits of the fraction. Less 0xc0000000 they are the float rounded toward zero
// (`phase_f32` of p); less 0xbf000000, its exponent two up, 4 times that float, the first step of
// the sine (`sin_turns_unit4`). At p = 0 that gives 8, whose sine comes out +0 as 0's does.
constexpr int32_t kFourFromShifted = static_cast<int32_t>(0xbf000000u);

// `wrap` of a phase in [0, 1) moved forward by less than a turn.
__m128d wrap_forward(__m128d v) noexcept {
  const __m128d less = _mm_sub_pd(v, _mm_set1_pd(1.0));
  const __m128d below = _mm_cmplt_pd(less, _mm_setzero_pd());
  return _mm_or_pd(_mm_and_pd(below, v), _mm_andnot_pd(below, less));
}

// `dsp::sin_turns_f32` of four floats p in [0, 1), given q = 4p: the same result with the turn's
// reduction folded into the quarter turn's. q less its nearest integer n' is exactly 4t − n
// (t = p − nearest(p) and n = nearest(4t), since 4·nearest(p) is a multiple of four and keeps the
// ties' parity), and n' has n's quadrant; n' is read from the bits of q plus the rounding constant.
__m128 sin_turns_unit4(__m128 q) noexcept {
  const __m128 magic = _mm_set1_ps(12582912.0f);
  const __m128 shifted = _mm_add_ps(q, magic);
  const __m128 r = _mm_sub_ps(q, _mm_sub_ps(shifted, magic));
  __m128 s, c;
  dsp::lanes::detail4::sin_cos_quarter(r, s, c);
  const __m128i quadrant = _mm_castps_si128(shifted);
  const __m128 odd = _mm_castsi128_ps(_mm_srai_epi32(_mm_slli_epi32(quadrant, 31), 31));
  const __m128 sign = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(quadrant, _mm_set1_epi32(2)), 30));
  return _mm_xor_ps(_mm_or_ps(_mm_and_ps(odd, c), _mm_andnot_ps(odd, s)), sign);
}

// Whether four frames of eight oscillators (`d`, one register per oscillator, already `steady`)
// may take the held form frame by frame: every increment at least 2^-126 and every phase 0 or in
// [2^-126, 1) (see `kSmallestNormal`).
bool held_form(const __m128* d, const double* phases) noexcept {
  __m128 least = d[0];
  for (size_t k = 1; k < 8; ++k) least = _mm_min_ps(least, d[k]);
  __m128d ok = _mm_and_pd(held_range(_mm_load_pd(phases)), held_range(_mm_load_pd(phases + 2)));
  ok = _mm_and_pd(ok, _mm_and_pd(held_range(_mm_load_pd(phases + 4)), held_range(_mm_load_pd(phases + 6))));
  return _mm_movemask_ps(_mm_cmpge_ps(least, _mm_set1_ps(kSmallestNormal))) == 0xf && _mm_movemask_pd(ok) == 0x3;
}

// `phase_f32` of four phases (two registers of two).
__m128 phase_f32_4(__m128d lo, __m128d hi) noexcept {
  const __m128 p_lo = _mm_cvtpd_ps(lo), p_hi = _mm_cvtpd_ps(hi);
  const __m128 up = _mm_shuffle_ps(_mm_castpd_ps(_mm_cmpgt_pd(_mm_cvtps_pd(p_lo), lo)),
                                   _mm_castpd_ps(_mm_cmpgt_pd(_mm_cvtps_pd(p_hi), hi)), _MM_SHUFFLE(2, 0, 2, 0));
  const __m128i bits = _mm_add_epi32(_mm_castps_si128(_mm_movelh_ps(p_lo, p_hi)), _mm_castps_si128(up));
  return _mm_min_ps(_mm_castsi128_ps(bits), _mm_set1_ps(0.99999994f));
}

// The buffers and phases of a group of oscillators.
template <size_t kCount>
struct Group {
  // The inputs read here and the output, in the order of the kind's ports.
  enum Input : size_t { kInPitch = 0, kInFm = 1 };
  enum Output : size_t { kOutOut = 0 };

  const float* freq[kCount];
  const float* fm[kCount];
  float* left[kCount];
  float* right[kCount];
  alignas(32) double phase[kCount];

  Group(Node* const* nodes, NodeIo* ios) noexcept {
    for (size_t k = 0; k < kCount; ++k) {
      freq[k] = ios[k].input(kInPitch).left.data();
      fm[k] = ios[k].input(kInFm).left.data();
      const auto out = ios[k].output(kOutOut);
      left[k] = out.left.data();
      right[k] = out.right.data();
      phase[k] = static_cast<Sine*>(nodes[k])->phase();
    }
  }
  // Whether every oscillator's frequency and FM hold their first frame's bits over the block (an
  // input nothing feeds is the silence slot: zero throughout). An input the runtime marks as held
  // (a knob between its moves, the silence slot) is taken at its word; only the others are scanned.
  template <bool (*kHolds)(const float*, size_t) = holds_still>
  bool still(const NodeIo* ios, size_t frames) const noexcept {
    for (size_t k = 0; k < kCount; ++k) {
      if (!ios[k].holds(kInPitch) && !kHolds(freq[k], frames)) return false;
      if (!ios[k].holds(kInFm) && ios[k].fed(kInFm) && !kHolds(fm[k], frames)) return false;
    }
    return true;
  }
  // The first frame's frequency plus FM of each oscillator.
  void first_sums(float* sum) const noexcept {
    for (size_t k = 0; k < kCount; ++k) sum[k] = freq[k][0] + fm[k][0];
  }
  // Four frames' increments from frame i, one register per oscillator.
  void increments(size_t i, __m128 rate, __m128* d) const noexcept {
    for (size_t k = 0; k < kCount; ++k)
      d[k] = _mm_div_ps(_mm_add_ps(_mm_loadu_ps(freq[k] + i), _mm_loadu_ps(fm[k] + i)), rate);
  }
  // Frames i … frames − 1 one oscillator at a time (`process`'s operations), then the phases back.
  void finish(size_t i, size_t frames, float sr, Node* const* nodes) noexcept {
    for (size_t k = 0; k < kCount; ++k) {
      double p = phase[k];
      for (size_t f = i; f < frames; ++f) {
        const float y = dsp::sin_turns_f32(phase_f32(p));
        left[k][f] = y;
        right[k][f] = y;
        p = wrap(p + static_cast<double>((freq[k][f] + fm[k][f]) / sr));
      }
      static_cast<Sine*>(nodes[k])->phase() = p;
    }
  }
  // The phases back into their oscillators.
  void put_back(Node* const* nodes) const noexcept {
    for (size_t k = 0; k < kCount; ++k) static_cast<Sine*>(nodes[k])->phase() = phase[k];
  }
  // Four frames of four oscillators from `first`, one register per frame, stored per oscillator.
  void store(size_t first, size_t i, __m128 y0, __m128 y1, __m128 y2, __m128 y3) noexcept {
    _MM_TRANSPOSE4_PS(y0, y1, y2, y3);
    const __m128 y[4] = {y0, y1, y2, y3};
    for (size_t k = 0; k < 4; ++k) {
      _mm_storeu_ps(left[first + k] + i, y[k]);
      _mm_storeu_ps(right[first + k] + i, y[k]);
    }
  }
};

// Four held oscillators (see `kSmallestNormal`) through the block: false, with nothing done, when
// an increment or a phase is outside the held form's range.
bool held4(Group<4>& g, size_t frames, float sr) noexcept {
  alignas(16) float sum[4];
  g.first_sums(sum);
  const __m128 dt = _mm_div_ps(_mm_load_ps(sum), _mm_set1_ps(sr));
  __m128d lo = _mm_load_pd(g.phase), hi = _mm_load_pd(g.phase + 2);
  const __m128d ok_phase = _mm_and_pd(held_range(lo), held_range(hi));
  if (_mm_movemask_ps(held_range(dt)) != 0xf || _mm_movemask_pd(ok_phase) != 0x3) return false;
  const __m128d d_lo = _mm_cvtps_pd(dt), d_hi = _mm_cvtps_pd(_mm_movehl_ps(dt, dt));
  const __m128i four = _mm_set1_epi32(kFourFromShifted);
  for (size_t i = 0; i < frames; i += 4) {
    __m128 y[4];
    for (size_t j = 0; j < 4; ++j) {
      if (i + j >= frames) {
        y[j] = _mm_setzero_ps();
        continue;
      }
      const __m128 shifted = _mm_shuffle_ps(_mm_castsi128_ps(_mm_srli_epi64(_mm_castpd_si128(lo), 29)),
                                            _mm_castsi128_ps(_mm_srli_epi64(_mm_castpd_si128(hi), 29)),
                                            _MM_SHUFFLE(2, 0, 2, 0));
      y[j] = sin_turns_unit4(_mm_castsi128_ps(_mm_sub_epi32(_mm_castps_si128(shifted), four)));
      lo = wrap_forward(_mm_add_pd(lo, d_lo));
      hi = wrap_forward(_mm_add_pd(hi, d_hi));
    }
    if (i + 4 <= frames) {
      g.store(0, i, y[0], y[1], y[2], y[3]);
      continue;
    }
    // fewer than four frames left: the first frames of each oscillator's row
    _MM_TRANSPOSE4_PS(y[0], y[1], y[2], y[3]);
    for (size_t k = 0; k < 4; ++k) {
      alignas(16) float row[4];
      _mm_store_ps(row, y[k]);
      for (size_t f = i; f < frames; ++f) g.left[k][f] = g.right[k][f] = row[f - i];
    }
  }
  _mm_store_pd(g.phase, lo);
  _mm_store_pd(g.phase + 2, hi);
  return true;
}

void sines4(Node* const* nodes, NodeIo* ios, float sr) noexcept {
  Group<4> g(nodes, ios);
  const size_t frames = ios[0].frames;
  if (g.still(ios, frames) && held4(g, frames, sr)) {
    g.put_back(nodes);
    return;
  }
  const __m128 rate = _mm_set1_ps(sr);
  size_t i = 0;
  for (; i + 4 <= frames; i += 4) {
    __m128 d[4];
    g.increments(i, rate, d);
    if (!steady(d, 4, g.phase)) break;  // the rest of the block one oscillator at a time
    _MM_TRANSPOSE4_PS(d[0], d[1], d[2], d[3]);
    __m128d lo = _mm_load_pd(g.phase), hi = _mm_load_pd(g.phase + 2);
    __m128 y[4];
    for (int j = 0; j < 4; ++j) {
      y[j] = dsp::lanes::sin_turns_f32(phase_f32_4(lo, hi));
      lo = wrap2(_mm_add_pd(lo, _mm_cvtps_pd(d[j])));
      hi = wrap2(_mm_add_pd(hi, _mm_cvtps_pd(_mm_movehl_ps(d[j], d[j]))));
    }
    _mm_store_pd(g.phase, lo);
    _mm_store_pd(g.phase + 2, hi);
    g.store(0, i, y[0], y[1], y[2], y[3]);
  }
  g.finish(i, frames, sr, nodes);
}

#define VESK_AVX2 __attribute__((target("avx2")))
// For the small steps of the held form, which the compiler leaves out of line otherwise.
#define VESK_AVX2_INLINE inline __attribute__((target("avx2"), always_inline))

// `dsp::sin_turns_f32` of eight floats: its operations lane by lane.
VESK_AVX2 __m256 sin_turns_f32_8(__m256 p) noexcept {
  using dsp::detail::kCosF32;
  using dsp::detail::kSinF32;
  const __m256 magic = _mm256_set1_ps(12582912.0f);
  const __m256 small = _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), p), _mm256_set1_ps(4194304.0f), _CMP_LT_OQ);
  const __m256 t = _mm256_sub_ps(p, _mm256_blendv_ps(p, _mm256_sub_ps(_mm256_add_ps(p, magic), magic), small));
  const __m256 q = _mm256_mul_ps(_mm256_set1_ps(4.0f), t);
  const __m256 n = _mm256_sub_ps(_mm256_add_ps(q, magic), magic);
  const __m256 r = _mm256_sub_ps(q, n);
  const __m256 u = _mm256_mul_ps(r, r);
  __m256 s = _mm256_set1_ps(kSinF32[3]);
  s = _mm256_add_ps(_mm256_mul_ps(s, u), _mm256_set1_ps(kSinF32[2]));
  s = _mm256_add_ps(_mm256_mul_ps(s, u), _mm256_set1_ps(kSinF32[1]));
  s = _mm256_add_ps(_mm256_mul_ps(s, u), _mm256_set1_ps(kSinF32[0]));
  s = _mm256_mul_ps(r, s);
  __m256 c = _mm256_set1_ps(kCosF32[3]);
  c = _mm256_add_ps(_mm256_mul_ps(c, u), _mm256_set1_ps(kCosF32[2]));
  c = _mm256_add_ps(_mm256_mul_ps(c, u), _mm256_set1_ps(kCosF32[1]));
  c = _mm256_add_ps(_mm256_mul_ps(c, u), _mm256_set1_ps(kCosF32[0]));
  c = _mm256_add_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(u, c));
  // The quadrant from n's integer (not-a-number converts to INT_MIN, quadrant 0); bit 0 into the
  // sign bit selects the cosine, bit 1 into it negates.
  const __m256i quadrant = _mm256_cvttps_epi32(n);
  const __m256 odd = _mm256_castsi256_ps(_mm256_slli_epi32(quadrant, 31));
  const __m256 sign = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_and_si256(quadrant, _mm256_set1_epi32(2)), 30));
  return _mm256_xor_ps(_mm256_blendv_ps(s, c, odd), sign);
}

VESK_AVX2 __m256d wrap4(__m256d v) noexcept {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d above = _mm256_and_pd(_mm256_cmp_pd(v, one, _CMP_GE_OQ), one);
  const __m256d below = _mm256_and_pd(_mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_LT_OQ), one);
  return _mm256_add_pd(_mm256_sub_pd(v, above), below);
}

// `phase_f32` of four phases, before its clamp below 1.
VESK_AVX2 __m128 phase_f32_of4(__m256d ph) noexcept {
  const __m128 p = _mm256_cvtpd_ps(ph);
  const __m256 up = _mm256_castpd_ps(_mm256_cmp_pd(_mm256_cvtps_pd(p), ph, _CMP_GT_OQ));
  const __m128 up32 = _mm_shuffle_ps(_mm256_castps256_ps128(up), _mm256_extractf128_ps(up, 1), _MM_SHUFFLE(2, 0, 2, 0));
  return _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(p), _mm_castps_si128(up32)));
}

// The bits of x[0 … 7] that differ from `first`.
VESK_AVX2_INLINE __m256i differ8(const float* x, __m256i first) noexcept {
  return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x)), first);
}

// `holds_still` with 32 floats a step.
VESK_AVX2 bool holds_avx2(const float* x, size_t frames) noexcept {
  if (frames == 0) return true;
  const __m256i first = _mm256_set1_epi32(std::bit_cast<int32_t>(x[0]));
  __m256i any = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 32 <= frames; i += 32)
    any = _mm256_or_si256(any, _mm256_or_si256(_mm256_or_si256(differ8(x + i, first), differ8(x + i + 8, first)),
                                               _mm256_or_si256(differ8(x + i + 16, first), differ8(x + i + 24, first))));
  for (; i + 8 <= frames; i += 8) any = _mm256_or_si256(any, differ8(x + i, first));
  bool same = _mm256_testz_si256(any, any) != 0;
  _mm256_zeroupper();  // back to SSE code (unoptimised builds do not clear them on their own)
  for (; i < frames; ++i) same = same && std::bit_cast<uint32_t>(x[i]) == std::bit_cast<uint32_t>(x[0]);
  return same;
}

// `sin_turns_unit4` of eight floats.
VESK_AVX2_INLINE __m256 sin_turns_unit8(__m256 q) noexcept {
  using dsp::detail::kCosF32;
  using dsp::detail::kSinF32;
  const __m256 magic = _mm256_set1_ps(12582912.0f);
  const __m256 shifted = _mm256_add_ps(q, magic);
  const __m256 r = _mm256_sub_ps(q, _mm256_sub_ps(shifted, magic));
  const __m256 u = _mm256_mul_ps(r, r);
  __m256 s = _mm256_set1_ps(kSinF32[3]);
  s = _mm256_add_ps(_mm256_mul_ps(s, u), _mm256_set1_ps(kSinF32[2]));
  s = _mm256_add_ps(_mm256_mul_ps(s, u), _mm256_set1_ps(kSinF32[1]));
  s = _mm256_add_ps(_mm256_mul_ps(s, u), _mm256_set1_ps(kSinF32[0]));
  s = _mm256_mul_ps(r, s);
  __m256 c = _mm256_set1_ps(kCosF32[3]);
  c = _mm256_add_ps(_mm256_mul_ps(c, u), _mm256_set1_ps(kCosF32[2]));
  c = _mm256_add_ps(_mm256_mul_ps(c, u), _mm256_set1_ps(kCosF32[1]));
  c = _mm256_add_ps(_mm256_mul_ps(c, u), _mm256_set1_ps(kCosF32[0]));
  c = _mm256_add_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(u, c));
  const __m256i quadrant = _mm256_castps_si256(shifted);
  const __m256 odd = _mm256_castsi256_ps(_mm256_slli_epi32(quadrant, 31));
  const __m256 sign = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_and_si256(quadrant, _mm256_set1_epi32(2)), 30));
  return _mm256_xor_ps(_mm256_blendv_ps(s, c, odd), sign);
}

// `wrap_forward` of four phases.
VESK_AVX2_INLINE __m256d wrap_forward4(__m256d v) noexcept {
  const __m256d less = _mm256_sub_pd(v, _mm256_set1_pd(1.0));
  return _mm256_blendv_pd(less, v, less);  // v where v − 1 is negative
}

// Rows of eight floats turned into columns.
VESK_AVX2_INLINE void transpose8(__m256* y) noexcept {
  __m256 t[8], s[8];
#pragma GCC unroll 4
  for (int k = 0; k < 8; k += 2) {
    t[k] = _mm256_unpacklo_ps(y[k], y[k + 1]);
    t[k + 1] = _mm256_unpackhi_ps(y[k], y[k + 1]);
  }
#pragma GCC unroll 2
  for (int k = 0; k < 8; k += 4) {
    s[k] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(1, 0, 1, 0));
    s[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(3, 2, 3, 2));
    s[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(1, 0, 1, 0));
    s[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(3, 2, 3, 2));
  }
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    y[k] = _mm256_permute2f128_ps(s[k], s[k + 4], 0x20);
    y[k + 4] = _mm256_permute2f128_ps(s[k], s[k + 4], 0x31);
  }
}

// One frame of eight held oscillators: the sines of the phases, then the phases a frame on. The
// lanes hold the oscillators in the order 0, 1, 4, 5, 2, 3, 6, 7 (the shifted phases' low halves
// taken two from each register per 128 bits).
VESK_AVX2_INLINE __m256 held_frame8(__m256d& a, __m256d& b, __m256d da, __m256d db) noexcept {
  const __m256 shifted = _mm256_shuffle_ps(_mm256_castsi256_ps(_mm256_srli_epi64(_mm256_castpd_si256(a), 29)),
                                           _mm256_castsi256_ps(_mm256_srli_epi64(_mm256_castpd_si256(b), 29)),
                                           _MM_SHUFFLE(2, 0, 2, 0));
  const __m256i q = _mm256_sub_epi32(_mm256_castps_si256(shifted), _mm256_set1_epi32(kFourFromShifted));
  a = wrap_forward4(_mm256_add_pd(a, da));
  b = wrap_forward4(_mm256_add_pd(b, db));
  return sin_turns_unit8(_mm256_castsi256_ps(q));
}

// Eight held oscillators (see `kSmallestNormal`) through the block: false, with nothing done, when
// an increment or a phase is outside the held form's range.
VESK_AVX2 bool held8(Group<8>& g, size_t frames, float sr) noexcept {
  alignas(32) float sum[8];
  g.first_sums(sum);
  const __m128 rate = _mm_set1_ps(sr);
  const __m128 dt_lo = _mm_div_ps(_mm_load_ps(sum), rate), dt_hi = _mm_div_ps(_mm_load_ps(sum + 4), rate);
  const __m128d ok_phase = _mm_and_pd(_mm_and_pd(held_range(_mm_load_pd(g.phase)), held_range(_mm_load_pd(g.phase + 2))),
                                      _mm_and_pd(held_range(_mm_load_pd(g.phase + 4)), held_range(_mm_load_pd(g.phase + 6))));
  if (_mm_movemask_ps(_mm_and_ps(held_range(dt_lo), held_range(dt_hi))) != 0xf || _mm_movemask_pd(ok_phase) != 0x3)
    return false;
  const __m256d da = _mm256_cvtps_pd(dt_lo), db = _mm256_cvtps_pd(dt_hi);
  __m256d a = _mm256_load_pd(g.phase), b = _mm256_load_pd(g.phase + 4);
  constexpr size_t kLane[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  size_t i = 0;
  for (; i + 8 <= frames; i += 8) {
    __m256 y[8];
#pragma GCC unroll 8
    for (size_t j = 0; j < 8; ++j) y[j] = held_frame8(a, b, da, db);
    transpose8(y);
#pragma GCC unroll 8
    for (size_t l = 0; l < 8; ++l) {
      _mm256_storeu_ps(g.left[kLane[l]] + i, y[l]);
      _mm256_storeu_ps(g.right[kLane[l]] + i, y[l]);
    }
  }
  if (i < frames) {  // fewer than eight frames left: the first frames of each oscillator's row
    __m256 y[8];
    for (size_t j = 0; j < 8; ++j) y[j] = i + j < frames ? held_frame8(a, b, da, db) : _mm256_setzero_ps();
    transpose8(y);
    for (size_t l = 0; l < 8; ++l) {
      alignas(32) float row[8];
      _mm256_store_ps(row, y[l]);
      for (size_t f = i; f < frames; ++f) g.left[kLane[l]][f] = g.right[kLane[l]][f] = row[f - i];
    }
  }
  _mm256_store_pd(g.phase, a);
  _mm256_store_pd(g.phase + 4, b);
  return true;
}

VESK_AVX2 void sines8(Node* const* nodes, NodeIo* ios, float sr) noexcept {
  Group<8> g(nodes, ios);
  const size_t frames = ios[0].frames;
  if (g.template still<holds_avx2>(ios, frames) && held8(g, frames, sr)) {
    _mm256_zeroupper();  // back to SSE code (unoptimised builds do not clear them on their own)
    g.put_back(nodes);
    return;
  }
  const __m128 rate = _mm_set1_ps(sr);
  const __m256 top = _mm256_set1_ps(0.99999994f);
  size_t i = 0;
  for (; i + 4 <= frames; i += 4) {
    __m128 d[8];
    g.increments(i, rate, d);
    if (!steady(d, 8, g.phase)) break;  // the rest of the block one oscillator at a time
    const bool forward = held_form(d, g.phase);
    _MM_TRANSPOSE4_PS(d[0], d[1], d[2], d[3]);
    _MM_TRANSPOSE4_PS(d[4], d[5], d[6], d[7]);
    __m256d a = _mm256_load_pd(g.phase), b = _mm256_load_pd(g.phase + 4);
    __m256 y[4];
    if (forward) {
      for (int j = 0; j < 4; ++j) {
        const __m256 held = held_frame8(a, b, _mm256_cvtps_pd(d[j]), _mm256_cvtps_pd(d[j + 4]));
        // lanes 0, 1, 4, 5, 2, 3, 6, 7 back in order
        y[j] = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(held), _MM_SHUFFLE(3, 1, 2, 0)));
      }
    } else {
      for (int j = 0; j < 4; ++j) {
        y[j] = sin_turns_f32_8(_mm256_min_ps(_mm256_set_m128(phase_f32_of4(b), phase_f32_of4(a)), top));
        a = wrap4(_mm256_add_pd(a, _mm256_cvtps_pd(d[j])));
        b = wrap4(_mm256_add_pd(b, _mm256_cvtps_pd(d[j + 4])));
      }
    }
    _mm256_store_pd(g.phase, a);
    _mm256_store_pd(g.phase + 4, b);
    g.store(0, i, _mm256_castps256_ps128(y[0]), _mm256_castps256_ps128(y[1]), _mm256_castps256_ps128(y[2]),
            _mm256_castps256_ps128(y[3]));
    g.store(4, i, _mm256_extractf128_ps(y[0], 1), _mm256_extractf128_ps(y[1], 1), _mm256_extractf128_ps(y[2], 1),
            _mm256_extractf128_ps(y[3], 1));
  }
  _mm256_zeroupper();  // back to SSE code (unoptimised builds do not clear them on their own)
  g.finish(i, frames, sr, nodes);
}

bool equal_frames(std::span<NodeIo> ios) noexcept {
  for (const NodeIo& io : ios)
    if (io.frames != ios[0].frames) return false;
  return true;
}

}  // namespace

bool sine_lanes_avx2 = [] {
  __builtin_cpu_init();  // static initialisers may run before the library's own
  return __builtin_cpu_supports("avx2") != 0;
}();

void sine_voices(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept {
  const size_t count = std::min(voices.size(), ios.size());
  size_t v = 0;
  if (sine_lanes_avx2)
    for (; v + 8 <= count && equal_frames(ios.subspan(v, 8)); v += 8) sines8(&voices[v], &ios[v], ctx.sample_rate);
  for (; v + 4 <= count && equal_frames(ios.subspan(v, 4)); v += 4) sines4(&voices[v], &ios[v], ctx.sample_rate);
  for (; v < count; ++v) voices[v]->process(ios[v], ctx);
  // Every road writes one sine to both channels.
  for (size_t k = 0; k < count; ++k) ios[k].twins(Group<4>::kOutOut);
}

}  // namespace vesk::nodes::wave

namespace vesk::nodes::oscillator::sine_osc {

namespace {

using namespace decl;

std::unique_ptr<Node> make_node() { return std::make_unique<wave::WaveOsc<&wave::sine>>(); }

constexpr std::string_view kKeywords[] = {"oscillator", "sine", "vco", "tone"};
constexpr PortSpec kPorts[] = {
    pitch_port(0),
    fm_port(),
    track_port(1),
    output("out", Signal::Audio, "sine wave, full scale at freq"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec SINE_OSC = {
    .id = "sine_osc",
    .description = "Free-running sine oscillator with v/oct pitch and linear FM inputs.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make_node,
    .primary_in = std::nullopt,
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Oscillator,
};

}  // namespace vesk::nodes::oscillator::sine_osc
