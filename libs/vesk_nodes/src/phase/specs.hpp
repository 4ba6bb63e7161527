#pragma once
// The phase kinds' declarations.

#include "vesk_node/spec.hpp"

namespace vesk::nodes::phase {
namespace phase_bend { extern const ModuleSpec PHASE_BEND; }
namespace phase_mirror { extern const ModuleSpec PHASE_MIRROR; }
namespace phase_scaler { extern const ModuleSpec PHASE_SCALER; }
namespace phase_shift { extern const ModuleSpec PHASE_SHIFT; }
namespace phase_to_saw { extern const ModuleSpec PHASE_TO_SAW; }
namespace phase_to_sine { extern const ModuleSpec PHASE_TO_SINE; }
namespace phase_to_triangle { extern const ModuleSpec PHASE_TO_TRIANGLE; }
namespace phase_wrap { extern const ModuleSpec PHASE_WRAP; }
namespace phasor { extern const ModuleSpec PHASOR; }
}  // namespace vesk::nodes::phase
