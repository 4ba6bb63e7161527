#pragma once
// The delay kinds' declarations.

#include "vesk_node/spec.hpp"

namespace vesk::nodes::delay {
namespace allpass { extern const ModuleSpec ALLPASS; }
namespace block_delay { extern const ModuleSpec BLOCK_DELAY; }
namespace chorus { extern const ModuleSpec CHORUS; }
namespace comb { extern const ModuleSpec COMB; }
namespace echo { extern const ModuleSpec DELAY; }
namespace flanger { extern const ModuleSpec FLANGER; }
namespace lag_delay { extern const ModuleSpec LAG_DELAY; }
namespace mod_delay { extern const ModuleSpec MOD_DELAY; }
namespace phaser { extern const ModuleSpec PHASER; }
namespace unit_delay { extern const ModuleSpec UNIT_DELAY; }
}  // namespace vesk::nodes::delay
