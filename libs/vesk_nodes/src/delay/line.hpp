#pragma once
// The sample memory of the delay kinds: a line of 192,000 frames read with linear interpolation, and
// the allpass-interpolated line of `allpass`. Lines are allocated zeroed at construction and never
// resized, so no time a knob or a cable reaches reallocates.

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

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

// Milliseconds to frames at a sample rate.
inline float ms_frames(float ms, float sample_rate) noexcept { return ms * 0.001f * sample_rate; }

struct Line {
  std::vector<float> data = std::vector<float>(kLineFrames, 0.0f);
  size_t w = 0;

  // The value d frames ago (d ≥ 1, bounded), linearly interpolated, read before this frame's write.
  // audio thread: no lock, no allocation
  float read(float d) const noexcept {
    if (!(d == d)) return std::numeric_limits<float>::quiet_NaN();
    const float nf = std::floor(d);
    const float f = d - nf;
    const size_t n = static_cast<size_t>(nf);
    const float a = data[(w + kLineFrames - n) % kLineFrames];
    const float b = data[(w + kLineFrames - n - 1) % kLineFrames];
    return a + (b - a) * f;
  }
  // audio thread: no lock, no allocation
  void write(float v) noexcept {
    data[w] = v;
    w = w + 1 == kLineFrames ? 0 : w + 1;
  }
  // audio thread: no lock, no allocation
  void clear() noexcept {
    std::fill(data.begin(), data.end(), 0.0f);
    w = 0;
  }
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
    const float a = line.data[(line.w + kLineFrames - e) % kLineFrames];
    const float b = line.data[(line.w + kLineFrames - e - 1) % kLineFrames];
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

}  // namespace vesk::nodes::delay
