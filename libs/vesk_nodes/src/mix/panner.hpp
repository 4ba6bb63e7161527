#pragma once
// The equal-power panner `pan` and `pan_cv` share; `pan_cv` clamps its position to ±1.

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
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
    const size_t n = io.frames;
    float last = NAN, gl = 0, gr = 0;
    if (n > 0 && std::memcmp(pan.left.data(), pan.left.data() + 1, (n - 1) * sizeof(float)) == 0) {
      // One position for the whole block: two gains, then both channels four frames at a time.
      gains(pan.left[0], gl, gr);
      scale(in.left.data(), gl, out.left.data(), n);
      scale(in.right.data(), gr, out.right.data(), n);
      return;
    }
    for (size_t i = 0; i < n; ++i) {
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
  // y[i] = x[i] · g over `n` frames.
  static void scale(const float* x, float g, float* y, size_t n) noexcept {
    const __m128 g4 = _mm_set1_ps(g);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(y + i, _mm_mul_ps(_mm_loadu_ps(x + i), g4));
    for (; i < n; ++i) y[i] = x[i] * g;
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
