#pragma once
// The checks a stored scene's launches pass before the scene is written into the patch.

#include <optional>
#include <span>

#include "vesk_contract/document.hpp"
#include "vesk_contract/launch.hpp"
#include "vesk_engine/edit/error.hpp"

namespace vesk {

// At most this many launches in one scene: the capacity of the queue that arms them.
inline constexpr size_t kMaxSceneActions = 64;

// Nothing when every launch may be stored: each names a live node other than the root, turning it
// on or off or selecting a pattern it has. Otherwise the `Scene` refusal of the first that fails.
std::optional<ApplyError> check_scene_actions(const Document& doc, std::span<const Launch> actions);

}  // namespace vesk
