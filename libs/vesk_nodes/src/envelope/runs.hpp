#pragma once
// Up to sixteen envelopes at once, one per SIMD lane, with still knobs. Between events every lane
// does y ← y + (target − y)·coef, which is the one frame of its current stage, with the same
// operations; a frame is an event when a lane's gate or trigger changes there or a lane's stage
// would end there (its next level crosses the stage's bound), and on an event frame each lane
// runs its own one-frame code instead. A lane whose level has come to rest (released to 0, held
// at the sustain) keeps it with coef 0, which leaves its bits as they are; while every lane
// rests the frames up to the next event are a fill.

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "envelope/stage.hpp"
#include "vesk_nodes/envelope.hpp"
#include "vesk_node/io.hpp"
#include "vesk_node/simd.hpp"

namespace vesk::nodes::envelope {

using simd::F4;
using simd::I4;

// A lane's work until its next event: y ← y + (target − y)·coef while the next level stays
// strictly between `lo` and `hi`; any other next level (not-a-number too) is an event, where the
// lane runs its own code. A lane at rest keeps its level with coef 0; `always()` makes every
// frame an event (the rare stages this form does not cover).
struct LanePlan {
  float target = 0, coef = 0;
  float lo = -INFINITY, hi = INFINITY;
  bool rests = false;  // the level stays as it is until the next event

  static LanePlan always() noexcept { return {.lo = NAN}; }
  // A level at rest: every frame leaves its bits as they are (−0 and the infinities would not).
  static LanePlan rest(float level) noexcept {
    return keeps(level) ? LanePlan{.target = level, .rests = true} : always();
  }
  // Whether a frame of coef 0 leaves `level`'s bits as they are (what `rest` needs).
  static bool keeps(float level) noexcept { return same_bits(level + (level - level) * 0.0f, level); }
  // The `hi` for "an event once the next level is above `s`": the float after `s`, or a bound
  // that fires early where that is not a plain float (an event too early only costs time).
  static float above(float s) noexcept {
    if (!(s < INFINITY && s > -INFINITY)) return NAN;
    if (s == 0.0f) return std::bit_cast<float>(int32_t{1});  // the least subnormal
    const int32_t b = std::bit_cast<int32_t>(s);
    return std::bit_cast<float>(s > 0.0f ? b + 1 : b - 1);
  }
};

// `highs`, N frames at a time.
template <size_t N>
VESK_SIMD_INLINE uint64_t highs_by(const float* x, size_t from, size_t n) noexcept {
  const auto half = simd::Floats<N>::splat(0.5f);
  uint64_t above = 0;
  size_t i = 0;
  for (; i + N <= n; i += N) above |= static_cast<uint64_t>(bits(simd::Floats<N>::load(x + from + i) > half)) << i;
  simd::leave_wide<N>();
  for (; i < n; ++i) above |= static_cast<uint64_t>(x[from + i] > 0.5f) << i;
  return above;
}

// `highs` eight frames at a time with AVX2 (out of line: it clears the registers' upper halves
// before it returns to SSE code).
uint64_t highs_avx2(const float* x, size_t from, size_t n) noexcept;

// Bit i set where frame `from` + i of `x` (i < n ≤ 64) is above 0.5.
// audio thread: no lock, no allocation
inline uint64_t highs(const float* x, size_t from, size_t n) noexcept {
  if (lanes_avx2 && n >= 16) return highs_avx2(x, from, n);
  return highs_by<4>(x, from, n);
}

// Whether `a` and `b` are above 0.5 on the same frames of [0, n): two channels of a gate that
// drive an envelope alike.
// audio thread: no lock, no allocation
inline bool same_highs(const float* a, const float* b, size_t n) noexcept {
  const F4 half = F4::splat(0.5f);
  auto differ4 = [&](size_t i) {
    return (F4::load(a + i) > half) ^ (F4::load(b + i) > half);
  };
  size_t i = 0;
  for (; i + 16 <= n; i += 16)
    if (bits(differ4(i) | differ4(i + 4) | (differ4(i + 8) | differ4(i + 12))))
      return false;
  for (; i + 4 <= n; i += 4)
    if (bits(differ4(i))) return false;
  for (; i < n; ++i)
    if ((a[i] > 0.5f) != (b[i] > 0.5f)) return false;
  return true;
}

// `same_highs` of a slot's two channels, asked again only for a slot other than the last one
// (the voices of one call often share a gate or an unfed trigger).
// audio thread: no lock, no allocation
class HighsAlike {
 public:
  bool operator()(const SlotIn& s, size_t n) noexcept {
    if (s.left.data() != left_) {
      left_ = s.left.data();
      alike_ = same_highs(s.left.data(), s.right.data(), n);
    }
    return alike_;
  }

