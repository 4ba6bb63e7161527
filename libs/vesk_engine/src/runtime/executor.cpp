#include "vesk_engine/runtime/executor.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <typeinfo>
#include <unordered_map>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"
#include "vesk_node/denormal.hpp"
#include "vesk_node/fill.hpp"
#include "vesk_node/simd.hpp"

namespace vesk {

bool mix_avx2 = simd::wide();

bool held_marks = true;

bool batched_runs = true;

namespace {

constexpr const char* kRegistersOutside =
    "internal error: entered unreachable code: registers are read and written inside island bodies only";

// The frames [begin, end) of every step kernel: the whole block, or one frame of an island.
struct Frames {
  size_t begin = 0;
  size_t end = 0;
  size_t size() const noexcept { return end - begin; }
};

template <class T>
std::span<const T> part(std::span<const T> list, step::Range r) noexcept {
  DORVEK_ASSERT(uint64_t{r.start} + r.count <= list.size(), "index out of range: a step's range reaches past its list");
  return list.subspan(r.start, r.count);
}

Node& node_at(const StepContext& ctx, uint32_t node) noexcept {
  DORVEK_ASSERT(node < ctx.nodes.size() && ctx.nodes[node], "index out of range: a step names a node past the plan's nodes");
  return *ctx.nodes[node];
}

NodeState state_at(const StepContext& ctx, uint32_t node) noexcept {
  DORVEK_ASSERT(node < ctx.states.size(), "index out of range: a step names a node past the plan's states");
  return ctx.states[node];
}

uint32_t resolve(const StepContext& ctx, uint32_t ref) noexcept { return slot_ref::resolve(ref, ctx.voice_base); }

// Frames `f` of both channels of every output, multiplied by `gain(k)` (k counted in `f`).
template <class Gain>
void scale_outputs(const PoolView& view, std::span<const uint32_t> outputs, Frames f, Gain gain) noexcept {
  for (uint32_t s : outputs)
    for (float* ch : {view.left(s), view.right(s)})
      for (size_t k = f.begin; k < f.end; ++k) ch[k] *= gain(k - f.begin);
}

// The held and twin bits of a slot's marks, from bit i of `bits` and `twins`: the byte a write
// leaves (the read mark is the slot's own, kept by the caller).
uint8_t held_byte(uint32_t bits, uint32_t twins, size_t i) noexcept {
  if (i >= 32) return 0;
  return static_cast<uint8_t>(((bits >> i) & 1u) * kMarkHeld | ((twins >> i) & 1u) * kMarkTwin);
}

// Sets the held marks of `outputs` after a write: output i is held when bit i of `bits` is set,
// and its channels twins when it is held or bit i of `twins` is set.
void mark_held(const PoolView& view, std::span<const uint32_t> outputs, uint32_t bits, uint32_t twins = 0) noexcept {
  if (view.marks == nullptr) return;
  if (!held_marks) bits = twins = 0;
  twins |= bits;
  for (size_t i = 0; i < outputs.size(); ++i) {
    uint8_t& m = view.marks[outputs[i]];
    m = static_cast<uint8_t>((m & kMarkRead) | held_byte(bits, twins, i));
  }
}

// Clears a slot's held, twin and whole marks.
void mark_moving(const PoolView& view, uint32_t slot) noexcept {
  if (view.marks != nullptr) view.marks[slot] &= kMarkRead;
}


// Whether a slot's two channels are marked as holding the same bits this block.
bool twin_at(const PoolView& view, uint32_t slot) noexcept { return held_marks && view.marked(slot, kMarkTwin); }

bool same_bits(float a, float b) noexcept { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Whether a write over `f` reaches every frame of a slot, up to its width.
bool whole_width(const PoolView& view, Frames f) noexcept { return f.begin == 0 && f.end >= view.width; }

// The whole marks of `outputs` after a run over `f` that marked them held (`bits`): an output
// holds one value up to the slot's width when the run wrote all of it, or when its slot held one
// value throughout before (`kept`) and the run's value is that one (read at a frame it left).
[[gnu::always_inline]] inline void mark_whole(const PoolView& view, std::span<const uint32_t> outputs, uint32_t bits,
                                              uint32_t kept, Frames f) noexcept {
  if (view.marks == nullptr || !held_marks) return;
  const bool covers = whole_width(view, f);
  const size_t other = f.begin > 0 ? 0 : f.end;
  for (size_t i = 0; i < outputs.size() && i < 32; ++i) {
    if (((bits >> i) & 1u) == 0) continue;
    const float* l = view.left(outputs[i]);
    view.set_mark(outputs[i], kMarkWhole,
             covers || (((kept >> i) & 1u) != 0 && f.size() > 0 && same_bits(l[f.begin], l[other])));
  }
}

// Fills frames `f` of both channels of `dst` with `value` and marks it held: where the slot holds
// that value throughout already, nothing is written.
void fill_held(const PoolView& view, uint32_t dst, Frames f, float value) noexcept {
  uint8_t& m = view.marks[dst];
  const bool kept = (m & kMarkWhole) != 0 && same_bits(view.left(dst)[0], value);
  if (!kept) {
    fill_frames(view.left(dst) + f.begin, f.size(), value);
    fill_frames(view.right(dst) + f.begin, f.size(), value);
  }
  m = static_cast<uint8_t>((m & kMarkRead) | kMarkHeld | kMarkTwin | (kept || whole_width(view, f) ? kMarkWhole : 0));
}

void clear_outputs(const PoolView& view, std::span<const uint32_t> outputs, Frames f) noexcept {
  for (uint32_t s : outputs)
    for (float* ch : {view.left(s), view.right(s)}) std::fill(ch + f.begin, ch + f.end, 0.0f);
  mark_held(view, outputs, 0);
}

// Sources summed in one pass over the frames; more go through the destination in further passes.
constexpr size_t kSumGroup = 8;

// One pass of a sum over the frames of one channel: up to `kSumGroup` sources with their gains,
// and the scale of the last pass. Every source is read frame by frame, a held one too: each of
// its frames holds the value the first does, so each frame computes the same term.
struct SumPass {
  const float* in[kSumGroup];
  bool plain[kSumGroup];  // a gain of 1: the source is added as it is
  float gain[kSumGroup];
  size_t count = 0;
  const float* by = nullptr;
};

// Frames [k, n) of a sum pass one by one (the frames the wide groups left).
template <bool kFirst>
void sum_tail(float* out, const SumPass& p, size_t k, size_t n) noexcept {
  for (; k < n; ++k) {
    float a = kFirst ? 0.0f : out[k];
    for (size_t i = 0; i < p.count; ++i) a += p.plain[i] ? p.in[i][k] : p.in[i][k] * p.gain[i];
    out[k] = p.by ? a * p.by[k] : a;
  }
}

// One pass of a sum over `n` frames of one channel: out = (from 0, or from what `out` holds)
// + Σ in[i] × gains[i] (a gain of 1 adds the source as it is), then, when `by` is given, × by.
// 2N frames a step, N a lane group: the same operations on every frame, the same bits at four and
// eight lanes.
template <size_t N, bool kFirst>
VESK_SIMD_INLINE void sum_pass(float* out, const SumPass& p, size_t n) noexcept {
  using F = simd::Floats<N>;
  F g[kSumGroup];
  for (size_t i = 0; i < p.count; ++i) g[i] = F::splat(p.gain[i]);
  size_t k = 0;
  for (; k + 2 * N <= n; k += 2 * N) {
    F a0 = kFirst ? F::zero() : F::load(out + k);
    F a1 = kFirst ? F::zero() : F::load(out + k + N);
    for (size_t i = 0; i < p.count; ++i) {
      F x0 = F::load(p.in[i] + k), x1 = F::load(p.in[i] + k + N);
      if (!p.plain[i]) x0 *= g[i], x1 *= g[i];
      a0 += x0, a1 += x1;
    }
    if (p.by) a0 *= F::load(p.by + k), a1 *= F::load(p.by + k + N);
    a0.store(out + k), a1.store(out + k + N);
  }
  // Eight lanes leave the upper halves of the registers dirty, and every SSE instruction after
  // this would then pay for merging them: clear them before going back to four-lane code.
  simd::leave_wide<N>();
  sum_tail<kFirst>(out, p, k, n);
}

template <bool kFirst>
void sum_pass_4(float* out, const SumPass& p, size_t n) noexcept {
  sum_pass<4, kFirst>(out, p, n);
}
template <bool kFirst>
VESK_SIMD_WIDE void sum_pass_8(float* out, const SumPass& p, size_t n) noexcept {
  sum_pass<8, kFirst>(out, p, n);
}

// How the sources of a pass are taken: all as they are (gain 1), all times their gains, or some
// each way; and what the sum is multiplied by at the end: nothing, or a scale read frame by frame.
enum class Gains : uint8_t { Plain, Scaled, Mixed };
enum class By : uint8_t { None, Moving };

// `sum_pass` of `kCount` sources, N frames a lane group: the same operations on every frame in
// the same order, with the per-source choices settled before the frames (a mixed pass computes
// x × gain for every source and keeps x itself where the gain is 1).
template <size_t N, bool kFirst, size_t kCount, Gains kGains, By kBy>
VESK_SIMD_INLINE void even_pass(float* out, const SumPass& p, size_t n) noexcept {
  using F = simd::Floats<N>;
  const float* in[kCount];
  F g[kCount], keep[kCount];
  for (size_t i = 0; i < kCount; ++i) {
    in[i] = p.in[i], g[i] = F::splat(p.gain[i]);
    keep[i] = F::splat(std::bit_cast<float>(p.plain[i] ? ~uint32_t{0} : uint32_t{0}));
  }
  size_t k = 0;
  for (; k + 2 * N <= n; k += 2 * N) {
    F a0 = kFirst ? F::zero() : F::load(out + k);
    F a1 = kFirst ? F::zero() : F::load(out + k + N);
#pragma GCC unroll 8
    for (size_t i = 0; i < kCount; ++i) {
      F x0 = F::load(in[i] + k), x1 = F::load(in[i] + k + N);
      if constexpr (kGains == Gains::Scaled) {
        x0 *= g[i], x1 *= g[i];
      } else if constexpr (kGains == Gains::Mixed) {
        x0 = select(keep[i], x0, x0 * g[i]), x1 = select(keep[i], x1, x1 * g[i]);
      }
      a0 += x0, a1 += x1;
    }
    if constexpr (kBy == By::Moving) a0 *= F::load(p.by + k), a1 *= F::load(p.by + k + N);
    a0.store(out + k), a1.store(out + k + N);
  }
  sum_tail<kFirst>(out, p, k, n);
}

template <size_t N, bool kFirst, Gains kGains, By kBy>
VESK_SIMD_INLINE void even_pass_of(float* out, const SumPass& p, size_t n) noexcept {
  static_assert(kSumGroup == 8, "an unrolled pass for every source count of a group");
  switch (p.count) {
    case 1: return even_pass<N, kFirst, 1, kGains, kBy>(out, p, n);
    case 2: return even_pass<N, kFirst, 2, kGains, kBy>(out, p, n);
    case 3: return even_pass<N, kFirst, 3, kGains, kBy>(out, p, n);
    case 4: return even_pass<N, kFirst, 4, kGains, kBy>(out, p, n);
    case 5: return even_pass<N, kFirst, 5, kGains, kBy>(out, p, n);
    case 6: return even_pass<N, kFirst, 6, kGains, kBy>(out, p, n);
    case 7: return even_pass<N, kFirst, 7, kGains, kBy>(out, p, n);
    default: return even_pass<N, kFirst, 8, kGains, kBy>(out, p, n);
  }
}

template <size_t N, bool kFirst, Gains kGains>
VESK_SIMD_INLINE void even_pass_by(float* out, const SumPass& p, size_t n) noexcept {
  if (p.by == nullptr) even_pass_of<N, kFirst, kGains, By::None>(out, p, n);
  else even_pass_of<N, kFirst, kGains, By::Moving>(out, p, n);
}

template <bool kFirst, Gains kGains>
void even_pass_4(float* out, const SumPass& p, size_t n) noexcept {
  even_pass_by<4, kFirst, kGains>(out, p, n);
}
template <bool kFirst, Gains kGains>
VESK_SIMD_WIDE void even_pass_8(float* out, const SumPass& p, size_t n) noexcept {
  even_pass_by<8, kFirst, kGains>(out, p, n);
  simd::leave_wide();  // back to four-lane code, as in `sum_pass`
}

template <bool kFirst, Gains kGains>
void even_pass_any(float* out, const SumPass& p, size_t n) noexcept {
  if (mix_avx2) even_pass_8<kFirst, kGains>(out, p, n);
  else even_pass_4<kFirst, kGains>(out, p, n);
}

// One pass, `plain` of its sources of gain 1: the unrolled pass of the sources' sort (the general
// pass for a pass with no sources).
template <bool kFirst>
void sum_pass_any(float* out, const SumPass& p, size_t plain, size_t n) noexcept {
  if (p.count == 0) return mix_avx2 ? sum_pass_8<kFirst>(out, p, n) : sum_pass_4<kFirst>(out, p, n);
  if (plain == p.count) return even_pass_any<kFirst, Gains::Plain>(out, p, n);
  if (plain == 0) return even_pass_any<kFirst, Gains::Scaled>(out, p, n);
  even_pass_any<kFirst, Gains::Mixed>(out, p, n);
}

// Sources a mix of a few adds in one pass over the frames, both channels at once where it may.
constexpr size_t kFewSources = 3;

// A mix of `kCount` sources (at most `kFewSources`) over `n` frames, each frame the operations of
// `even_pass` in the same order: from 0, each source added as it is where its gain is 1
// (`keep`) and times its gain otherwise, then times `by` frame by frame when `kBy`. With `out2`
// (`kSecond`) the sum is stored into both channels: sources and scale whose channels are alike give
// the right channel the left's bits, so the copy is written in the same pass.
template <size_t N, size_t kCount, bool kBy, bool kSecond>
VESK_SIMD_INLINE void few_pass(float* out, float* out2, const float* const* in, const float* gain,
                               const bool* plain, const float* by, size_t n) noexcept {
  using F = simd::Floats<N>;
  F g[kCount], keep[kCount];
  for (size_t i = 0; i < kCount; ++i) {
    g[i] = F::splat(gain[i]);
    keep[i] = F::splat(std::bit_cast<float>(plain[i] ? ~uint32_t{0} : uint32_t{0}));
  }
  size_t k = 0;
  for (; k + 2 * N <= n; k += 2 * N) {
    F a0 = F::zero(), a1 = F::zero();
    for (size_t i = 0; i < kCount; ++i) {
      const F x0 = F::load(in[i] + k), x1 = F::load(in[i] + k + N);
      a0 += select(keep[i], x0, x0 * g[i]), a1 += select(keep[i], x1, x1 * g[i]);
    }
    if constexpr (kBy) a0 *= F::load(by + k), a1 *= F::load(by + k + N);
    a0.store(out + k), a1.store(out + k + N);
    if constexpr (kSecond) a0.store(out2 + k), a1.store(out2 + k + N);
  }
  for (; k < n; ++k) {
    float a = 0.0f;
    for (size_t i = 0; i < kCount; ++i) a += plain[i] ? in[i][k] : in[i][k] * gain[i];
    if constexpr (kBy) a *= by[k];
    out[k] = a;
    if constexpr (kSecond) out2[k] = a;
  }
}

template <size_t N, size_t kCount>
VESK_SIMD_INLINE void few_pass_of(float* out, float* out2, const float* const* in, const float* gain,
                                  const bool* plain, const float* by, size_t n) noexcept {
  if (by != nullptr) {
    if (out2 != nullptr) few_pass<N, kCount, true, true>(out, out2, in, gain, plain, by, n);
    else few_pass<N, kCount, true, false>(out, out2, in, gain, plain, by, n);
  } else {
    if (out2 != nullptr) few_pass<N, kCount, false, true>(out, out2, in, gain, plain, by, n);
    else few_pass<N, kCount, false, false>(out, out2, in, gain, plain, by, n);
  }
}

template <size_t N>
VESK_SIMD_INLINE void few_pass_n(float* out, float* out2, const float* const* in, const float* gain,
                                 const bool* plain, const float* by, size_t count, size_t n) noexcept {
  static_assert(kFewSources == 3, "a pass for every source count of a few");
  switch (count) {
    case 1: return few_pass_of<N, 1>(out, out2, in, gain, plain, by, n);
    case 2: return few_pass_of<N, 2>(out, out2, in, gain, plain, by, n);
    default: return few_pass_of<N, 3>(out, out2, in, gain, plain, by, n);
  }
}

void few_pass_4(float* out, float* out2, const float* const* in, const float* gain, const bool* plain,
                const float* by, size_t count, size_t n) noexcept {
  few_pass_n<4>(out, out2, in, gain, plain, by, count, n);
}
VESK_SIMD_WIDE void few_pass_8(float* out, float* out2, const float* const* in, const float* gain,
                               const bool* plain, const float* by, size_t count, size_t n) noexcept {
  few_pass_n<8>(out, out2, in, gain, plain, by, count, n);
  simd::leave_wide();  // back to four-lane code, as in `sum_pass`
}

// A mix of one to `kFewSources` sources, none of them the destination, over `f` of both channels:
// the bits of the passes of `sum_sources`, in one pass that writes the right channel too where
// `twins` (sources and scale alike on both channels).
void few_sources(const PoolView& view, std::span<const uint32_t> slots, std::span<const float> gains, uint32_t dst,
                 Frames f, const uint32_t* scale, bool twins) noexcept {
  const float* in[kFewSources];
  float gain[kFewSources];
  bool plain[kFewSources];
  const size_t count = slots.size();
  for (size_t c = 0; c < (twins ? 1 : 2); ++c) {
    const auto channel = [&](uint32_t slot) { return (c ? view.right(slot) : view.left(slot)) + f.begin; };
    for (size_t i = 0; i < count; ++i) in[i] = channel(slots[i]), gain[i] = gains[i], plain[i] = gains[i] == 1.0f;
    float* out = channel(dst);
    float* out2 = twins ? view.right(dst) + f.begin : nullptr;
    const float* by = scale ? channel(*scale) : nullptr;
    if (mix_avx2) few_pass_8(out, out2, in, gain, plain, by, count, f.size());
    else few_pass_4(out, out2, in, gain, plain, by, count, f.size());
  }
  if (twins) view.marks[dst] |= kMarkTwin;
}

// Σ gain × source into `dst` over `f`, both channels, then × `scale` when one is given. Frame by
// frame the sum starts at 0 and adds the sources in their order (a source of gain 1 as it is, any
// other times its gain), the bits of the plain loop; each source is read front to back, up to
// `kSumGroup` of them in one pass. A destination that is also a source sees the sum so far, as
// when it was cleared first and added into.
void sum_sources(const PoolView& view, const StepContext& ctx, step::Range sources, uint32_t dst, Frames f,
                 const uint32_t* scale = nullptr) noexcept {
  const auto slots = part(ctx.slot_table, sources);
  const auto gains = part(ctx.gains, sources);
  const size_t n = f.size();
  // One pass over the sources: whether the destination is one of them, and the held and twin
  // marks they all carry (none with the held marks off, as `twin_at` takes them).
  bool in_place = false;
  uint8_t common = 0;
  if (view.marks != nullptr) {
    common = kMarkHeld | kMarkTwin;
    for (const uint32_t s : slots) in_place |= s == dst, common &= view.marks[s];
    if (!held_marks) common = slots.empty() ? kMarkTwin : 0;
  } else {
    in_place = std::find(slots.begin(), slots.end(), dst) != slots.end();
  }
  if (!in_place && (common & kMarkHeld) != 0 && (scale == nullptr || view.marked(*scale, kMarkHeld))) {
    // Every source (and the scale) holds one value through the block: every frame would compute
    // the same sum, so the first frame's fills the destination, which holds in turn.
    float a = 0.0f;
    for (size_t i = 0; i < slots.size(); ++i) {
      const float x = view.left(slots[i])[f.begin];
      a += gains[i] == 1.0f ? x : x * gains[i];
    }
    if (scale != nullptr) a *= view.left(*scale)[f.begin];
    fill_held(view, dst, f, a);
    return;
  }
  mark_moving(view, dst);
  // Sources (and a scale) whose two channels hold the same bits give both channels of the sum the
  // same bits: the left is summed and copied.
  const bool twins = !in_place && (common & kMarkTwin) != 0 && (scale == nullptr || twin_at(view, *scale));
  if (n == 1 && !in_place) {
    // One frame (an island's body runs frame by frame): the frame's sum as the passes add it,
    // from 0 in the sources' order, times the scale last.
    const auto frame = [&](bool right) {
      float a = 0.0f;
      for (size_t i = 0; i < slots.size(); ++i) {
        const float x = (right ? view.right(slots[i]) : view.left(slots[i]))[f.begin];
        a += gains[i] == 1.0f ? x : x * gains[i];
      }
      if (scale != nullptr) a *= (right ? view.right(*scale) : view.left(*scale))[f.begin];
      return a;
    };
    const float left = frame(false);
    view.left(dst)[f.begin] = left;
    view.right(dst)[f.begin] = twins ? left : frame(true);
    if (twins) view.marks[dst] |= kMarkTwin;
    return;
  }
  if (!in_place && !slots.empty() && slots.size() <= kFewSources) {
    few_sources(view, slots, gains, dst, f, scale, twins);
    return;
  }
  for (int c = 0; c < 2; ++c) {
    if (c == 1 && twins) {
      std::copy(view.left(dst) + f.begin, view.left(dst) + f.end, view.right(dst) + f.begin);
      view.marks[dst] |= kMarkTwin;
      break;
    }
    const auto channel = [&](uint32_t slot) { return (c ? view.right(slot) : view.left(slot)) + f.begin; };
    float* out = channel(dst);
    const float* by = scale ? channel(*scale) : nullptr;
    if (in_place) {
      for (size_t k = 0; k < n; ++k) {
        out[k] = 0.0f;
        for (size_t i = 0; i < slots.size(); ++i) {
          const float x = channel(slots[i])[k];
          out[k] += gains[i] == 1.0f ? x : x * gains[i];
        }
      }
      if (by)
        for (size_t k = 0; k < n; ++k) out[k] *= by[k];
      continue;
    }
    size_t first = 0;
    do {
      SumPass p;
      p.count = std::min(kSumGroup, slots.size() - first);
      size_t plain = 0;
      for (size_t i = 0; i < p.count; ++i) {
        const float g = gains[first + i];
        p.in[i] = channel(slots[first + i]), p.gain[i] = g, p.plain[i] = g == 1.0f, plain += g == 1.0f;
      }
      if (first + p.count == slots.size()) p.by = by;
      if (first == 0) sum_pass_any<true>(out, p, plain, n);
      else sum_pass_any<false>(out, p, plain, n);
      first += p.count;
    } while (first < slots.size());
  }
}

void knob(const PoolView& view, const StepContext& ctx, const step::Knob& s, Frames f) noexcept {
  const uint32_t dst = resolve(ctx, s.destination);
  sum_sources(view, ctx, s.sources, dst, f);
  const size_t n = f.size();
  const float* base[2] = {view.left(s.base) + f.begin, view.right(s.base) + f.begin};
  float* out[2] = {view.left(dst) + f.begin, view.right(dst) + f.begin};
  if (view.marked(dst, kMarkHeld)) {
    if (view.marked(s.base, kMarkHeld) && n > 0) {  // base and modulation hold: one value, mapped once
      float y = out[0][0];  // the held modulation, mapped in place
      map_channel(s.map, {base[0], 1}, {&y, 1});
      fill_held(view, dst, f, y);
      return;
    }
    mark_moving(view, dst);
  }
  // A mono knob (both channels of base and modulation alike, the usual case) maps one channel
  // and copies it: the map is a function of the two values, so the result is the same.
  const bool mono = (twin_at(view, s.base) || std::memcmp(base[0], base[1], n * sizeof(float)) == 0) &&
                    (twin_at(view, dst) || std::memcmp(out[0], out[1], n * sizeof(float)) == 0);
  map_channel(s.map, {base[0], n}, {out[0], n});
  if (mono) std::copy(out[0], out[0] + n, out[1]);
  else map_channel(s.map, {base[1], n}, {out[1], n});
  if (view.marks != nullptr) view.set_mark(dst, kMarkTwin, mono && held_marks);
}

void scaled_mix(const PoolView& view, const StepContext& ctx, const step::ScaledMix& s, Frames f) noexcept {
  const uint32_t scale = resolve(ctx, s.scale);
  sum_sources(view, ctx, s.sources, resolve(ctx, s.destination), f, &scale);
}

// out[k] += in[k] (× g unless `plain`) over [begin, end), N frames a lane group, and the largest
// magnitude added folded into `peak` (the lanes' maxima taken as the frames' would be: a NaN never
// wins, and which of equal values wins changes no bits).
template <size_t N>
VESK_SIMD_INLINE float add_voice(float* out, const float* in, float g, bool plain, size_t begin, size_t end,
                                 float peak) noexcept {
  using F = simd::Floats<N>;
  const F gain = F::splat(g);
  F most = F::splat(peak);
  size_t k = begin;
  if (plain) {
    for (; k + N <= end; k += N) {
      const F add = F::load(in + k);
      (F::load(out + k) + add).store(out + k);
      most = max(abs(add), most);
    }
  } else {
    for (; k + N <= end; k += N) {
      const F add = F::load(in + k) * gain;
      (F::load(out + k) + add).store(out + k);
      most = max(abs(add), most);
    }
  }
  alignas(32) float lanes[N];
  most.store(lanes);
  for (size_t i = 0; i < N; ++i)
    if (lanes[i] > peak) peak = lanes[i];
  for (; k < end; ++k) {
    const float add = plain ? in[k] : in[k] * g;
    out[k] += add;
    const float a = std::fabs(add);
    if (a > peak) peak = a;  // NaN never wins
  }
  return peak;
}

float add_voice_4(float* out, const float* in, float g, bool plain, size_t begin, size_t end, float peak) noexcept {
  return add_voice<4>(out, in, g, plain, begin, end, peak);
}
VESK_SIMD_WIDE float add_voice_8(float* out, const float* in, float g, bool plain, size_t begin, size_t end,
                                 float peak) noexcept {
  peak = add_voice<8>(out, in, g, plain, begin, end, peak);
  simd::leave_wide();  // back to four-lane code, as in `sum_pass`
  return peak;
}

float add_voice_any(float* out, const float* in, float g, bool plain, size_t begin, size_t end, float peak) noexcept {
  return mix_avx2 ? add_voice_8(out, in, g, plain, begin, end, peak) : add_voice_4(out, in, g, plain, begin, end, peak);
}

// One voice added into its voice sum, both channels, each frame the bits of out += in × gain. A
// sum whose voices all wrote their two channels alike (twin marks) at one gain for both is added
// on the left only, keeping its twin mark: its right channel is written once, after the voices
// (`finish_voice_sums`), or as soon as a voice that differs comes in.
void voice_sum(const PoolView& view, const StepContext& ctx, const step::VoiceSum& s, Frames f) noexcept {
  const auto slots = part(ctx.slot_table, s.sources);
  const auto gains = part(ctx.gains, s.sources);
  const uint32_t dst = resolve(ctx, s.destination);
  float* out[2] = {view.left(dst), view.right(dst)};
  bool alike = twin_at(view, dst);
  for (size_t i = 0; i < slots.size() && alike; ++i)
    alike = twin_at(view, slots[i]) && same_bits(ctx.gain_left * gains[i], gains[i] * ctx.gain_right);
  if (!alike && twin_at(view, dst)) std::copy_n(out[0], view.frames, out[1]);  // the right channel caught up
  if (view.marks != nullptr)
    view.marks[dst] &= static_cast<uint8_t>(~(kMarkHeld | kMarkWhole | (alike ? 0 : kMarkTwin)));
  float peak = 0.0f;
  for (size_t i = 0; i < slots.size(); ++i) {
    const float g[2] = {ctx.gain_left * gains[i], gains[i] * ctx.gain_right};
    const float* in[2] = {view.left(slots[i]), view.right(slots[i])};
    for (int c = 0; c < (alike ? 1 : 2); ++c)
      peak = add_voice_any(out[c], in[c], g[c], g[c] == 1.0f, f.begin, f.end, peak);
  }
  if (ctx.peak) *ctx.peak = std::fmax(*ctx.peak, peak);  // a NaN cell takes the running peak
}

// One sample of both channels from `read` at `read_frame` to `written` at `written_frame`.
void register_copy(const PoolView& view, const StepContext& ctx, uint32_t read_ref, uint32_t written_ref,
                   size_t read_frame, size_t written_frame) noexcept {
  const uint32_t read = resolve(ctx, read_ref);
  const uint32_t written = resolve(ctx, written_ref);
  mark_moving(view, written);
  view.left(written)[written_frame] = view.left(read)[read_frame];
  view.right(written)[written_frame] = view.right(read)[read_frame];
}

// The same-frame copy over a window.
void same_frame_copy(const PoolView& view, const StepContext& ctx, uint32_t read_ref, uint32_t written_ref,
                     Frames f) noexcept {
  for (size_t k = f.begin; k < f.end; ++k) register_copy(view, ctx, read_ref, written_ref, k, k);
}

// The held, twin, unread and whole marks of a run's first 32 inputs and outputs, from a view that
// keeps every mark: each slot number read once.
struct RunMarks {
  uint32_t held = 0, unread = 0, kept = 0, alike = 0;
};
// Each port's two bits of its slot's mark byte, from a table over every byte value: the first
// at bit 0 and the second at bit 32 of one word.
constexpr std::array<uint64_t, 256> mark_spread(uint8_t first, uint8_t second, bool first_clear) noexcept {
  std::array<uint64_t, 256> t{};
  for (uint32_t b = 0; b < t.size(); ++b)
    t[b] = uint64_t{((b & first) != 0) != first_clear} | uint64_t{(b & second) != 0} << 32;
  return t;
}
inline constexpr std::array<uint64_t, 256> kInSpread = mark_spread(kMarkHeld, kMarkTwin, false);
inline constexpr std::array<uint64_t, 256> kOutSpread = mark_spread(kMarkRead, kMarkWhole, true);

// The spread bits of `n` (at most 32) ports, port i's at bits i and 32 + i: taken last to first,
// each port doubling the word and adding its own, one load and one add a port.
[[gnu::always_inline]] inline uint64_t spread_ports(const uint8_t* marks, const uint32_t* slots, size_t n,
                                                    const std::array<uint64_t, 256>& spread) noexcept {
  uint64_t bits = 0;
  for (size_t i = n; i-- > 0;) bits = bits * 2 + spread[marks[slots[i]]];
  return bits;
}

inline RunMarks all_marks_of(const PoolView& view, std::span<const uint32_t> inputs,
                             std::span<const uint32_t> outputs, size_t ins, size_t outs) noexcept {
  const uint64_t in = spread_ports(view.marks, inputs.data(), ins, kInSpread);
  const uint64_t out = spread_ports(view.marks, outputs.data(), outs, kOutSpread);
  RunMarks m;
  m.held = static_cast<uint32_t>(in);
  m.alike = static_cast<uint32_t>(in >> 32);
  m.unread = static_cast<uint32_t>(out);
  m.kept = static_cast<uint32_t>(out >> 32);
  return m;
}

// The buffers of one module run: inputs read at frame `read_at`, outputs written from `write_at`.
NodeIo node_io(const PoolView& view, std::span<const uint32_t> inputs, std::span<const uint32_t> outputs,
               size_t read_at, size_t write_at, size_t frames) noexcept {
  const size_t ins = std::min<size_t>(inputs.size(), 32), outs = std::min<size_t>(outputs.size(), 32);
  uint32_t held = 0, unread = 0, kept = 0, alike = 0;
  if (view.marks != nullptr && held_marks) {
    // Every mark kept (a running plan's pool).
    const RunMarks m = all_marks_of(view, inputs, outputs, ins, outs);
    held = m.held;
    unread = m.unread;
    kept = m.kept;
    alike = m.alike;
  } else {
    // Shortcuts off: the held marks of inputs the pool filled still count, nothing else.
    if (view.marks != nullptr) {
      for (size_t i = 0; i < ins; ++i) held |= uint32_t{view.marked(inputs[i], kMarkHeld)} << i;
      for (size_t i = 0; i < outs; ++i) unread |= uint32_t{!view.marked(outputs[i], kMarkRead)} << i;
    }
  }
  return NodeIo{inputs, outputs, view.data + read_at, view.data + write_at, view.stride, frames, 0, held, unread, 0,
                kept, 0, alike};
}

// What a module in `state` does this run: render, clear its outputs, or nothing at all.
enum class Action : uint8_t { Render, Clear, Skip };
Action action(NodeState state, bool zero_settled) noexcept {
  if (state == NodeState::Silenced) return Action::Clear;
  if (state == NodeState::Settled) return zero_settled ? Action::Clear : Action::Skip;
  return Action::Render;
}

// The one-block fades, by the state read after the module ran.
void fade(const PoolView& view, std::span<const uint32_t> outputs, NodeState state, Frames f) noexcept {
  const float n = static_cast<float>(f.size());
  if (state == NodeState::FadingIn)
    scale_outputs(view, outputs, f, [n](size_t k) { return static_cast<float>(k + 1) / n; });
  else if (state == NodeState::FadingOut)
    scale_outputs(view, outputs, f, [n](size_t k) { return 1.0f - static_cast<float>(k + 1) / n; });
}

// Whether a view keeps every mark and the runtime follows them (a running plan's pool).
bool all_marks(const PoolView& view) noexcept {
  return view.marks != nullptr && held_marks;
}

// `after_run` on a view with every mark (`all_marks`): the fade, then the outputs' marks.
[[gnu::always_inline]] inline void marked_after_run(const PoolView& view, NodeState state, Frames f,
                                                    const NodeIo& io) noexcept {
  const std::span<const uint32_t> outputs = io.outputs;
  if (state == NodeState::Running) {
    const uint32_t bits = io.holding, twins = io.twin | bits;
    for (size_t i = 0; i < outputs.size(); ++i) {
      uint8_t& m = view.marks[outputs[i]];
      m = static_cast<uint8_t>((m & kMarkRead) | held_byte(bits, twins, i));
    }
    if (bits != 0) mark_whole(view, outputs, bits, io.kept, f);
    return;
  }
  fade(view, outputs, state, f);
  for (const uint32_t s : outputs) view.marks[s] &= kMarkRead;
}

// After a module ran: the one-block fade, and the held marks of its outputs (a fading output moves).
void after_run(const PoolView& view, std::span<const uint32_t> outputs, NodeState state, Frames f,
               const NodeIo& io) noexcept {
  if (all_marks(view)) {  // `outputs` are the record's
    marked_after_run(view, state, f, io);
    return;
  }
  fade(view, outputs, state, f);
  const uint32_t bits = state == NodeState::Running ? io.holding : 0;
  mark_held(view, outputs, bits, state == NodeState::Running ? io.twin : 0);
  if (bits != 0) mark_whole(view, outputs, bits, io.kept, f);
}

// The held and twin marks a run leaves on its outputs where its record says they hold
// (`holding`) and are alike (`twin`), spread as `kInSpread` spreads them; `kMarksMove` for a run
// whose outputs' marks change whatever it holds (no spread marks are this: a held output is twin).
inline constexpr uint64_t kMarksMove = 1;
inline uint64_t held_after(const NodeIo& io) noexcept { return io.holding | uint64_t{io.twin | io.holding} << 32; }

// The record of one run on a view with every mark, made at `io` (frames `frames` from `at`).
// Returned: the held and twin marks of its outputs as they are, spread as `held_after` spreads
// them, where the run leaves its outputs' marks as they are when it marks them so again: the run
// writes whole slots (`covers`), every held output is whole and no other, and it has no more than
// 32 outputs; else `kMarksMove`.
// `Fixed`: the run has the port counts `kIns` and `kOuts` (up to 32), and the loops over them
// unroll.
template <bool kFixed, uint32_t kIns, uint32_t kOuts>
[[gnu::always_inline]] inline uint64_t marked_record(NodeIo* io, const uint8_t* marks, std::span<const uint32_t> inputs,
                                                     std::span<const uint32_t> outputs, float* at, size_t stride,
                                                     size_t frames, bool covers) noexcept {
  uint64_t in = 0, out = 0, was = 0;
  const auto output = [&](size_t i) {
    const uint8_t m = marks[outputs[i]];
    out = out * 2 + kOutSpread[m];
    was = was * 2 + kInSpread[m];
  };
  if constexpr (kFixed) {
#pragma GCC unroll 32
    for (size_t j = 1; j <= kIns; ++j) in = in * 2 + kInSpread[marks[inputs[kIns - j]]];
#pragma GCC unroll 32
    for (size_t j = 1; j <= kOuts; ++j) output(kOuts - j);
  } else {
    in = spread_ports(marks, inputs.data(), std::min<size_t>(inputs.size(), 32), kInSpread);
    for (size_t i = std::min<size_t>(outputs.size(), 32); i-- > 0;) output(i);
  }
  ::new (static_cast<void*>(io))
      NodeIo{inputs, outputs, at, at, stride, frames, 0, static_cast<uint32_t>(in), static_cast<uint32_t>(out), 0,
             static_cast<uint32_t>(out >> 32), 0, static_cast<uint32_t>(in >> 32)};
  const bool whole = covers && static_cast<uint32_t>(out >> 32) == static_cast<uint32_t>(was);
  return whole && (kFixed || outputs.size() <= 32) ? was : kMarksMove;
}

// `marked_record` of a run of any port counts.
[[gnu::noinline]] uint64_t any_marked_record(NodeIo* io, const uint8_t* marks, std::span<const uint32_t> inputs,
                                             std::span<const uint32_t> outputs, float* at, size_t stride,
                                             size_t frames, bool covers) noexcept {
  return marked_record<false, 0, 0>(io, marks, inputs, outputs, at, stride, frames, covers);
}

// Room for the `NodeIo` records of one call (`kCount` of them, a batch's unless told), each made in
// place where it lies (neither zeroed first nor copied in: a record returned and then copied was
// read back before its stores had landed).
template <size_t kCount = Executor::kBatch>
struct IoRoom {
  IoRoom() noexcept {}
  union {
    NodeIo at[kCount];
  };
};

void block_run(Executor& ex, const PoolView& view, const StepContext& ctx, const step::Run& s, Frames f) noexcept {
  const auto inputs = part(ctx.slot_table, s.inputs);
  const auto outputs = part(ctx.slot_table, s.outputs);
  switch (action(state_at(ctx, s.node), ctx.zero_settled)) {
    case Action::Clear: clear_outputs(view, outputs, f); return;
    case Action::Skip: mark_held(view, outputs, 0); return;
    case Action::Render: break;
  }
  Node& node = node_at(ctx, s.node);
  if (all_marks(view)) {
    IoRoom<1> room;
    NodeIo& io = room.at[0];
    const NodeState state = state_at(ctx, s.node);
    const uint64_t was = marked_record<false, 0, 0>(&io, view.marks, inputs, outputs, view.data + f.begin,
                                                    view.stride, f.size(), whole_width(view, f));
    node.process(io, ex.context);
    if (held_after(io) != (state == NodeState::Running ? was : kMarksMove)) marked_after_run(view, state, f, io);
    return;
  }
  NodeIo io = node_io(view, inputs, outputs, f.begin, f.begin, f.size());
  node.process(io, ex.context);
  after_run(view, outputs, state_at(ctx, s.node), f, io);
}

// A module run inside an island, on frame `f` only; `registers`: the outputs are the registers.
void island_run(const BlockContext& one, const PoolView& view, const StepContext& ctx, step::Range in,
                step::Range out, uint32_t node, size_t f, bool registers) noexcept {
  const auto inputs = part(ctx.slot_table, in);
  const auto outputs = part(ctx.slot_table, out);
  const size_t write_at = registers ? 0 : f;
  const Frames current{write_at, write_at + 1};
  mark_held(view, outputs, 0);  // written a frame at a time
  switch (action(state_at(ctx, node), ctx.zero_settled)) {
    case Action::Clear: clear_outputs(view, outputs, current); return;
    case Action::Skip: return;
    case Action::Render: break;
  }
  NodeIo io = node_io(view, inputs, outputs, f, write_at, 1);
  node_at(ctx, node).process(io, one);
  if (state_at(ctx, node) == NodeState::FadingOut) scale_outputs(view, outputs, current, [](size_t) { return 0.0f; });
}

// One step at block level over the window `f`.
void block_step(Executor& ex, const PoolView& view, const Step& step, StepContext& ctx, Frames f) noexcept {
  switch (step.kind()) {
    case Step::Kind::Run: block_run(ex, view, ctx, std::get<step::Run>(step.op), f); return;
    case Step::Kind::Mix: {
      const auto& s = std::get<step::Mix>(step.op);
      sum_sources(view, ctx, s.sources, resolve(ctx, s.destination), f);
      return;
    }
    case Step::Kind::Knob: knob(view, ctx, std::get<step::Knob>(step.op), f); return;
    case Step::Kind::ScaledMix: scaled_mix(view, ctx, std::get<step::ScaledMix>(step.op), f); return;
    case Step::Kind::VoiceSum: voice_sum(view, ctx, std::get<step::VoiceSum>(step.op), f); return;
    case Step::Kind::Island: {
      const auto body = part(ex.islands, std::get<step::Island>(step.op).body);
      ex.enter_island(view, body, ctx);
      return;
    }
    case Step::Kind::RegisterRead: {
      const auto& s = std::get<step::RegisterRead>(step.op);
      if (!s.same_frame) dorvek::fatal(kRegistersOutside);
      same_frame_copy(view, ctx, s.read, s.written, f);
      return;
    }
    case Step::Kind::RegisterWrite: {
      const auto& s = std::get<step::RegisterWrite>(step.op);
      if (!s.same_frame) dorvek::fatal(kRegistersOutside);
      same_frame_copy(view, ctx, s.read, s.written, f);
      return;
    }
    case Step::Kind::RegisterRun: dorvek::fatal(kRegistersOutside);
  }
}

// Module runs of several voices through the kind's batched entry point.
void batched_run(Executor& ex, const PoolView& view, const step::Run& s, std::span<StepContext> voices,
                 Frames f) noexcept {
  std::array<Node*, Executor::kBatch> nodes;  // the first `count` are set and read
  IoRoom<> room;
  NodeIo* const ios = room.at;
  for (size_t first = 0; first < voices.size(); first += Executor::kBatch) {
    const auto chunk = voices.subspan(first, std::min(Executor::kBatch, voices.size() - first));
    size_t count = 0;
    for (StepContext& ctx : chunk) {
      const auto outputs = part(ctx.slot_table, s.outputs);
      switch (action(state_at(ctx, s.node), ctx.zero_settled)) {
        case Action::Clear: clear_outputs(view, outputs, f); continue;
        case Action::Skip: mark_held(view, outputs, 0); continue;
        case Action::Render: break;
      }
      nodes[count] = &node_at(ctx, s.node);
      ::new (static_cast<void*>(ios + count)) NodeIo(node_io(view, part(ctx.slot_table, s.inputs), outputs, f.begin, f.begin, f.size()));
      ++count;
    }
    if (count == 0) continue;
    nodes[0]->process_voices({nodes.data(), count}, {ios, count}, ex.context);
    size_t k = 0;
    for (StepContext& ctx : chunk) {
      const NodeState state = state_at(ctx, s.node);
      if (action(state, ctx.zero_settled) == Action::Render)
        after_run(view, part(ctx.slot_table, s.outputs), state, f, ios[k++]);
    }
  }
}

// Calls `visit(slot, written)` for every slot `step` reads (false) or writes (true): a module
// run's inputs and outputs, a mix's or knob's sources, base or scale and destination. False for the
// other kinds, which a batch is never gathered across.
template <class Visit>
bool slots_of(const Step& step, const StepContext& ctx, Visit visit) noexcept {
  auto sources = [&](step::Range r) {
    for (uint32_t in : part(ctx.slot_table, r)) visit(in, false);
  };
  switch (step.kind()) {
    case Step::Kind::Run: {
      const auto& s = std::get<step::Run>(step.op);
      sources(s.inputs);
      for (uint32_t out : part(ctx.slot_table, s.outputs)) visit(out, true);
      return true;
    }
    case Step::Kind::Mix: {
      const auto& s = std::get<step::Mix>(step.op);
      sources(s.sources);
      visit(resolve(ctx, s.destination), true);
      return true;
    }
    case Step::Kind::Knob: {
      const auto& s = std::get<step::Knob>(step.op);
      sources(s.sources);
      visit(s.base, false);
      visit(resolve(ctx, s.destination), true);
      return true;
    }
    case Step::Kind::ScaledMix: {
      const auto& s = std::get<step::ScaledMix>(step.op);
      sources(s.sources);
      visit(resolve(ctx, s.scale), false);
      visit(resolve(ctx, s.destination), true);
      return true;
    }
    default: return false;
  }
}

// The flags of `SlotMarks` while a batch is gathered.
enum : uint8_t {
  kBatchWrote = 1,     // written by a run of the batch
  kBatchTouched = 2,   // read or written by a run of the batch
  kLaterWrote = 4,     // written by a step left to run after the batch
  kLaterTouched = 8,   // read or written by a step left to run after the batch
  kNeeded = 16,        // read by a run of the batch's type, or by a step such a run needs
};

// Steps of a shared run already run ahead of their place, by index modulo the ring's size (which
// is larger than the look-ahead, so indices still ahead never meet).
using Ahead = std::bitset<2 * Executor::kLookAhead>;

// The steps one batch runs, by index into the step list: the run at `first` and the runs of its
// type gathered after it; the steps they need, to run before them in their order.
struct Gathered {
  std::array<uint32_t, Executor::kBatch> runs{};
  size_t run_count = 0;
  std::array<uint32_t, Executor::kLookAhead> needed{};
  size_t needed_count = 0;
};

// Gathers a batch for the module run at `first` (see `Executor::run`). The runs of its node type
// within the look-ahead are candidates; walking back from the last of them, a step is needed when it
// writes a slot a candidate (or a step already needed) reads. Then, in order, each step either joins
// the batch (a candidate), runs ahead of it (a needed step) or waits until after it, whichever its
// slots allow: a step may run before the batch only when it reads nothing that the batch or a
// waiting step writes and writes nothing that they read or write.
void gather(std::span<const Step> steps, size_t first, const StepContext& ctx, const Ahead& ahead, SlotMarks& marks,
            Gathered& g) noexcept {
  g.run_count = g.needed_count = 0;
  const Node& first_node = node_at(ctx, std::get<step::Run>(steps[first].op).node);
  const std::type_info& type = typeid(first_node);
  auto candidate = [&](const Step& s) {
    if (s.kind() != Step::Kind::Run) return false;
    const Node& n = node_at(ctx, std::get<step::Run>(s.op).node);
    return typeid(n) == type;
  };
  const size_t ring = ahead.size();
  size_t end = std::min(steps.size(), first + Executor::kLookAhead), last = first, candidates = 1;
  for (size_t k = first + 1; k < end && candidates < Executor::kBatch; ++k) {
    if (ahead[k % ring]) continue;
    if (!slots_of(steps[k], ctx, [](uint32_t, bool) {})) break;
    if (candidate(steps[k])) last = k, ++candidates;
  }
  if (candidates < 2) return;
  end = last + 1;

  marks.begin();
  std::bitset<Executor::kLookAhead> needed;
  bool room = true;
  for (size_t k = last; k > first && room; --k) {
    if (ahead[k % ring]) continue;
    bool need = candidate(steps[k]);
    if (!need) slots_of(steps[k], ctx, [&](uint32_t slot, bool written) {
      need = need || (written && (marks.flags(slot) & kNeeded));
    });
    if (!need) continue;
    needed[k - first] = true;
    slots_of(steps[k], ctx, [&](uint32_t slot, bool written) {
      if (!written) room = room && marks.mark(slot, kNeeded);
    });
  }
  if (!room) return;

  g.runs[g.run_count++] = static_cast<uint32_t>(first);
  slots_of(steps[first], ctx, [&](uint32_t slot, bool written) {
    room = room && marks.mark(slot, written ? kBatchWrote | kBatchTouched : kBatchTouched);
  });
  for (size_t k = first + 1; k < end && room; ++k) {
    if (ahead[k % ring]) continue;
    const Step& s = steps[k];
    bool apart = true;
    slots_of(s, ctx, [&](uint32_t slot, bool written) {
      const uint8_t f = marks.flags(slot);
      apart = apart && !(f & (kBatchWrote | kLaterWrote)) && !(written && (f & (kBatchTouched | kLaterTouched)));
    });
    if (apart && candidate(s) && g.run_count < Executor::kBatch) {
      g.runs[g.run_count++] = static_cast<uint32_t>(k);
      slots_of(s, ctx, [&](uint32_t slot, bool written) {
        room = room && marks.mark(slot, written ? kBatchWrote | kBatchTouched : kBatchTouched);
      });
    } else if (apart && needed[k - first] && !candidate(s)) {
      g.needed[g.needed_count++] = static_cast<uint32_t>(k);
    } else {
      slots_of(s, ctx, [&](uint32_t slot, bool written) {
        room = room && marks.mark(slot, written ? kLaterWrote | kLaterTouched : kLaterTouched);
      });
    }
  }
  // A full table stops the walk: what was gathered so far is sound, what follows runs later in order.
}

// The runs of one gathered batch through the kind's batched entry point.
void batched_shared_run(Executor& ex, const PoolView& view, std::span<const Step> steps, const Gathered& g,
                        StepContext& ctx, Frames f) noexcept {
  // The first `count` of each are set and read.
  std::array<Node*, Executor::kBatch> nodes;
  std::array<uint32_t, Executor::kBatch> node_index;
  IoRoom<> room;
  NodeIo* const ios = room.at;
  size_t count = 0;
  for (size_t k = 0; k < g.run_count; ++k) {
    const auto& s = std::get<step::Run>(steps[g.runs[k]].op);
    const auto outputs = part(ctx.slot_table, s.outputs);
    switch (action(state_at(ctx, s.node), ctx.zero_settled)) {
      case Action::Clear: clear_outputs(view, outputs, f); continue;
      case Action::Skip: mark_held(view, outputs, 0); continue;
      case Action::Render: break;
    }
    nodes[count] = &node_at(ctx, s.node);
    node_index[count] = s.node;
    ::new (static_cast<void*>(ios + count)) NodeIo(node_io(view, part(ctx.slot_table, s.inputs), outputs, f.begin, f.begin, f.size()));
    ++count;
  }
  if (count == 0) return;
  nodes[0]->process_voices({nodes.data(), count}, {ios, count}, ex.context);
  // Each rendered run's outputs are its record's (the module ran on them).
  for (size_t k = 0; k < count; ++k) after_run(view, ios[k].outputs, state_at(ctx, node_index[k]), f, ios[k]);
}

// `group_run` on a view with every mark (`all_marks`), for runs of `kIns` inputs and `kOuts`
// outputs where `kFixed` (any other run takes the general record). The marks of a run's outputs
// are read before it runs; where the run leaves them as they were (the usual case from one block
// to the next), the after-run writes nothing.
template <bool kFixed, uint32_t kIns, uint32_t kOuts>
void marked_group_run(Executor& ex, const PoolView& view, std::span<const StepGroups::Run> runs, StepContext& ctx,
                      Frames f) noexcept {
  // The first `count` of each are set and read.
  std::array<Node*, Executor::kBatch> nodes;
  std::array<NodeState, Executor::kBatch> states;
  std::array<uint64_t, Executor::kBatch> before;  // the outputs' held and twin marks that stay, spread
  IoRoom<> room;
  NodeIo* const ios = room.at;
  const uint32_t* const table = ctx.slot_table.data();
  const uint8_t* const marks = view.marks;
  float* const at = view.data + f.begin;
  const size_t stride = view.stride, frames = f.size();
  const bool covers = whole_width(view, f);
  const NodeState* const run_states = ctx.states.data();
  const std::unique_ptr<Node>* const run_nodes = ctx.nodes.data();
  size_t count = 0;
  for (size_t k = 0; k < runs.size(); ++k) {
    const StepGroups::Run& r = runs[k];
    const std::span<const uint32_t> inputs(table + r.inputs, r.input_count);
    const std::span<const uint32_t> outputs(table + r.outputs, r.output_count);
    const NodeState state = run_states[r.node];
    if (state == NodeState::Silenced || state == NodeState::Settled) [[unlikely]] {
      if (action(state, ctx.zero_settled) == Action::Clear) clear_outputs(view, outputs, f);
      else mark_held(view, outputs, 0);
      continue;
    }
    nodes[count] = run_nodes[r.node].get();
    DORVEK_ASSERT(nodes[count] != nullptr, "index out of range: a step names a node past the plan's nodes");
    states[count] = state;
    uint64_t was;
    if (kFixed && r.input_count == kIns && r.output_count == kOuts) [[likely]]
      was = marked_record<kFixed, kIns, kOuts>(ios + count, marks, inputs, outputs, at, stride, frames, covers);
    else
      was = any_marked_record(ios + count, marks, inputs, outputs, at, stride, frames, covers);
    before[count] = state == NodeState::Running ? was : kMarksMove;
    ++count;
  }
  if (count == 0) return;
  nodes[0]->process_voices({nodes.data(), count}, {ios, count}, ex.context);
  for (size_t k = 0; k < count; ++k)
    if (held_after(ios[k]) != before[k]) marked_after_run(view, states[k], f, ios[k]);
}

// `marked_group_run` of each port count that unrolls, by inputs (0 to `kUnrolledIns`) and
// outputs (1 to `kUnrolledOuts`).
constexpr uint32_t kUnrolledIns = 8, kUnrolledOuts = 3;
using GroupRun = void (*)(Executor&, const PoolView&, std::span<const StepGroups::Run>, StepContext&, Frames) noexcept;
template <uint32_t kOuts, uint32_t... kIns>
constexpr std::array<GroupRun, sizeof...(kIns)> unrolled_runs(std::integer_sequence<uint32_t, kIns...>) noexcept {
  return {&marked_group_run<true, kIns, kOuts>...};
}
inline constexpr std::array<std::array<GroupRun, kUnrolledIns + 1>, kUnrolledOuts> kUnrolledRuns = {
    unrolled_runs<1>(std::make_integer_sequence<uint32_t, kUnrolledIns + 1>()),
    unrolled_runs<2>(std::make_integer_sequence<uint32_t, kUnrolledIns + 1>()),
    unrolled_runs<3>(std::make_integer_sequence<uint32_t, kUnrolledIns + 1>())};

// `marked_group_run` for the port counts of the group's first run.
void marked_group_runs(Executor& ex, const PoolView& view, std::span<const StepGroups::Run> runs, StepContext& ctx,
                       Frames f) noexcept {
  const uint32_t ins = runs.front().input_count, outs = runs.front().output_count;
  if (ins <= kUnrolledIns && outs >= 1 && outs <= kUnrolledOuts) return kUnrolledRuns[outs - 1][ins](ex, view, runs, ctx, f);
  marked_group_run<false, 0, 0>(ex, view, runs, ctx, f);
}

// The runs of one group of a plan's `StepGroups` through the kind's batched entry point: as
// `batched_shared_run`, from the runs as the groups fixed them.
void group_run(Executor& ex, const PoolView& view, std::span<const StepGroups::Run> runs, StepContext& ctx,
               Frames f) noexcept {
  if (all_marks(view)) return marked_group_runs(ex, view, runs, ctx, f);
  std::array<Node*, Executor::kBatch> nodes;  // the first `count` of each are set and read
  std::array<uint32_t, Executor::kBatch> rendered;
  IoRoom<> room;
  NodeIo* const ios = room.at;
  const uint32_t* const table = ctx.slot_table.data();
  size_t count = 0;
  for (size_t k = 0; k < runs.size(); ++k) {
    const StepGroups::Run& r = runs[k];
    const std::span<const uint32_t> inputs(table + r.inputs, r.input_count);
    const std::span<const uint32_t> outputs(table + r.outputs, r.output_count);
    switch (action(ctx.states[r.node], ctx.zero_settled)) {
      case Action::Clear: clear_outputs(view, outputs, f); continue;
      case Action::Skip: mark_held(view, outputs, 0); continue;
      case Action::Render: break;
    }
    nodes[count] = ctx.nodes[r.node].get();
    DORVEK_ASSERT(nodes[count] != nullptr, "index out of range: a step names a node past the plan's nodes");
    rendered[count] = r.node;
    ::new (static_cast<void*>(ios + count)) NodeIo(node_io(view, inputs, outputs, f.begin, f.begin, f.size()));
    ++count;
  }
  if (count == 0) return;
  nodes[0]->process_voices({nodes.data(), count}, {ios, count}, ex.context);
  for (size_t k = 0; k < count; ++k) after_run(view, ios[k].outputs, ctx.states[rendered[k]], f, ios[k]);
}

// Runs a shared step list with the result of running it in order, gathering batches (`gather`).
// The steps a batch needs run first, as a list of their own that batches in turn; it is shorter
// than the list it came from, so this ends.
void run_list(Executor& ex, const PoolView& view, std::span<const Step> steps, StepContext& ctx, Frames f) noexcept {
  Ahead ahead;
  Gathered g;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (ahead[i % ahead.size()]) {
      ahead[i % ahead.size()] = false;
      continue;
    }
    if (steps[i].kind() == Step::Kind::Run) {
      gather(steps, i, ctx, ahead, ex.marks, g);
      if (g.run_count >= 2) {
        if (g.needed_count > 0) {
          std::array<Step, Executor::kLookAhead> before;
          for (size_t k = 0; k < g.needed_count; ++k) before[k] = steps[g.needed[k]];
          run_list(ex, view, {before.data(), g.needed_count}, ctx, f);
        }
        batched_shared_run(ex, view, steps, g, ctx, f);
        for (size_t k = 1; k < g.run_count; ++k) ahead[g.runs[k] % ahead.size()] = true;
        for (size_t k = 0; k < g.needed_count; ++k) ahead[g.needed[k] % ahead.size()] = true;
        continue;
      }
    }
    block_step(ex, view, steps[i], ctx, f);
  }
}

// What one step of a shared list reads and writes, for `group_steps`; `wall`: nothing moves past it.
struct SlotUse {
  std::vector<uint32_t> reads;
  std::vector<uint32_t> writes;
  bool wall = false;
};

SlotUse slot_use(const Step& step, const StepContext& ctx) {
  SlotUse a;
  const auto range = [&](step::Range r, std::vector<uint32_t>& into) {
    if (uint64_t{r.start} + r.count > ctx.slot_table.size()) {
      a.wall = true;
      return;
    }
    const auto slots = ctx.slot_table.subspan(r.start, r.count);
    into.insert(into.end(), slots.begin(), slots.end());
  };
  switch (step.kind()) {
    case Step::Kind::Run: {
      const auto& s = std::get<step::Run>(step.op);
      range(s.inputs, a.reads);
      range(s.outputs, a.writes);
      if (s.node >= ctx.nodes.size() || !ctx.nodes[s.node] || s.node >= ctx.states.size()) a.wall = true;
      break;
    }
    case Step::Kind::Mix: {
      const auto& s = std::get<step::Mix>(step.op);
      range(s.sources, a.reads);
      a.writes.push_back(resolve(ctx, s.destination));
      break;
    }
    case Step::Kind::Knob: {
      const auto& s = std::get<step::Knob>(step.op);
      range(s.sources, a.reads);
      a.reads.push_back(s.base);
      a.writes.push_back(resolve(ctx, s.destination));
      break;
    }
    case Step::Kind::ScaledMix: {
      const auto& s = std::get<step::ScaledMix>(step.op);
      range(s.sources, a.reads);
      a.reads.push_back(resolve(ctx, s.scale));
      a.writes.push_back(resolve(ctx, s.destination));
      break;
    }
    case Step::Kind::VoiceSum: {
      const auto& s = std::get<step::VoiceSum>(step.op);
      range(s.sources, a.reads);
      a.reads.push_back(resolve(ctx, s.destination));
      a.writes.push_back(resolve(ctx, s.destination));
      break;
    }
    default: a.wall = true;
  }
  return a;
}

}  // namespace

void Executor::run(const PoolView& view, std::span<const Step> steps, StepContext& ctx) noexcept {
  run(Block{view.frames}, view, steps, ctx);
}

void Executor::run(Block window, const PoolView& view, std::span<const Step> steps, StepContext& ctx) noexcept {
  if (window.frames > view.frames)
    dorvek::fatal(fmt::format("window of {} inside a {}-frame view", window.frames, view.frames));
  DenormalGuard guard;
  context.frames = window.frames;
  const Frames f{0, window.frames};
  if (!batched_runs) {
    for (const Step& step : steps) block_step(*this, view, step, ctx, f);
    return;
  }
  run_list(*this, view, steps, ctx, f);
}

void Executor::run(const PoolView& view, std::span<const Step> steps, const StepGroups& groups,
                   StepContext& ctx) noexcept {
  // Groups made for this list with this slot table and these modules: their runs were checked then.
  if (!batched_runs || groups.order.size() != steps.size() || groups.runs.size() != groups.order.size() ||
      groups.table_size != ctx.slot_table.size() || groups.node_count != ctx.nodes.size() ||
      groups.node_count > ctx.states.size()) {
    run(view, steps, ctx);
    return;
  }
  DenormalGuard guard;
  context.frames = view.frames;
  const Frames f{0, view.frames};
  size_t begin = 0;
  for (const uint32_t end : groups.ends) {
    DORVEK_ASSERT(begin < end && end <= groups.order.size() && end - begin <= kBatch,
                  "index out of range: a step group past its order");
    if (end - begin == 1) {
      DORVEK_ASSERT(groups.order[begin] < steps.size(), "index out of range: a step group names a step past its list");
      block_step(*this, view, steps[groups.order[begin]], ctx, f);
    } else {
      group_run(*this, view, std::span(groups.runs).subspan(begin, end - begin), ctx, f);
    }
    begin = end;
  }
}

void Executor::run_voices(const PoolView& view, std::span<const Step> steps, std::span<StepContext> voices) noexcept {
  DenormalGuard guard;
  context.frames = view.frames;
  const Frames f{0, view.frames};
  if (!batched_runs) {
    for (StepContext& ctx : voices)
      for (const Step& step : steps) block_step(*this, view, step, ctx, f);
    return;
  }
  for (const Step& step : steps) {
    if (step.kind() == Step::Kind::Run) {
      batched_run(*this, view, std::get<step::Run>(step.op), voices, f);
      continue;
    }
    for (StepContext& ctx : voices) block_step(*this, view, step, ctx, f);
  }
}

void clear_voice_sums(const PoolView& view, std::span<const uint32_t> targets) noexcept {
  for (const uint32_t s : targets) {
    std::fill_n(view.left(s), view.frames, 0.0f);
    std::fill_n(view.right(s), view.frames, 0.0f);
    if (view.marks != nullptr) view.marks[s] = static_cast<uint8_t>((view.marks[s] & kMarkRead) | kMarkTwin);
  }
}

void finish_voice_sums(const PoolView& view, std::span<const uint32_t> targets) noexcept {
  for (const uint32_t s : targets)
    if (twin_at(view, s)) std::copy_n(view.left(s), view.frames, view.right(s));
}

void Executor::enter_island(const PoolView& view, std::span<const Step> body, StepContext& ctx) noexcept {
  DenormalGuard guard;
  BlockContext one = context;
  one.frames = 1;
  for (size_t frame = 0; frame < view.frames; ++frame) {
    const Frames f{frame, frame + 1};
    for (const Step& step : body) {
      switch (step.kind()) {
        case Step::Kind::Run: {
          const auto& s = std::get<step::Run>(step.op);
          island_run(one, view, ctx, s.inputs, s.outputs, s.node, frame, false);
          break;
        }
        case Step::Kind::RegisterRun: {
          const auto& s = std::get<step::RegisterRun>(step.op);
          island_run(one, view, ctx, s.inputs, s.outputs, s.node, frame, true);
          break;
        }
        case Step::Kind::Mix: {
          const auto& s = std::get<step::Mix>(step.op);
          sum_sources(view, ctx, s.sources, resolve(ctx, s.destination), f);
          break;
        }
        case Step::Kind::Knob: knob(view, ctx, std::get<step::Knob>(step.op), f); break;
        case Step::Kind::ScaledMix: scaled_mix(view, ctx, std::get<step::ScaledMix>(step.op), f); break;
        case Step::Kind::VoiceSum: voice_sum(view, ctx, std::get<step::VoiceSum>(step.op), f); break;
        case Step::Kind::RegisterRead: {
          const auto& s = std::get<step::RegisterRead>(step.op);
          register_copy(view, ctx, s.read, s.written, s.same_frame ? frame : 0, frame);
          break;
        }
        case Step::Kind::RegisterWrite: {
          const auto& s = std::get<step::RegisterWrite>(step.op);
          register_copy(view, ctx, s.read, s.written, frame, s.same_frame ? frame : 0);
          break;
        }
        case Step::Kind::Island: (void)part(islands, std::get<step::Island>(step.op).body); break;
      }
    }
  }
  // A mix inside the island held for one frame at a time: what it wrote says nothing about the block.
  for (const Step& step : body) {
    if (const auto* m = std::get_if<step::Mix>(&step.op)) mark_moving(view, resolve(ctx, m->destination));
    if (const auto* k = std::get_if<step::Knob>(&step.op)) mark_moving(view, resolve(ctx, k->destination));
    if (const auto* m = std::get_if<step::ScaledMix>(&step.op)) mark_moving(view, resolve(ctx, m->destination));
  }
}

void mark_reads(std::span<const Step> steps, std::span<const Step> islands, std::span<const uint32_t> slot_table,
                uint32_t voice_base, std::span<uint8_t> marks) {
  const auto all = [&] {
    for (uint8_t& m : marks) m |= kMarkRead;
  };
  const auto mark = [&](uint32_t ref) {
    const uint32_t s = slot_ref::resolve(ref, voice_base);
    if (s < marks.size()) marks[s] |= kMarkRead;
  };
  const auto mark_range = [&](step::Range r) {
    if (uint64_t{r.start} + r.count > slot_table.size()) {
      all();  // a list this one cannot follow: all read
      return;
    }
    for (uint32_t s : slot_table.subspan(r.start, r.count)) mark(s);
  };
  for (const Step& step : steps) {
    std::visit(
        [&](const auto& s) {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, step::Run> || std::is_same_v<S, step::RegisterRun>) {
            mark_range(s.inputs);
          } else if constexpr (std::is_same_v<S, step::Mix>) {
            mark_range(s.sources);
          } else if constexpr (std::is_same_v<S, step::Knob>) {
            mark_range(s.sources);
            mark(s.base);
          } else if constexpr (std::is_same_v<S, step::ScaledMix>) {
            mark_range(s.sources);
            mark(s.scale);
          } else if constexpr (std::is_same_v<S, step::VoiceSum>) {
            mark_range(s.sources);
            mark(s.destination);
          } else if constexpr (std::is_same_v<S, step::RegisterRead> || std::is_same_v<S, step::RegisterWrite>) {
            mark(s.read);
            mark(s.written);
          } else if constexpr (std::is_same_v<S, step::Island>) {
            if (uint64_t{s.body.start} + s.body.count > islands.size())
              all();
            else
              mark_reads(islands.subspan(s.body.start, s.body.count), islands, slot_table, voice_base, marks);
          } else {
            static_assert(sizeof(S) == 0, "every step kind says what it reads");
          }
        },
        step.op);
  }
}

