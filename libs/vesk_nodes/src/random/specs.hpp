#pragma once
// The random kinds' declarations.

#include "vesk_node/spec.hpp"

namespace vesk::nodes::random {
namespace chance { extern const ModuleSpec CHANCE; }
namespace dice { extern const ModuleSpec DICE; }
namespace walk { extern const ModuleSpec WALK; }
namespace white_noise { extern const ModuleSpec WHITE_NOISE; }
}  // namespace vesk::nodes::random
