#pragma once
// The equal-power panner `pan` and `pan_cv` share; `pan_cv` clamps its position to ±1.

#include <emmintrin.h>

#include <algorithm>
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
    if (n == 0) return;
    // The first frame's gains while the position holds its bits (most blocks, whole), four frames
    // at a time; from the first frame that leaves them on, gains recomputed as the position moves.
    const float* p = pan.left.data();
    const float* xl = in.left.data();
    const float* xr = in.right.data();
    float* yl = out.left.data();
    float* yr = out.right.data();
    float last = p[0], gl = 0, gr = 0;
    gains(last, gl, gr);
    const __m128 p0 = _mm_set1_ps(p[0]), gl4 = _mm_set1_ps(gl), gr4 = _mm_set1_ps(gr);
    size_t i = 0;
    for (; i + 4 <= n && same4(_mm_loadu_ps(p + i), p0); i += 4) {
      _mm_storeu_ps(yl + i, _mm_mul_ps(_mm_loadu_ps(xl + i), gl4));
      _mm_storeu_ps(yr + i, _mm_mul_ps(_mm_loadu_ps(xr + i), gr4));
    }
    for (; i < n; ++i) {
      if (!(p[i] == last)) {
        gains(p[i], gl, gr);
        last = p[i];
      }
      yl[i] = xl[i] * gl;
      yr[i] = xr[i] * gr;
    }
  }

 private:
  // Four lanes holding the same bits in `a` and `b`.
  static bool same4(__m128 a, __m128 b) noexcept {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(a), _mm_castps_si128(b))) == 0xFFFF;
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
