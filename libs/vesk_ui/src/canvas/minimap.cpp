// The minimap's area on Dear ImGui.

#include "vesk_ui/canvas/minimap.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "vesk_editor/editor.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_view/canvas/minimap.hpp"

namespace vesk::ui::canvas {

namespace ec = editor::canvas;

// The minimap gets a borderless, transparent window of its own, placed again each frame from the
// given geometry. Inside it an invisible button gathers the mouse, and the map is painted into
// that window's draw list. The result says whether the pointer is on the map and, while it is
// pressed or dragged, which target the mouse position stands for. The function moves nothing
// itself; the caller gets the pick.
ec::MinimapPick minimap_area(editor::Editor& editor, const editor::Rect& canvas_rect, const ec::MinimapGeometry& g,
                             paint::KeptMeshes* kept) {
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                      ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBackground |
                                      ImGuiWindowFlags_NoNav;
  // The button needs a size above zero, even when the geometry is empty.
  const ImVec2 size(std::max(g.screen.width(), 1.0f), std::max(g.screen.height(), 1.0f));
  // Dear ImGui floors a window's place and size: the window takes the whole points the minimap
  // touches, and the minimap is drawn at its own place inside.
  const ImVec2 corner(std::floor(g.screen.x0), std::floor(g.screen.y0));
  ImGui::SetNextWindowPos(corner, ImGuiCond_Always);
  // The right and bottom edges round up: a map from 10.4 to 110.2 gets a window from 10 to 111,
  // which is 101 wide, so no edge is cut off.
  ImGui::SetNextWindowSize(ImVec2(std::max(std::ceil(g.screen.x1) - corner.x, 1.0f),
                                  std::max(std::ceil(g.screen.y1) - corner.y, 1.0f)),
                           ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // Without this, the style's default minimum size would enlarge a small minimap's window beyond
  // the map. `Begin` reads all three variables, so they can be popped right after it.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
  const bool shown = ImGui::Begin("minimap", nullptr, kFlags);
  ImGui::PopStyleVar(3);
  ec::MinimapPick pick;
  if (shown) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    // The cursor goes to the unrounded corner, so the hit area matches the painted map and not the
    // window.
    ImGui::SetCursorScreenPos(ImVec2(g.screen.x0, g.screen.y0));
    // This returns true on release, while the active state covers the frames the button is held;
    // the target below needs both.
    const bool clicked = ImGui::InvisibleButton("map", size, ImGuiButtonFlags_MouseButtonLeft);
    const bool active = ImGui::IsItemActive();
    // A held map counts as hovered even when the drag has left it.
    pick.hovered = ImGui::IsItemHovered() || active;
    paint::DrawListPainter painter(*ImGui::GetWindowDrawList(), *ImGui::GetIO().Fonts, kept);
    ec::paint_minimap(painter, editor, canvas_rect, g);
    const ImGuiIO& io = ImGui::GetIO();
    if ((clicked || active) && ImGui::IsMousePosValid(&io.MousePos))
      pick.target = ec::minimap_target(g, canvas_rect, ec::Pt{io.MousePos.x, io.MousePos.y});
  }
  // Dear ImGui wants `End` after every `Begin`, also when the window is not shown.
  ImGui::End();
  return pick;
}

void add_minimap(CanvasParts& parts) {
  parts.seams.minimap_geometry = [](editor::Editor& editor, ec::FrameView& view) {
    return ec::minimap_geometry(editor, view.canvas_rect);
  };
  // The kept meshes live in the closure and so outlast a single frame. The shared pointer lets the
  // seam be copied, with all copies using the same meshes.
  parts.seams.minimap = [kept = std::make_shared<paint::KeptMeshes>()](editor::Editor& editor, ec::FrameView& view,
                                                                       const ec::MinimapGeometry& g) {
    return minimap_area(editor, view.canvas_rect, g, kept.get());
  };
}

}  // namespace vesk::ui::canvas
