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
    if (kShape == &sine) {
      // The phases of a run of frames first, then their sines four frames at a time: the sine
      // needs no increment, so each frame's value is its phase's alone.
      constexpr size_t kRun = 64;
      alignas(16) float p[kRun];
      for (size_t at = 0; at < io.frames; at += kRun) {
        const size_t n = std::min(kRun, io.frames - at);
        for (size_t i = 0; i < n; ++i) {
          p[i] = phase_f32(phase_);
          phase_ = wrap(phase_ + static_cast<double>((freq[at + i] + fm[at + i]) / sr));
        }
        size_t i = 0;
        for (; i + 4 <= n; i += 4) _mm_storeu_ps(&out.left[at + i], dsp::lanes::sin_turns(_mm_load_ps(p + i)));
        for (; i < n; ++i) out.left[at + i] = sine(p[i], 0.0f);
      }
      std::copy(out.left.begin(), out.left.begin() + static_cast<std::ptrdiff_t>(io.frames), out.right.begin());
      return;
    }
    for (size_t i = 0; i < io.frames; ++i) {
      const float p = phase_f32(phase_);
      const float dt = (freq[i] + fm[i]) / sr;
      const float y = kShape(p, dt);
      out.left[i] = y;
      out.right[i] = y;
      phase_ = wrap(phase_ + static_cast<double>(dt));
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { phase_ = 0; }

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
