#pragma once
// Wave shapes over a phase in [0, 1) and the two generic nodes that drive them: `WaveOsc`, a
// free-running phase oscillator of one shape, and `PhaseMap`, a shape read at an incoming phase signal.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "vesk_node/dsp_math.hpp"
#include "vesk_node/node.hpp"
#include "vesk_node/simd.hpp"
#include "vesk_nodes/blep.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::wave {

using simd::F4;
using simd::I4;
using simd::D2;

// A shape s(p, dt): p a phase in [0, 1), dt the phase increment per sample.
using Shape = float (*)(float p, float dt);

// Whether shape F is shape G, settled by template matching: comparing two functions' addresses is
// not a constant expression in every build (g++ refuses it under the sanitizers).
template <Shape F, Shape G>
inline constexpr bool is_shape = false;
template <Shape F>
inline constexpr bool is_shape<F, F> = true;

// The fractional part into [0, 1): v − trunc(v), plus 1 when negative. The common cases first (a
// phase a small step past either end); each gives exactly what the general form gives.
// audio thread: no lock, no allocation
inline float wrap(float v) noexcept {
  if (v >= 0.0f && v < 1.0f) return v;
  if (v >= 1.0f && v < 2.0f) return v - 1.0f;
  if (v < 0.0f && v > -1.0f) return v + 1.0f;
  float r = v - util::trunc_f32(v);
  if (r < 0.0f) r += 1.0f;
  return r;
}
// audio thread: no lock, no allocation
inline double wrap(double v) noexcept {
  if (v >= 0.0 && v < 1.0) return v;
  if (v >= 1.0 && v < 2.0) return v - 1.0;
  if (v < 0.0 && v > -1.0) return v + 1.0;
  double r = v - util::trunc_f64(v);
  if (r < 0.0) r += 1.0;
  return r;
}

// The shapes, inline so that an oscillator's frame loop holds them.
// Band-limited rising saw, −1 … 1 (2p − 1 with its wrap corrected).
inline float saw(float p, float dt) noexcept { return 2.0f * p - 1.0f - 2.0f * blep::fold_step(p, dt); }
// Band-limited triangle, −1 at phase 0, 1 at phase 0.5 (corners corrected).
inline float triangle(float p, float dt) noexcept {
  const float naive = p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
  return naive + 8.0f * std::fabs(dt) * (blep::fold_ramp(p, dt) - blep::fold_ramp(wrap(p - 0.5f), dt));
}
// The bare phase.
inline float ramp(float p, float) noexcept { return p; }
// sin(2πp); dt is not used.
inline float sine(float p, float) noexcept { return dsp::sin_turns(p); }
// Band-limited square, high for the first half of the cycle.
inline float square(float p, float dt) noexcept {
  return 2.0f * (blep::fold_step(p, dt) - blep::fold_step(wrap(p - 0.5f), dt)) + (p < 0.5f ? 1.0f : -1.0f);
}

// The largest 32-bit float not above a 64-bit phase, at most 0.99999994. Rounded up: step down to
// the float below (p > 0 then, so one less in its bits). Branchless, since rounding goes either
// way about half the time.
// audio thread: no lock, no allocation
inline float phase_f32(double phase) noexcept {
  float p = static_cast<float>(phase);
  uint32_t bits = std::bit_cast<uint32_t>(p);
  bits -= static_cast<uint32_t>(static_cast<double>(p) > phase);
  p = std::bit_cast<float>(bits);
  return p < 0.99999994f ? p : 0.99999994f;
}

