#pragma once
// Wave shapes over a phase in [0, 1) and the two generic nodes that drive them: `WaveOsc`, a
// free-running phase oscillator of one shape, and `PhaseMap`, a shape read at an incoming phase signal.

#include <array>

#include "vesk_node/node.hpp"

namespace vesk::nodes::wave {

// A shape s(p, dt): p a phase in [0, 1), dt the phase increment per sample.
using Shape = float (*)(float p, float dt);

// The fractional part into [0, 1): v − trunc(v), plus 1 when negative.
// audio thread: no lock, no allocation
float wrap(float v) noexcept;
double wrap(double v) noexcept;

// Band-limited rising saw, −1 … 1 (2p − 1 with its wrap corrected).
float saw(float p, float dt) noexcept;
// Band-limited triangle, −1 at phase 0, 1 at phase 0.5 (corners corrected).
float triangle(float p, float dt) noexcept;
// The bare phase.
float ramp(float p, float dt) noexcept;
// sin(2πp); dt is not used.
float sine(float p, float dt) noexcept;
// Band-limited square, high for the first half of the cycle.
float square(float p, float dt) noexcept;

// The largest 32-bit float not above a 64-bit phase, at most 0.99999994.
// audio thread: no lock, no allocation
float phase_f32(double phase) noexcept;

// A free-running oscillator of one shape (a template argument, so the shape is inlined into the
// frame loop): input 0 the frequency in Hz, input 1 linear FM in Hz (left channels only); the same
// value goes to both output channels.
template <Shape kShape>
class WaveOsc final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const auto freq = io.input(0).left;
    const auto fm = io.input(1).left;
    auto out = io.output(0);
    const float sr = ctx.sample_rate;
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
