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

#include <emmintrin.h>

#include "vesk_node/dsp_math.hpp"
#include "vesk_node/node.hpp"
#include "vesk_nodes/blep.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::wave {

// A shape s(p, dt): p a phase in [0, 1), dt the phase increment per sample.
using Shape = float (*)(float p, float dt);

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

// audio thread: no lock, no allocation
inline __m128 select(__m128 mask, __m128 a, __m128 b) noexcept {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// `wrap`: the common cases in the lanes; when any lane is outside them, each lane by `wrap`.
// audio thread: no lock, no allocation
inline __m128 wrap(__m128 v) noexcept {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 low = _mm_and_ps(_mm_cmpge_ps(v, zero), _mm_cmplt_ps(v, one));
  const __m128 over = _mm_and_ps(_mm_cmpge_ps(v, one), _mm_cmplt_ps(v, _mm_set1_ps(2.0f)));
  const __m128 under = _mm_and_ps(_mm_cmplt_ps(v, zero), _mm_cmpgt_ps(v, _mm_set1_ps(-1.0f)));
  if (_mm_movemask_ps(_mm_or_ps(low, _mm_or_ps(over, under))) != 15) {
    alignas(16) float e[4];
    _mm_store_ps(e, v);
    for (float& x : e) x = wave::wrap(x);
    return _mm_load_ps(e);
  }
  return _mm_or_ps(_mm_and_ps(low, v),
                   _mm_or_ps(_mm_and_ps(over, _mm_sub_ps(v, one)), _mm_and_ps(under, _mm_add_ps(v, one))));
}

// `phase_f32` of four 64-bit phases (16-byte aligned).
// audio thread: no lock, no allocation
inline __m128 phase_f32(const double* phase) noexcept {
  const __m128d a = _mm_load_pd(phase), b = _mm_load_pd(phase + 2);
  const __m128 fa = _mm_cvtpd_ps(a), fb = _mm_cvtpd_ps(b);
  const __m128 above = _mm_shuffle_ps(_mm_castpd_ps(_mm_cmpgt_pd(_mm_cvtps_pd(fa), a)),
                                      _mm_castpd_ps(_mm_cmpgt_pd(_mm_cvtps_pd(fb), b)), _MM_SHUFFLE(2, 0, 2, 0));
  const __m128i bits = _mm_add_epi32(_mm_castps_si128(_mm_movelh_ps(fa, fb)), _mm_castps_si128(above));
  return _mm_min_ps(_mm_castsi128_ps(bits), _mm_set1_ps(0.99999994f));
}

// inc[i] = (freq[i] + fm[i]) / sr for n frames.
// audio thread: no lock, no allocation
inline void increments(const float* freq, const float* fm, float sr, float* inc, size_t n) noexcept {
  const __m128 sr4 = _mm_set1_ps(sr);
  size_t i = 0;
  for (; i + 4 <= n; i += 4)
    _mm_storeu_ps(inc + i, _mm_div_ps(_mm_add_ps(_mm_loadu_ps(freq + i), _mm_loadu_ps(fm + i)), sr4));
  for (; i < n; ++i) inc[i] = (freq[i] + fm[i]) / sr;
}

// Drives a 64-bit phase through `frames` frames in runs of 64: `increments(at, n, inc)` writes the
// increments of frames at … at + n − 1, the phases of the run follow (the one serial step), then
// `four(i, p, dt)` gives frames i … i + 3 and `one(i, p, dt)` a frame left over, both channels.
// audio thread: no lock, no allocation
template <typename Increments, typename Four, typename One>
inline void run(double& phase, size_t frames, SlotOut out, Increments increments, Four four, One one) noexcept {
  constexpr size_t kRun = 64;
  alignas(16) double phases[kRun];
  alignas(16) float incs[kRun];
  for (size_t at = 0; at < frames; at += kRun) {
    const size_t n = std::min(kRun, frames - at);
    increments(at, n, incs);
    for (size_t i = 0; i < n; ++i) {
      phases[i] = phase;
      phase = wave::wrap(phase + static_cast<double>(incs[i]));
    }
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const __m128 y = four(at + i, phase_f32(phases + i), _mm_load_ps(incs + i));
      _mm_storeu_ps(&out.left[at + i], y);
      _mm_storeu_ps(&out.right[at + i], y);
    }
    for (; i < n; ++i) out.left[at + i] = out.right[at + i] = one(at + i, wave::phase_f32(phases[i]), incs[i]);
  }
}

