#pragma once
// The oscillator kinds' declarations.

#include "vesk_node/registry.hpp"
#include "vesk_node/spec.hpp"

namespace vesk::nodes::oscillator {
namespace pulse_osc { extern const ModuleSpec PULSE_OSC; }
namespace sampler {
extern const ModuleSpec SAMPLER;
extern const ArraySpec ARRAYS[2];        // `slices` and `beats`
extern const SampleDecl SAMPLES[1];      // the `sample` slot
}  // namespace sampler
namespace saw_osc { extern const ModuleSpec SAW_OSC; }
namespace sine_osc { extern const ModuleSpec SINE_OSC; }
namespace sub_osc { extern const ModuleSpec SUB_OSC; }
namespace swarm_osc { extern const ModuleSpec SWARM_OSC; }
namespace triangle_osc { extern const ModuleSpec TRIANGLE_OSC; }
}  // namespace vesk::nodes::oscillator
