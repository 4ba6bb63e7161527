#pragma once
// The steps a single launch and a scene fire share: arming one block's mute, arming a pattern on
// every banked member. Both set the overlay at once for an immediate launch and queue one
// LaunchPattern per block; neither checks that the block exists (their callers have).

#include <cstdint>
#include <span>
#include <utility>

#include "vesk_editor/editor.hpp"

namespace vesk::editor::arming {

inline bool immediate(const LaunchQuantize& quantize) {
  return std::holds_alternative<LaunchQuantize::Immediate>(quantize.value);
}

// Arms a mute, unmute or toggle of `block` as `request` asks; gives the muted value it will set.
bool mute(Editor& editor, NodeId block, const Launch& request);

// Arms the request's pattern on each member (block, its slot of that name); gives how many.
size_t patterns(Editor& editor, std::span<const std::pair<NodeId, uint32_t>> members, const Launch& request);

}  // namespace vesk::editor::arming
