#pragma once
// The clock follower `clock_mult` and `ratchet` share: it measures the incoming clock's period and
// packs N pulses, each high for half its sub-period, into the first `fill` of each period, the first
// on the edge itself. Until a period is measured each edge gives one 5 ms pulse. Mono.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "logic/gates.hpp"
#include "vesk_node/node.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::logic {

class Burst {
 public:
  // One sample: clock value, pulse count (rounded; below 2 reads 1), the fraction of the period
  // the pulses fill, the sample rate.
  // audio thread: no lock, no allocation
  float step(float clock, float count, float fill, float sample_rate) noexcept {
    const int32_t rounded = util::round_i32(count);
    const int32_t n = rounded < 2 ? 1 : rounded;
    const bool edge = high(clock) && !clock_high_;
    clock_high_ = high(clock);
    if (edge) {
      emitted_ = 0;
      if (measurable_ && since_edge_ > 0.0f) measured_ = since_edge_;
      measurable_ = true;
      since_edge_ = 0.0f;
      in_use_ = measured_;
    } else {
      since_edge_ = std::min(since_edge_ + 1.0f, 1e9f);
    }
    float sub;
    int32_t k;
    if (in_use_ > 0.0f) {
      sub = fill * in_use_ / static_cast<float>(n);
      k = std::min<int32_t>(n, static_cast<int32_t>(std::floor(since_edge_ / std::max(sub, 1.0f))) + 1);
    } else {
      sub = 0.01f * sample_rate;
      k = edge ? 1 : 0;
    }
    if (k > emitted_) {
      emitted_ = k;
      high_left_ = std::max(sub * 0.5f, 1.0f) - 1.0f;
      return 1.0f;
    }
    if (high_left_ > 0.0f) {
      high_left_ -= 1.0f;
      return 1.0f;
    }
    return 0.0f;
  }

  void reset() noexcept { *this = Burst{}; }

 private:
  float in_use_ = 0;       // the period in use, samples
  int32_t emitted_ = 0;    // pulses emitted in the current period
  float high_left_ = 0;    // high samples left of the current pulse
  float since_edge_ = 0;   // samples since the last edge
  float measured_ = 0;     // the measured period, samples
  bool clock_high_ = false;
  bool measurable_ = false;
};

// Runs a burst over a block: the clock and count from the left channel, the same value on both
// outputs. `fill` is the spread input, or none for a whole period.
// audio thread: no lock, no allocation
inline void run_burst(Burst& burst, NodeIo& io, const BlockContext& ctx, bool spread) noexcept {
  // The inputs: the clock (`ratchet`'s trig), the count (`clock_mult`'s mult), then `ratchet`'s
  // spread; the one output.
  enum Input : size_t { kInClock = 0, kInCount = 1, kInSpread = 2 };
  enum Output : size_t { kOutOut = 0 };
  const SlotIn clock = io.input(kInClock), count = io.input(kInCount);
  const SlotIn fill = spread ? io.input(kInSpread) : clock;
  SlotOut out = io.output(kOutOut);
  for (size_t i = 0; i < io.frames; ++i) {
    const float f = spread ? std::clamp(fill.left[i], 0.01f, 1.0f) : 1.0f;
    out.left[i] = out.right[i] = burst.step(clock.left[i], count.left[i], f, ctx.sample_rate);
  }
}

}  // namespace vesk::nodes::logic
