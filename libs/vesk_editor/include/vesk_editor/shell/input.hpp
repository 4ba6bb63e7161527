#pragma once
// What the editor needs of its host window's input. `InputConfig` is the user's choice of the
// modifier key each canvas gesture needs (the `[input]` table of the application's settings file,
// published to the editor by the shell; the canvas applies it). `hold_focus_against_tab` keeps the
// Tab key for the editor: Dear ImGui would move keyboard focus from widget to widget on Tab, while
// the editor uses Tab itself.

#include <cstdint>
#include <optional>
#include <string_view>

#include "dorvek_serial/json.hpp"

struct ImGuiContext;

namespace vesk::editor::shell {

// Which modifier key a canvas gesture needs; written as its bare name.
enum class Modifier : uint8_t { None = 0, Shift = 1, Alt = 2, Cmd = 3, Ctrl = 4 };

// "none", "shift", "alt", "cmd", "ctrl".
std::string_view modifier_name(Modifier m);
// The written names, and also "command" for cmd and "control" for ctrl; nothing for any other text.
std::optional<Modifier> modifier_named(std::string_view text);

struct InputConfig {
  Modifier zoom_modifier = Modifier::None;   // none: the scroll wheel zooms at the pointer
  Modifier pan_modifier = Modifier::None;    // none: dragging empty canvas pans
  Modifier select_modifier = Modifier::Alt;  // dragging empty canvas with it draws a selection
  bool invert_zoom = false;                  // flips the scroll-zoom direction (not pinch)
  bool operator==(const InputConfig&) const = default;
};

// Installs, once per context, a hook that Dear ImGui runs at the start of every frame: when the
// frame's input holds a press of Tab, any pending keyboard-focus move is cancelled, so Tab never
// moves focus; the key itself stays in the input for the editor. Calling it again changes nothing.
// GUI thread.
void hold_focus_against_tab(ImGuiContext* context);

// The identifier the guard's marker is kept under in the context, and the hook's name.
inline constexpr const char* kTabGuardMarker = "vesk-editor::tab-focus-guard";
inline constexpr const char* kTabGuardHook = "vesk_editor_tab_focus_guard";

}  // namespace vesk::editor::shell

namespace dorvek::serial {

// A bare name; any other text: "unknown variant `meta`, expected one of `none`, `shift`, `alt`,
// `cmd`, `ctrl`, `command`, `control`".
template <>
struct Serial<vesk::editor::shell::Modifier> {
  static vesk::editor::shell::Modifier read(In in);
  static void write(Writer& w, vesk::editor::shell::Modifier m);
};
// A table with every key optional (defaults above), written with all four in order; a value that
// is not a table: "invalid type: …, expected struct InputConfig".
template <>
struct Serial<vesk::editor::shell::InputConfig> {
  static vesk::editor::shell::InputConfig read(In in);
  static void write(Writer& w, const vesk::editor::shell::InputConfig& c);
};

}  // namespace dorvek::serial
