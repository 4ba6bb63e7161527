#pragma once
// The shaper kinds' declarations.

#include <cstdint>

#include "vesk_node/spec.hpp"

namespace vesk::nodes::shaper {
namespace chebyshev {
extern const ModuleSpec CHEBYSHEV;
// T_n(x clamped to ±1) for the order n carried by p, and its first and second antiderivatives.
float curve(float x, float p);
double cheb_integral(float x, float p);
double cheb_integral_2(float x, float p);
// J_n(y), the second antiderivative of T_n on [−1, 1].
double cheb_i2(uint32_t n, double y);
}  // namespace chebyshev
namespace curve { extern const ModuleSpec CURVE; }
namespace drive { extern const ModuleSpec DRIVE_SPEC; }
namespace hard_clip { extern const ModuleSpec HARD_CLIP; }
namespace quantize_bits { extern const ModuleSpec QUANTIZE_BITS; }
namespace rectify { extern const ModuleSpec RECTIFY; }
namespace wavefold { extern const ModuleSpec WAVEFOLD; }
}  // namespace vesk::nodes::shaper
