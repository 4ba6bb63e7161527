#pragma once
// The canvas's two small overlays, the part with no GUI toolkit: the breadcrumbs (the trail of the
// grids descended into, and the open clip, that jumps back up) and the scene strip (one chip per
// scene, the "+" that captures a new scene, the inline name fields for capturing and renaming,
// and each chip's menu). Here are their texts, what each shows, and what a click, a key or a menu
// pick turns into: a target level for the breadcrumbs, and the frame's `ScenePicks` (below),
// which the canvas frame applies after the strip in a fixed order. Both are drawn by vesk_ui
// (vesk_ui/canvas/strip.hpp).
//
// The name fields' state lives in the editor (`Editor::scene_fields`, canvas/scene_fields.hpp in
// the editor model) and survives frames, the strip being hidden (inside a subgrid or a clip) and
// the field losing focus.
//
// GUI thread, inside a canvas frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk_editor/canvas/scene_fields.hpp"
#include "vesk_editor/paint/color.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::editor::canvas {

// The scene strip's picks of one frame, applied in this order.
struct ScenePicks {
  std::optional<std::string> fire;
  bool fire_at_once = false;
  std::optional<std::string> capture_first;
  std::optional<std::pair<std::string, std::string>> rename;  // from, to
  std::optional<std::string> capture_second;
  std::optional<std::string> remove;
  std::optional<std::pair<std::string, uint64_t>> move;       // name, new index
};

// ---- Breadcrumbs ----

inline constexpr std::string_view kRootCrumb = "root";
inline constexpr std::string_view kRootCrumbHover = "jump to the root grid";
inline constexpr std::string_view kCrumbSeparator = "\u203a";
inline constexpr std::string_view kMissingCrumb = "?";
inline constexpr float kLastCrumbPoints = 14.0f;  // the innermost crumb, strong

// The crumbs after "root": each entered shell's name, outermost first, then the open clip's
// block; "?" for a block that no longer exists.
std::vector<std::string> crumb_names(const Editor& editor);
// "jump up to {}".
std::string crumb_hover(std::string_view name);

// ---- The scene strip ----

inline constexpr std::string_view kCapturePlus = "+";
inline constexpr std::string_view kCapturePlusHover = "capture what is playing as a new scene";
inline constexpr std::string_view kCaptureHint = "scene name";
inline constexpr std::string_view kRenameHint = "new name";
inline constexpr std::string_view kPendingChipHover = "queued \u2014 waiting for its grid line (\u2325click: now)";
inline constexpr std::string_view kChipHover = "fire this scene (\u2325click: now \u00b7 right-click: edit)";
inline constexpr float kChipPoints = 11.0f;
inline constexpr float kNameFieldWidth = 90.0f;
inline constexpr paint::Color32 kActiveChipText = paint::Color32::rgb(0xf4f6f8);
inline constexpr paint::Color32 kPendingChipFrame = paint::Color32::rgb(0xe8be4a);

struct SceneChip {
  std::string name;
  bool active = false;   // the scene plays now
  bool pending = false;  // one of its launches waits for its grid line
  bool operator==(const SceneChip&) const = default;
};

// One chip per scene of the document, in its order.
std::vector<SceneChip> scene_chips(const Editor& editor);
// "{k + 1} {name}" for the first nine chips, the bare name from the tenth on.
std::string chip_label(size_t index, std::string_view name);
std::string_view chip_hover(const SceneChip& chip);

// A chip clicked: fire it, at once with ⌥ held, else with its own timing.
void chip_clicked(ScenePicks& picks, const SceneChip& chip, bool alt);
// "+" clicked: the capture field opens empty and takes the keyboard.
void capture_opened(SceneFields& fields);

// Whether the field takes the keyboard this frame; the request is then spent.
bool take_focus(SceneFields& fields, StripFocus field);

// What one frame of a name field saw: Escape pressed while it was open, or the field let go of the
// keyboard in a frame in which Enter was pressed.
struct NameKeys {
  bool escape = false;
  bool left_with_enter = false;
};

// The text without surrounding whitespace; none when nothing is left.
std::optional<std::string> trimmed_name(std::string_view text);

// One frame of the capture field: Escape closes it; leaving with Enter closes it and, when the
// trimmed text is not empty, asks to capture under it; otherwise the field and its text stay.
void capture_field_frame(SceneFields& fields, ScenePicks& picks, NameKeys keys);
// The same for the rename field, asking to rename its scene.
void rename_field_frame(SceneFields& fields, ScenePicks& picks, NameKeys keys);

// ---- A chip's menu ----

enum class ChipItem : uint8_t { Rename, Recapture, Edit, MoveLeft, MoveRight, Delete };

struct ChipMenuEntry {
  ChipItem item = ChipItem::Rename;
  std::string_view label;
  std::string_view hover;  // empty: none
  bool enabled = true;
  bool separator_before = false;
};

// The menu of chip `index` of `count`, in order: "Rename…", "Re-capture", "Edit…", "Move left"
// (not on the first), "Move right" (not on the last), "Delete".
std::array<ChipMenuEntry, 6> chip_menu(size_t index, size_t count);

// A menu item picked on the chip of `name` at `index`: rename opens its field with the name and
// the keyboard, Edit… opens the scenes panel, the others ask for their edit.
void chip_menu_pick(Editor& editor, ScenePicks& picks, ChipItem item, std::string_view name, size_t index);

}  // namespace vesk::editor::canvas
