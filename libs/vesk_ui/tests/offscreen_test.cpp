// Drawing with no window: a Dear ImGui frame drawn by the draw-data renderer into the offscreen
// context's frame buffer, read back top row first, on the clear colour asked for.

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vesk_ui/draw.hpp"
#include "vesk_ui/lock.hpp"
#include "vesk_ui/offscreen.hpp"

namespace vesk::ui {
namespace {

constexpr int kWidth = 64, kHeight = 48;

uint32_t rgb(const std::vector<uint8_t>& pixels, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
  return (uint32_t(pixels[at]) << 16) | (uint32_t(pixels[at + 1]) << 8) | pixels[at + 2];
}

TEST(Offscreen, DrawsAFrameIntoPixelsTopRowFirst) {
  std::lock_guard gui(gui_mutex());
  std::string why;
  std::unique_ptr<Offscreen> gl = Offscreen::make(kWidth, kHeight, why);
  if (!gl) GTEST_SKIP() << why;
  EXPECT_EQ(gl->width(), kWidth);
  EXPECT_EQ(gl->height(), kHeight);
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(kWidth, kHeight);
  io.DeltaTime = 1.0f / 60.0f;
  std::vector<uint8_t> on_black, on_grey;
  {
    DrawDataRenderer renderer;
    for (int frame = 0; frame < 2; ++frame) {
      renderer.new_frame();
      ImGui::NewFrame();
      // A red block in the top left quarter, a green one along the bottom row.
      ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(32, 24), IM_COL32(255, 0, 0, 255));
      ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 47), ImVec2(64, 48), IM_COL32(0, 255, 0, 255));
      ImGui::Render();
      if (frame == 0) on_black = gl->draw(renderer, ImGui::GetDrawData());
      else on_grey = gl->draw(renderer, ImGui::GetDrawData(), {0.5f, 0.5f, 0.5f, 1.0f});
    }
  }
  ImGui::DestroyContext(context);
  ASSERT_EQ(on_black.size(), size_t{kWidth} * kHeight * 4);
  struct Case {
    int x, y;
    uint32_t black, grey;
  };
  const Case cases[] = {
      {0, 0, 0xFF0000, 0xFF0000},    {31, 23, 0xFF0000, 0xFF0000}, {32, 0, 0x000000, 0x808080},
      {0, 24, 0x000000, 0x808080},   {10, 47, 0x00FF00, 0x00FF00}, {63, 46, 0x000000, 0x808080},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rgb(on_black, c.x, c.y), c.black) << c.x << ", " << c.y;
    const uint32_t grey = rgb(on_grey, c.x, c.y);
    // The grey clear lands on 0x7F or 0x80 depending on the rasteriser's rounding.
    if (c.grey == 0x808080) EXPECT_TRUE(grey == 0x808080 || grey == 0x7F7F7F) << std::hex << grey;
    else EXPECT_EQ(grey, c.grey) << c.x << ", " << c.y;
  }
  EXPECT_EQ(on_black[3], 255);  // opaque
}

}  // namespace
}  // namespace vesk::ui
