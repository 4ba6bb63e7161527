#pragma once
// The patch the application starts from when it reopens none, and the one an effect starts from.

#include "vesk_engine/edit/builder.hpp"

namespace vesk {
class Registry;
}

namespace vesk::default_patch {

// A builder holding an "audio_out" and a "keyboard" at the top grid, no cables, and a fresh history
// (the two additions cannot be undone). The registry must outlive the builder.
GraphBuilder empty_grid(const Registry& registry);

// A builder holding an "audio_in" cabled into an "audio_out" at the top grid, and a fresh history:
// an effect that passes what it is given through unchanged until it is patched.
GraphBuilder pass_through(const Registry& registry);

}  // namespace vesk::default_patch
