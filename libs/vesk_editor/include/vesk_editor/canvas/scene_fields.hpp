#pragma once
// The scene strip's name fields as the editor keeps them (`Editor::scene_fields`): the scene being
// renamed with the text typed, the new scene's name typed so far, and which field takes the
// keyboard next. They survive frames, the strip being hidden (inside a subgrid or a clip) and the
// field losing focus; what a click or a key does to them is the view's (vesk_view/canvas/strip.hpp).
//
// Plain values; the GUI thread.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vesk::editor::canvas {

// Which name field takes the keyboard on its next frame.
enum class StripFocus : uint8_t { Capture = 0, Rename = 1, None = 2 };

// The name fields, kept in the editor.
struct SceneFields {
  std::optional<std::pair<std::string, std::string>> rename;  // the scene renamed, the text typed
  std::optional<std::string> capture;                         // the new scene's name typed so far
  StripFocus focus = StripFocus::None;
};

}  // namespace vesk::editor::canvas