// Four frames (or voices) at once, one per lane, each lane the bits of the one-lane form above.
namespace four {


// `wrap`: the common cases in the lanes; when any lane is outside them, each lane by `wrap`.
// audio thread: no lock, no allocation
inline F4 wrap(F4 v) noexcept {
  const F4 zero = F4::zero(), one = F4::splat(1.0f);
  const F4 low = (v >= zero) & (v < one);
  const F4 over = (v >= one) & (v < F4::splat(2.0f));
  const F4 under = (v < zero) & (v > F4::splat(-1.0f));
  if (bits(low | (over | under)) != 15) {
    alignas(16) float e[4];
    v.store_aligned(e);
    for (float& x : e) x = wave::wrap(x);
    return F4::load_aligned(e);
  }
  return (low & v) | ((over & (v - one)) | (under & (v + one)));
}

// `phase_f32` of four 64-bit phases (16-byte aligned).
// audio thread: no lock, no allocation
inline F4 phase_f32(const double* phase) noexcept {
  const D2 a = D2::load_aligned(phase), b = D2::load_aligned(phase + 2);
  const F4 fa = narrow(a), fb = narrow(b);
  const F4 above = simd::mix<0, 2, 4, 6>(as_floats(low_doubles(fa) > a), as_floats(low_doubles(fb) > b));
  const I4 bits = as_ints(low_pairs(fa, fb)) + as_ints(above);
  return min(as_floats(bits), F4::splat(0.99999994f));
}

// Whether x[0 … n) all have the bits of x[0].
// audio thread: no lock, no allocation
inline bool still(const float* x, size_t n) noexcept {
  const I4 first = I4::splat(std::bit_cast<int32_t>(x[0]));
  I4 same = I4::splat(-1);
  size_t i = 0;
  for (; i + 4 <= n; i += 4)
    same = same & (I4::load(x + i) == first);
  bool held = simd::all(same);
  for (; i < n; ++i) held = held && std::bit_cast<uint32_t>(x[i]) == std::bit_cast<uint32_t>(x[0]);
  return held;
}

// inc[i] = (freq[i] + fm[i]) / sr for n frames (n ≥ 1). Inputs that hold still over the frames
// give one quotient for all of them: then only inc[0] is written, and the result is true.
// audio thread: no lock, no allocation
inline bool increments(const float* freq, const float* fm, float sr, float* inc, size_t n) noexcept {
  if (still(freq, n) && still(fm, n)) {
    inc[0] = (freq[0] + fm[0]) / sr;
    return true;
  }
  const F4 sr4 = F4::splat(sr);
  size_t i = 0;
  for (; i + 4 <= n; i += 4)
    ((F4::load(freq + i) + F4::load(fm + i)) / sr4).store(inc + i);
  for (; i < n; ++i) inc[i] = (freq[i] + fm[i]) / sr;
  return false;
}

// The phase recurrence in 52-bit fixed point: a phase or an increment as a whole number of
// 2^−52 turns. When the phase (in [0, 1)) and every increment are whole multiples of 2^−52 and
// each increment is below a turn in size, every sum the recurrence forms in doubles is a multiple
// of 2^−52 below 2 in size, so it is held exactly, and so is each wrap: the phase after frame i
// is the fractional part of the phase plus the increments so far, which sums of integers give
// without the serial wrap, with the recurrence's bits.
namespace fixed {

inline constexpr int64_t kTurn = int64_t{1} << 52;

// A phase in [0, 1) that is a whole multiple of 2^−52, as that multiple.
// audio thread: no lock, no allocation
inline bool of_phase(double phase, int64_t& v) noexcept {
  if (!(phase >= 0.0 && phase < 1.0)) return false;
  const double a = phase * 0x1p52;  // exact: scaled by a power of two
  v = static_cast<int64_t>(a);
  return static_cast<double>(v) == a;
}
// An increment below a turn in size that is a whole multiple of 2^−52, as that multiple.
// audio thread: no lock, no allocation
inline bool of_increment(float dt, int64_t& v) noexcept {
  const double d = static_cast<double>(dt);
  if (!(d > -1.0 && d < 1.0)) return false;
  const double b = d * 0x1p52;
  v = static_cast<int64_t>(b);
  return static_cast<double>(v) == b;
}
// Whether inc[0 … n) are all whole multiples of 2^−52 below half a turn in size, by a test that
// is enough: each is 0 or at least 2^−29 in size (a float's last bit is then worth 2^−52 or more).
// audio thread: no lock, no allocation
inline bool increments(const float* inc, size_t n) noexcept {
  const F4 sign = F4::splat(-0.0f), least = F4::splat(0x1p-29f), half = F4::splat(0.5f);
  F4 ok = as_floats(I4::splat(-1));
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const F4 a = andnot(sign, F4::load(inc + i));
    ok = ok & ((a < half) & ((a >= least) | (a == F4::zero())));
  }
  bool all = bits(ok) == 15;
  for (; i < n; ++i) {
    const float a = std::fabs(inc[i]);
    all = all && a < 0.5f && (a >= 0x1p-29f || a == 0.0f);
  }
  return all;
}
// Four such increments as multiples of 2^−52, two per register: scaled by 2^52 they are whole
// numbers below 2^51 in size, which a sum with 1.5·2^52 holds exactly in its low bits.
// audio thread: no lock, no allocation
inline void of_increments(F4 d, I4& lo, I4& hi) noexcept {
  const D2 scale = D2::splat(0x1p52), magic = D2::splat(0x1.8p52);
  lo = sub64(as_ints(low_doubles(d) * scale + magic), as_ints(magic));
  hi = sub64(as_ints(high_doubles(d) * scale + magic), as_ints(magic));
}
// The same, for callers that hold the native vectors.
inline void of_increments(F4 d, I4::Native& lo, I4::Native& hi) noexcept {
  I4 l, h;
  of_increments(d, l, h);
  lo = l, hi = h;
}
// The phase of v (any integer: taken mod 2^52) as a double: 1 + v·2^−52 by its bits, less 1 (exact).
// audio thread: no lock, no allocation
inline double phase(int64_t v) noexcept {
  const uint64_t bits = 0x3FF0000000000000u | (static_cast<uint64_t>(v) & (kTurn - 1));
  return std::bit_cast<double>(bits) - 1.0;
}
// `phase_f32` of the phases of four (eight) values, two (four) per register: each double is 0 or
// at least 2^−52 and below 1, so cutting its significand to 24 bits gives the largest float not
// above it, which the narrowing then holds exactly (and which is below 1: the clamp has nothing to
// do).
// audio thread: no lock, no allocation
template <size_t N>
VESK_SIMD_INLINE simd::Floats<N> phase_f32(simd::Ints<N> lo, simd::Ints<N> hi) noexcept {
  using I = simd::Ints<N>;
  using D = simd::Doubles<N / 2>;
  const I mask = I::splat64(kTurn - 1), one_bits = I::splat64(0x3FF0000000000000);
  const D one = D::splat(1.0), keep = as_doubles(I::splat64(~int64_t{0} << 29));
  const D a = as_doubles((lo & mask) | one_bits) - one;
  const D b = as_doubles((hi & mask) | one_bits) - one;
  return narrow(a & keep, b & keep);
}
inline F4 phase_f32(I4 lo, I4 hi) noexcept { return phase_f32<4>(lo, hi); }

// Frames at … at + n − 1 from phase v by `step` each (`run`'s `four` and `one`); the value after.
// audio thread: no lock, no allocation
template <typename Four, typename One>
inline int64_t held(int64_t v, int64_t step, float dt, size_t at, size_t n, SlotOut out, Four& four, One& one) noexcept {
  const F4 d = F4::splat(dt);
  I4 lo = I4::set64(v, v + step), hi = I4::set64(v + 2 * step, v + 3 * step);
  const I4 four_steps = I4::splat64(4 * step);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const F4 y = four(at + i, phase_f32(lo, hi), d);
    y.store(&out.left[at + i]);
    y.store(&out.right[at + i]);
    lo = add64(lo, four_steps);
    hi = add64(hi, four_steps);
  }
  v += static_cast<int64_t>(i) * step;
  for (; i < n; ++i, v += step) out.left[at + i] = out.right[at + i] = one(at + i, wave::phase_f32(phase(v)), dt);
  return v;
}