// The shapes.
// audio thread: no lock, no allocation
inline __m128 saw(__m128 p, __m128 dt) noexcept {
  const __m128 two = _mm_set1_ps(2.0f);
  return _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(two, p), _mm_set1_ps(1.0f)), _mm_mul_ps(two, blep::fold_step4(p, dt)));
}
// audio thread: no lock, no allocation
inline __m128 triangle(__m128 p, __m128 dt) noexcept {
  const __m128 k4 = _mm_set1_ps(4.0f), half = _mm_set1_ps(0.5f);
  const __m128 naive = select(_mm_cmplt_ps(p, half), _mm_sub_ps(_mm_mul_ps(k4, p), _mm_set1_ps(1.0f)),
                              _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(k4, p)));
  const __m128 w = _mm_mul_ps(_mm_set1_ps(8.0f), _mm_andnot_ps(_mm_set1_ps(-0.0f), dt));
  const __m128 d = _mm_sub_ps(blep::fold_ramp4(p, dt), blep::fold_ramp4(wrap(_mm_sub_ps(p, half)), dt));
  return _mm_add_ps(naive, _mm_mul_ps(w, d));
}
// A band-limited pulse, high while duty > p: `square` at duty 0.5.
// audio thread: no lock, no allocation
inline __m128 pulse(__m128 p, __m128 dt, __m128 duty) noexcept {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 d = _mm_sub_ps(blep::fold_step4(p, dt), blep::fold_step4(wrap(_mm_sub_ps(p, duty)), dt));
  return _mm_add_ps(_mm_mul_ps(_mm_set1_ps(2.0f), d), select(_mm_cmpgt_ps(duty, p), one, _mm_set1_ps(-1.0f)));
}
// audio thread: no lock, no allocation
inline __m128 square(__m128 p, __m128 dt) noexcept { return pulse(p, dt, _mm_set1_ps(0.5f)); }

// The shape of a `Shape`: its own lane form where it has one, else lane by lane.
// audio thread: no lock, no allocation
template <Shape kShape>
inline __m128 shape(__m128 p, __m128 dt) noexcept {
  if constexpr (kShape == &wave::saw) return saw(p, dt);
  else if constexpr (kShape == &wave::triangle) return triangle(p, dt);
  else if constexpr (kShape == &wave::square) return square(p, dt);
  else if constexpr (kShape == &wave::ramp) return p;
  else {
    alignas(16) float pe[4], de[4];
    _mm_store_ps(pe, p);
    _mm_store_ps(de, dt);
    for (size_t l = 0; l < 4; ++l) pe[l] = kShape(pe[l], de[l]);
    return _mm_load_ps(pe);
  }
}

}  // namespace four

// Runs sine oscillators (`WaveOsc<&sine>`, each `voices[v]` over `ios[v]`) one per SIMD lane,
// each with the bits of its own `process` (oscillator/sine_osc.cpp).
// audio thread: no lock, no allocation
void sine_voices(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept;
// Whether `sine_voices` may use AVX2 (eight lanes): set from the processor at start; tests clear
// it to check the four SSE2 lanes against the same bits.
extern bool sine_lanes_avx2;

// A free-running oscillator of one shape (a template argument, so the shape is inlined into the
// frame loop): input 0 the frequency in Hz, input 1 linear FM in Hz (left channels only); the same
// value goes to both output channels.
template <Shape kShape>
class WaveOsc final : public Node {
  // The inputs read here, in the order of the oscillator kinds' input ports (pitch, fm, then track).
  enum Input : size_t { kInPitch = 0, kInFm = 1 };

 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const auto freq = io.input(kInPitch).left;
    const auto fm = io.input(kInFm).left;
    auto out = io.output(0);
    const float sr = ctx.sample_rate;
    if constexpr (kShape == &sine) {
      // The phases of a run of frames first, then their sines four frames at a time in floats
      // (`dsp::sin_turns_f32`): the sine needs no increment, so each frame's value is its phase's
      // alone.
      constexpr size_t kRun = 64;
      alignas(16) float p[kRun];
      for (size_t at = 0; at < io.frames; at += kRun) {
        const size_t n = std::min(kRun, io.frames - at);
        for (size_t i = 0; i < n; ++i) {
          p[i] = phase_f32(phase_);
          phase_ = wrap(phase_ + static_cast<double>((freq[at + i] + fm[at + i]) / sr));
        }
        size_t i = 0;
        for (; i + 4 <= n; i += 4) _mm_storeu_ps(&out.left[at + i], dsp::lanes::sin_turns_f32(_mm_load_ps(p + i)));
        for (; i < n; ++i) out.left[at + i] = dsp::sin_turns_f32(p[i]);
      }
      std::copy(out.left.begin(), out.left.begin() + static_cast<std::ptrdiff_t>(io.frames), out.right.begin());
      return;
    }
    four::run(
        phase_, io.frames, out,
        [&](size_t at, size_t n, float* inc) { four::increments(freq.data() + at, fm.data() + at, sr, inc, n); },
        [](size_t, __m128 p, __m128 dt) { return four::shape<kShape>(p, dt); },
        [](size_t, float p, float dt) { return kShape(p, dt); });
  }
  // Several oscillators of one shape in one call: the sine runs one oscillator per lane
  // (`sine_voices`); other shapes run one by one.
  // audio thread: no lock, no allocation
  void process_voices(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept override {
    if constexpr (kShape == &sine) sine_voices(voices, ios, ctx);
    else Node::process_voices(voices, ios, ctx);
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
