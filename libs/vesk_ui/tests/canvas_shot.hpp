#pragma once
// One frame of a canvas filling a pixel harness, as the editor's window holds it: a window with no
// decoration or padding over the whole frame buffer, the canvas drawn without its ground.

#include <imgui.h>

#include <cstdint>
#include <vector>

#include "vesk_editor/editor.hpp"
#include "vesk_ui/canvas/canvas.hpp"
#include "vesk_ui/paint/pixels.hpp"

namespace vesk::ui::test {

inline std::vector<uint8_t> canvas_shot(paint::PixelHarness& harness, canvas::Canvas& canvas, editor::Editor& e,
                                        float width, float height, editor::FrameInput input = {}) {
  canvas.parts().seams.ground = nullptr;
  return harness.frame_ui([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("editor", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoMove);
    ImGui::PopStyleVar();
    canvas.frame(e, input, editor::CanvasArea{editor::Rect{0, 0, width, height}, Pos{0, 0}});
    ImGui::End();
  });
}

}  // namespace vesk::ui::test
