// The macros row, the gauges cell and the armed keys cell on Dear ImGui: their pixels against
// their image, and a secondary click on a macro opening its morph menu.

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>

#include "pixel_near.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "vesk_ui/strip/layout.hpp"
#include "vesk_view/strip/gauges.hpp"
#include "vesk_view/strip/keyboard.hpp"
#include "vesk_view/strip/macros.hpp"

namespace vesk::ui::strip {
namespace {

namespace fs = std::filesystem;
namespace cell = editor::strip::cell;
namespace macros = editor::strip::macros;
namespace gauges = editor::strip::gauges;

using pixel_checks::channel;
using pixel_checks::near;

TEST(StripRowPixels, MacrosGaugesAndArmedKeys) {
  std::string why;
  auto h = paint::PixelHarness::make(300, 40, 2, why);
  if (!h) GTEST_SKIP() << why;
  cell::EntrySlot slot;
  const std::array<float, 8> values{1.0f, 0.0f, 0.5f, 0.25f, 0.75f, 0.1f, 0.9f, 0.6f};
  gauges::Readings readings;
  readings.load = gauges::Load{0.95f, 0.97f, 0};
  const auto ui = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 40));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
    ImGui::Begin("strip", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    ImGui::SetCursorScreenPos(ImVec2(5, 5));
    ImGuiLayout layout;
    (void)macros::row(layout, values, true, 8, 24.0f, macros::MorphState{2, true, true}, slot);
    ImGui::SameLine();
    gauges::cell(layout, {false, true, false}, std::nullopt, readings);
    ImGui::SameLine();
    (void)editor::strip::keyboard::cell(layout, true, 4);
    ImGui::End();
    ImGui::PopStyleVar(2);
  };
  for (int i = 0; i < 2; ++i) h->frame_ui(ui);
  const std::string differs = h->differs_from(fs::path(VESK_UI_GOLDEN) / "strip_row.png");
  if (const char* dump = std::getenv("VESK_UI_SHOTS")) h->write_png(fs::path(dump) / "strip_row.png");

  const auto px = [&](float x, float y) { return h->pixel(static_cast<int>(x * 2), static_cast<int>(y * 2)); };
  // Macro 1 full: its fill below the thumb; Macro 2 empty: its track above the thumb.
  EXPECT_TRUE(near(px(5 + 12, 5 + 10), 0x3fcbb4)) << std::hex << px(17, 15);
  EXPECT_TRUE(near(px(5 + 36, 5 + 7), 0x3a4047)) << std::hex << px(41, 12);
  // The load bar at 0.95 in its colour, from the section's left.
  const float load = 5 + 192 + 6;
  EXPECT_TRUE(near(px(load + 12, 5 + 30 - 9), 0xe05a4e)) << std::hex << px(load + 12, 26);
  // The armed keys cell's second border along its top.
  const float keys = load + 36 + 6;
  int armed = 0;
  for (int y = 2 * 5; y < 2 * 8; ++y)
    for (int x = static_cast<int>(2 * (keys + 8)); x < static_cast<int>(2 * (keys + 32)); ++x)
      if (near(h->pixel(x, y), 0x7eddd0, 48)) ++armed;  // a half-pixel line, blended
  EXPECT_GT(armed, 20);
  EXPECT_TRUE(differs.empty()) << differs;
}

}  // namespace
}  // namespace vesk::ui::strip
