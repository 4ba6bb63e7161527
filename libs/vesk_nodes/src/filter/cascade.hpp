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

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>

#include "filter/core.hpp"

namespace vesk::nodes::filter::cascade {

inline float add(float a, float b) noexcept { return a + b; }
inline float sub(float a, float b) noexcept { return a - b; }
inline float mul(float a, float b) noexcept { return a * b; }
inline __m128 add(__m128 a, __m128 b) noexcept { return _mm_add_ps(a, b); }
inline __m128 sub(__m128 a, __m128 b) noexcept { return _mm_sub_ps(a, b); }
inline __m128 mul(__m128 a, __m128 b) noexcept { return _mm_mul_ps(a, b); }
inline float splat(float v, float) noexcept { return v; }
inline __m128 splat(float v, __m128) noexcept { return _mm_set1_ps(v); }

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
  void update(const SlotIn* cutoff, const SlotIn* key, size_t i, float rate, float divisor, __m128& G) noexcept {
    const __m128 c4 = _mm_setr_ps(cutoff[0].left[i], cutoff[1].left[i], cutoff[2].left[i], cutoff[3].left[i]);
    const __m128 k4 = _mm_setr_ps(key[0].left[i], key[1].left[i], key[2].left[i], key[3].left[i]);
    const int moved = i == 0 ? 15 : _mm_movemask_ps(_mm_or_ps(_mm_cmpneq_ps(c4, c_), _mm_cmpneq_ps(k4, k_)));
    if (moved == 0) return;
    const __m128 fc = cutoff_hz4(c4, k4, rate);
    __m128 g = dsp::lanes::tan_f32(_mm_div_ps(_mm_mul_ps(_mm_set1_ps(kPi), fc), _mm_set1_ps(rate)));
    g = _mm_div_ps(g, _mm_set1_ps(divisor));  // by 1: exact
    G = _mm_div_ps(g, _mm_add_ps(_mm_set1_ps(1.0f), g));
    c_ = c4, k_ = k4;
  }

 private:
  __m128 c_ = _mm_setzero_ps(), k_ = _mm_setzero_ps();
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
    const __m128 c0 = _mm_set1_ps(c[0]), k0 = _mm_set1_ps(k[0]);
    size_t j = 0;
    while (j + 4 <= n && _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(_mm_loadu_ps(c + j), c0),
                                                    _mm_cmpeq_ps(_mm_loadu_ps(k + j), k0))) == 0xf)
      j += 4;
    while (j < n && c[j] == c[0] && k[j] == k[0]) ++j;
    if (j == n) {
      const float g = gain(c[0], k[0], rate_, divisor_);
      for (j = 0; j < n; ++j) g_[j] = g;
      return;
    }
    const __m128 pi = _mm_set1_ps(kPi), rate = _mm_set1_ps(rate_), divisor = _mm_set1_ps(divisor_);
    const __m128 one = _mm_set1_ps(1.0f);
    j = 0;
    for (; j + 4 <= n; j += 4) {
      const __m128 fc = cutoff_hz4(_mm_loadu_ps(c + j), _mm_loadu_ps(k + j), rate_);
      const __m128 g = _mm_div_ps(dsp::lanes::tan_f32(_mm_div_ps(_mm_mul_ps(pi, fc), rate)), divisor);
      _mm_storeu_ps(g_ + j, _mm_div_ps(g, _mm_add_ps(one, g)));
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
inline __m128 settle(__m128 (&s)[N]) noexcept {
  return put_lanes_to_rest(s);
}

}  // namespace vesk::nodes::filter::cascade
