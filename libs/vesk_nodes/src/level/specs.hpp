#pragma once
// The level kinds' declarations.

#include "vesk_node/spec.hpp"

namespace vesk::nodes::level {
namespace attenuvert { extern const ModuleSpec ATTENUVERT; }
namespace average { extern const ModuleSpec AVERAGE; }
namespace bias { extern const ModuleSpec BIAS; }
namespace compressor { extern const ModuleSpec COMPRESSOR; }
namespace db_to_lin { extern const ModuleSpec DB_TO_LIN; }
namespace expander { extern const ModuleSpec EXPANDER; }
namespace gain { extern const ModuleSpec GAIN; }
namespace invert { extern const ModuleSpec INVERT; }
namespace limiter { extern const ModuleSpec LIMITER; }
namespace noise_gate { extern const ModuleSpec NOISE_GATE; }
namespace vca { extern const ModuleSpec VCA; }
}  // namespace vesk::nodes::level
