#pragma once
// The equal-power panner `pan` and `pan_cv` share; `pan_cv` clamps its position to ±1.

#include <algorithm>
#include <bit>
#include <cstdint>
#include "vesk_node/dsp_math.hpp"
#include <cmath>

#include "vesk_node/node.hpp"

namespace vesk::nodes::mix {

template <bool kClamp>
class Panner final : public Node {
  // The inputs, in the order of `pan`'s and `pan_cv`'s input ports.
  enum Input : size_t { kInIn = 0, kInPan = 1 };

 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn in = io.input(kInIn), pan = io.input(kInPan);
    SlotOut out = io.output(0);
    float last = NAN, gl = 0, gr = 0;
    bool still = io.frames > 0;
    for (size_t i = 1; i < io.frames; ++i)
      still &= std::bit_cast<uint32_t>(pan.left[i]) == std::bit_cast<uint32_t>(pan.left[0]);
    if (still) {
      // One position for the whole block: two gains, then loops the compiler runs several frames
      // at a time.
      gains(pan.left[0], gl, gr);
      for (size_t i = 0; i < io.frames; ++i) out.left[i] = in.left[i] * gl;
      for (size_t i = 0; i < io.frames; ++i) out.right[i] = in.right[i] * gr;
      return;
    }
    for (size_t i = 0; i < io.frames; ++i) {
      const float p = pan.left[i];
      if (!(p == last)) {
        gains(p, gl, gr);
        last = p;
      }
      out.left[i] = in.left[i] * gl;
      out.right[i] = in.right[i] * gr;
    }
  }

 private:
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
