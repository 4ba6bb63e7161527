// The shortcut sheet's layer: the backdrop over the canvas, the sheet, its scrolling columns.

#include "vesk_ui/overlays/shortcuts.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "vesk_editor/editor.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_view/overlays/shortcuts.hpp"

namespace vesk::ui::overlays {

namespace ep = editor::paint;
namespace core = editor::overlays;

// Draws the shortcut sheet as one full-canvas window while `editor.sheet_open` is set.
// `shortcuts_overlay` lays the click-catching backdrop first, then calls `sheet`, which paints the
// frame into that window and the columns into a scrolling child. It must run between the window's
// Begin and End, since it draws into the current window.
bool sheet(ep::Painter& painter, const editor::Rect& screen, editor::Os os, bool shell_commands) {
  const core::SheetLayout layout =
      core::sheet_layout(painter, ep::Rect{screen.x0, screen.y0, screen.x1, screen.y1}, os, shell_commands);
  core::paint_sheet_frame(painter, layout);
  const ep::Rect& area = layout.scroll;
  ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::BeginChild("##sheet-columns", ImVec2(area.width(), area.height()), false, ImGuiWindowFlags_NoBackground);
  // Read inside the child, so it already includes the scroll offset: columns painted from here
  // move as the child scrolls.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  {
    paint::DrawListPainter columns(*ImGui::GetWindowDrawList(), *ImGui::GetIO().Fonts);
    core::paint_sheet_columns(columns, layout, {origin.x, origin.y});
  }
  // Gaps lie only between columns: three columns take three widths and two gaps.
  const float width = core::kColumnWidth * static_cast<float>(layout.columns) +
                      core::kColumnGap * static_cast<float>(layout.columns - 1);
  // Painting into a draw list doesn't advance the layout cursor; this item gives the child its
  // content size, and so its scroll range.
  ImGui::Dummy(ImVec2(width, layout.tallest));
  ImGui::EndChild();
  ImGui::PopStyleVar();
  return false;
}

void shortcuts_overlay(editor::Editor& editor, const editor::Rect& canvas, editor::Os os) {
  if (!editor.sheet_open) return;
  ImGui::SetNextWindowPos(ImVec2(canvas.x0, canvas.y0));
  ImGui::SetNextWindowSize(ImVec2(canvas.width(), canvas.height()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
  ImGui::Begin("shortcut-sheet", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoFocusOnAppearing);
  // Begin has already read these styles; popping them now keeps them from the child window and its
  // contents.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());

  // The backdrop takes the whole canvas, sensitive to clicks.
  ImGui::SetCursorScreenPos(ImVec2(canvas.x0, canvas.y0));
  // Dear ImGui asserts on a zero-sized button, so an empty canvas still gets one pixel each way.
  const bool clicked =
      ImGui::InvisibleButton("##backdrop", ImVec2(std::max(canvas.width(), 1.0f), std::max(canvas.height(), 1.0f)));
  paint::DrawListPainter painter(*ImGui::GetWindowDrawList(), *ImGui::GetIO().Fonts);
  painter.rect_filled(ep::Rect{canvas.x0, canvas.y0, canvas.x1, canvas.y1}, 0.0f, core::kSheetBackdrop);
  const bool close = sheet(painter, canvas, os, editor.shell_commands);
  ImGui::End();
  // Cleared after End, so this frame is drawn whole and the next call returns at once.
  if (clicked || close) editor.sheet_open = false;
}

}  // namespace vesk::ui::overlays
