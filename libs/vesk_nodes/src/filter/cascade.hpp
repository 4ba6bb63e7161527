#pragma once
// The one-pole stage cascade of the nonlinear ladders (`ladder`, `acid_filter`), one voice in
// floats or four voices in SIMD lanes with the very same operations.
//
// Each frame solves the first stage's input u from the stages' contribution S to the last output,
// S = (…((s1·G + s2)·G + s3)…)·(1 − G). Summed from the new states, the next frame's S waits for u
// to run through every stage; but each new state is linear in u, s_j' = z_j + 2G^j·u, where z_j is
// the state the frame would leave with u = 0. So the next frame's S is a·u + b, with a the sum of
// the weights 2G^j and b the sum of the z_j, both computed while u is being solved, and the chain
// from sample to sample loses the stages. The same sum in another order: it differs from summing
// the new states by float rounding only, and the states and outputs themselves still come from the
// stages run with u. The kinds carry z, the weights and u from frame to frame and from block to
// block, so that the output does not depend on where blocks begin.

#include <algorithm>
#include <cstddef>

#include "filter/core.hpp"
#include "vesk_node/simd.hpp"

namespace vesk::nodes::filter::cascade {

using simd::F4;

inline float add(float a, float b) noexcept { return a + b; }
inline float sub(float a, float b) noexcept { return a - b; }
inline float mul(float a, float b) noexcept { return a * b; }
inline F4 add(F4 a, F4 b) noexcept { return a + b; }
inline F4 sub(F4 a, F4 b) noexcept { return a - b; }
inline F4 mul(F4 a, F4 b) noexcept { return a * b; }
inline float splat(float v, float) noexcept { return v; }
inline F4 splat(float v, F4) noexcept { return F4::splat(v); }

// S of states s at gain G: (…((s1·G + s2)·G + s3)…)·(1 − G).
template <typename V, size_t N>
inline V feedback_sum(const V (&s)[N], V G) noexcept {
  V acc = s[0];
  for (size_t j = 1; j < N; ++j) acc = add(mul(acc, G), s[j]);
  return mul(acc, sub(splat(1.0f, G), G));
}

// What a frame leaves for the next one's S: z, the states the zero input would have left, w, the
// weights 2G^j with which u reached them, and u. All 0 at rest. The next frame, at its own gain,
// takes S = sum(w)·u + sum(z): `z` and `w` come from the states before u is solved.
template <typename V, size_t N>
inline V carried_sum(const V (&z)[N], const V (&w)[N], V u, V G) noexcept {
  return add(mul(feedback_sum(w, G), u), feedback_sum(z, G));
}
template <typename V, size_t N>
inline void carry(const V (&s)[N], V G, V (&z)[N], V (&w)[N]) noexcept {
  V vin = splat(0.0f, G), weight = add(G, G);
  for (size_t j = 0; j < N; ++j) {
    // the stage with its input at u = 0, as `run` does it
    const V v = mul(sub(vin, s[j]), G);
    const V y = add(s[j], v);
    z[j] = add(y, v);
    vin = y;
    w[j] = weight;
    weight = mul(weight, G);
  }
}

// Four voices' stage gains G = g / (1 + g), g = tan_f32(π·fc / rate) / divisor (float-precision
// tan, within 2 ulp), updated at frame 0 and when a lane's cutoff or key moved; each lane what
// `gain` gives its own voice.
class LaneGains {
 public:
  // audio thread: no lock, no allocation
  void update(const SlotIn* cutoff, const SlotIn* key, size_t i, float rate, float divisor, F4& G) noexcept {
    const F4 c4 = F4::set(cutoff[0].left[i], cutoff[1].left[i], cutoff[2].left[i], cutoff[3].left[i]);
    const F4 k4 = F4::set(key[0].left[i], key[1].left[i], key[2].left[i], key[3].left[i]);
    const int moved = i == 0 ? 15 : bits((c4 != c_) | (k4 != k_));
    if (moved == 0) return;
    const F4 fc = cutoff_hz(c4, k4, rate);
    F4 g = dsp::lanes::tan_f32((F4::splat(kPi) * fc) / F4::splat(rate));
    g = g / F4::splat(divisor);  // by 1: exact
    G = g / (F4::splat(1.0f) + g);
    c_ = c4, k_ = k4;
  }

