// A free-running band-limited oscillator: a WaveOsc holding its shape.
#include "decl.hpp"
#include "lanes.hpp"
#include "osc_ports.hpp"
#include "oscillator/specs.hpp"
#include "vesk_nodes/wave.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "vesk_node/simd.hpp"

namespace vesk::nodes::wave {

using simd::D2;
using simd::D4;
using simd::Doubles;
using simd::F4;
using simd::F8;
using simd::Floats;
using simd::I4;
using simd::I8;
using simd::Ints;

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
  const I4 first = I4::splat(std::bit_cast<int32_t>(x[0]));
  I4 differ = I4::zero();
  size_t i = 0;
  for (; i + 8 <= frames; i += 8) {
    const I4 a = I4::load(x + i) ^ first;
    const I4 b = I4::load(x + i + 4) ^ first;
    differ = differ | (a | b);
  }
  bool same = simd::all(differ == I4::zero());
  for (; i < frames; ++i) same = same && std::bit_cast<uint32_t>(x[i]) == std::bit_cast<uint32_t>(x[0]);
  return same;
}

namespace {

using Sine = WaveOsc<&sine>;

// `wrap` of phases in [0, 1] moved by less than a turn, so inside (−1, 2): the one-lane form's
// cases as arithmetic (a phase is never −0, so adding or taking 0 changes nothing).
template <size_t M>
VESK_SIMD_INLINE Doubles<M> wrap2(Doubles<M> v) noexcept {
  using D = Doubles<M>;
  const D one = D::splat(1.0);
  const D above = (v >= one) & one;
  const D below = (v < D::zero()) & one;
  return (v - above) + below;
}

// Whether every increment of four frames (`d`, one register per oscillator) is below a turn and
// every phase lies in [0, 1], so that the frames can run through the arithmetic wrap (the phases
// then stay in [0, 1]). Not-a-number fails.
bool steady(const F4* d, size_t count, const double* phases) noexcept {
  const F4 one = F4::splat(1.0f);
  F4 small = abs(d[0]) < one;
  for (size_t k = 1; k < count; ++k) small = small & (abs(d[k]) < one);
  bool inside = true;
  for (size_t k = 0; k < count; ++k) inside = inside && phases[k] >= 0.0 && phases[k] <= 1.0;
  return bits(small) == F4::kAll && inside;
}

// A held block runs a shorter form when every increment dt and every phase p at the block's start
// is 0 or in [2^-126, 1) (so forward, below a turn a frame, not a number, never below the
// smallest normal float but at 0). Then every later phase is too: p + dt lies in [0, 2) and is 0
// or at least 2^-126, and its wrap is p + dt or p + dt − 1, the latter 0 or at least 2^-52. On
// such phases `phase_f32` is the double's top bits (a normal float, rounded toward zero, below 1
// so never clamped), and `wrap` is the choice between v and v − 1 by the sign of v − 1.
constexpr float kSmallestNormal = 0x1p-126f;

// 0 or in [2^-126, 1), lane by lane, of four floats or two or four doubles: all ones where so.
F4 held_range(F4 v) noexcept {
  const F4 in = (v >= F4::splat(kSmallestNormal)) & (v < F4::splat(1.0f));
  return (v == F4::zero()) | in;
}
D2 held_range(D2 v) noexcept {
  const D2 in = (v >= D2::splat(kSmallestNormal)) & (v < D2::splat(1.0));
  return (v == D2::zero()) | in;
}
VESK_SIMD_INLINE D4 held_range(D4 v) noexcept {
  const D4 in = (v >= D4::splat(kSmallestNormal)) & (v < D4::splat(1.0));
  return (v == D4::zero()) | in;
}

// The bits of a double p, 0 or in [2^-126, 1), shifted to a float's place in the low half of its
// 64 bits: the exponent's low nine bits (0b11 above the float's exponent field for such p) over
// the top 23 bits of the fraction. Less 0xc0000000 they are the float rounded toward zero
// (`phase_f32` of p); less 0xbf000000, its exponent two up, 4 times that float, the first step of
// the sine (`sin_turns_unit`). At p = 0 that gives 8, whose sine comes out +0 as 0's does.
constexpr int32_t kFourFromShifted = static_cast<int32_t>(0xbf000000u);

// `wrap` of phases in [0, 1) moved forward by less than a turn: v where v − 1 is negative (the
// turn 1, or the phases times a power of two and the turn with them: see `kHeldScale`).
template <size_t M>
VESK_SIMD_INLINE Doubles<M> wrap_forward(Doubles<M> v, Doubles<M> turn = Doubles<M>::splat(1.0)) noexcept {
  using D = Doubles<M>;
  const D less = v - turn;
  if constexpr (M == 2)
    return select(less < D::zero(), v, less);
  else
    return blend(less, v, less);
}

// The float sine and cosine series of r in [−½, ½] quarter turns: `dsp::sin_turns_f32`'s
// operations lane by lane.
template <size_t N>
VESK_SIMD_INLINE void sin_cos_quarter(Floats<N> r, Floats<N>& s, Floats<N>& c) noexcept {
  if constexpr (N == 4) {
    dsp::lanes::detail4::sin_cos_quarter(r, s, c);
  } else {
    using dsp::detail::kCosF32;
    using dsp::detail::kSinF32;
    using F = Floats<N>;
    const F u = r * r;
    s = F::splat(kSinF32[3]);
    s = s * u + F::splat(kSinF32[2]);
    s = s * u + F::splat(kSinF32[1]);
    s = s * u + F::splat(kSinF32[0]);
    s = r * s;
    c = F::splat(kCosF32[3]);
    c = c * u + F::splat(kCosF32[2]);
    c = c * u + F::splat(kCosF32[1]);
    c = c * u + F::splat(kCosF32[0]);
    c = F::splat(1.0f) + u * c;
  }
}

// The cosine where bit 0 of the quadrant is set, else the sine; negated where bit 1 is.
template <size_t N>
VESK_SIMD_INLINE Floats<N> by_quadrant(Ints<N> quadrant, Floats<N> s, Floats<N> c) noexcept {
  const Floats<N> sign = as_floats(simd::shl<30>(quadrant & Ints<N>::splat(2)));
  if constexpr (N == 4) {
    const F4 odd = as_floats(simd::sar<31>(simd::shl<31>(quadrant)));
    return select(odd, c, s) ^ sign;
  } else {
    return blend(as_floats(simd::shl<31>(quadrant)), c, s) ^ sign;
  }
}

// Lane l of (a0, a1, a2, a3) picked by the two low bits of `quadrant`'s lane l: one lookup in a
// register (where the eight lanes are two halves, two choices by those bits).
VESK_SIMD_INLINE F8 of_quadrant(I8 quadrant, float a0, float a1, float a2, float a3) noexcept {
#if VESK_SIMD_HALVES
  const F8 odd = as_floats(simd::shl<31>(quadrant)), high = as_floats(simd::shl<30>(quadrant));
  return blend(high, blend(odd, F8::splat(a3), F8::splat(a2)), blend(odd, F8::splat(a1), F8::splat(a0)));
#else
  const F8 table = F8::set(a0, a1, a2, a3, a0, a1, a2, a3);
  return {__builtin_ia32_vpermilvarps256(table.v, I8::SI(quadrant.v))};
#endif
}

// `sin_cos_quarter` then `by_quadrant` of eight lanes with one series a lane instead of both: the
// two series share their shape (three steps of P·u + k from a first coefficient), so each lane
// runs the one its quadrant picks with that series' coefficients and ends as that series does,
// r·P for the sine and 1 + u·P for the cosine. The negated quadrants take the negated
// coefficients and end at −1 + u·P: rounding to nearest is symmetric, so each step gives the
// negation of the step on the coefficients themselves, and so does the end (the cosine's never
// reaches zero, |u·P| < 1; the sine's r·P + −0 is r·P, zeros too). The coefficients and the
// ending's −0, 1 or −1 are looked up by the quadrant. The same values, lane by lane, as the
// scalar form's negated or not: the same bits, for about half the arithmetic.
VESK_SIMD_INLINE F8 sin_or_cos8(F8 r, I8 quadrant) noexcept {
  using dsp::detail::kCosF32;
  using dsp::detail::kSinF32;
  const auto k = [quadrant](size_t j) VESK_SIMD_LAMBDA {
    return of_quadrant(quadrant, kSinF32[j], kCosF32[j], -kSinF32[j], -kCosF32[j]);
  };
  const F8 u = r * r;
  F8 p = k(3);
  p = p * u + k(2);
  p = p * u + k(1);
  p = p * u + k(0);
  const F8 odd = as_floats(simd::shl<31>(quadrant));  // a sign bit: for `blend` alone
  return blend(odd, u, r) * p + of_quadrant(quadrant, -0.0f, 1.0f, -0.0f, -1.0f);
}

// `dsp::sin_turns_f32` of N floats p in [0, 1), given q = 4p: the same result with the turn's
// reduction folded into the quarter turn's. q less its nearest integer n' is exactly 4t − n
// (t = p − nearest(p) and n = nearest(4t), since 4·nearest(p) is a multiple of four and keeps the
// ties' parity), and n' has n's quadrant; n' is read from the bits of q plus the rounding constant.
template <size_t N>
VESK_SIMD_INLINE Floats<N> sin_turns_unit(Floats<N> q) noexcept {
  using F = Floats<N>;
  const F magic = F::splat(12582912.0f);
  const F shifted = q + magic;
  const F r = q - (shifted - magic);
  if constexpr (N == 8) {
    return sin_or_cos8(r, as_ints(shifted));
  } else {
    F s, c;
    sin_cos_quarter<N>(r, s, c);
    return by_quadrant<N>(as_ints(shifted), s, c);
  }
}

// Whether four frames of eight oscillators (`d`, one register per oscillator, already `steady`)
// may take the held form frame by frame: every increment at least 2^-126 and every phase 0 or in
// [2^-126, 1) (see `kSmallestNormal`).
bool held_form(const F4* d, const double* phases) noexcept {
  F4 least = d[0];
  for (size_t k = 1; k < 8; ++k) least = min(least, d[k]);
  D2 ok = held_range(D2::load_aligned(phases)) & held_range(D2::load_aligned(phases + 2));
  ok = ok & (held_range(D2::load_aligned(phases + 4)) & held_range(D2::load_aligned(phases + 6)));
  return bits(least >= F4::splat(kSmallestNormal)) == F4::kAll && bits(ok) == 0x3;
}

// `phase_f32` of four phases (two registers of two).
F4 phase_f32_4(D2 lo, D2 hi) noexcept {
  const F4 p_lo = narrow(lo), p_hi = narrow(hi);
  const F4 up = simd::mix<0, 2, 4, 6>(as_floats(low_doubles(p_lo) > lo), as_floats(low_doubles(p_hi) > hi));
  const I4 bits = as_ints(simd::low_pairs(p_lo, p_hi)) + as_ints(up);
  return min(as_floats(bits), F4::splat(0.99999994f));
}

// The shifted phases (see `kFourFromShifted`) of two registers of phases: lanes 0 and 2 of each
// in each four-lane half, so at eight lanes the oscillators in the order 0, 1, 4, 5, 2, 3, 6, 7.
template <size_t M>
VESK_SIMD_INLINE Ints<M * 2> shifted_phases(Doubles<M> a, Doubles<M> b) noexcept {
  const auto x = as_floats(simd::shr64<29>(as_ints(a))), y = as_floats(simd::shr64<29>(as_ints(b)));
  if constexpr (M == 2)
    return as_ints(simd::mix<0, 2, 4, 6>(x, y));
  else
    return as_ints(simd::mix<0, 2, 8, 10, 4, 6, 12, 14>(x, y));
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

  // Whether every oscillator's frequency and FM are marked as holding one value (see `still`).
  bool marked;

  // Takes each oscillator's output, marked as one sine on both channels (as every road writes it).
  Group(Node* const* nodes, NodeIo* ios) noexcept {
    uint32_t unmarked = 0;
#pragma GCC unroll 8
    for (size_t k = 0; k < kCount; ++k) {
      NodeIo& io = ios[k];
      lanes::require_inputs(io, kInFm + 1);
      freq[k] = lanes::left_of(io, kInPitch);
      fm[k] = lanes::left_of(io, kInFm);
      lanes::take_outputs(io, kOutOut + 1);
      io.twins(kOutOut);
      left[k] = lanes::out_left(io, kOutOut);
      right[k] = left[k] + io.stride;
      phase[k] = static_cast<Sine*>(nodes[k])->phase();
      unmarked |= ~io.held & (1u << kInPitch | 1u << kInFm);
    }
    marked = unmarked == 0;
  }
  // Whether every oscillator's frequency and FM hold their first frame's bits over the block (an
  // input nothing feeds is the silence slot: zero throughout). An input the runtime marks as held
  // (a knob between its moves, the silence slot) is taken at its word; only the others are scanned.
  template <bool (*kHolds)(const float*, size_t) = holds_still>
  bool still(const NodeIo* ios, size_t frames) const noexcept {
    if (marked) return true;
    for (size_t k = 0; k < kCount; ++k) {
      if (!ios[k].holds(kInPitch) && !kHolds(freq[k], frames)) return false;
      if (!ios[k].holds(kInFm) && ios[k].inputs[kInFm] != 0 && !kHolds(fm[k], frames)) return false;  // fed
    }
    return true;
  }
  // The first frame's frequency plus FM of each oscillator.
  void first_sums(float* sum) const noexcept {
    for (size_t k = 0; k < kCount; ++k) sum[k] = freq[k][0] + fm[k][0];
  }
  // Four frames' increments from frame i, one register per oscillator.
  void increments(size_t i, F4 rate, F4* d) const noexcept {
    for (size_t k = 0; k < kCount; ++k) d[k] = (F4::load(freq[k] + i) + F4::load(fm[k] + i)) / rate;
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
  void store(size_t first, size_t i, F4 y0, F4 y1, F4 y2, F4 y3) noexcept {
    simd::transpose(y0, y1, y2, y3);
    const F4 y[4] = {y0, y1, y2, y3};
    for (size_t k = 0; k < 4; ++k) {
      y[k].store(left[first + k] + i);
      y[k].store(right[first + k] + i);
    }
  }
};

// Four held oscillators (see `kSmallestNormal`) through the block: false, with nothing done, when
// an increment or a phase is outside the held form's range.
bool held4(Group<4>& g, size_t frames, float sr) noexcept {
  alignas(16) float sum[4];
  g.first_sums(sum);
  const F4 dt = F4::load_aligned(sum) / F4::splat(sr);
  D2 lo = D2::load_aligned(g.phase), hi = D2::load_aligned(g.phase + 2);
  const D2 ok_phase = held_range(lo) & held_range(hi);
  if (bits(held_range(dt)) != F4::kAll || bits(ok_phase) != 0x3) return false;
  const D2 d_lo = low_doubles(dt), d_hi = high_doubles(dt);
  const I4 four = I4::splat(kFourFromShifted);
  for (size_t i = 0; i < frames; i += 4) {
    F4 y[4];
    for (size_t j = 0; j < 4; ++j) {
      if (i + j >= frames) {
        y[j] = F4::zero();
        continue;
      }
      y[j] = sin_turns_unit<4>(as_floats(shifted_phases(lo, hi) - four));
      lo = wrap_forward(lo + d_lo);
      hi = wrap_forward(hi + d_hi);
    }
    if (i + 4 <= frames) {
      g.store(0, i, y[0], y[1], y[2], y[3]);
      continue;
    }
    // fewer than four frames left: the first frames of each oscillator's row
    simd::transpose(y[0], y[1], y[2], y[3]);
    for (size_t k = 0; k < 4; ++k) {
      alignas(16) float row[4];
      y[k].store_aligned(row);
      for (size_t f = i; f < frames; ++f) g.left[k][f] = g.right[k][f] = row[f - i];
    }
  }
  lo.store_aligned(g.phase);
  hi.store_aligned(g.phase + 2);
  return true;
}

void sines4(Node* const* nodes, NodeIo* ios, float sr) noexcept {
  Group<4> g(nodes, ios);
  const size_t frames = ios[0].frames;
  if (g.still(ios, frames) && held4(g, frames, sr)) {
    g.put_back(nodes);
    return;
  }
  const F4 rate = F4::splat(sr);
  size_t i = 0;
  for (; i + 4 <= frames; i += 4) {
    F4 d[4];
    g.increments(i, rate, d);
    if (!steady(d, 4, g.phase)) break;  // the rest of the block one oscillator at a time
    simd::transpose(d[0], d[1], d[2], d[3]);
    D2 lo = D2::load_aligned(g.phase), hi = D2::load_aligned(g.phase + 2);
    F4 y[4];
    for (int j = 0; j < 4; ++j) {
      y[j] = dsp::lanes::sin_turns_f32(phase_f32_4(lo, hi));
      lo = wrap2(lo + low_doubles(d[j]));
      hi = wrap2(hi + high_doubles(d[j]));
    }
    lo.store_aligned(g.phase);
    hi.store_aligned(g.phase + 2);
    g.store(0, i, y[0], y[1], y[2], y[3]);
  }
  g.finish(i, frames, sr, nodes);
}

// `dsp::sin_turns_f32` of eight floats: its operations lane by lane (the quadrant from n's
// integer: not-a-number converts to INT_MIN, quadrant 0).
VESK_SIMD_INLINE F8 sin_turns_f32_8(F8 p) noexcept {
  const F8 magic = F8::splat(12582912.0f);
  const F8 small = abs(p) < F8::splat(4194304.0f);
  const F8 t = p - select(small, (p + magic) - magic, p);
  const F8 q = F8::splat(4.0f) * t;
  const F8 n = (q + magic) - magic;
  return sin_or_cos8(q - n, truncate(n));
}

// `phase_f32` of four phases, before its clamp below 1.
VESK_SIMD_INLINE F4 phase_f32_of4(D4 ph) noexcept {
  const F4 p = narrow(ph);
  const F8 up = as_floats(widen(p) > ph);
  const F4 up32 = simd::mix<0, 2, 4, 6>(simd::low_half(up), simd::high_half(up));
  return as_floats(as_ints(p) + as_ints(up32));
}

// The bits of x[0 … 7] that differ from `first`.
VESK_SIMD_INLINE I8 differ8(const float* x, I8 first) noexcept { return I8::load(x) ^ first; }

// `holds_still` with 32 floats a step.
VESK_SIMD_WIDE bool holds_wide(const float* x, size_t frames) noexcept {
  if (frames == 0) return true;
  const I8 first = I8::splat(std::bit_cast<int32_t>(x[0]));
  I8 any = I8::zero();
  size_t i = 0;
  for (; i + 32 <= frames; i += 32)
    any = any | ((differ8(x + i, first) | differ8(x + i + 8, first)) | (differ8(x + i + 16, first) | differ8(x + i + 24, first)));
  for (; i + 8 <= frames; i += 8) any = any | differ8(x + i, first);
  bool same = simd::all(any == I8::zero());
  simd::leave_wide();  // back to four-lane code (unoptimised builds do not clear them on their own)
  for (; i < frames; ++i) same = same && std::bit_cast<uint32_t>(x[i]) == std::bit_cast<uint32_t>(x[0]);
  return same;
}

// Rows of eight floats turned into columns.
VESK_SIMD_INLINE void transpose8(F8* y) noexcept {
  simd::transpose(y[0], y[1], y[2], y[3]);
  simd::transpose(y[4], y[5], y[6], y[7]);
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const F8 low = y[k], high = y[k + 4];
    y[k] = simd::mix<0, 1, 2, 3, 8, 9, 10, 11>(low, high);
    y[k + 4] = simd::mix<4, 5, 6, 7, 12, 13, 14, 15>(low, high);
  }
}

// Through a held block of eight the phases run times 2^130: the same arithmetic scaled, exactly
// (every value a normal double, from an increment of 2^-126 times 2^130 to a sum below 2^131, and
// each wrap by the scaled turn). A phase p = m·2^e, e in [−126, −1], so scaled has the exponent
// 1153 + e, whose low nine bits are 129 + e: the exponent field of 4p's float, the sign bit
// clear. Its shifted bits (see `kFourFromShifted`) are then 4p as they stand (and 0 at p = 0,
// whose sine is +0 as 8's is).
constexpr double kHeldScale = 0x1p130;

// One frame of eight held oscillators: the sines of the phases, then the phases a frame on; the
// phases turns (`kBias` kFourFromShifted) or turns times `kHeldScale` (`kBias` 0), `turn` the
// turn in the same unit. The lanes hold the oscillators in the order 0, 1, 4, 5, 2, 3, 6, 7 (see
// `shifted_phases`).
template <int32_t kBias>
VESK_SIMD_INLINE F8 held_frame8(D4& a, D4& b, D4 da, D4 db, D4 turn) noexcept {
  const I8 q = shifted_phases(a, b) - I8::splat(kBias);
  a = wrap_forward(a + da, turn);
  b = wrap_forward(b + db, turn);
  return sin_turns_unit<8>(as_floats(q));
}

// Eight held oscillators (see `kSmallestNormal`) through the block: false, with nothing done, when
// an increment or a phase is outside the held form's range.
VESK_SIMD_WIDE bool held8(Group<8>& g, size_t frames, float sr) noexcept {
  // (The registers built from the values, not loaded from the group's rows just written: a wide
  // load of several narrow stores still on their way waits for them to reach the cache.)
  const auto sum = [&](size_t k) { return g.freq[k][0] + g.fm[k][0]; };
  const double* p = g.phase;
  const F4 rate = F4::splat(sr);
  const F4 dt_lo = F4::set(sum(0), sum(1), sum(2), sum(3)) / rate, dt_hi = F4::set(sum(4), sum(5), sum(6), sum(7)) / rate;
  D4 a = D4::set(p[0], p[1], p[2], p[3]), b = D4::set(p[4], p[5], p[6], p[7]);
  if (bits(held_range(dt_lo) & held_range(dt_hi)) != F4::kAll || bits(held_range(a) & held_range(b)) != 0xf)
    return false;
  const D4 turn = D4::splat(kHeldScale);
  const D4 da = widen(dt_lo) * turn, db = widen(dt_hi) * turn;
  a = a * turn;
  b = b * turn;
  constexpr size_t kLane[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  size_t i = 0;
  for (; i + 8 <= frames; i += 8) {
    F8 y[8];
#pragma GCC unroll 8
    for (size_t j = 0; j < 8; ++j) y[j] = held_frame8<0>(a, b, da, db, turn);
    transpose8(y);
#pragma GCC unroll 8
    for (size_t l = 0; l < 8; ++l) {
      y[l].store(g.left[kLane[l]] + i);
      y[l].store(g.right[kLane[l]] + i);
    }
  }
  if (i < frames) {  // fewer than eight frames left: the first frames of each oscillator's row
    F8 y[8];
    for (size_t j = 0; j < 8; ++j) y[j] = i + j < frames ? held_frame8<0>(a, b, da, db, turn) : F8::zero();
    transpose8(y);
    for (size_t l = 0; l < 8; ++l) {
      alignas(32) float row[8];
      y[l].store_aligned(row);
      for (size_t f = i; f < frames; ++f) g.left[kLane[l]][f] = g.right[kLane[l]][f] = row[f - i];
    }
  }
  const D4 back = D4::splat(1.0 / kHeldScale);
  (a * back).store_aligned(g.phase);
  (b * back).store_aligned(g.phase + 4);
  return true;
}

VESK_SIMD_WIDE void sines8(Node* const* nodes, NodeIo* ios, float sr) noexcept {
  Group<8> g(nodes, ios);
  const size_t frames = ios[0].frames;
  if (g.template still<holds_wide>(ios, frames) && held8(g, frames, sr)) {
    simd::leave_wide();  // back to four-lane code (unoptimised builds do not clear them on their own)
    g.put_back(nodes);
    return;
  }
  const F4 rate = F4::splat(sr);
  const F8 top = F8::splat(0.99999994f);
  size_t i = 0;
  for (; i + 4 <= frames; i += 4) {
    F4 d[8];
    g.increments(i, rate, d);
    if (!steady(d, 8, g.phase)) break;  // the rest of the block one oscillator at a time
    const bool forward = held_form(d, g.phase);
    simd::transpose(d[0], d[1], d[2], d[3]);
    simd::transpose(d[4], d[5], d[6], d[7]);
    D4 a = D4::load_aligned(g.phase), b = D4::load_aligned(g.phase + 4);
    F8 y[4];
    if (forward) {
      for (int j = 0; j < 4; ++j) {
        const F8 held = held_frame8<kFourFromShifted>(a, b, widen(d[j]), widen(d[j + 4]), D4::splat(1.0));
        y[j] = simd::permute<0, 1, 4, 5, 2, 3, 6, 7>(held);  // lanes 0, 1, 4, 5, 2, 3, 6, 7 back in order
      }
    } else {
      for (int j = 0; j < 4; ++j) {
        y[j] = sin_turns_f32_8(min(simd::join(phase_f32_of4(a), phase_f32_of4(b)), top));
        a = wrap2(a + widen(d[j]));
        b = wrap2(b + widen(d[j + 4]));
      }
    }
    a.store_aligned(g.phase);
    b.store_aligned(g.phase + 4);
    g.store(0, i, simd::low_half(y[0]), simd::low_half(y[1]), simd::low_half(y[2]), simd::low_half(y[3]));
    g.store(4, i, simd::high_half(y[0]), simd::high_half(y[1]), simd::high_half(y[2]), simd::high_half(y[3]));
  }
  simd::leave_wide();  // back to four-lane code (unoptimised builds do not clear them on their own)
  g.finish(i, frames, sr, nodes);
}

// Whether ios[0 … kCount − 1] share their number of frames.
template <size_t kCount>
bool equal_frames(const NodeIo* ios) noexcept {
  bool differ = false;
#pragma GCC unroll 8
  for (size_t k = 1; k < kCount; ++k) differ |= ios[k].frames != ios[0].frames;
  return !differ;
}

}  // namespace

bool sine_lanes_avx2 = simd::wide();

void sine_voices(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept {
  const size_t count = std::min(voices.size(), ios.size());
  size_t v = 0;
  if (sine_lanes_avx2)
    for (; v + 8 <= count && equal_frames<8>(&ios[v]); v += 8) sines8(&voices[v], &ios[v], ctx.sample_rate);
  for (; v + 4 <= count && equal_frames<4>(&ios[v]); v += 4) sines4(&voices[v], &ios[v], ctx.sample_rate);
  for (; v < count; ++v) voices[v]->process(ios[v], ctx);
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
