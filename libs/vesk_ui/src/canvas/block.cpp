// Block drawing on Dear ImGui: socket and chip items, tooltips, the block seam.

#include "vesk_ui/canvas/block.hpp"

#include <imgui.h>

#include <algorithm>
#include <memory>

namespace vesk::ui::canvas {

namespace ecb = editor::canvas::block;

ecb::Item BlockItems::item(std::string_view salt, uint64_t id, const editor::paint::Rect& rect) {
  const editor::paint::Pt a = layer_.apply({rect.x0, rect.y0}), b = layer_.apply({rect.x1, rect.y1});
  const ImVec2 size(std::max(b.x - a.x, 1.0f), std::max(b.y - a.y, 1.0f));
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(a.x, a.y));
  ImGui::PushID(salt.data(), salt.data() + salt.size());
  ImGui::PushID(static_cast<int>(id >> 32));
  ImGui::PushID(static_cast<int>(id & 0xffffffffu));
  ecb::Item out;
  out.clicked = ImGui::InvisibleButton("item", size, ImGuiButtonFlags_MouseButtonLeft);
  out.hovered = ImGui::IsItemHovered();
  out.drag_started = ImGui::IsItemActivated();
  ImGui::PopID();
  ImGui::PopID();
  ImGui::PopID();
  ImGui::SetCursorScreenPos(cursor);
  return out;
}

void BlockItems::tooltip(std::string_view text) {
  ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

void add_blocks(CanvasParts& parts, ecb::BlockSeams seams) {
  struct Kept {
    ecb::BlockSeams seams;
    ecb::BlockTables tables;
  };
  auto kept = std::make_shared<Kept>(Kept{std::move(seams), {}});
  parts.seams.block_ui = [kept](editor::Editor& editor, editor::canvas::FrameView& view, editor::paint::Painter& painter,
                                const editor::canvas::Facts& facts, const editor::canvas::Response& response) {
    BlockItems items(painter.transform());
    return ecb::block_ui(editor, view, painter, facts, response, items, kept->tables, kept->seams);
  };
}

CanvasParts block_parts(const Registry& registry) {
  CanvasParts parts = plain_parts(registry);
  add_blocks(parts);
  return parts;
}

}  // namespace vesk::ui::canvas
