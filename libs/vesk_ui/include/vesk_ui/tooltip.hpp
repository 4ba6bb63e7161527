#pragma once
// The hover text of a Dear ImGui item, read by a person: its keys named for this keyboard
// (`editor::keys_named`: "⌥R" becomes "Alt+R" on Linux) before the toolkit shows it. Every
// tooltip of the GUI goes through here, or through a window of its own that names its keys the
// same way.
//
// GUI thread, inside a frame; the caller has seen the item hovered.

#include <string_view>

namespace vesk::ui {

// The tooltip of this frame: `text` with its keys named. An empty text shows nothing.
void tooltip(std::string_view text);

}  // namespace vesk::ui
