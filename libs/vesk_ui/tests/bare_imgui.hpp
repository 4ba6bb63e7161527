#pragma once
// A bare Dear ImGui context for tests that draw no pixels: the GUI lock held, an 800 × 600
// display, 60 frames a second and the toolkit's own font atlas built; destroyed at the end.

#include <imgui.h>

#include <mutex>

#include "vesk_ui/lock.hpp"

namespace vesk::ui::test {

struct BareImGui {
  std::unique_lock<std::mutex> gui{gui_mutex()};
  ImGuiContext* context = ImGui::CreateContext();

  BareImGui() {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~BareImGui() { ImGui::DestroyContext(context); }
  BareImGui(const BareImGui&) = delete;
  BareImGui& operator=(const BareImGui&) = delete;
};

}  // namespace vesk::ui::test
