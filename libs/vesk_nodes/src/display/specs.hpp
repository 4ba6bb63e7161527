#pragma once
// The display kinds' declarations and their shared copy.

#include "vesk_node/io.hpp"
#include "vesk_node/spec.hpp"

namespace vesk::nodes::display {
// Copies the first `frames` samples of each channel of input 0 into output 0.
// audio thread: no lock, no allocation
void pass_through(NodeIo& io, const BlockContext& ctx) noexcept;

namespace scope { extern const ModuleSpec SCOPE; }
namespace spectrum { extern const ModuleSpec SPECTRUM; }
namespace vu { extern const ModuleSpec VU; }
namespace xy { extern const ModuleSpec XY; }
}  // namespace vesk::nodes::display
