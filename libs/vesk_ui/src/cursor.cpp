// The pointer shapes asked for beyond Dear ImGui's own.

#include "vesk_ui/cursor.hpp"

#include <imgui.h>

#include <map>

namespace vesk::ui {

namespace {

std::map<ImGuiContext*, PointerShape>& requests() {
  static std::map<ImGuiContext*, PointerShape> asked;
  return asked;
}

}  // namespace

void ask_crosshair() { requests()[ImGui::GetCurrentContext()] = PointerShape::Crosshair; }

PointerShape take_pointer_shape(ImGuiContext* context) {
  auto& asked = requests();
  const auto it = asked.find(context);
  if (it == asked.end()) return PointerShape::Toolkit;
  const PointerShape shape = it->second;
  asked.erase(it);
  return shape;
}

}  // namespace vesk::ui
