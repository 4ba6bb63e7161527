#pragma once
// The equal-power panner `pan` and `pan_cv` share; `pan_cv` clamps its position to ±1.

#include <algorithm>
#include <cmath>

#include "vesk_node/node.hpp"

namespace vesk::nodes::mix {

template <bool kClamp>
class Panner final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn in = io.input(0), pan = io.input(1);
    SlotOut out = io.output(0);
    float last = NAN, gl = 0, gr = 0;
    for (size_t i = 0; i < io.frames; ++i) {
      const float p = pan.left[i];
      if (!(p == last)) {
        const float theta = ((kClamp ? std::clamp(p, -1.0f, 1.0f) : p) + 1.0f) * 0.78539816f;
        gl = std::cos(theta);
        gr = std::sin(theta);
        last = p;
      }
      out.left[i] = in.left[i] * gl;
      out.right[i] = in.right[i] * gr;
    }
  }
};

using Pan = Panner<false>;
using PanCv = Panner<true>;

}  // namespace vesk::nodes::mix
