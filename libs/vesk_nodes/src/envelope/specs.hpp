#pragma once
// The envelope kinds' declarations.

#include "vesk_node/spec.hpp"

namespace vesk::nodes::envelope {
namespace ad_env { extern const ModuleSpec AD_ENV; }
namespace adsr_env { extern const ModuleSpec ADSR_ENV; }
}  // namespace vesk::nodes::envelope
