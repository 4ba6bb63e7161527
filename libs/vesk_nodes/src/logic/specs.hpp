#pragma once
// The logic kinds' declarations.

#include "vesk_node/spec.hpp"

namespace vesk::nodes::logic {
namespace and_gate { extern const ModuleSpec AND; }
namespace clock_divide { extern const ModuleSpec CLOCK_DIVIDE; }
namespace clock_mult { extern const ModuleSpec CLOCK_MULT; }
namespace comparator { extern const ModuleSpec COMPARATOR; }
namespace euclid { extern const ModuleSpec EUCLID; }
namespace flip_flop { extern const ModuleSpec FLIP_FLOP; }
namespace gate_length { extern const ModuleSpec GATE_LENGTH; }
namespace latch { extern const ModuleSpec LATCH; }
namespace not_gate { extern const ModuleSpec NOT; }
namespace or_gate { extern const ModuleSpec OR; }
namespace ratchet { extern const ModuleSpec RATCHET; }
namespace sample_hold { extern const ModuleSpec SAMPLE_HOLD; }
namespace xor_gate { extern const ModuleSpec XOR; }
}  // namespace vesk::nodes::logic