 private:
  const float* left_ = nullptr;
  bool alike_ = false;
};

// Whether a slot's left channel stays at or below 0.5 through [0, n) (an unfed trigger, say), asked
// again only for a slot other than the last one.
// audio thread: no lock, no allocation
class NeverHigh {
 public:
  bool operator()(const SlotIn& s, size_t n) noexcept {
    if (s.left.data() != left_) {
      left_ = s.left.data();
      const float* x = left_;
      const F4 half = F4::splat(0.5f);
      F4 any = F4::zero();
      size_t i = 0;
      for (; i + 4 <= n; i += 4) any = any | (F4::load(x + i) > half);
      bool high = bits(any) != 0;
      for (; i < n; ++i) high = high || x[i] > 0.5f;
      never_ = !high;
    }
    return never_;
  }

 private:
  const float* left_ = nullptr;
  bool never_ = false;
};

// Input `k`'s two channels for the lanes to multiply by, or nulls where the runtime marks it as
// holding one value through the block and that value is 1 (in · level is then the level).
// audio thread: no lock, no allocation
inline std::array<const float*, 2> lane_input(const NodeIo& io, size_t k) noexcept {
  const SlotIn in = io.input(k);
  if (io.holds(k) && in.left[0] == 1.0f && in.right[0] == 1.0f) return {nullptr, nullptr};
  return {in.left.data(), in.right.data()};
}

// Bit i set where the high bits change from frame i − 1 (bit −1 is `before`).
inline uint64_t changes(uint64_t high, bool before) noexcept { return high ^ ((high << 1) | uint64_t{before}); }
inline uint64_t rises(uint64_t high, bool before) noexcept { return high & ~((high << 1) | uint64_t{before}); }

// `run_lanes`' advance for sixteen lanes in two AVX2 registers: frames [i, stop) while every lane
// stays inside its bounds, each lane doing the four-lane form's operations; returns the frame it
// stopped at, with y holding the levels reached. (Out of line: the caller is SSE2 code, so it
// clears the registers' upper halves before it returns.)
size_t advance16_avx2(float (*lv)[16], size_t i, size_t stop, const F4 (&target)[4], const F4 (&coef)[4],
                      const F4 (&low)[4], const F4 (&high)[4], F4 (&y)[4]) noexcept;

// Runs `frames` frames of the first `count` of 4·G lanes (G = 1, 2 or 4: more groups overlap their
// chains of operations; lanes past `count` rest at 0 and are neither read nor written). A `Lane`
// gives:
//   uint64_t events(size_t from, size_t n)  the frames of [from, from + n) where its gate or
//                                           trigger makes an event (n ≤ 64)
//   LanePlan plan()                         its work until the next event
//   float& level()                          its level
//   float step(size_t i)                    frame i by its own one-frame code (the new level)
//   const float* in(size_t c); float* out(size_t c)
//                                           the inputs it multiplies and its outputs: channel 0,
//                                           and channel 1 when both share the level (out(1) is
//                                           null otherwise); a null input holds 1 through the
//                                           block, and the output is the level itself
// audio thread: no lock, no allocation
template <size_t G, typename Lane>
void run_lanes(Lane* lane, size_t count, size_t frames) noexcept {
  constexpr size_t kChunk = 64, kLanes = 4 * G;
  alignas(32) float lv[kChunk][kLanes];  // 32: rows of sixteen are stored eight lanes at a time
  alignas(16) float t[kLanes] = {}, k[kLanes] = {}, lo[kLanes], hi[kLanes], v[kLanes] = {};
  for (size_t l = 0; l < kLanes; ++l) lo[l] = -INFINITY, hi[l] = INFINITY;
  F4 target[G], coef[G], low[G], high[G], y[G];
  bool resting = false;
  auto plan = [&] {
    resting = true;
    for (size_t l = 0; l < count; ++l) {
      const LanePlan p = lane[l].plan();
      t[l] = p.target, k[l] = p.coef, lo[l] = p.lo, hi[l] = p.hi;
      v[l] = lane[l].level();
      resting = resting && p.rests;
    }
    for (size_t q = 0; q < G; ++q) {
      target[q] = F4::load_aligned(t + 4 * q), coef[q] = F4::load_aligned(k + 4 * q);
      low[q] = F4::load_aligned(lo + 4 * q), high[q] = F4::load_aligned(hi + 4 * q);
      y[q] = F4::load_aligned(v + 4 * q);
    }
  };
  // Frames [i, stop) while every lane stays inside its bounds; returns the frame it stopped at.
  // (Its own copies of the plan, so that the chain of each frame stays in registers.)
  auto advance = [&](size_t i, const size_t stop) __attribute__((always_inline)) {
    F4 tq[G], cq[G], lq[G], hq[G], yq[G];
    for (size_t q = 0; q < G; ++q) tq[q] = target[q], cq[q] = coef[q], lq[q] = low[q], hq[q] = high[q], yq[q] = y[q];
    for (; i < stop; ++i) {
      F4 next[G], inside = as_floats(I4::splat(-1));
      for (size_t q = 0; q < G; ++q) {
        next[q] = yq[q] + (tq[q] - yq[q]) * cq[q];
        inside = inside & ((next[q] > lq[q]) & (next[q] < hq[q]));
      }
      if (bits(inside) != 15) break;
      for (size_t q = 0; q < G; ++q) {
        yq[q] = next[q];
        yq[q].store_aligned(lv[i] + 4 * q);
      }
    }
    for (size_t q = 0; q < G; ++q) y[q] = yq[q];
    return i;
  };
  const float* src[kLanes][2] = {};
  float* dst[kLanes][2] = {};
  for (size_t l = 0; l < count; ++l)
    for (size_t c = 0; c < 2; ++c) src[l][c] = lane[l].in(c), dst[l][c] = lane[l].out(c);
  plan();
  for (size_t from = 0; from < frames; from += kChunk) {
    const size_t m = frames - from < kChunk ? frames - from : kChunk;
    uint64_t ev = 0;
    for (size_t l = 0; l < count; ++l) ev |= lane[l].events(from, m);
    size_t i = 0;
    while (i < m) {
      if (!((ev >> i) & 1)) {
        const uint64_t ahead = ev >> i;
        const size_t stop = ahead == 0 ? m : i + static_cast<size_t>(std::countr_zero(ahead));
        if (resting) {
          for (; i < stop; ++i)
            for (size_t q = 0; q < G; ++q) y[q].store_aligned(lv[i] + 4 * q);
          continue;
        }
        if constexpr (G == 4)
          i = lanes_avx2 ? advance16_avx2(lv, i, stop, target, coef, low, high, y) : advance(i, stop);
        else
          i = advance(i, stop);
        if (i == stop) continue;
      }
      // An event: every lane by its own code.
      for (size_t q = 0; q < G; ++q) y[q].store_aligned(v + 4 * q);
      for (size_t l = 0; l < count; ++l) {
        lane[l].level() = v[l];
        v[l] = lane[l].step(from + i);
      }
      for (size_t q = 0; q < G; ++q) F4::load_aligned(v + 4 * q).store_aligned(lv[i] + 4 * q);
      plan();
      ++i;
    }
    // out = in · level, lane by lane: four frames of four lanes turned into four runs of one lane's.
    for (size_t q = 0; q < G; ++q) {
      const size_t l0 = 4 * q;
      if (l0 >= count) break;
      const size_t used = count - l0 < 4 ? count - l0 : 4;
      size_t f = 0;
      // Four lanes that all hold their level itself (no input to multiply), each into both
      // channels or each into one: the same stores without a look at each lane (where there are
      // more than four lanes: a lone group was measured faster as it was).
      bool bare = G > 1 && used == 4, both = true, one = true;
      for (size_t l = l0; l < l0 + 4 && bare; ++l)
        bare = src[l][0] == nullptr, both = both && dst[l][1] != nullptr, one = one && dst[l][1] == nullptr;
      const auto levels = [&](auto into_both) __attribute__((always_inline)) {
        float* const a0 = dst[l0][0] + from, *const a1 = dst[l0 + 1][0] + from, *const a2 = dst[l0 + 2][0] + from,
                     *const a3 = dst[l0 + 3][0] + from;
        constexpr bool kBoth = decltype(into_both)::value;
        float* const b0 = kBoth ? dst[l0][1] + from : nullptr, *const b1 = kBoth ? dst[l0 + 1][1] + from : nullptr,
                     *const b2 = kBoth ? dst[l0 + 2][1] + from : nullptr,
                     *const b3 = kBoth ? dst[l0 + 3][1] + from : nullptr;
        size_t e = 0;
        for (; e + 4 <= m; e += 4) {
          F4 r0 = F4::load_aligned(lv[e] + l0), r1 = F4::load_aligned(lv[e + 1] + l0),
             r2 = F4::load_aligned(lv[e + 2] + l0), r3 = F4::load_aligned(lv[e + 3] + l0);
          simd::transpose(r0, r1, r2, r3);
          r0.store(a0 + e), r1.store(a1 + e), r2.store(a2 + e), r3.store(a3 + e);
          if constexpr (kBoth) r0.store(b0 + e), r1.store(b1 + e), r2.store(b2 + e), r3.store(b3 + e);
        }
        return e;
      };
      if (bare && both) f = levels(std::true_type{});
      else if (bare && one) f = levels(std::false_type{});
      for (; f + 4 <= m; f += 4) {
        F4 r[4] = {F4::load_aligned(lv[f] + l0), F4::load_aligned(lv[f + 1] + l0), F4::load_aligned(lv[f + 2] + l0),
                       F4::load_aligned(lv[f + 3] + l0)};
        simd::transpose(r[0], r[1], r[2], r[3]);
        const size_t at = from + f;
#pragma GCC unroll 4
        for (size_t l = 0; l < 4; ++l) {
          if (l >= used) break;
          const size_t j = l0 + l;
          if (src[j][0] == nullptr) {  // in · level with in 1: the level, bit for bit
            r[l].store(dst[j][0] + at);
            if (dst[j][1]) r[l].store(dst[j][1] + at);
            continue;
          }
          (F4::load(src[j][0] + at) * r[l]).store(dst[j][0] + at);
          if (dst[j][1]) (F4::load(src[j][1] + at) * r[l]).store(dst[j][1] + at);
        }
      }
      for (; f < m; ++f)
        for (size_t l = l0; l < l0 + used; ++l)
          for (size_t c = 0; c < 2 && dst[l][c]; ++c)
            dst[l][c][from + f] = src[l][c] ? src[l][c][from + f] * lv[f][l] : lv[f][l];
    }
  }
  for (size_t q = 0; q < G; ++q) y[q].store_aligned(v + 4 * q);
  for (size_t l = 0; l < count; ++l) lane[l].level() = v[l];
}

// Lanes gathered for one `run_lanes` call (at most `kMax`), with, for a voice whose one lane stands
// for both channels, its right channel state, which takes the left one's once the lanes have run.
template <typename Lane, typename Channel>
struct LaneBatch {
  static constexpr size_t kMax = 16;
  explicit LaneBatch(size_t block_frames) noexcept : frames(block_frames) {}
  size_t frames;
  Lane lane[kMax];  // (left as they are until added: only the first `count` are read)
  Channel* right[kMax];
  size_t count = 0;

  // audio thread: no lock, no allocation
  void add(const Lane& l, Channel* follows = nullptr) noexcept {
    lane[count] = l;
    right[count++] = follows;
  }
  // Runs the lanes, then `after(lane)` for each before its right state follows.
  // audio thread: no lock, no allocation
  template <typename After>
  void flush(After after) noexcept {
    if (count == 0) return;
    if (count <= 4) run_lanes<1>(lane, count, frames);
    else if (count <= 8) run_lanes<2>(lane, count, frames);
    else run_lanes<4>(lane, count, frames);
    for (size_t l = 0; l < count; ++l) {
      after(lane[l]);
      if (right[l]) *right[l] = *lane[l].ch;
    }
    count = 0;
  }
  // audio thread: no lock, no allocation
  void flush() noexcept {
    flush([](const Lane&) noexcept {});
  }
};

}  // namespace vesk::nodes::envelope
