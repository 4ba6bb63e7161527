// The clip editor's Dear ImGui side: the pointer read into a `ClipPointer`, the velocity field and
// the bottom strip's snap chooser.

#include "vesk_ui/canvas/clip.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "vesk_editor/editor.hpp"
#include "vesk_ui/controls/field.hpp"
#include "vesk_view/canvas/clip_edit.hpp"

namespace vesk::ui::canvas {

namespace {

namespace ce = editor::canvas::clip_edit;
namespace ep = editor::paint;

// Each frame the open clip's canvas is split into an upper scope and a bottom strip. One invisible
// button over the scope turns mouse state into a `ClipPointer`, which `clip_frame` uses to edit
// and paint. The clip may be closed by that call, so the velocity field and the strip are drawn
// only after a second look at `open_clip`. The strip shows the bar count and passes a chosen snap
// row back by its index.
constexpr ImU32 kCaption = IM_COL32(0x70, 0x78, 0x82, 0xff);

void clip_strip(editor::Editor& editor, NodeId clip, const ep::Rect& strip) {
  const std::optional<editor::ClipFacts> facts = editor::clip_facts(editor, clip);
  if (!facts) return;
  const float inner_y0 = strip.y0 + 3.0f, inner_y1 = strip.y1 - 3.0f;
  // The texts and the combo are centred on this line: a strip from 472 to 500 gives 486, so the
  // 10-point captions start at 481.
  const float mid = (inner_y0 + inner_y1) / 2.0f;
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImFont* font = ImGui::GetFont();
  const float x = strip.x0 + 8.0f;
  list->AddText(font, 10.0f, ImVec2(x, mid - 5.0f), kCaption, "bars");
  const std::string bars = fmt::format("{:.0f}", static_cast<double>(facts->bars));
  list->AddText(font, 11.0f, ImVec2(x + 30.0f, mid - 5.5f), ImGui::GetColorU32(ImGuiCol_Text), bars.c_str());
  const float combo_w = 72.0f;
  const float combo_x = strip.x1 - 8.0f - combo_w;
  list->AddText(font, 10.0f, ImVec2(combo_x - 30.0f, mid - 5.0f), kCaption, "snap");
  ImGui::SetCursorScreenPos(ImVec2(combo_x, mid - ImGui::GetFrameHeight() / 2.0f));
  ImGui::SetNextItemWidth(combo_w);
  const std::string shown = ce::snap_label(editor, clip);
  if (ImGui::BeginCombo("##clip-snap", shown.c_str())) {
    const auto rows = ce::snap_rows(editor, clip);
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string label(rows[i].label);
      const ImGuiSelectableFlags flags = rows[i].enabled ? 0 : ImGuiSelectableFlags_Disabled;
      // The index handed over is the row's place in `rows`, so disabled rows are still counted.
      if (ImGui::Selectable(label.c_str(), rows[i].marked, flags)) ce::choose_snap(editor, clip, i);
    }
    ImGui::EndCombo();
  }
}

void clip_canvas(editor::Editor& editor, editor::canvas::FrameView& view) {
  if (!editor.open_clip) return;
  const NodeId clip = *editor.open_clip;
  const ep::Rect area{view.canvas_rect.x0, view.canvas_rect.y0, view.canvas_rect.x1, view.canvas_rect.y1};
  const ImGuiIO& io = ImGui::GetIO();
  // The strip takes the bottom 28 points unless that leaves the scope under 48. An area from 100
  // to 500 splits at 472; one from 100 to 160 splits at 148, leaving a 12-point strip; one from
  // 100 to 120 has no strip height at all.
  const float strip_top = std::max(std::min(area.y1, area.y0 + 48.0f), area.y1 - 28.0f);
  ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y0));
  ImGui::PushID("clip-scope");
  // Dear ImGui asserts on a zero-sized invisible button, hence the floor of one point. The item
  // queries below refer to this button, so no other item may come between.
  ImGui::InvisibleButton("clip-scope", ImVec2(std::max(area.width(), 1.0f), std::max(strip_top - area.y0, 1.0f)));
  ce::ClipPointer in;
  if (ImGui::IsMousePosValid(&io.MousePos)) in.pointer = ep::Pt{io.MousePos.x, io.MousePos.y};
  in.pressed = ImGui::IsItemActivated();
  in.double_clicked = in.pressed && io.MouseDoubleClicked[0];
  // The threshold of 0 removes the usual dead zone, so a drag starts on the frame after the press.
  in.dragging = ImGui::IsItemActive() && !in.pressed && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f);
  // Releases are read from the mouse and not from the button, so one that happens outside the
  // scope still ends a gesture.
  in.released = io.MouseReleased[0] || io.MouseReleased[1] || io.MouseReleased[2];
  in.shift = io.KeyShift, in.alt = io.KeyAlt, in.command = io.KeyCtrl;
  ce::clip_frame(editor, clip, area, in, view.surface.painter());
  ImGui::PopID();
  if (!editor.open_clip) return;  // the clip is gone: the scope closed

  if (const std::optional<ep::Rect> field = ce::velocity_field_rect(editor, clip, area)) {
    const controls::field::FieldOutcome outcome =
        controls::field::draw_at(*field, controls::field::FieldAlign::Centre, *editor.entry, view.input);
    // Cancel drops the entry unread, Editing leaves it open, and every other outcome commits it.
    if (outcome == controls::field::FieldOutcome::Cancel) editor.entry.reset();
    else if (outcome != controls::field::FieldOutcome::Editing) ce::commit_velocity(editor, clip);
  }
  clip_strip(editor, clip, {area.x0, strip_top, area.x1, area.y1});
}

}  // namespace

void add_clip_editor(CanvasParts& parts) { parts.seams.clip_canvas = clip_canvas; }

}  // namespace vesk::ui::canvas
