#pragma once
// A Dear ImGui context for the GUI benchmarks: made current, with the theme and its fonts, no ini
// file, a 1600 × 1000 display and 60 frames a second. The caller destroys it.

#include <imgui.h>

#include "vesk_ui/paint/theme.hpp"

namespace vesk::bench {

inline ImGuiContext* themed_context() {
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  ui::paint::apply(context);
  io.DisplaySize = ImVec2(1600, 1000);
  io.DeltaTime = 1.0f / 60.0f;
  return context;
}

}  // namespace vesk::bench
