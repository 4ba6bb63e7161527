#pragma once
// The patch the application starts from when it reopens none.

#include "vesk_engine/edit/builder.hpp"

namespace vesk {
class Registry;
}

namespace vesk::default_patch {

// A builder holding an "audio_out" and a "keyboard" at the top grid, no cables, and a fresh history
// (the two additions cannot be undone). The registry must outlive the builder.
GraphBuilder empty_grid(const Registry& registry);

}  // namespace vesk::default_patch
