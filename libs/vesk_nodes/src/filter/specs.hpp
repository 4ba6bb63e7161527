#pragma once
// The filter kinds' declarations.

#include "vesk_node/spec.hpp"

namespace vesk::nodes::filter {
namespace acid_filter { extern const ModuleSpec ACID_FILTER; }
namespace dc_block { extern const ModuleSpec DC_BLOCK; }
namespace dj_filter { extern const ModuleSpec DJ_FILTER; }
namespace eq_bell { extern const ModuleSpec EQ_BELL; }
namespace eq_shelf { extern const ModuleSpec EQ_SHELF; }
namespace ladder { extern const ModuleSpec LADDER; }
namespace lag { extern const ModuleSpec LAG; }
namespace notch { extern const ModuleSpec NOTCH; }
namespace one_pole { extern const ModuleSpec ONE_POLE; }
namespace svf { extern const ModuleSpec SVF; }
}  // namespace vesk::nodes::filter