 private:
  F4 c_ = F4::zero(), k_ = F4::zero();
};

// One voice's stage gain, as a lane of `LaneGains`.
inline float gain(float cutoff, float key, float rate, float divisor) noexcept {
  const float g = dsp::tan_f32(kPi * cutoff_hz(cutoff, key, rate) / rate) / divisor;
  return g / (1.0f + g);
}

// One voice's stage gains over a run of frames, ahead of its feedback loop. Where the cutoff or key
// moves, each frame's `gain` is computed four frames at a time (a frame per lane, each lane `gain`'s
// bits) instead of one by one inside the loop, where they would stand in the way of its long chain
// of operations; where both hold, the first frame's serves every frame.
class RunGains {
 public:
  static constexpr size_t kRun = 64;  // frames computed at once

  // audio thread: no lock, no allocation
  RunGains(const SlotIn& cutoff, const SlotIn& key, bool held, size_t frames, float rate, float divisor) noexcept
      : cutoff_(cutoff.left.data()), key_(key.left.data()), frames_(frames), rate_(rate), divisor_(divisor),
        held_(held) {}

  // Frame i's gain; calls go from frame 0 up, one frame at a time.
  // audio thread: no lock, no allocation
  [[gnu::always_inline]] float at(size_t i) noexcept {
    if (held_) {
      if (i == 0) g_[0] = gain(cutoff_[0], key_[0], rate_, divisor_);
      return g_[0];
    }
    if (i == 0 || i >= from_ + kRun) [[unlikely]]
      fill(i);
    return g_[i - from_];
  }

 private:
  [[gnu::noinline]] void fill(size_t from) noexcept {
    from_ = from;
    const size_t n = std::min(kRun, frames_ - from);
    const float* c = cutoff_ + from;
    const float* k = key_ + from;
    // A run whose inputs equal its first frame's throughout (the knobs at rest, not marked so) has
    // that frame's gain in every frame.
    const F4 c0 = F4::splat(c[0]), k0 = F4::splat(k[0]);
    size_t j = 0;
    while (j + 4 <= n && bits((F4::load(c + j) == c0) & (F4::load(k + j) == k0)) == 0xf)
      j += 4;
    while (j < n && c[j] == c[0] && k[j] == k[0]) ++j;
    if (j == n) {
      const float g = gain(c[0], k[0], rate_, divisor_);
      for (j = 0; j < n; ++j) g_[j] = g;
      return;
    }
    const F4 pi = F4::splat(kPi), rate = F4::splat(rate_), divisor = F4::splat(divisor_);
    const F4 one = F4::splat(1.0f);
    j = 0;
    for (; j + 4 <= n; j += 4) {
      const F4 fc = cutoff_hz(F4::load(c + j), F4::load(k + j), rate_);
      const F4 g = dsp::lanes::tan_f32((pi * fc) / rate) / divisor;
      (g / (one + g)).store(g_ + j);
    }
    for (; j < n; ++j) g_[j] = gain(c[j], k[j], rate_, divisor_);
  }

  const float* cutoff_;
  const float* key_;
  size_t frames_, from_ = 0;
  float rate_, divisor_;
  bool held_;
  float g_[kRun];
};

// Runs the stages with input u: v = (vin − s_j)·G, y_j = s_j + v, s_j ← y_j + v; y holds each
// stage's output.
template <typename V, size_t N>
inline void run(V (&s)[N], V u, V G, V (&y)[N]) noexcept {
  V vin = u;
  for (size_t j = 0; j < N; ++j) {
    const V v = mul(sub(vin, s[j]), G);
    y[j] = add(s[j], v);
    s[j] = add(y[j], v);
    vin = y[j];
  }
}

// Below −600 dB in every state the stages are put to rest (all exactly 0), as the svf core; true
// when they were. Not-a-number stays.
template <size_t N>
inline bool settle(float (&s)[N]) noexcept {
  for (size_t j = 0; j < N; ++j)
    if (!(s[j] < SvfState::kRest && s[j] > -SvfState::kRest)) return false;
  for (size_t j = 0; j < N; ++j) s[j] = 0.0f;
  return true;
}
// Four voices: the lanes put to rest, as a mask (all bits set in each).
template <size_t N>
inline F4 settle(F4 (&s)[N]) noexcept {
  return put_lanes_to_rest(s);
}

}  // namespace vesk::nodes::filter::cascade
