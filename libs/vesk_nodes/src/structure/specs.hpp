#pragma once
// The structure kinds' declarations: the inside faces of a subgrid's exterior ports.

#include "vesk_node/spec.hpp"

namespace vesk::nodes::structure {
namespace port_in { extern const ModuleSpec PORT_IN; }
namespace port_out { extern const ModuleSpec PORT_OUT; }
}  // namespace vesk::nodes::structure
