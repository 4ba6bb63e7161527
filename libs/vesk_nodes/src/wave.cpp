/*
 * Shapes an incoming phase into a waveform, separately for each channel, passing shape_ the
 * wrapped phase and its step since the frame before.
 */
#include "vesk_nodes/wave.hpp"
#include "vesk_node/dsp_math.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "vesk_nodes/blep.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::wave {

using blep::fold_ramp;
using blep::fold_step;

void PhaseMap::process(NodeIo& io, const BlockContext&) noexcept {
  const auto in = io.input(kInPhase);
  auto out = io.output(kOutOut);
  const std::span<const float> ins[2] = {in.left, in.right};
  const std::span<float> outs[2] = {out.left, out.right};
  for (size_t i = 0; i < io.frames; ++i) {
    for (size_t c = 0; c < 2; ++c) {
      const float p = wrap(ins[c][i]);
      // Wrapped as well, so a rising phase that passes its wrap point still gives the short step.
      const float d = wrap(p - previous_[c]);
      outs[c][i] = shape_(p, d);
      previous_[c] = p;
    }
  }
}

}  // namespace vesk::nodes::wave
