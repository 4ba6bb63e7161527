// `lfo`: a low-frequency oscillator, free-running, synced to a cabled phase, or locked to the
// transport with a 100 ms glide when play starts away from the transport's phase.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "decl.hpp"
#include "lanes.hpp"
#include "lfo/specs.hpp"
#include "sig.hpp"
#include "vesk_node/dsp_math.hpp"
#include "vesk_node/fill.hpp"
#include "vesk_node/simd.hpp"
#include "vesk_nodes/lfo.hpp"

namespace vesk::nodes::lfo {

using simd::F4;
using simd::I4;
using simd::D2;

using namespace decl;

float lfo_shape(int32_t shape, float p) noexcept {
  switch (shape) {
    case 1:
      return p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
    case 2:
      return 2.0f * p - 1.0f;
    case 3:
      return p < 0.5f ? 1.0f : -1.0f;
    default:
      return dsp::sin_turns(p);
  }
}

// How a block runs. The stepped knobs (shape, sync, bipolar) decide the mode; they cut the block
// into runs over which they hold their bits, and each run goes to a loop made for its shape and
// mode, which reads rate and offset frame by frame:
//   free           the phase advances by rate ÷ sample rate; a still rate whose increment is a
//                  whole number of 2^-52 steps advances as a 52-bit integer (the double sums are
//                  exact there, so the bits are the same) and the frames of a run compute in pairs;
//   cabled phase   a pure function of the frame's inputs, four frames at a time;
//   transport      locked with no glide left: the target of each frame, two frames at a time;
//                  stopped: the serial double sum (no trunc while it stays within one wrap);
//                  entering, the lock decision and the glide frames go frame by frame.
// Each loop first writes a run's phases, then its shape over them four frames at a time, straight
// to both channels. Every frame gives the bits of the frame-by-frame algorithm.
namespace {

// The outputs, in the order of the kind's output ports.
enum Output : size_t { kOutOut = 0, kOutPhase = 1 };

constexpr float kBelowOne = 0.99999994f;
constexpr size_t kChunk = 64;  // frames of phases computed before their shape

// The next float toward negative infinity (not-a-number and −inf stay).
float next_down(float f) noexcept {
  if (!(f > -std::numeric_limits<float>::infinity())) return f;
  uint32_t u = std::bit_cast<uint32_t>(f);
  if (f > 0.0f) u -= 1;
  else if (f == 0.0f) u = 0x80000001u;
  else u += 1;
  return std::bit_cast<float>(u);
}

// A 64-bit phase as a 32-bit float rounded toward negative infinity, below 1.
float floor_f32(double x) noexcept {
  float f = static_cast<float>(x);
  if (static_cast<double>(f) > x) f = next_down(f);
  return std::min(f, kBelowOne);
}

// `sig::wrap` of a sum that lies in (−1, 2) and is not −0: a compare and at most one exact step.
double wrap_sum(double x) noexcept {
  if (x > -1.0 && x < 2.0 && x != 0.0) return x >= 1.0 ? x - 1.0 : x < 0.0 ? x + 1.0 : x;
  return sig::wrap(x);
}

uint32_t glide_samples(float sample_rate) noexcept {
  const float h = sig::round_half(0.1f * sample_rate);
  if (!(h > 0)) return 0;
  if (h >= 4294967295.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(h);
}

int32_t shape_of(float v) noexcept {
  if (v > -8388608.0f && v < 8388608.0f) {  // a whole number (a setting) needs no rounding
    const auto whole = static_cast<int32_t>(v);
    if (static_cast<float>(whole) == v) return whole;
  }
  const int64_t s = sig::round_i64(v);
  return s < -2147483648LL ? std::numeric_limits<int32_t>::min()
                           : s > 2147483647LL ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(s);
}

// ---- SSE2 forms of the scalar steps, each lane the scalar bits ----

// std::trunc of two doubles: below 2^52 in magnitude the nearest integer stepped toward zero,
// the sign kept (−0.5 gives −0); larger values, infinities and not-a-number are their own.
D2 trunc2(D2 x) noexcept {
  const D2 sign = x & D2::splat(-0.0);
  const D2 ax = x ^ sign;
  const D2 big = D2::splat(4503599627370496.0);  // 2^52
  D2 n = ax + big - big;
  n = n - ((n > ax) & D2::splat(1.0));
  const D2 small = ax < big;
  return (small & n) | andnot(small, ax) | sign;
}
F4 trunc4(F4 x) noexcept {
  const F4 sign = x & F4::splat(-0.0f);
  const F4 ax = x ^ sign;
  const F4 big = F4::splat(8388608.0f);  // 2^23
  F4 n = ax + big - big;
  n = n - ((n > ax) & F4::splat(1.0f));
  const F4 small = ax < big;
  return (small & n) | andnot(small, ax) | sign;
}
// sig::wrap and sig::wrapf. Where every lane lies in (−1, 2) the truncation is −1, 0 or 1 and
// the wrap is one exact addition (−0 gives +0 either way); elsewhere the whole rule.
[[gnu::noinline]] D2 wrap2_any(D2 x) noexcept {
  const D2 r = x - trunc2(x);
  const D2 neg = r < D2::zero();
  return (neg & (r + D2::splat(1.0))) | andnot(neg, r);
}
[[gnu::noinline]] F4 wrap4_any(F4 x) noexcept {
  const F4 r = x - trunc4(x);
  const F4 neg = r < F4::zero();
  return (neg & (r + F4::splat(1.0f))) | andnot(neg, r);
}
[[gnu::always_inline]] inline D2 wrap2(D2 x) noexcept {
  if (bits((x > D2::splat(-1.0)) & (x < D2::splat(2.0))) != 3)
    return wrap2_any(x);
  const D2 below = x < D2::zero(), above = x >= D2::splat(1.0);
  return x + ((below & D2::splat(1.0)) | (above & D2::splat(-1.0)));
}
[[gnu::always_inline]] inline F4 wrap4(F4 x) noexcept {
  if (bits((x > F4::splat(-1.0f)) & (x < F4::splat(2.0f))) != 0xf)
    return wrap4_any(x);
  const F4 below = x < F4::zero(), above = x >= F4::splat(1.0f);
  return x + ((below & F4::splat(1.0f)) | (above & F4::splat(-1.0f)));
}
// sig::wrap of two values given a whole number k at most the smaller (0 ≤ k < 2^52; not-a-number
// when there is none): x − k is exact, and so is taking 1 off it.
[[gnu::always_inline]] inline D2 wrap2_above(D2 x, D2 k) noexcept {
  const D2 r = x - k;
  if (bits((r >= D2::zero()) & (r < D2::splat(2.0))) != 3)
    return wrap2_any(x);
  return r - ((r >= D2::splat(1.0)) & D2::splat(1.0));
}
// floor_f32 of two wrapped phases (in [0, 1) or not-a-number), in the low two lanes.
[[gnu::always_inline]] inline F4 floor_f32_2(D2 x) noexcept {
  const F4 f = narrow(x);
  const I4 above = simd::permute<0, 2, 3, 3>(as_ints(low_doubles(f) > x));
  return as_floats(as_ints(f) + above);  // above 0 wherever it steps down
}

// p·x + c, step by step from the first coefficient (the series of dsp::sin_turns, its order).
template <size_t N>
[[gnu::always_inline]] inline D2 series(D2 x, const double (&c)[N]) noexcept {
  D2 p = D2::splat(c[0]);
  for (size_t k = 1; k < N; ++k) p = p * x + D2::splat(c[k]);
  return p;
}
constexpr double kSinSeries[] = {1.0 / 362880.0, -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0};
constexpr double kCosSeries[] = {-1.0 / 3628800.0, 1.0 / 40320.0, -1.0 / 720.0, 1.0 / 24.0, -0.5};
// sin θ = θ + θ·θ²·S(θ²) and cos θ = 1 + θ²·C(θ²) of two quarter-turn remainders.
[[gnu::always_inline]] inline F4 sin2(D2 th, D2 t2) noexcept {
  return narrow(th + th * t2 * series(t2, kSinSeries));
}
[[gnu::always_inline]] inline F4 cos2(D2 t2) noexcept {
  return narrow(D2::splat(1.0) + t2 * series(t2, kCosSeries));
}

// dsp::sin_turns of four phases, its operations in its order. Within [0, 1] the quarter turns
// q = 4p, their nearest whole n and q − n are exact in floats, and equal (n up to a multiple of 4)
// to what sin_turns reduces to; the quadrant is n mod 4. The lanes share one series when they
// share a quadrant's parity, as neighbouring frames of a slow oscillator do.
[[gnu::always_inline]] inline F4 sine4(F4 p) noexcept {
  if (bits((p >= F4::zero()) & (p <= F4::splat(1.0f))) != 0xf)
    return dsp::lanes::sin_turns(p);
  const F4 q = F4::splat(4.0f) * p;
  const F4 big = F4::splat(8388608.0f);  // 2^23
  const F4 n = q + big - big;
  const F4 r = q - n;
  const F4 odd = (n == F4::splat(1.0f)) | (n == F4::splat(3.0f));
  const F4 negative = (n >= F4::splat(2.0f)) & (n <= F4::splat(3.0f));
  const D2 th_lo = low_doubles(r) * D2::splat(dsp::detail::kHalfPi);
  const D2 th_hi = high_doubles(r) * D2::splat(dsp::detail::kHalfPi);
  const D2 t2_lo = th_lo * th_lo, t2_hi = th_hi * th_hi;
  const int odds = bits(odd);
  F4 v;
  if (odds == 0) {
    v = low_pairs(sin2(th_lo, t2_lo), sin2(th_hi, t2_hi));
  } else if (odds == 0xf) {
    v = low_pairs(cos2(t2_lo), cos2(t2_hi));
  } else {
    const F4 sines = low_pairs(sin2(th_lo, t2_lo), sin2(th_hi, t2_hi));
    const F4 cosines = low_pairs(cos2(t2_lo), cos2(t2_hi));
    v = (odd & cosines) | andnot(odd, sines);
  }
  return v ^ (negative & F4::splat(-0.0f));
}

// The shapes of four phases: lfo_shape's operations.
template <int W>
[[gnu::always_inline]] inline F4 shape4(F4 p) noexcept {
  if constexpr (W == 1) {
    const F4 four = F4::splat(4.0f) * p;
    const F4 rising = p < F4::splat(0.5f);
    return (rising & (four - F4::splat(1.0f))) | andnot(rising, F4::splat(3.0f) - four);
  } else if constexpr (W == 2) {
    return F4::splat(2.0f) * p - F4::splat(1.0f);
  } else if constexpr (W == 3) {
    const F4 high = p < F4::splat(0.5f);
    return (high & F4::splat(1.0f)) | andnot(high, F4::splat(-1.0f));
  } else {
    return sine4(p);
  }
}

// The frames of a block and the inputs the loops read.
struct Frames {
  const float* phase;  // the cabled phase
  const float* rate;
  const float* offset;
  SlotOut out, phase_out;
  bool held;  // every knob input holds its bits through the whole block
};

// The output channels as plain pointers, held in registers by the loops that write them.
struct Dest {
  float *out_l, *out_r, *phase_l, *phase_r;
  explicit Dest(const Frames& f) noexcept
      : out_l(f.out.left.data()), out_r(f.out.right.data()), phase_l(f.phase_out.left.data()),
        phase_r(f.phase_out.right.data()) {}
};

// Four frames' phases and their shape, unipolar or not, to both channels at frame `at`.
template <int W, bool U>
[[gnu::always_inline]] inline void emit4(const Dest& f, size_t at, F4 p) noexcept {
  F4 v;
  if constexpr (W == 3 && U) {
    v = (p < F4::splat(0.5f)) & F4::splat(1.0f);  // (±1 + 1) × 0.5: 1 or +0
  } else {
    v = shape4<W>(p);
    if constexpr (U) v = (v + F4::splat(1.0f)) * F4::splat(0.5f);
  }
  v.store(f.out_l + at);
  v.store(f.out_r + at);
  p.store(f.phase_l + at);
  p.store(f.phase_r + at);
}

// One frame's value and phase to both channels.
void emit_one(const Frames& f, size_t i, int32_t w, float p, bool unipolar) noexcept {
  float v = lfo_shape(w, p);
  if (unipolar) v = (v + 1.0f) * 0.5f;
  f.out.left[i] = f.out.right[i] = v;
  f.phase_out.left[i] = f.phase_out.right[i] = p;
}

// A run of phases from frame `at`.
template <int W, bool U>
void emit(const Frames& f, size_t at, const float* p, size_t n) noexcept {
  const Dest d(f);
  size_t k = 0;
  for (; k + 4 <= n; k += 4) emit4<W, U>(d, at + k, F4::load(p + k));
  for (; k < n; ++k) emit_one(f, at + k, W, p[k], U);
}

// The end of the run from `i`: the first frame at which one of `ins` changes its bits.
template <size_t N>
size_t run_end(const float* const (&ins)[N], size_t i, size_t frames) noexcept {
  I4 first[N];
  for (size_t k = 0; k < N; ++k) first[k] = as_ints(F4::splat(ins[k][i]));
  size_t j = i + 1;
  for (; j + 8 <= frames; j += 8) {
    I4 changed = I4::zero();
    for (size_t k = 0; k < N; ++k) {
      const I4 a = I4::load(ins[k] + j);
      const I4 b = I4::load(ins[k] + j + 4);
      changed = changed | ((a ^ first[k]) | (b ^ first[k]));
    }
    if (!all(changed == I4::zero())) break;
  }
  for (; j < frames; ++j)
    for (size_t k = 0; k < N; ++k)
      if (std::memcmp(&first[k], ins[k] + j, sizeof(float)) != 0) return j;
  return j;
}

// Whether every one of `ins` holds the bits of its first frame through frames [0, n). The inputs
// are read side by side, 16 frames of each at a time, so that their reads from memory overlap.
template <size_t N>
bool all_still(const float* const (&ins)[N], size_t n) noexcept {
  if (n == 0) return true;
  I4 first[N], changed[N];
  for (size_t k = 0; k < N; ++k) {
    first[k] = as_ints(F4::splat(ins[k][0]));
    changed[k] = I4::zero();
  }
  auto load = [&](size_t k, size_t j) { return I4::load(ins[k] + j); };
  auto none = [&] {
    I4 any = changed[0];
    for (size_t k = 1; k < N; ++k) any = any | changed[k];
    return all(any == I4::zero());
  };
  size_t j = 0;
  for (; j + 16 <= n; j += 16) {
    for (size_t k = 0; k < N; ++k) {
      const I4 a = (load(k, j) ^ first[k]) | (load(k, j + 4) ^ first[k]);
      const I4 b = (load(k, j + 8) ^ first[k]) | (load(k, j + 12) ^ first[k]);
      changed[k] = changed[k] | (a | b);
    }
    if ((j & 63) == 48 && !none()) return false;
  }
  for (; j + 4 <= n; j += 4)
    for (size_t k = 0; k < N; ++k) changed[k] = changed[k] | (load(k, j) ^ first[k]);
  if (!none()) return false;
  for (; j < n; ++j)
    for (const float* in : ins)
      if (std::memcmp(in, in + j, sizeof(float)) != 0) return false;
  return true;
}

// Whether a run of one input holds its bits.
bool still(const float* in, size_t i, size_t end) noexcept {
  const float* const ins[1] = {in};
  return run_end(ins, i, end) == end;
}
// Whether a run of one of the frames' knob inputs holds its bits.
bool still(const Frames& f, const float* in, size_t i, size_t end) noexcept { return f.held || still(in, i, end); }

// Two phases of whole 2^-52 steps below 1, rounded down to floats: 1 + g·2^-52 is g under the
// exponent of 1, taking 1 off is exact, and a positive double rounds down to a float by clearing
// the 29 mantissa bits a float lacks (every such phase but 0 is at least 2^-52, a normal float).
[[gnu::always_inline]] inline F4 floor_steps(I4 g) noexcept {
  const D2 x = as_doubles(g | I4::splat64(0x3ff0000000000000LL)) - D2::splat(1.0);
  return narrow(x & (as_doubles(I4::splat64(static_cast<int64_t>(0xffffffffe0000000ULL)))));
}

// Free-running frames [i, end).
template <int W, bool U>
void run_free(Lfo::State& s, const Frames& f, size_t i, size_t end, float sample_rate) noexcept {
  const Dest d(f);
  s.synced_last = false;
  // A still increment of whole 2^-52 steps below 1, from a phase of whole steps: every double sum
  // and wrap is exact, so the phase is the 52-bit integer sum.
  constexpr double kStep = 0x1p52;
  const double inc = static_cast<double>(f.rate[i] / sample_rate);
  const double inc_steps = inc * kStep, phase_steps = s.free_phase * kStep;
  const bool whole = inc > -1.0 && inc < 1.0 && inc_steps == static_cast<double>(static_cast<int64_t>(inc_steps)) &&
                     s.free_phase >= 0.0 && s.free_phase < 1.0 &&
                     phase_steps == static_cast<double>(static_cast<int64_t>(phase_steps)) && still(f, f.rate, i, end);
  if (whole) {
    constexpr uint64_t kMask = (uint64_t{1} << 52) - 1;
    const uint64_t step = static_cast<uint64_t>(static_cast<int64_t>(inc_steps));
    uint64_t phase = static_cast<uint64_t>(phase_steps);
    const I4 mask = I4::splat64(static_cast<int64_t>(kMask));
    const I4 exponent = I4::splat64(0x4330000000000000LL);  // 2^52 as bits
    const D2 two52 = D2::splat(kStep), unit = D2::splat(0x1p-52);
    const I4 two_steps = I4::splat64(static_cast<int64_t>(2 * step));
    // A still offset of whole steps in [0, 1) adds exactly too: the output phase is the 52-bit
    // sum with the offset, and rounding it down to a float clears the mantissa bits a float lacks.
    const double off = f.offset[i], off_steps = off * kStep;
    if (off >= 0.0 && off < 1.0 && off_steps == static_cast<double>(static_cast<int64_t>(off_steps)) &&
        still(f, f.offset, i, end)) {
      const uint64_t shift = static_cast<uint64_t>(off_steps);
      I4 g = I4::set64(static_cast<int64_t>((phase + shift) & kMask), static_cast<int64_t>((phase + shift + step) & kMask));
      for (; i + 4 <= end; i += 4) {
        const F4 a = floor_steps(g);
        g = add64(g, two_steps) & mask;
        const F4 b = floor_steps(g);
        g = add64(g, two_steps) & mask;
        emit4<W, U>(d, i, low_pairs(a, b));
        phase = (phase + 4 * step) & kMask;
      }
    }
    I4 q = I4::set64(static_cast<int64_t>(phase), static_cast<int64_t>((phase + step) & kMask));
    for (; i + 4 <= end; i += 4) {
      const D2 a = (as_doubles(q | exponent) - two52) * unit;
      q = add64(q, two_steps) & mask;
      const D2 b = (as_doubles(q | exponent) - two52) * unit;
      q = add64(q, two_steps) & mask;
      const F4 off = F4::load(f.offset + i);
      const F4 lo = floor_f32_2(wrap2(low_doubles(off) + a));
      const F4 hi = floor_f32_2(wrap2(high_doubles(off) + b));
      emit4<W, U>(d, i, min(F4::splat(kBelowOne), low_pairs(lo, hi)));
      phase = (phase + 4 * step) & kMask;
    }
    for (; i < end; ++i) {
      emit_one(f, i, W, floor_f32(sig::wrap(static_cast<double>(f.offset[i]) + static_cast<double>(phase) * 0x1p-52)), U);
      phase = (phase + step) & kMask;
    }
    s.free_phase = static_cast<double>(phase) * 0x1p-52;
    return;
  }
  alignas(16) float p[kChunk];
  alignas(16) double at[kChunk];
  while (i < end) {
    const size_t n = std::min(kChunk, end - i);
    double phase = s.free_phase;
    for (size_t k = 0; k < n; ++k) {
      at[k] = phase;
      phase = wrap_sum(phase + static_cast<double>(f.rate[i + k] / sample_rate));
    }
    s.free_phase = phase;
    for (size_t k = 0; k < n; ++k) p[k] = floor_f32(sig::wrap(static_cast<double>(f.offset[i + k]) + at[k]));
    emit<W, U>(f, i, p, n);
    i += n;
  }
}

// Frames [i, end) synced to a cabled phase.
template <int W, bool U>
void run_cabled(Lfo::State& s, const Frames& f, size_t i, size_t end, float beats_per_bar) noexcept {
  const Dest d(f);
  s.synced_last = false;
  const F4 bpb = F4::splat(beats_per_bar);
  for (; i + 4 <= end; i += 4) {
    const F4 base = wrap4(F4::load(f.phase + i) * bpb * F4::load(f.rate + i));
    emit4<W, U>(d, i, wrap4(base + F4::load(f.offset + i)));
  }
  for (; i < end; ++i)
    emit_one(f, i, W, sig::wrapf(sig::wrapf(f.phase[i] * beats_per_bar * f.rate[i]) + f.offset[i]), U);
}

// The transport targets of frames [i, stop) (whole fours), four at a time to `sink(k, tf)`, as the
// floats the locked phase adds its offset to: wrap((beat + k·b)·rate[k]) as a float. With the rate
// `steady` (still over the stretch and at least 0) the targets move one way; when both ends of a
// stretch lie within 2 above a whole number k, so do all, and each wraps by taking k off (and 1 more
// past k + 1). A stretch that does not goes by pieces of kChunk frames.
template <typename Sink>
[[gnu::always_inline]] inline void locked_targets(const float* rate, size_t i, size_t stop, double beat, double b,
                                                  bool steady, Sink&& sink) noexcept {
  auto target = [&](size_t k) { return (beat + static_cast<double>(k) * b) * static_cast<double>(rate[k]); };
  const D2 beat2 = D2::splat(beat), b2 = D2::splat(b), four = D2::splat(4.0);
  bool whole_run = steady;
  while (i < stop) {
    const size_t piece = whole_run ? stop : std::min(stop, i + kChunk);
    const double x0 = target(i), x1 = target(piece - 1);
    const bool based = x0 >= 0.0 && x0 < 0x1p52;
    const double k = based ? static_cast<double>(static_cast<int64_t>(x0)) : std::numeric_limits<double>::quiet_NaN();
    const D2 whole = D2::splat(k);
    D2 ia = D2::set(static_cast<double>(i), static_cast<double>(i + 1));
    D2 ib = D2::set(static_cast<double>(i + 2), static_cast<double>(i + 3));
    if (steady && based && x1 >= k && x1 < k + 2.0) {
      const D2 r = D2::splat(static_cast<double>(rate[i])), one = D2::splat(1.0);
      for (; i < piece; i += 4) {
        D2 xa = (beat2 + ia * b2) * r - whole;
        D2 xb = (beat2 + ib * b2) * r - whole;
        xa = xa - ((xa >= one) & one);
        xb = xb - ((xb >= one) & one);
        sink(i, narrow(xa, xb));
        ia = ia + four;
        ib = ib + four;
      }
      continue;
    }
    if (whole_run) {  // again by pieces
      whole_run = false;
      continue;
    }
    for (; i < piece; i += 4) {
      const F4 r = F4::load(rate + i);
      const D2 xa = (beat2 + ia * b2) * low_doubles(r);
      const D2 xb = (beat2 + ib * b2) * high_doubles(r);
      sink(i, narrow(wrap2_above(xa, whole), wrap2_above(xb, whole)));
      ia = ia + four;
      ib = ib + four;
    }
  }
}

// The phases of four locked frames from their targets: the offset added and wrapped. With a still
// offset in [0, 1) (`Steady`) every sum lies in [0, 2] and wraps by taking off 1 at 1 and 1 more
// at 2 (a target that rounds up to 1 can make the sum 2, which wraps to 0).
template <bool Steady>
[[gnu::always_inline]] inline F4 locked_phase(F4 tf, F4 off) noexcept {
  const F4 sum = tf + off;
  if constexpr (Steady) {
    const F4 one = F4::splat(1.0f);
    const F4 once = sum - ((sum >= one) & one);
    return once - ((sum >= F4::splat(2.0f)) & one);
  } else {
    return wrap4(sum);
  }
}

// Locked frames [i, stop) (whole fours) from their targets `tf` (`tf[0]` is frame i's).
template <int W, bool U, bool Steady>
void emit_locked(const Frames& f, size_t i, size_t stop, const float* tf) noexcept {
  const Dest d(f);
  const F4 off = F4::splat(f.offset[i]);
  for (; i < stop; i += 4, tf += 4)
    emit4<W, U>(d, i, locked_phase<Steady>(F4::load(tf), Steady ? off : F4::load(f.offset + i)));
}

// The last locked frames, fewer than four, from `i`, and the synced phase the stretch leaves.
void end_locked(Lfo::State& s, const Frames& f, size_t i, size_t end, int32_t w, bool unipolar, double beat,
                double b) noexcept {
  auto target = [&](size_t k) { return (beat + static_cast<double>(k) * b) * static_cast<double>(f.rate[k]); };
  for (; i < end; ++i) emit_one(f, i, w, sig::wrapf(static_cast<float>(sig::wrap(target(i))) + f.offset[i]), unipolar);
  s.synced_phase = static_cast<double>(static_cast<float>(sig::wrap(target(end - 1))));
}

// Whether a run of rate and of offset take the shortcuts of a still rate of at least 0 and a still
// offset in [0, 1).
bool steady_rate(const Frames& f, size_t i, size_t end) noexcept {
  return f.rate[i] >= 0.0f && still(f, f.rate, i, end);
}
bool steady_offset(const Frames& f, size_t i, size_t end) noexcept {
  return f.offset[i] >= 0.0f && f.offset[i] < 1.0f && still(f, f.offset, i, end);
}

// Transport-synced frames [i, end) while locked with no glide left: each frame's phase is its
// target, wrap((beat + i·b)·rate) as a float, plus the offset.
template <int W, bool U, bool Steady>
void locked_frames(const Frames& f, size_t i, size_t stop, double beat, double b, bool rate_still) noexcept {
  const Dest d(f);
  const F4 off = F4::splat(f.offset[i]);
  locked_targets(f.rate, i, stop, beat, b, rate_still, [&](size_t k, F4 tf) {
    emit4<W, U>(d, k, locked_phase<Steady>(tf, Steady ? off : F4::load(f.offset + k)));
  });
}
template <int W, bool U>
void run_locked(Lfo::State& s, const Frames& f, size_t i, size_t end, double beat, double b) noexcept {
  const size_t stop = i + ((end - i) & ~size_t{3});
  if (stop > i) {
    if (steady_offset(f, i, end)) locked_frames<W, U, true>(f, i, stop, beat, b, steady_rate(f, i, end));
    else locked_frames<W, U, false>(f, i, stop, beat, b, steady_rate(f, i, end));
  }
  end_locked(s, f, stop, end, W, U, beat, b);
}

// Transport-synced frames [i, end) with the transport stopped: the phase runs on at the tempo.
template <int W, bool U>
void run_stopped(Lfo::State& s, const Frames& f, size_t i, size_t end, double b) noexcept {
  s.locked = false;
  alignas(16) float p[kChunk];
  double phase = s.synced_phase;
  while (i < end) {
    const size_t n = std::min(kChunk, end - i);
    for (size_t k = 0; k < n; ++k) {
      phase = wrap_sum(phase + static_cast<double>(f.rate[i + k]) * b);
      p[k] = static_cast<float>(phase);
    }
    size_t k = 0;
    for (; k + 4 <= n; k += 4) wrap4(F4::load_aligned(p + k) + F4::load(f.offset + i + k)).store_aligned(p + k);
    for (; k < n; ++k) p[k] = sig::wrapf(p[k] + f.offset[i + k]);
    emit<W, U>(f, i, p, n);
    i += n;
  }
  s.synced_phase = phase;
}

// One transport-synced frame by the whole rule: entering sync, the lock decision when play
// starts, and the glide.
float synced_frame(Lfo::State& s, const Frames& f, size_t i, int32_t w, double beat, double b, bool playing,
                   uint32_t h) noexcept {
  const float off = f.offset[i];
  const double r = static_cast<double>(f.rate[i]);
  const double t = static_cast<double>(static_cast<float>(sig::wrap((beat + static_cast<double>(i) * b) * r)));
  auto gliding = [&] {
    s.synced_phase = sig::wrap(t + s.lock_error * static_cast<double>(s.glide_remaining) /
                                       static_cast<double>(s.glide_length));
    s.glide_remaining -= 1;
  };
  if (!s.synced_last) {
    s.synced_phase = t;
    s.locked = playing;
  } else {
    const double d = r * b;
    if (!playing) {
      s.synced_phase = sig::wrap(s.synced_phase + d);
      s.locked = false;
    } else if (s.locked) {
      if (s.glide_remaining == 0) s.synced_phase = t;
      else gliding();
    } else {
      const double next = sig::wrap(s.synced_phase + d);
      const float pn = static_cast<float>(next), pc = static_cast<float>(s.synced_phase), pt = static_cast<float>(t);
      const float step = std::fabs(lfo_shape(w, sig::wrapf(pn + off)) - lfo_shape(w, sig::wrapf(pc + off)));
      const float jump = std::fabs(lfo_shape(w, sig::wrapf(pt + off)) - lfo_shape(w, sig::wrapf(pn + off)));
      if (h == 0 || step >= jump) {
        if (s.glide_remaining == 0) s.synced_phase = t;
        else gliding();
      } else {
        s.lock_error = sig::wrap(next - t + 0.5) - 0.5;
        s.glide_length = h;
        s.glide_remaining = h;
        gliding();
      }
      s.locked = true;
    }
  }
  s.synced_last = true;
  return sig::wrapf(static_cast<float>(s.synced_phase) + off);
}

// A run of frames [i, end) over which shape, sync and bipolar hold, with its range chosen.
template <int W, bool U>
void run(Lfo::State& s, const Frames& f, size_t i, size_t end, bool synced, bool cabled,
         const BlockContext& ctx, double b, uint32_t h) noexcept {
  if (!synced) return run_free<W, U>(s, f, i, end, ctx.sample_rate);
  if (cabled) return run_cabled<W, U>(s, f, i, end, ctx.beats_per_bar);
  for (; i < end; ++i) {
    if (s.synced_last && !ctx.playing) return run_stopped<W, U>(s, f, i, end, b);
    if (s.synced_last && s.locked && s.glide_remaining == 0) return run_locked<W, U>(s, f, i, end, ctx.beat, b);
    emit_one(f, i, W, synced_frame(s, f, i, W, ctx.beat, b, ctx.playing, h), U);
  }
}

// Marks the wave output held when it came out as one value through the block (a square between
// its edges): the envelopes it gates then look for no edges. Both channels carry the same values.
void mark_still(NodeIo& io, const SlotOut& out) noexcept {
  if (io.frames > 0 && io.wanted(kOutOut) && still(out.left.data(), 0, io.frames)) io.hold(kOutOut);
}

}  // namespace

void Lfo::process(NodeIo& io, const BlockContext& ctx) noexcept {
  const SlotIn phase_in = io.input(kInPhase), shape = io.input(kInShape), rate = io.input(kInRate),
               sync = io.input(kInSync), offset = io.input(kInOffset), bipolar = io.input(kInBipolar);
  const float* const knobs[] = {shape.left.data(), rate.left.data(), sync.left.data(), offset.left.data(),
                                bipolar.left.data()};
  const bool held = io.holds_all(kKnobs) || all_still(knobs, io.frames);
  const Frames f{phase_in.left.data(), rate.left.data(), offset.left.data(), io.output(kOutOut), io.output(kOutPhase),
                 held};
  const bool cabled = io.fed(kInPhase);
  const uint32_t h = glide_samples(ctx.sample_rate);
  const double b = static_cast<double>(ctx.tempo) / 60.0 / static_cast<double>(ctx.sample_rate);
  const float* const modes[] = {shape.left.data(), sync.left.data(), bipolar.left.data()};

  for (size_t i = 0; i < io.frames;) {
    const size_t end = held ? io.frames : run_end(modes, i, io.frames);
    const int32_t w = shape_of(shape.left[i]);
    const bool synced = !(sync.left[i] < 0.5f), unipolar = bipolar.left[i] < 0.5f;
    using Run = void (*)(State&, const Frames&, size_t, size_t, bool, bool, const BlockContext&, double, uint32_t);
    static constexpr Run kRuns[2][4] = {{run<0, false>, run<1, false>, run<2, false>, run<3, false>},
                                        {run<0, true>, run<1, true>, run<2, true>, run<3, true>}};
    kRuns[unipolar][w >= 1 && w <= 3 ? w : 0](s_, f, i, end, synced, cabled, ctx, b, h);
    i = end;
  }
  mark_still(io, f.out);
  io.twins(kOutOut);  // every frame's value went to both channels
}

namespace {

// A voice that shares the transport's targets: its frames, how it ends its offset and shape, and
// the rate its targets are computed with.
struct Joined {
  Lfo::State* s;
  NodeIo* io;
  Frames f;
  void (*emit)(const Frames&, size_t, size_t, const float*);
  int32_t w;
  bool unipolar;
  bool gate;           // a unipolar square with a steady offset and its phase output unread
  bool filled = true;  // every stretch so far a fill of one value
};
// A place for a `Joined`, left unset until `process_voices` makes one in it (an array of records
// would set every field of every place at each call).
union JoinedPlace {
  JoinedPlace() noexcept {}
  Joined j;
};

// A gate's value for a target plus its steady offset in [0, 2]: the phase wraps by 1 at 1 and at
// 2, and the square is 1 below half a cycle, so the value steps at 0.5, 1, 1.5 and 2.
int gate_step(float sum) noexcept {
  return (sum >= 0.5f) + (sum >= 1.0f) + (sum >= 1.5f) + (sum >= 2.0f);
}

constexpr size_t kShared = 512;  // frames of shared targets computed at a time

// Joined voices over `frames`: the targets of each stretch are computed once for every run of
// voices with one rate, then each voice adds its offset and writes its shape.
// A gate (see `Joined::gate`) whose targets rise through a stretch without its value stepping
// between the first and the last frame holds that value throughout: the stretch is a fill, and
// the targets between are not computed unless another voice of its rate needs them.
void run_joined(std::span<JoinedPlace> joined, size_t frames, const BlockContext& ctx, double b) noexcept {
  alignas(16) float tf[kShared];
  size_t at = 0;
  for (; at + 4 <= frames;) {
    const size_t stop = at + (std::min(kShared, frames - at) & ~size_t{3});
    const float* computed = nullptr;  // the rate whose targets `tf` holds
    const float* ends_of = nullptr;   // the rate whose first and last targets `ends` hold
    float ends[2] = {};
    bool unwrapped = false;           // and whether no target between them wraps
    for (JoinedPlace& place : joined) {
      Joined& j = place.j;
      if (j.gate) {
        // A gate needs only the stretch's first and last targets: with no whole number between
        // their unwrapped values, the targets between rise from one to the other.
        if (ends_of == nullptr || std::memcmp(ends_of, j.f.rate, sizeof(float)) != 0) {
          auto target = [&](size_t k) { return (ctx.beat + static_cast<double>(k) * b) * static_cast<double>(j.f.rate[k]); };
          const double x0 = target(at), x1 = target(stop - 1);
          unwrapped = x0 >= 0.0 && std::floor(x0) == std::floor(x1);
          ends[0] = static_cast<float>(sig::wrap(x0)), ends[1] = static_cast<float>(sig::wrap(x1));
          ends_of = j.f.rate;
        }
        const float off = j.f.offset[at];
        const int first = gate_step(ends[0] + off);
        if (unwrapped && first == gate_step(ends[1] + off)) {
          const float v = first % 2 == 0 ? 1.0f : 0.0f;
          if (at == 0 && stop == frames) {
            fill_output(*j.io, 0, j.f.out, v);  // the whole block: left as it is where it holds v
          } else {
            fill_frames(j.f.out.left.data() + at, stop - at, v);
            fill_frames(j.f.out.right.data() + at, stop - at, v);
          }
          continue;
        }
      }
      if (computed == nullptr || std::memcmp(computed, j.f.rate, sizeof(float)) != 0) {
        locked_targets(j.f.rate, at, stop, ctx.beat, b, true,
                       [&](size_t k, F4 t) { t.store_aligned(tf + (k - at)); });
        computed = j.f.rate;
      }
      j.filled = false;
      j.emit(j.f, at, stop, tf);
    }
    at = stop;
  }
  // The synced phase each voice leaves, the last target as a float: computed once for each run of
  // voices whose last frame has one rate.
  const float* last_of = nullptr;  // the rate whose last target `last` is
  double last = 0;
  for (const JoinedPlace& place : joined) {
    const Joined& j = place.j;
    if (at < frames || frames == 0) {
      end_locked(*j.s, j.f, at, frames, j.w, j.unipolar, ctx.beat, b);
    } else {
      const float* rate = j.f.rate + (frames - 1);
      if (last_of == nullptr || std::memcmp(last_of, rate, sizeof(float)) != 0) {
        last = static_cast<double>(static_cast<float>(
            sig::wrap((ctx.beat + static_cast<double>(frames - 1) * b) * static_cast<double>(*rate))));
        last_of = rate;
      }
      j.s->synced_phase = last;
    }
    if (j.filled && at == frames && frames > 0) j.io->hold(kOutOut);
    else mark_still(*j.io, j.f.out);
    j.io->twins(kOutOut);
  }
}

}  // namespace

void Lfo::process_voices(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept {
  // A voice joins when the transport plays, it is locked to it with no glide left, its phase inlet
  // is not cabled, and its knobs hold through the block: synced, a rate of at least 0.
  using Emit = void (*)(const Frames&, size_t, size_t, const float*);
  static constexpr Emit kEmits[2][2][4] = {
      {{emit_locked<0, false, false>, emit_locked<1, false, false>, emit_locked<2, false, false>, emit_locked<3, false, false>},
       {emit_locked<0, true, false>, emit_locked<1, true, false>, emit_locked<2, true, false>, emit_locked<3, true, false>}},
      {{emit_locked<0, false, true>, emit_locked<1, false, true>, emit_locked<2, false, true>, emit_locked<3, false, true>},
       {emit_locked<0, true, true>, emit_locked<1, true, true>, emit_locked<2, true, true>, emit_locked<3, true, true>}}};
  constexpr size_t kMost = 32;
  std::array<JoinedPlace, kMost> joined;
  size_t count = 0, frames = 0;
  const double b = static_cast<double>(ctx.tempo) / 60.0 / static_cast<double>(ctx.sample_rate);
  const size_t n = std::min(voices.size(), ios.size());
  for (size_t v = 0; v < n; ++v) {
    auto& node = static_cast<Lfo&>(*voices[v]);
    NodeIo& io = ios[v];
    const State& s = node.s_;
    lanes::require_inputs(io, kInBipolar + 1);
    const bool ready = ctx.playing && s.synced_last && s.locked && s.glide_remaining == 0 && io.frames > 0 &&
                       io.inputs[kInPhase] == 0 && (count == 0 || io.frames == frames);
    if (!ready) {
      node.process(io, ctx);
      continue;
    }
    const float* const ins[] = {lanes::left_of(io, kInShape), lanes::left_of(io, kInRate),
                                lanes::left_of(io, kInSync), lanes::left_of(io, kInOffset),
                                lanes::left_of(io, kInBipolar)};
    if (ins[2][0] < 0.5f || !(ins[1][0] >= 0.0f) || !(io.holds_all(kKnobs) || all_still(ins, io.frames))) {
      node.process(io, ctx);
      continue;
    }
    const int32_t w = shape_of(ins[0][0]);
    const bool unipolar = ins[4][0] < 0.5f;
    const float off = ins[3][0];
    const bool steady = off >= 0.0f && off < 1.0f;
    lanes::take_outputs(io, kOutPhase + 1);
    float* const out = lanes::out_left(io, kOutOut);
    float* const phase_out = lanes::out_left(io, kOutPhase);
    // Made in its place (a whole record built aside and copied in goes through memory in pieces
    // whose reads wait on the stores before them).
    new (&joined[count++].j) Joined{
        .s = &node.s_,
        .io = &io,
        .f = {.phase = nullptr,
              .rate = ins[1],
              .offset = ins[3],
              .out = {{out, io.frames}, {out + io.stride, io.frames}},
              .phase_out = {{phase_out, io.frames}, {phase_out + io.stride, io.frames}},
              .held = true},
        .emit = kEmits[steady][unipolar][w >= 1 && w <= 3 ? w : 0],
        .w = w,
        .unipolar = unipolar,
        .gate = w == 3 && unipolar && steady && !io.wanted(kOutPhase),
        .filled = true};
    frames = io.frames;
    if (count == kMost) {
      run_joined({joined.data(), count}, frames, ctx, b);
      count = 0;
    }
  }
  if (count > 0) run_joined({joined.data(), count}, frames, ctx, b);
}

void Lfo::reset() noexcept { s_ = State{}; }

void Lfo::adopt_structure(Node& previous) noexcept {
  if (previous.type_id() != type_id()) return;
  s_ = static_cast<Lfo&>(previous).s_;
}

namespace lfo {
namespace {

std::unique_ptr<Node> make_lfo() { return std::make_unique<Lfo>(); }

constexpr std::string_view kShapeLabels[] = {"sine", "triangle", "saw", "square"};
constexpr std::string_view kSyncLabels[] = {"free", "synced"};
constexpr std::string_view kBipolarLabels[] = {"uni", "bi"};

constexpr KnobSpec kShape = stepped("shape", 0, 0, 0, 3, 33, kShapeLabels);
constexpr KnobSpec kRate = [] {
  KnobSpec k = knob("rate", 1, 2, 0.01f, 100, Taper::Log, 3, Unit::Hz);
  k.sync = KnobSync{0.01f, 100, 2, Unit::PerBeat};
  return k;
}();
constexpr KnobSpec kSync = with_modulation(stepped("sync", 2, 0, 0, 1, 33, kSyncLabels), Modulation::Structural);
constexpr KnobSpec kOffset = knob("offset", 3, 0, 0, 1, Taper::Linear, 23);
constexpr KnobSpec kBipolar = stepped("bipolar", 4, 1, 0, 1, 32, kBipolarLabels);

constexpr std::string_view kWords[] = {"lfo", "modulation", "vibrato", "tremolo", "sync"};
constexpr PortSpec kPorts[] = {
    [] {
      PortSpec p = input("phase", Signal::Phase, "0..1 phase ramp (synced mode reads this or grid phase)");
      p.switches_mode = true;
      return p;
    }(),
    knob_input("shape", Signal::Control, kShape, "shape knob: 0 sine, 1 triangle, 2 saw, 3 square (rounded)"),
    knob_input("rate", Signal::Control, kRate, "rate knob: Hz free-running, a division of the beat synced"),
    knob_input("sync", Signal::Control, kSync, "sync knob: 1 = tempo-synced rate"),
    knob_input("offset", Signal::Control, kOffset, "phase-offset knob in cycles — cables modulate around it"),
    knob_input("bipolar", Signal::Control, kBipolar, "range knob: 1 bipolar ±1, 0 unipolar 0..1"),
    output("out", Signal::Control, "LFO signal: ±1 bipolar or 0..1 unipolar"),
    output("phase", Signal::Phase, "the LFO's 0..1 phase ramp, offset applied — for Ø mappers"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace
}  // namespace lfo

const ModuleSpec lfo::LFO{
    .id = "lfo",
    .description = "Low-frequency oscillator: sine/triangle/saw/square, free or tempo-synced, uni- or bipolar.",
    .keywords = kWords,
    .ports = kPorts,
    .params = kParams,
    .make = make_lfo,
    .primary_in = std::nullopt,
    .primary_out = "out",
    .width = 4,
    .height = 2,
    .category = Category::Lfo,
};

}  // namespace vesk::nodes::lfo
