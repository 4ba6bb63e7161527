#pragma once
// The math kinds' declarations.

#include "vesk_node/spec.hpp"

namespace vesk::nodes::math {
namespace abs { extern const ModuleSpec ABS; }
namespace add { extern const ModuleSpec ADD; }
namespace clamp { extern const ModuleSpec CLAMP; }
namespace divide { extern const ModuleSpec DIVIDE; }
namespace floor { extern const ModuleSpec FLOOR; }
namespace integrator { extern const ModuleSpec INTEGRATOR; }
namespace lerp { extern const ModuleSpec LERP; }
namespace max { extern const ModuleSpec MAX; }
namespace min { extern const ModuleSpec MIN; }
namespace modulo { extern const ModuleSpec MODULO; }
namespace multiply { extern const ModuleSpec MULTIPLY; }
namespace reciprocal { extern const ModuleSpec RECIPROCAL; }
namespace round { extern const ModuleSpec ROUND; }
namespace sqrt { extern const ModuleSpec SQRT; }
namespace square { extern const ModuleSpec SQUARE; }
namespace subtract { extern const ModuleSpec SUBTRACT; }
}  // namespace vesk::nodes::math