// The same with increments inc[0 … n) (16-byte aligned, each passing `increments`).
// audio thread: no lock, no allocation
template <typename Four, typename One>
inline int64_t moving(int64_t v, const float* inc, size_t at, size_t n, SlotOut out, Four& four, One& one) noexcept {
  I4 c = I4::splat64(v);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const F4 d = F4::load_aligned(inc + i);
    I4 x0, x1;  // the steps of frames i, i + 1 and i + 2, i + 3
    of_increments(d, x0, x1);
    const I4 s0 = add64(x0, simd::mix<4, 5, 0, 1>(x0, I4::zero()));   // (d0, d0 + d1)
    const I4 s1 = add64(x1, simd::mix<4, 5, 0, 1>(x1, I4::zero()));   // (d2, d2 + d3)
    const I4 c2 = add64(c, simd::mix<2, 3, 6, 7>(s0, s0));  // c + d0 + d1 in both
    const F4 y = four(at + i, phase_f32(add64(c, simd::mix<4, 5, 0, 1>(x0, I4::zero())), add64(c2, simd::mix<4, 5, 0, 1>(x1, I4::zero()))), d);
    y.store(&out.left[at + i]);
    y.store(&out.right[at + i]);
    c = add64(c2, simd::mix<2, 3, 6, 7>(s1, s1));
  }
  v = c.lane64(0);
  for (; i < n; ++i) {
    out.left[at + i] = out.right[at + i] = one(at + i, wave::phase_f32(phase(v)), inc[i]);
    int64_t step = 0;
    of_increment(inc[i], step);
    v += step;
  }
  return v;
}

}  // namespace fixed

