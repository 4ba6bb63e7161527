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

// The common cases first (a phase a small step past either end); each gives exactly what the
// general form gives.
float wrap(float v) noexcept {
  if (v >= 0.0f && v < 1.0f) return v;
  if (v >= 1.0f && v < 2.0f) return v - 1.0f;
  if (v < 0.0f && v > -1.0f) return v + 1.0f;
  float r = v - util::trunc_f32(v);
  if (r < 0.0f) r += 1.0f;
  return r;
}

double wrap(double v) noexcept {
  if (v >= 0.0 && v < 1.0) return v;
  if (v >= 1.0 && v < 2.0) return v - 1.0;
  if (v < 0.0 && v > -1.0) return v + 1.0;
  double r = v - util::trunc_f64(v);
  if (r < 0.0) r += 1.0;
  return r;
}

float saw(float p, float dt) noexcept { return 2.0f * p - 1.0f - 2.0f * fold_step(p, dt); }

float triangle(float p, float dt) noexcept {
  const float naive = p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
  return naive + 8.0f * std::fabs(dt) * (fold_ramp(p, dt) - fold_ramp(wrap(p - 0.5f), dt));
}

float ramp(float p, float) noexcept { return p; }

float sine(float p, float) noexcept { return dsp::sin_turns(p); }

float square(float p, float dt) noexcept {
  return 2.0f * (fold_step(p, dt) - fold_step(wrap(p - 0.5f), dt)) + (p < 0.5f ? 1.0f : -1.0f);
}

float phase_f32(double phase) noexcept {
  float p = static_cast<float>(phase);
  // Rounded up: step down to the float below (p > 0 then, so one less in its bits). Branchless,
  // since rounding goes either way about half the time.
  uint32_t bits;
  std::memcpy(&bits, &p, sizeof bits);
  bits -= static_cast<uint32_t>(static_cast<double>(p) > phase);
  std::memcpy(&p, &bits, sizeof p);
  return p < 0.99999994f ? p : 0.99999994f;
}

void PhaseMap::process(NodeIo& io, const BlockContext&) noexcept {
  const auto in = io.input(kInPhase);
  auto out = io.output(0);
  const std::span<const float> ins[2] = {in.left, in.right};
  const std::span<float> outs[2] = {out.left, out.right};
  for (size_t i = 0; i < io.frames; ++i) {
    for (size_t c = 0; c < 2; ++c) {
      const float p = wrap(ins[c][i]);
      const float d = wrap(p - previous_[c]);
      outs[c][i] = shape_(p, d);
      previous_[c] = p;
    }
  }
}

}  // namespace vesk::nodes::wave
