#pragma once
// The equal-power panner `pan` and `pan_cv` share; `pan_cv` clamps its position to ±1.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>

#include "vesk_node/dsp_math.hpp"
#include "vesk_node/node.hpp"
#include "vesk_node/simd.hpp"

namespace vesk::nodes::mix {

template <bool kClamp>
class Panner final : public Node {
  // The inputs and the output, in the order of `pan`'s and `pan_cv`'s ports.
  enum Input : size_t { kInIn = 0, kInPan = 1 };
  enum Output : size_t { kOutOut = 0 };

 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    if (io.frames == 0) return;
    if (io.holds(kInPan)) return held<4>(io);
    moving(io);
  }

  // Several panners at once (the same kind over several voices or modules): those whose position
  // holds through the block scale eight frames to a step where the processor has AVX2 (the same
  // products, frame by frame), the others run as `process` runs them.
  // audio thread: no lock, no allocation
  void process_voices(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept override {
    const size_t count = std::min(voices.size(), ios.size());
    if (simd::wide()) return held_wide(voices.first(count), ios.first(count));
    for (size_t v = 0; v < count; ++v) voices[v]->process(ios[v], ctx);
  }

 private:
  VESK_SIMD_WIDE static void held_wide(std::span<Node* const> voices, std::span<NodeIo> ios) noexcept {
    for (size_t v = 0; v < voices.size(); ++v) {
      auto* node = static_cast<Panner*>(voices[v]);
      if (ios[v].frames == 0) continue;
      if (ios[v].holds(kInPan)) node->template held<8>(ios[v]);
      else node->moving(ios[v]);
    }
    simd::leave_wide();  // back to SSE code (unoptimised builds do not clear them on their own)
  }

  // A position held through the block (a knob between its moves): one pair of gains, kept from
  // the last block while the position keeps its bits.
  template <size_t N>
  VESK_SIMD_INLINE void held(NodeIo& io) noexcept {
    using F = simd::Floats<N>;
    const SlotIn in = io.input(kInIn);
    const float at = io.input(kInPan).left[0];
    SlotOut out = io.output(kOutOut);
    const size_t n = io.frames;
    if (!kept_ || std::bit_cast<uint32_t>(at) != kept_at_) {
      gains(at, kept_l_, kept_r_);
      kept_at_ = std::bit_cast<uint32_t>(at);
      kept_ = true;
    }
    const float gl = kept_l_, gr = kept_r_;
    const float* xl = in.left.data();
    const float* xr = io.both_alike(kInIn) ? xl : in.right.data();  // a mono voice: one channel read
    float* yl = out.left.data();
    float* yr = out.right.data();
    const F l = F::splat(gl), r = F::splat(gr);
    size_t i = 0;
    for (; i + N <= n; i += N) {
      (F::load(xl + i) * l).store(yl + i);
      (F::load(xr + i) * r).store(yr + i);
    }
    for (; i < n; ++i) yl[i] = xl[i] * gl, yr[i] = xr[i] * gr;
  }

  // A moving position: four frames at a time, the running gains while the position holds their
  // position's bits, else the four frames' own gains at once, the last of them running on.
  void moving(NodeIo& io) noexcept {
    const SlotIn in = io.input(kInIn), pan = io.input(kInPan);
    SlotOut out = io.output(kOutOut);
    const size_t n = io.frames;
    const float* p = pan.left.data();
    const float* xl = in.left.data();
    const float* xr = io.both_alike(kInIn) ? xl : in.right.data();
    float* yl = out.left.data();
    float* yr = out.right.data();
    float last = p[0], gl = 0, gr = 0;
    gains(last, gl, gr);
    using simd::F4;
    F4 held = F4::splat(last), gl4 = F4::splat(gl), gr4 = F4::splat(gr);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const F4 at = F4::load(p + i);
      F4 l4 = gl4, r4 = gr4;
      if (!same4(at, held)) {
        gains(at, l4, r4);
        held = simd::permute<3, 3, 3, 3>(at);
        gl4 = simd::permute<3, 3, 3, 3>(l4);
        gr4 = simd::permute<3, 3, 3, 3>(r4);
      }
      (F4::load(xl + i) * l4).store(yl + i);
      (F4::load(xr + i) * r4).store(yr + i);
    }
    last = held.first(), gl = gl4.first(), gr = gr4.first();
    for (; i < n; ++i) {
      if (!(p[i] == last)) {
        gains(p[i], gl, gr);
        last = p[i];
      }
      yl[i] = xl[i] * gl;
      yr[i] = xr[i] * gr;
    }
  }

  // The gains of the last held position and its bits (`kept_` once there is one).
  bool kept_ = false;
  uint32_t kept_at_ = 0;
  float kept_l_ = 0, kept_r_ = 0;

  // Four lanes holding the same bits in `a` and `b`.
  static bool same4(simd::F4 a, simd::F4 b) noexcept {
    return all(as_ints(a) == as_ints(b));
  }
  // `gains` of four positions, lane by lane the same operations.
  static void gains(simd::F4 p, simd::F4& gl, simd::F4& gr) noexcept {
    using simd::F4;
    // std::clamp's order: below −1 reads −1, above 1 reads 1, not-a-number stays.
    if constexpr (kClamp) p = min(F4::splat(1.0f), max(F4::splat(-1.0f), p));
    const F4 turns = (p + F4::splat(1.0f)) * F4::splat(0.125f);
    gl = dsp::lanes::cos_turns(turns);
    gr = dsp::lanes::sin_turns(turns);
  }
  static void gains(float p, float& gl, float& gr) noexcept {
    // θ = (p + 1) · π/4, in turns (p + 1)/8: scaling by 1/8 is exact.
    const float turns = ((kClamp ? std::clamp(p, -1.0f, 1.0f) : p) + 1.0f) * 0.125f;
    gl = dsp::cos_turns(turns);
    gr = dsp::sin_turns(turns);
  }
};

using Pan = Panner<false>;
using PanCv = Panner<true>;

}  // namespace vesk::nodes::mix
