#pragma once
// What the editor needs of its host window's input. `InputConfig` is the user's choice of the
// modifier key each canvas gesture needs (the `[input]` table of the application's settings file,
// published to the editor by the shell; the canvas applies it).

#include <cstdint>
#include <optional>
#include <string_view>

#include "dorvek_serial/json.hpp"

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