// Drives a 64-bit phase through `frames` frames in runs of 64: `increments(at, n, inc)` writes the
// increments of frames at … at + n − 1, or only the first when it returns true (they are all one
// value); the phases of the run follow (all at once in fixed point where that is exact, else by
// the serial recurrence), then `four(i, p, dt)` gives frames i … i + 3 and `one(i, p, dt)` a
// frame left over, both channels.
// `held_run(v, step, dt, at, n)` and `moving_run(v, inc, at, n)`, when given, stand in for
// `fixed::held` and `fixed::moving` (wider kernels of the same shape, with the same bits).
struct Held4 {};
struct Moving4 {};
// audio thread: no lock, no allocation
template <typename Increments, typename Four, typename One, typename Held = Held4, typename Moving = Moving4>
inline void run(double& phase, size_t frames, SlotOut out, Increments increments, Four four, One one,
                Held held_run = {}, Moving moving_run = {}) noexcept {
  constexpr size_t kRun = 64;
  alignas(16) double phases[kRun];
  alignas(16) float incs[kRun];
  for (size_t at = 0; at < frames; at += kRun) {
    const size_t n = std::min(kRun, frames - at);
    const bool held = increments(at, n, incs);
    int64_t v = 0, step = 0;
    if (fixed::of_phase(phase, v)) {
      if (held && fixed::of_increment(incs[0], step)) {
        if constexpr (std::is_same_v<Held, Held4>) v = fixed::held(v, step, incs[0], at, n, out, four, one);
        else v = held_run(v, step, incs[0], at, n);
        phase = fixed::phase(v);
        continue;
      }
      if (!held && fixed::increments(incs, n)) {
        if constexpr (std::is_same_v<Moving, Moving4>) v = fixed::moving(v, incs, at, n, out, four, one);
        else v = moving_run(v, incs, at, n);
        phase = fixed::phase(v);
        continue;
      }
    }
    if (held) std::fill(incs + 1, incs + n, incs[0]);
    for (size_t i = 0; i < n; ++i) {
      phases[i] = phase;
      phase = wave::wrap(phase + static_cast<double>(incs[i]));
    }
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const F4 y = four(at + i, phase_f32(phases + i), F4::load_aligned(incs + i));
      y.store(&out.left[at + i]);
      y.store(&out.right[at + i]);
    }
    for (; i < n; ++i) out.left[at + i] = out.right[at + i] = one(at + i, wave::phase_f32(phases[i]), incs[i]);
  }
}

// The shapes.
// audio thread: no lock, no allocation
// `saw` of four or eight lanes.
template <size_t N>
VESK_SIMD_INLINE simd::Floats<N> saw_lanes(simd::Floats<N> p, simd::Floats<N> dt) noexcept {
  const auto two = simd::Floats<N>::splat(2.0f);
  simd::Floats<N> fold;
  if constexpr (N == 4)
    fold = blep::fold_step4(p, dt);  // the compiler may keep it out of line, as four lanes may
  else
    fold = blep::fold_steps(p, dt);
  return two * p - simd::Floats<N>::splat(1.0f) - two * fold;
}
VESK_SIMD_INLINE F4 saw(F4 p, F4 dt) noexcept { return saw_lanes(p, dt); }
// audio thread: no lock, no allocation
inline F4 triangle(F4 p, F4 dt) noexcept {
  const F4 k4 = F4::splat(4.0f), half = F4::splat(0.5f);
  const F4 naive = select(p < half, k4 * p - F4::splat(1.0f),
                              F4::splat(3.0f) - k4 * p);
  const F4 w = F4::splat(8.0f) * andnot(F4::splat(-0.0f), dt);
  const F4 d = blep::fold_ramp4(p, dt) - blep::fold_ramp4(wrap(p - half), dt);
  return naive + w * d;
}
// A band-limited pulse, high while duty > p: `square` at duty 0.5.
// audio thread: no lock, no allocation
inline F4 pulse(F4 p, F4 dt, F4 duty) noexcept {
  const F4 one = F4::splat(1.0f);
  const F4 d = blep::fold_step4(p, dt) - blep::fold_step4(wrap(p - duty), dt);
  return F4::splat(2.0f) * d + select(duty > p, one, F4::splat(-1.0f));
}
// audio thread: no lock, no allocation
inline F4 square(F4 p, F4 dt) noexcept { return pulse(p, dt, F4::splat(0.5f)); }

