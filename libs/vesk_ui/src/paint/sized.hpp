#pragma once
// A theme face pushed at exactly its size in the current window while the value lives: the overlays
// that write their text through Dear ImGui's own widgets take their faces this way.
// GUI thread, inside a window.

#include <imgui.h>
#include <imgui_internal.h>

#include "vesk_ui/paint/theme.hpp"

namespace vesk::ui::paint {

class Sized {
 public:
  explicit Sized(editor::paint::FontChoice font) {
    ImFont* f = paint::font(*ImGui::GetIO().Fonts, font);
    ImGui::PushFont(f);
    window_ = ImGui::GetCurrentWindow();
    previous_ = window_->FontWindowScale;
    ImGui::SetWindowFontScale(font.size / (f->FontSize * f->Scale * ImGui::GetIO().FontGlobalScale));
  }
  ~Sized() {
    ImGui::SetWindowFontScale(previous_);
    ImGui::PopFont();
  }
  Sized(const Sized&) = delete;
  Sized& operator=(const Sized&) = delete;

 private:
  ImGuiWindow* window_ = nullptr;
  float previous_ = 1.0f;
};

}  // namespace vesk::ui::paint
