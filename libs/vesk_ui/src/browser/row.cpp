// One module browser row as a Dear ImGui item.

#include "vesk_ui/browser/row.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_ui/tooltip.hpp"
#include "vesk_view/browser/row.hpp"

namespace vesk::ui::browser {

// Lays one invisible button across the remaining width of the row, reads hover, click and drag
// start from it, then paints the row's look on the window's draw list. The button's name is the
// same for each row, so rows in one window need different identifiers pushed around the call, or
// they share their press and drag state.
RowResponse browser_row(const Registry& registry, const editor::browser::listing::RowItem& row, bool selected) {
  namespace eb = editor::browser;
  const eb::RowLook look = eb::row_look(registry, row);
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  // Dear ImGui asserts on a button of zero width.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImGuiID id = ImGui::GetID("##browser-row");
  const bool pressed = ImGui::InvisibleButton("##browser-row", ImVec2(width, eb::kRowHeight));

  RowResponse r;
  r.rect = editor::Rect{corner.x, corner.y, corner.x + width, corner.y + eb::kRowHeight};
  r.hovered = ImGui::IsItemHovered();
  // The threshold looks at the furthest travel since the press, so a drag brought back onto the
  // row is no click.
  r.clicked = pressed && !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
  // A drag starts on the first frame the held row is dragged past the threshold.
  ImGuiStorage* kept = ImGui::GetStateStorage();
  const bool dragging = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  r.drag_started = dragging && !kept->GetBool(id, false);
  // Kept across frames: dragging false, true, true reports a start on the second frame only, and
  // the release stores false for the next drag.
  kept->SetBool(id, dragging);

  if (r.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (look.hover) ui::tooltip(*look.hover);
  }
  paint::DrawListPainter painter(*ImGui::GetWindowDrawList(), *ImGui::GetIO().Fonts);
  (void)eb::paint_row(painter, editor::paint::Rect{r.rect.x0, r.rect.y0, r.rect.x1, r.rect.y1}, look, selected,
                      r.hovered);
  return r;
}

}  // namespace vesk::ui::browser