StepGroups group_steps(std::span<const Step> steps, const StepContext& ctx) {
  const size_t n = steps.size();
  std::vector<SlotUse> use;
  use.reserve(n);
  for (const Step& step : steps) use.push_back(slot_use(step, ctx));

  // Step b waits for step a (a before b in the list) when one of them writes a slot the other
  // reads or writes, and for every step on the other side of a wall.
  std::vector<std::vector<uint32_t>> next(n);
  std::vector<uint32_t> waiting(n, 0);
  const auto edge = [&](uint32_t a, uint32_t b) {
    if (a == b) return;
    next[a].push_back(b);
    ++waiting[b];
  };
  std::unordered_map<uint32_t, uint32_t> writer;
  std::unordered_map<uint32_t, std::vector<uint32_t>> readers;
  std::vector<uint32_t> since_wall;
  std::optional<uint32_t> wall;
  for (uint32_t j = 0; j < n; ++j) {
    const SlotUse& a = use[j];
    if (wall) edge(*wall, j);
    if (a.wall) {
      for (uint32_t k : since_wall) edge(k, j);
      since_wall.clear();
      writer.clear();
      readers.clear();
      wall = j;
      continue;
    }
    for (uint32_t r : a.reads)
      if (const auto w = writer.find(r); w != writer.end()) edge(w->second, j);
    for (uint32_t s : a.writes) {
      if (const auto w = writer.find(s); w != writer.end()) edge(w->second, j);
      auto& rs = readers[s];
      for (uint32_t r : rs) edge(r, j);
      rs.clear();
      writer[s] = j;
    }
    for (uint32_t r : a.reads) readers[r].push_back(j);
    since_wall.push_back(j);
  }

  // Ready steps run as early as they can: any ready step that is not a module run first, one at a
  // time; otherwise the earliest ready module run, with the ready runs of its kind after it in
  // list order. Steps ready together share no slot that one of them writes.
  const auto kind_of = [&](uint32_t j) -> const std::type_info* {
    if (use[j].wall || steps[j].kind() != Step::Kind::Run) return nullptr;
    const Node& n = *ctx.nodes[std::get<step::Run>(steps[j].op).node];
    return &typeid(n);
  };
  std::set<uint32_t> ready_runs, ready_other;
  const auto make_ready = [&](uint32_t j) { (kind_of(j) ? ready_runs : ready_other).insert(j); };
  for (uint32_t j = 0; j < n; ++j)
    if (waiting[j] == 0) make_ready(j);
  StepGroups groups;
  groups.order.reserve(n);
  groups.runs.reserve(n);
  groups.table_size = ctx.slot_table.size();
  groups.node_count = ctx.nodes.size();
  std::vector<uint32_t> group;
  while (!ready_runs.empty() || !ready_other.empty()) {
    group.clear();
    if (!ready_other.empty()) {
      group.push_back(*ready_other.begin());
      ready_other.erase(ready_other.begin());
    } else {
      const std::type_info* kind = kind_of(*ready_runs.begin());
      for (auto it = ready_runs.begin(); it != ready_runs.end() && group.size() < Executor::kBatch;) {
        if (*kind_of(*it) == *kind) {
          group.push_back(*it);
          it = ready_runs.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (uint32_t j : group) {
      groups.order.push_back(j);
      StepGroups::Run run;
      if (group.size() > 1) {  // module runs whose ranges and module `slot_use` checked
        const auto& s = std::get<step::Run>(steps[j].op);
        run = {s.node, s.inputs.start, s.inputs.count, s.outputs.start, s.outputs.count};
      }
      groups.runs.push_back(run);
      for (uint32_t b : next[j])
        if (--waiting[b] == 0) make_ready(b);
    }
    groups.ends.push_back(static_cast<uint32_t>(groups.order.size()));
  }
  DORVEK_ASSERT(groups.order.size() == n, "every step of a list is in its groups");
  return groups;
}

}  // namespace vesk
