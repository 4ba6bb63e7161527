#pragma once
// The sample memory of the delay kinds: a line of 192,000 frames read with linear interpolation, and
// the allpass-interpolated line of `allpass`. Lines are allocated zeroed at construction and never
// resized, so no time a knob or a cable reaches reallocates. Clearing a line costs the same at any
// length: it counts the frames written since, and a frame older than that count reads as silence,
// exactly as in a line never written.

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "sig.hpp"
#include "vesk_nodes/wave.hpp"

namespace vesk::nodes::delay {

inline constexpr size_t kLineFrames = 192000;
// The longest usable delay: the line's length minus 2.
inline constexpr float kMaxDelayFrames = 191998.0f;

// A delay in frames raised to at least `lowest` and lowered to at most the longest usable one; NaN
// stays NaN.
inline float bounded(float frames, float lowest = 1.0f) noexcept {
  if (frames < lowest) frames = lowest;
  if (frames > kMaxDelayFrames) frames = kMaxDelayFrames;
  return frames;
}

using sig::kPiF;
using sig::kTwoPiF;

// The sweep of the modulated kinds (chorus, flanger, phaser): a phase in [0, 1) that moves by
// rate / sample rate each frame; zero after construction and reset.
struct Sweep {
  double phase = 0;

  // The phase of this frame.
  // audio thread: no lock, no allocation
  float at() const noexcept { return wave::phase_f32(phase); }
  // On to the next frame at `rate_hz`.
  // audio thread: no lock, no allocation
  void advance(float rate_hz, float sample_rate) noexcept {
    phase += static_cast<double>(rate_hz) / sample_rate;
    if (phase >= 1.0) phase -= std::trunc(phase);
  }
};

// Dry and wet mixed: `mix` 0 is dry, 1 wet.
inline float blend(float dry, float wet, float mix) noexcept { return dry + mix * (wet - dry); }

// Milliseconds to frames at a sample rate.
inline float ms_frames(float ms, float sample_rate) noexcept { return ms * 0.001f * sample_rate; }

struct Line {
  std::vector<float> data = std::vector<float>(kLineFrames, 0.0f);
  size_t w = 0;
  size_t fresh = 0;  // frames written since the last clear, at most the line's length

  // The frame written n frames ago (1 ≤ n ≤ the line's length), or silence when it was written
  // before the last clear.
  // audio thread: no lock, no allocation
  float ago(size_t n) const noexcept { return n - 1 < fresh ? data[(w + kLineFrames - n) % kLineFrames] : 0.0f; }
  // The frames written n and n + 1 frames ago (1 ≤ n < the line's length).
  // audio thread: no lock, no allocation
  void taps(size_t n, float& a, float& b) const noexcept {
    if (n < fresh) {  // both written since the last clear: the usual case
      const size_t at = (w + kLineFrames - n) % kLineFrames;
      a = data[at];
      b = data[at == 0 ? kLineFrames - 1 : at - 1];
    } else {
      a = ago(n);
      b = ago(n + 1);
    }
  }
  // The value d frames ago (d ≥ 1, bounded), linearly interpolated, read before this frame's write.
  // audio thread: no lock, no allocation
  float read(float d) const noexcept {
    if (!(d == d)) return std::numeric_limits<float>::quiet_NaN();
    const float nf = std::floor(d);
    const float f = d - nf;
    float a, b;
    taps(static_cast<size_t>(nf), a, b);
    return a + (b - a) * f;
  }
  // audio thread: no lock, no allocation
  void write(float v) noexcept {
    data[w] = v;
    w = w + 1 == kLineFrames ? 0 : w + 1;
    if (fresh < kLineFrames) ++fresh;
  }
  // Silence from here on, whatever was written before; constant time.
  // audio thread: no lock, no allocation
  void clear() noexcept { fresh = 0; }
};

// A line read through first-order allpass interpolation, which keeps the magnitude flat at every
// fractional delay.
struct AllpassLine {
  Line line;
  float r = 0;  // interpolator memory

  // The value D frames ago (D ≥ 1.5, bounded); one read per frame updates the memory.
  // audio thread: no lock, no allocation
  float read(float d) noexcept {
    if (!(d == d)) {
      r = std::numeric_limits<float>::quiet_NaN();
      return r;
    }
    const float ef = std::floor(d);
    const float f = d - ef;
    const size_t e = static_cast<size_t>(ef);
    const float eta = (1.0f - f) / (1.0f + f);
    float a, b;
    line.taps(e, a, b);
    r = eta * (a - r) + b;
    return r;
  }
  // audio thread: no lock, no allocation
  void write(float v) noexcept { line.write(v); }
  // audio thread: no lock, no allocation
  void clear() noexcept {
    line.clear();
    r = 0;
  }
};

// The two lines of a kind that may run a mono voice (see mono.hpp): while every block is mono only
// the left line runs and the right one follows it unkept; the first block that is not gives the
// right line the left one's frames (a copy between lines of one length: no allocation).
template <typename L>
struct LinePair {
  L left, right;
  bool right_follows = true;

  // Whether this block runs the left line alone, given that its inputs allow it.
  // audio thread: no lock, no allocation
  bool mono(bool allowed) noexcept {
    const bool one = right_follows && allowed;
    if (!one && right_follows) {
      right = left;
      right_follows = false;
    }
    return one;
  }
  // audio thread: no lock, no allocation
  void clear() noexcept {
    left.clear();
    right.clear();
    right_follows = true;
  }
};

}  // namespace vesk::nodes::delay
