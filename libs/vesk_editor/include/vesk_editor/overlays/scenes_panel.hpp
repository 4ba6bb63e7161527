#pragma once
// The scenes panel, the part that needs no GUI toolkit: the one scene edit a panel frame asks for
// (`PanelEdit`) and its execution through the editor's scene operations (each one undo entry), the
// blocks an action may reach, the capture field's commit, a scene row's key and hover texts, the
// rename's steps, where the panel stands above the scene strip, and what each action cell does to
// its action (block, state, grid, count, from the top, remove, "+ action"). The window, its list
// and the cells as Dear ImGui items are vesk_ui/overlays/scenes_panel.hpp.
//
// Scene and block names are the user's: data, never format strings; the toolkit's ids are salted
// with them hashed.
//
// GUI thread, inside the editor frame.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_contract/launch.hpp"
#include "vesk_editor/paint/geometry.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::editor::overlays::scenes_panel {

// The one scene edit of a frame; a later one replaces an earlier one.
struct PanelEdit {
  struct Capture { std::string name; bool operator==(const Capture&) const = default; };
  struct Rename { std::string name, to; bool operator==(const Rename&) const = default; };
  struct Recapture { std::string name; bool operator==(const Recapture&) const = default; };
  struct Delete { std::string name; bool operator==(const Delete&) const = default; };
  struct Move { std::string name; uint64_t index = 0; bool operator==(const Move&) const = default; };
  struct SetActions { std::string name; std::vector<Launch> actions; bool operator==(const SetActions&) const = default; };
  std::variant<Capture, Rename, Recapture, Delete, Move, SetActions> what;

  // Made, copied, moved, compared and destroyed in scenes_panel.cpp: the variant's constructors
  // and tables would otherwise be built again by every unit that asks for or hands on an edit.
  PanelEdit(Capture kind);
  PanelEdit(Rename kind);
  PanelEdit(Recapture kind);
  PanelEdit(Delete kind);
  PanelEdit(Move kind);
  PanelEdit(SetActions kind);
  PanelEdit(const PanelEdit&);
  PanelEdit(PanelEdit&&) noexcept;
  PanelEdit& operator=(const PanelEdit&);
  PanelEdit& operator=(PanelEdit&&) noexcept;
  ~PanelEdit();
  bool operator==(const PanelEdit&) const;
};
// Carries the edit out: capture_scene, rename_scene, capture_scene on the scene's name,
// delete_scene, move_scene or set_scene_actions; their status lines are theirs.
void perform(Editor& e, const PanelEdit& edit);

// One block an action may reach: every block but the root, in node order.
struct Target {
  std::string name;
  std::vector<std::string> patterns;  // its bank's pattern names, in bank order
  NodeId node;
  bool operator==(const Target&) const = default;
};
std::vector<Target> targets_of(const Document& doc);
const Target* target_of(const std::vector<Target>& targets, NodeId node);

// ---- The panel's header, capture line and rows ----

inline constexpr float kWidth = 340.0f;
inline constexpr float kCaptureWidth = 250.0f;
inline constexpr float kRenameWidth = 110.0f;
inline constexpr std::string_view kNoScenes = "no scenes yet \u2014 mute things until it sounds right, then capture";

// The capture field committed: a Capture of the trimmed text, the field emptied; a blank text asks
// for nothing and stays as it was.
std::optional<PanelEdit> commit_capture(std::string& text);

// "1" to "9" for the first nine scenes, "·" after.
std::string scene_key(size_t index);
// "live — every action matches the session right now; click to rename", or "click to rename ·
// key {} fires it".
std::string name_hover(size_t index, bool live);
// The buttons "↑" and "↓": enabled off the first and the last scene.
bool can_move_up(size_t index);
bool can_move_down(size_t index, size_t count);
// "1 action", "{} actions" (every action of the scene).
std::string actions_title(const Scene& scene);

// The rename in progress: which scene and the text typed so far.
struct Rename {
  std::string scene;
  std::string text;
  uint8_t focus = 0;  // 1: the field asks for the keyboard on its next draw, which makes it 2
};
// A click on a scene's name starts renaming it.
Rename begin_rename(const Scene& scene);
// The rename field's frame ended: Enter asks for a Rename with the trimmed text (none when blank
// or unchanged); Enter or Escape ends the rename; losing the keyboard otherwise keeps it.
std::optional<PanelEdit> end_rename(std::optional<Rename>& rename, bool enter, bool escape);

// ---- Placement ----

// The panel's bottom edge: the canvas bottom less 8, or 6 above the scene strip's top when that is
// higher.
float bottom(paint::Rect canvas, std::optional<paint::Rect> scene_strip);
// The list's largest height: that bottom less the canvas top less 118, never under 120.
float list_height(paint::Rect canvas, float bottom);

// ---- Action cells ----

inline constexpr float kBlockCell = 96.0f;
inline constexpr float kStateCell = 72.0f;
inline constexpr float kGridCell = 54.0f;
inline constexpr float kCountCell = 28.0f;
inline constexpr std::string_view kDeleted = "(deleted)";
inline constexpr std::string_view kNothingToAdd = "nothing to add \u2014 this patch has no blocks";

// "now", "bar", then the eighteen divisions from the longest.
std::array<std::string_view, 20> grid_labels();
// The action's grid: "now", "bar" or its division's label; its count: 1 for "now".
std::string grid_label(const LaunchQuantize& quantize);
uint32_t grid_count(const LaunchQuantize& quantize);
// The block cell's label: the block's name, or "(deleted)".
std::string block_label(const std::vector<Target>& targets, const Launch& action);

// Each cell's edit of the working copy; true when it changed the action.
// Points the action at `to`; a pattern the new block's bank lacks falls back to on.
bool pick_block(Launch& action, const Target& to);
// Whether the state cell is a drop-down (a toggle, a pattern, or a block with a bank), else a box.
bool state_is_list(const Launch& action, const Target* target);
// "on", "off", "toggle", "› {}".
std::string state_label(const LaunchState& state);
bool pick_state(Launch& action, LaunchState state);
// The grid entry picked, keeping the row's count.
bool pick_grid(Launch& action, std::string_view label);
// The count dragged, held to 1 … 999; nothing for "now".
bool set_count(Launch& action, int count);
bool toggle_from_top(Launch& action);

// "+ action": the first top-grid block the scene's block actions do not name, else the first
// untouched target, else the first target; on, at the next bar, not from the top. None without
// targets.
std::optional<Launch> new_action(const Document& doc, const std::vector<Target>& targets, const Scene& scene);

}  // namespace vesk::editor::overlays::scenes_panel
