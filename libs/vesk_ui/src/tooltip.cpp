// Tooltips with their keys named.

#include "vesk_ui/tooltip.hpp"

#include <imgui.h>

#include <string>

#include "vesk_editor/editor/lines.hpp"

namespace vesk::ui {

void tooltip(std::string_view text) {
  if (text.empty()) return;
  const std::string named = editor::keys_named(text);
  ImGui::SetTooltip("%.*s", static_cast<int>(named.size()), named.data());
}

}  // namespace vesk::ui