// The shape of a `Shape`: its own lane form where it has one, else lane by lane.
// audio thread: no lock, no allocation
template <Shape kShape>
inline F4 shape(F4 p, F4 dt) noexcept {
  if constexpr (is_shape<kShape, &wave::saw>) return saw(p, dt);
  else if constexpr (is_shape<kShape, &wave::triangle>) return triangle(p, dt);
  else if constexpr (is_shape<kShape, &wave::square>) return square(p, dt);
  else if constexpr (is_shape<kShape, &wave::ramp>) return p;
  else {
    alignas(16) float pe[4], de[4];
    p.store_aligned(pe);
    dt.store_aligned(de);
    for (size_t l = 0; l < 4; ++l) pe[l] = kShape(pe[l], de[l]);
    return F4::load_aligned(pe);
  }
}

}  // namespace four

// Held runs of the saw (`four::run`'s `held`) eight frames at a time with AVX2, frames left over
// four (and one) at a time, into left[0 … n) and right[0 … n); the fixed-point phase after them
// (oscillator/saw_osc.cpp). The same operations lane by lane as the four-frame path: the same bits.
// audio thread: no lock, no allocation
int64_t saw_held8(int64_t v, int64_t step, float dt, float* left, float* right, size_t n) noexcept;
// The same for moving runs (`four::run`'s `moving_run`), increments inc[0 … n) 16-byte aligned.
// audio thread: no lock, no allocation
int64_t saw_moving8(int64_t v, const float* inc, float* left, float* right, size_t n) noexcept;
// Whether the saw may use `saw_held8`: set from the processor at start; tests clear it to check
// the four-frame path against the same bits.
extern bool saw_lanes_avx2;
// Runs saw oscillators (`WaveOsc<&saw>`, each `voices[v]` over `ios[v]`, where `saw_lanes_avx2`):
// those with held inputs as `saw_held8` in one eight-lane function, each with the bits of its own
// `process` (oscillator/saw_osc.cpp).
// audio thread: no lock, no allocation
void saw_voices(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept;

// Runs sine oscillators (`WaveOsc<&sine>`, each `voices[v]` over `ios[v]`) one per SIMD lane,
// each with the bits of its own `process` (oscillator/sine_osc.cpp).
// audio thread: no lock, no allocation
void sine_voices(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept;
// Whether `sine_voices` may use AVX2 (eight lanes): set from the processor at start; tests clear
// it to check the four SSE2 lanes against the same bits.
extern bool sine_lanes_avx2;
// Whether x[0 … frames − 1] all carry the bits of x[0] (true for no frames): an input that holds
// still over the block.
// audio thread: no lock, no allocation
bool holds_still(const float* x, size_t frames) noexcept;

// A free-running oscillator of one shape (a template argument, so the shape is inlined into the
// frame loop): input 0 the frequency in Hz, input 1 linear FM in Hz (left channels only); the same
// value goes to both output channels.
template <Shape kShape>
class WaveOsc final : public Node {
  // The inputs read here, in the order of the oscillator kinds' input ports (pitch, fm, then track).
  enum Input : size_t { kInPitch = 0, kInFm = 1 };
  enum Output : size_t { kOutOut = 0 };

 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const auto freq = io.input(kInPitch).left;
    const auto fm = io.input(kInFm).left;
    auto out = io.output(kOutOut);
    const float sr = ctx.sample_rate;
    // Frequency and FM marked as holding one value through the block need no look.
    const bool marked = io.holds_all(1u << kInPitch | 1u << kInFm);
    if constexpr (is_shape<kShape, &sine>) {
      // The phases of a run of frames first, then their sines four frames at a time in floats
      // (`dsp::sin_turns_f32`): the sine needs no increment, so each frame's value is its phase's
      // alone. Frequency and FM holding still over the block (knobs, no cables) give every frame
      // the first frame's increment, divided once.
      const bool held = io.frames > 0 && (marked || (holds_still(freq.data(), io.frames) &&
                                                     (!io.fed(kInFm) || holds_still(fm.data(), io.frames))));
      const double held_dt = held ? static_cast<double>((freq[0] + fm[0]) / sr) : 0.0;
      constexpr size_t kRun = 64;
      alignas(16) float p[kRun];
      for (size_t at = 0; at < io.frames; at += kRun) {
        const size_t n = std::min(kRun, io.frames - at);
        if (held) {
          for (size_t i = 0; i < n; ++i) {
            p[i] = phase_f32(phase_);
            phase_ = wrap(phase_ + held_dt);
          }
        } else {
          for (size_t i = 0; i < n; ++i) {
            p[i] = phase_f32(phase_);
            phase_ = wrap(phase_ + static_cast<double>((freq[at + i] + fm[at + i]) / sr));
          }
        }
        size_t i = 0;
        for (; i + 4 <= n; i += 4) dsp::lanes::sin_turns_f32(F4::load_aligned(p + i)).store(&out.left[at + i]);
        for (; i < n; ++i) out.left[at + i] = dsp::sin_turns_f32(p[i]);
      }
      std::copy(out.left.begin(), out.left.begin() + static_cast<std::ptrdiff_t>(io.frames), out.right.begin());
      io.twins(kOutOut);
      return;
    }
    const auto increments = [&](size_t at, size_t n, float* inc) {
      if (marked && n > 0) {  // what `four::increments` gives still inputs
        inc[0] = (freq[at] + fm[at]) / sr;
        return true;
      }
      return four::increments(freq.data() + at, fm.data() + at, sr, inc, n);
    };
    const auto lanes = [](size_t, F4 p, F4 dt) { return four::shape<kShape>(p, dt); };
    const auto one = [](size_t, float p, float dt) { return kShape(p, dt); };
    if constexpr (is_shape<kShape, &saw>) {
      // Marked still, every run of the block would be a held run with the same increment: the whole
      // block in one (the fixed-point phase runs on through the runs' seams as it does across them).
      int64_t v = 0, step = 0;
      if (saw_lanes_avx2 && marked && io.frames > 0 && four::fixed::of_phase(phase_, v) &&
          four::fixed::of_increment((freq[0] + fm[0]) / sr, step)) {
        phase_ = four::fixed::phase(saw_held8(v, step, (freq[0] + fm[0]) / sr, out.left.data(), out.right.data(), io.frames));
        io.twins(kOutOut);
        return;
      }
      if (saw_lanes_avx2) {
        four::run(phase_, io.frames, out, increments, lanes, one,
                  [&](int64_t v, int64_t step, float dt, size_t at, size_t n) {
                    return saw_held8(v, step, dt, out.left.data() + at, out.right.data() + at, n);
                  },
                  [&](int64_t v, const float* inc, size_t at, size_t n) {
                    return saw_moving8(v, inc, out.left.data() + at, out.right.data() + at, n);
                  });
        io.twins(kOutOut);
        return;
      }
    }
    four::run(phase_, io.frames, out, increments, lanes, one);
    io.twins(kOutOut);  // every frame's value went to both channels
  }
  // Several oscillators of one shape in one call: the sine runs one oscillator per lane
  // (`sine_voices`), the saw its held voices in one eight-lane function (`saw_voices`); other
  // shapes run one by one.
  // audio thread: no lock, no allocation
  void process_voices(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept override {
    if constexpr (is_shape<kShape, &sine>) sine_voices(voices, ios, ctx);
    else if constexpr (is_shape<kShape, &saw>) {
      if (saw_lanes_avx2) saw_voices(voices, ios, ctx);
      else Node::process_voices(voices, ios, ctx);
    } else Node::process_voices(voices, ios, ctx);
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { phase_ = 0; }
  // The phase in turns, for the batched kernels.
  double& phase() noexcept { return phase_; }

 private:
  double phase_ = 0;
};

// A shape read at the phase arriving on input 0, per channel; the wrapped step since the last
// sample of that channel is the increment.
class PhaseMap : public Node {
  // The input, the phase port of the kinds built on this node.
  enum Input : size_t { kInPhase = 0 };
  enum Output : size_t { kOutOut = 0 };

 public:
  explicit PhaseMap(Shape shape) : shape_(shape) {}
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override;
  // audio thread: no lock, no allocation
  void reset() noexcept override { previous_ = {0, 0}; }

 private:
  Shape shape_;
  std::array<float, 2> previous_{0, 0};
};

}  // namespace vesk::nodes::wave
