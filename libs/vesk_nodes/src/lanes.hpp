#pragma once
// The batched kernels' plumbing: voices taken four at a time, one per SIMD lane, and frames moved
// between the voices' slots and the lanes.

#include <bit>
#include <span>

#include "vesk_node/node.hpp"
#include "vesk_node/simd.hpp"

namespace vesk::nodes::lanes {

using simd::F4;

// Runs `four(voices, ios, ctx)` on each whole group of four voices, `process` on the rest.
// audio thread: no lock, no allocation
template <typename Four>
void by_fours(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx, Four four) noexcept {
  size_t v = 0;
  for (; v + 4 <= voices.size(); v += 4) four(voices.subspan(v, 4), ios.subspan(v, 4), ctx);
  for (; v < voices.size(); ++v) voices[v]->process(ios[v], ctx);
}

// Runs `wide(voices, ios, ctx)` on each whole group of `Wide` voices, then `four` on each whole
// group of four left, then `process` on the rest.
// audio thread: no lock, no allocation
template <size_t Wide, typename WideFn, typename FourFn>
void by_groups(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx, WideFn wide,
               FourFn four) noexcept {
  size_t v = 0;
  for (; v + Wide <= voices.size(); v += Wide) wide(voices.subspan(v, Wide), ios.subspan(v, Wide), ctx);
  by_fours(voices.subspan(v), ios.subspan(v), ctx, four);
}

// Fatal where `io` has fewer than `count` inputs: what `NodeIo::input` checks at every call, for
// a kernel that then reads its inputs' channels by `left_of`.
// audio thread: no lock, no allocation
inline void require_inputs(const NodeIo& io, size_t count) noexcept {
  if (io.inputs.size() < count) io_detail::out_of_bounds("input", count - 1, io.inputs.size());
}
// Input i's left channel (its right one `stride` on), i below the count `require_inputs` checked.
// audio thread: no lock, no allocation
inline const float* left_of(const NodeIo& io, size_t i) noexcept {
  return io.pool_read + size_t{io.inputs[i]} * io.stride * 2;
}

// Marks outputs [0, count) taken at once, with `NodeIo::output`'s checks (fatal past the outputs
// list, or where one was taken already), for a kernel that then writes them through `out_left`.
// audio thread: no lock, no allocation
inline void take_outputs(NodeIo& io, size_t count) noexcept {
  if (io.outputs.size() < count || count >= 32) io_detail::out_of_bounds("output", count - 1, io.outputs.size());
  const uint32_t all = (uint32_t{1} << count) - 1;
  if ((io.taken & all) != 0) io_detail::output_taken_twice(static_cast<size_t>(std::countr_zero(io.taken & all)));
  io.taken |= all;
}
// Output i's left channel (its right one `stride` on), i below the count `take_outputs` took.
// audio thread: no lock, no allocation
inline float* out_left(const NodeIo& io, size_t i) noexcept {
  return io.pool_write + size_t{io.outputs[i]} * io.stride * 2;
}

// Frame i of one channel of four inputs, lane l from input l.
// audio thread: no lock, no allocation
inline F4 gather(const SlotIn* s, bool right, size_t i) noexcept {
  return right ? F4::set(s[0].right[i], s[1].right[i], s[2].right[i], s[3].right[i])
               : F4::set(s[0].left[i], s[1].left[i], s[2].left[i], s[3].left[i]);
}

// Lane l into frame i of one channel of output l.
// audio thread: no lock, no allocation
inline void scatter(const SlotOut* s, bool right, size_t i, F4 v) noexcept {
  alignas(16) float e[4];
  v.store_aligned(e);
  for (size_t l = 0; l < 4; ++l) (right ? s[l].right : s[l].left)[i] = e[l];
}

// Two coefficients per lane, each `Coef(input, sample rate)` of one input, recomputed at frame 0
// and in the lanes where either input moved (each lane gets what its own `process` computes).
template <float (*Coef)(float, float)>
class CoefPair {
 public:
  // audio thread: no lock, no allocation
  void update(const SlotIn* a, const SlotIn* b, size_t i, float sample_rate) noexcept {
    const F4 a4 = gather(a, false, i), b4 = gather(b, false, i);
    const int moved = i == 0 ? 15 : bits((a4 != a_) | (b4 != b_));
    if (moved == 0) return;
    for (size_t l = 0; l < 4; ++l)
      if (moved & (1 << l)) {
        x_[l] = Coef(a[l].left[i], sample_rate);
        y_[l] = Coef(b[l].left[i], sample_rate);
      }
    first = F4::load_aligned(x_), second = F4::load_aligned(y_);
    a_ = a4, b_ = b4;
  }
  F4 first = F4::zero(), second = F4::zero();

 private:
  F4 a_ = F4::zero(), b_ = F4::zero();
  alignas(16) float x_[4] = {}, y_[4] = {};
};

}  // namespace vesk::nodes::lanes
