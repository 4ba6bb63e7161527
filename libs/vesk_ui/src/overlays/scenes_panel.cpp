// The scenes panel's window, scene rows and action cells, drawn with Dear ImGui.

#include "vesk_ui/overlays/scenes_panel.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <string>
#include <string_view>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "paint/sized.hpp"

namespace vesk::ui::overlays {

namespace {
namespace scenes_draw {

namespace sp = editor::overlays::scenes_panel;
namespace ep = editor::paint;
using paint::Sized;

// Lists the scenes in a window that grows upwards from its bottom centre, with renaming,
// reordering, re-capture, deletion and an action editor per scene. The drawing code does not
// change the scenes itself: the widgets produce a PanelEdit that travels from the action cells
// through scene_row to scenes_panel, which performs at most one after the window has ended. If
// several are asked for in a frame, the last one assigned wins. The rename in progress, the
// capture text and the open flag are kept in the editor.
constexpr ImGuiWindowFlags kLayer = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
constexpr std::string_view kHint = "1\u20139 fires \u00b7 \u2318E";
constexpr const char* kCaptureHover =
    "save what is playing \u2014 one on/off per block, plus every bank's pattern \u2014 as a scene";

// Describes the item submitted just before the call. Disabled items count as hovered here, so a
// greyed arrow still explains itself.
void hover_text(std::string_view text) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  const std::string named = editor::keys_named(text);
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(360.0f);
  ImGui::TextUnformatted(named.data(), named.data() + named.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void coloured(std::string_view text, ep::Color32 colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, paint::im_colour(colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

// Used together with a field's deactivation, to tell leaving it with Enter from clicking
// elsewhere.
bool enter_pressed() {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter));
}

// The header: the title, then "×" and the hint from the right edge leftwards.
bool header(std::string_view title, std::string_view hint, const char* close_id) {
  {
    Sized sized(ep::medium(11.0f));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(title.data(), title.data() + title.size());
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  const float right = ImGui::GetWindowContentRegionMax().x;
  bool close = false;
  float close_w = 0.0f;
  {
    Sized sized(ep::proportional(11.0f));
    // Measured in the button's own font, because its place from the right edge is needed before it
    // is drawn.
    close_w = ImGui::CalcTextSize("\u00d7").x + 2 * style.FramePadding.x;
    ImGui::SameLine(right - close_w);
    close = ImGui::Button(close_id);
  }
  Sized sized(ep::proportional(9.0f));
  // The hint is measured in its smaller font and put to the left of the button, one item spacing
  // away.
  const float hint_w = ImGui::CalcTextSize(hint.data(), hint.data() + hint.size()).x;
  ImGui::SameLine(right - close_w - style.ItemSpacing.x - hint_w);
  ImGui::AlignTextToFramePadding();
  coloured(hint, ep::theme::kSecondary);
  return close;
}

// The four buttons from the right edge: ↑ ↓ ⟳ × from left to right.
void row_buttons(const Scene& scene, size_t index, size_t count, std::optional<sp::PanelEdit>& edit) {
  Sized sized(ep::proportional(10.0f));
  const ImGuiStyle& style = ImGui::GetStyle();
  const char* labels[] = {"\u2191", "\u2193", "\u27f3", "\u00d7"};
  float total = 0.0f;
  // Adds a spacing for each button, one more than there are gaps. With buttons of 16 and a spacing
  // of 8 the total is 96, and the next line takes one spacing back, so the row starts 88 from the
  // right edge.
  for (const char* l : labels) total += ImGui::CalcTextSize(l).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - total + style.ItemSpacing.x);
  // The index is unsigned, so index - 1 would wrap at 0; the disabled state keeps that click from
  // happening when the scene cannot move up.
  ImGui::BeginDisabled(!sp::can_move_up(index));
  if (ImGui::Button("\u2191##scene-up")) edit = sp::PanelEdit{sp::PanelEdit::Move{scene.name, index - 1}};
  ImGui::EndDisabled();
  // Placed after EndDisabled, so the tooltip is not greyed along with the button; the button is
  // still the last item.
  hover_text("move up \u2014 chip numbers and the 1\u20139 keys follow");
  ImGui::SameLine();
  ImGui::BeginDisabled(!sp::can_move_down(index, count));
  if (ImGui::Button("\u2193##scene-down")) edit = sp::PanelEdit{sp::PanelEdit::Move{scene.name, index + 1}};
  ImGui::EndDisabled();
  hover_text("move down \u2014 chip numbers and the 1\u20139 keys follow");
  ImGui::SameLine();
  // The edits name the scene instead of giving its index, and only a move carries an index, the
  // one to move to.
  if (ImGui::Button("\u27f3##scene-recapture")) edit = sp::PanelEdit{sp::PanelEdit::Recapture{scene.name}};
  hover_text("re-capture: replace its actions with what is playing");
  ImGui::SameLine();
  if (ImGui::Button("\u00d7##scene-delete")) edit = sp::PanelEdit{sp::PanelEdit::Delete{scene.name}};
  hover_text("delete this scene");
}

// One action's cells; whether it changed the working copy. `remove` is set by its "×".
bool action_line(Launch& action, const std::vector<sp::Target>& targets, bool& remove) {
  Sized sized(ep::proportional(10.0f));
  bool changed = false;
  const sp::Target* target = sp::target_of(targets, action.target.node);

  // Block.
  const std::string block = sp::block_label(targets, action);
  ImGui::SetNextItemWidth(sp::kBlockCell);
  if (ImGui::BeginCombo("##scene-action-node", block.c_str())) {
    for (size_t i = 0; i < targets.size(); ++i) {
      // Ids come from the index, so two blocks with the same name remain separate entries.
      ImGui::PushID(static_cast<int>(i));
      const bool selected = targets[i].node == action.target.node;
      // Choosing the entry already selected is no change. The pick stands to the left of || so
      // that it runs even when an earlier cell has already set changed.
      if (ImGui::Selectable(targets[i].name.c_str(), selected) && !selected)
        changed = sp::pick_block(action, targets[i]) || changed;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  hover_text(block + " \u2014 which block this action reaches");

  // State.
  ImGui::SameLine();
  // Looked up again because the block cell may just have changed the node; the states offered must
  // belong to the new block.
  target = sp::target_of(targets, action.target.node);
  if (sp::state_is_list(action, target)) {
    const std::string shown = sp::state_label(action.state);
    ImGui::SetNextItemWidth(sp::kStateCell);
    if (ImGui::BeginCombo("##scene-action-state", shown.c_str())) {
      // Shared by on, off and the patterns, so they follow one rule for selection and change.
      const auto entry = [&](const char* label, LaunchState state) {
        const bool selected = action.state == state;
        if (ImGui::Selectable(label, selected) && !selected) changed = sp::pick_state(action, std::move(state)) || changed;
      };
      entry("on", LaunchState::on());
      entry("off", LaunchState::off());
      // The target can be null when the action's node is not among the targets; then just on and
      // off are offered.
      if (target)
        for (size_t i = 0; i < target->patterns.size(); ++i) {
          ImGui::PushID(static_cast<int>(i));
          const std::string label = "\u203a " + target->patterns[i];
          entry(label.c_str(), LaunchState{LaunchState::Kind::Pattern, target->patterns[i]});
          hover_text("switch the block's bank to this pattern");
          ImGui::PopID();
        }
      ImGui::EndCombo();
    }
    hover_text("what firing does: on, off, or a bank's pattern");
  } else {
    bool on = action.state.kind == LaunchState::Kind::On;
    const float start = ImGui::GetCursorPosX();
    // The id is taken from the part after ###, so the checkbox stays the same widget while its
    // label switches between on and off.
    if (ImGui::Checkbox(on ? "on###scene-action-box" : "off###scene-action-box", &on))
      changed = sp::pick_state(action, on ? LaunchState::on() : LaunchState::off()) || changed;
    hover_text("what firing does: ticked plays the block, clear mutes it");
    // Moves to a fixed distance from the cell's start, so the next cell does not shift with the
    // width of the label. The empty item gives the following SameLine something to continue from.
    ImGui::SameLine(start + sp::kStateCell + ImGui::GetStyle().ItemSpacing.x);
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
  }

  // Grid.
  ImGui::SameLine();
  // The label is read before the list below can change it, so a grid picked now affects the count
  // cell from the next frame.
  const std::string grid = sp::grid_label(action.quantize);
  ImGui::SetNextItemWidth(sp::kGridCell);
  if (ImGui::BeginCombo("##scene-action-grid", grid.c_str())) {
    for (std::string_view label : sp::grid_labels()) {
      const std::string text(label);
      const bool selected = text == grid;
      if (ImGui::Selectable(text.c_str(), selected) && !selected) changed = sp::pick_grid(action, label) || changed;
    }
    ImGui::EndCombo();
  }
  hover_text("when this action lands: now, the next bar, or a division line \u2014 different grids per action make "
             "a staggered scene");

  // Count.
  ImGui::SameLine();
  if (grid != "now") {
    int count = static_cast<int>(sp::grid_count(action.quantize));
    ImGui::SetNextItemWidth(sp::kCountCell);
    // AlwaysClamp applies the range 1 to 999 to typed numbers as well as to dragging.
    if (ImGui::DragInt("##scene-action-count", &count, 0.05f, 1, 999, "%d", ImGuiSliderFlags_AlwaysClamp))
      changed = sp::set_count(action, count) || changed;
    hover_text("wait this many of the grid \u2014 2 bars, 4\u00d71/4\u2026");
  } else {
    // With no grid to count there is no field, but its space is kept so the remaining buttons line
    // up with other rows.
    ImGui::Dummy(ImVec2(sp::kCountCell, ImGui::GetFrameHeight()));
  }

  // From the top, and remove.
  ImGui::SameLine();
  if (action.from_top) ImGui::PushStyleColor(ImGuiCol_Button, paint::im_colour(ep::theme::kSelection));
  if (ImGui::Button("\u27f2##scene-action-top")) changed = sp::toggle_from_top(action) || changed;
  if (action.from_top) ImGui::PopStyleColor();
  hover_text("play from the top on the way on, instead of rejoining the running grid at its phase");
  ImGui::SameLine();
  // Reported through its own flag and not through the return value, because the caller has to
  // erase the action after its loop.
  if (ImGui::SmallButton("\u00d7##scene-action-remove")) remove = true;
  hover_text("remove this action");
  return changed;
}

// Edits a copy of the scene's actions and returns it whole as one SetActions edit, or nothing if
// no cell changed. The scene itself is left untouched.
std::optional<sp::PanelEdit> actions(editor::Editor& e, const Scene& scene, const std::vector<sp::Target>& targets) {
  std::vector<Launch> list = scene.actions;
  bool changed = false;
  std::optional<size_t> removed;
  for (size_t i = 0; i < list.size(); ++i) {
    // Actions with another kind of target get no row but stay in the list, so saving an edit does
    // not drop them. The ids use the index in the full list.
    if (list[i].target.kind != LaunchTarget::Kind::Node) continue;
    ImGui::PushID(static_cast<int>(i));
    bool remove = false;
    changed = action_line(list[i], targets, remove) || changed;
    // Only noted here; erasing inside the loop would shift the actions still to be drawn.
    if (remove) removed = i;
    ImGui::PopID();
  }
  if (removed) {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*removed));
    changed = true;
  }
  {
    Sized sized(ep::proportional(10.0f));
    if (ImGui::Button("+ action##scene-action-add")) {
      // The new action is chosen against the scene as stored, not the working copy. If there is
      // none to add, the list stays as it is and a status message says so.
      if (std::optional<Launch> added = sp::new_action(e.builder.doc(), targets, scene)) {
        list.push_back(std::move(*added));
        changed = true;
      } else {
        e.emit(editor::EditorEvent::Status{std::string(sp::kNothingToAdd)});
      }
    }
    hover_text("add an action \u2014 a block this scene does not touch yet");
  }
  if (!changed) return std::nullopt;
  return sp::PanelEdit{sp::PanelEdit::SetActions{scene.name, std::move(list)}};
}

}  // namespace scenes_draw
}  // namespace

// Draws one scene and returns the edit asked for, if there is one. The action editor comes last,
// so its edit replaces one from the name or the buttons in the same frame.
std::optional<editor::overlays::scenes_panel::PanelEdit> scene_row(
    editor::Editor& e, size_t index, const Scene& scene, size_t count, bool live,
    const std::vector<editor::overlays::scenes_panel::Target>& targets) {
  using namespace scenes_draw;
  std::optional<sp::PanelEdit> edit;
  // The name serves as id, so a scene keeps its open tree node when it is moved to another index.
  ImGui::PushID(scene.name.data(), scene.name.data() + scene.name.size());
  {
    Sized sized(ep::proportional(10.0f));
    ImGui::AlignTextToFramePadding();
    coloured(sp::scene_key(index), ep::theme::kSecondary);
  }
  ImGui::SameLine();
  std::optional<sp::Rename>& rename = e.scenes_rename;
  if (rename && rename->scene == scene.name) {
    Sized sized(ep::proportional(11.0f));
    // Focus goes from 1 to 2 after one request, so the field takes the keyboard once and can lose
    // it again, which is what ends the rename.
    if (rename->focus == 1) {
      ImGui::SetKeyboardFocusHere();
      rename->focus = 2;
    }
    ImGui::SetNextItemWidth(sp::kRenameWidth);
    ImGui::InputTextWithHint("##scene-rename", "new name", &rename->text);
    // Leaving the field ends the rename in whatever way it happens; Enter and Escape are read in
    // the same frame so that end_rename can tell the cases apart.
    if (ImGui::IsItemDeactivated()) {
      const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
      if (std::optional<sp::PanelEdit> asked = sp::end_rename(rename, enter_pressed(), escape)) edit = std::move(asked);
    }
  } else {
    Sized sized(ep::proportional(11.0f));
    ImGui::AlignTextToFramePadding();
    coloured(scene.name, live ? ep::theme::kLit : ep::theme::kText);
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    hover_text(sp::name_hover(index, live));
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) rename = sp::begin_rename(scene);
  }
  row_buttons(scene, index, count, edit);
  {
    Sized sized(ep::proportional(10.0f));
    const std::string title = sp::actions_title(scene);
    // The title goes through "%s" so that a percent sign in it is not taken as a format. The fixed
    // id keeps the node open when the title changes.
    if (ImGui::TreeNodeEx("scene-actions", ImGuiTreeNodeFlags_None, "%s", title.c_str())) {
      if (std::optional<sp::PanelEdit> asked = actions(e, scene, targets)) edit = std::move(asked);
      ImGui::TreePop();
    }
  }
  ImGui::PopID();
  return edit;
}

void scenes_panel(editor::Editor& e, const editor::Rect& canvas) {
  using namespace scenes_draw;
  if (!e.scenes_open) return;
  // A copy, as are the targets and the live flags, so the rows work on one picture of the document
  // for the whole frame.
  const std::vector<Scene> scenes = e.builder.doc().scenes;
  const std::vector<sp::Target> targets = sp::targets_of(e.builder.doc());
  std::vector<bool> live;
  live.reserve(scenes.size());
  for (const Scene& s : scenes) live.push_back(e.scene_is_active(s));

  const ep::Rect area{canvas.x0, canvas.y0, canvas.x1, canvas.y1};
  std::optional<ep::Rect> strip;
  // Active is set when a window is begun and cleared at the start of a frame, so the strip counts
  // only if it was drawn earlier in this frame. Otherwise the panel is placed without it.
  if (ImGuiWindow* w = ImGui::FindWindowByName("scene-strip"); w != nullptr && w->Active)
    strip = ep::Rect{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
  const float bottom = sp::bottom(area, strip);
  const float list = sp::list_height(area, bottom);

  bool close = false;
  std::optional<sp::PanelEdit> edit;
  // The pivot (0.5, 1) pins the bottom centre, so the panel grows upwards as scenes are added: on
  // a canvas from 0 to 800 it is centred on 400.
  ImGui::SetNextWindowPos(ImVec2((area.x0 + area.x1) * 0.5f, bottom), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
  if (ImGui::Begin("scenes-panel", nullptr, kLayer)) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::Dummy(ImVec2(sp::kWidth, 0.0f));
    close = header("scenes", editor::keys_named(kHint), "\u00d7##scenes-close");
    ImGui::Separator();
    {
      Sized sized(ep::proportional(11.0f));
      ImGui::SetNextItemWidth(sp::kCaptureWidth);
      ImGui::InputTextWithHint("##scene-capture", "scene name", &e.scenes_capture);
      // Read directly after the field, before the button becomes the last item. Clicking elsewhere
      // ends the editing but captures nothing.
      const bool entered = ImGui::IsItemDeactivated() && enter_pressed();
      ImGui::SameLine();
      const bool clicked = ImGui::Button("capture##scene-capture-button");
      hover_text(kCaptureHover);
      if (entered || clicked)
        if (std::optional<sp::PanelEdit> asked = sp::commit_capture(e.scenes_capture)) edit = std::move(asked);
    }
    if (scenes.empty()) {
      ImGui::Dummy(ImVec2(0.0f, 4.0f));
      Sized sized(ep::proportional(10.0f));
      coloured(sp::kNoScenes, ep::theme::kSecondary);
    } else {
      ImGui::Separator();
      // As tall as its content was last frame, at most the list height.
      ImGuiStorage* storage = ImGui::GetStateStorage();
      // Id and storage are taken before the child begins, so the height is kept with the panel and
      // is found again next frame.
      const ImGuiID tall = ImGui::GetID("scenes-list-height");
      // The first frame has no stored height and starts from 120; after that a tree node opened or
      // closed shows in the list's height one frame later.
      const float height = std::min(storage->GetFloat(tall, 120.0f), list);
      // Stands as the fallback, so a child that is not drawn keeps the height it had.
      float used = height;
      if (ImGui::BeginChild("scenes-list", ImVec2(sp::kWidth, height), false)) {
        for (size_t i = 0; i < scenes.size(); ++i)
          if (std::optional<sp::PanelEdit> asked = scene_row(e, i, scenes[i], scenes.size(), live[i], targets))
            edit = std::move(asked);
        used = ImGui::GetCursorPosY();
      }
      ImGui::EndChild();
      // Stored uncut except for the floor of 24; the limit is applied when it is read, so the list
      // can grow again as soon as there is more room.
      storage->SetFloat(tall, std::max(used, 24.0f));
    }
  }
  ImGui::End();
  if (close) e.scenes_open = false;
  // Performed after the rows are finished, because it may reorder or delete the scenes that were
  // being drawn.
  if (edit) sp::perform(e, *edit);
}

}  // namespace vesk::ui::overlays
