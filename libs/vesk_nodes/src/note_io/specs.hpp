/*
 * Declares the specs of the note kinds, one namespace per kind, so that declare() can add them to
 * the row without seeing how they are built. The clip also exposes the array table that is
 * registered with it.
 */
#pragma once
// The note input and output kinds' declarations.

#include <array>

#include "vesk_node/spec.hpp"

namespace vesk::nodes::note_io {
namespace clip {
extern const ModuleSpec CLIP;
extern const std::array<ArraySpec, 1> ARRAYS;
}  // namespace clip
namespace gate_in { extern const ModuleSpec GATE_IN; }
namespace keyboard { extern const ModuleSpec KEYBOARD; }
namespace macro_in { extern const ModuleSpec MACRO_IN; }
namespace pitch_in { extern const ModuleSpec PITCH_IN; }
namespace pressure_in { extern const ModuleSpec PRESSURE_IN; }
namespace timbre_in { extern const ModuleSpec TIMBRE_IN; }
namespace velocity_in { extern const ModuleSpec VELOCITY_IN; }
}  // namespace vesk::nodes::note_io
