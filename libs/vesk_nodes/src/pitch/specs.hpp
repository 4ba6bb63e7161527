/*
 * Declares the pitch specs for pitch.cpp to register; the extern declarations also give these
 * const objects external linkage, which they would otherwise lack at their definitions.
 */
#pragma once
// The pitch kinds' declarations.

#include <array>

#include "vesk_node/spec.hpp"

namespace vesk::nodes::pitch {
namespace freq_to_pitch { extern const ModuleSpec FREQ_TO_PITCH; }
namespace octaver { extern const ModuleSpec OCTAVER; }
namespace pitch_quantize {
extern const ModuleSpec PITCH_QUANTIZE;
extern const std::array<ArraySpec, 1> ARRAYS;
}  // namespace pitch_quantize
namespace pitch_to_freq { extern const ModuleSpec PITCH_TO_FREQ; }
namespace transpose { extern const ModuleSpec TRANSPOSE; }
}  // namespace vesk::nodes::pitch
