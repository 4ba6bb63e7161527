#include "vesk_gui/dialog.hpp"

#include <gtest/gtest.h>

#include "imgui_rig.hpp"

namespace vesk::gui {
namespace {

using namespace std::chrono_literals;
using testing::ImguiRig;

// Each channel within `tolerance` of the colour.
bool near(uint32_t got, uint32_t want, int tolerance = 2) {
  for (int shift : {16, 8, 0})
    if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

// A section holding a hint, an inline value and a copy field, as the settings window draws them.
struct Sample {
  ImguiRig& rig;
  std::optional<dialog::Clock::time_point> copied_at;
  dialog::Clock::time_point now = dialog::Clock::time_point{} + 100s;
  ImRect copy_rect;
  void operator()() {
    dialog::section(rig.fonts, "Library", [&] {
      dialog::inline_text("value text", rig.fonts.body, dialog::kValue);
      dialog::hint(rig.fonts, "a hint under the rows", dialog::kLabel);
      dialog::copyable(rig.fonts, "/home/someone/dorvek-vesk", "where everything you save lives", copied_at, now);
      copy_rect = ImguiRig::last_item();
    });
  }
};

TEST(DialogWidgets, ASectionAndItsRowsDrawTheirColoursAndMatchTheGoldenImages) {
  ImguiRig rig(300, 150);
  std::string why;
  if (!rig.offscreen(why)) GTEST_SKIP() << why;
  Sample sample{rig};
  rig.frame(sample);
  rig.expect_golden("dialog_section_idle");
  // The frame starts at the window's padding (8, 8): its corner pixel is the fill (square
  // corners), and so is the bottom-right one.
  EXPECT_EQ(rig.pixel(8, 8), dialog::kSectionFill);
  EXPECT_EQ(rig.pixel(8 + 283, 8), dialog::kSectionFill);
  // The rule runs across the middle of its 5-high row under the 20-high title row and the item
  // spacing: 8 + 8 + 20 + 3 + 2.
  EXPECT_EQ(rig.pixel(30, 41), dialog::kRule);
  EXPECT_EQ(rig.pixel(30, 40), dialog::kSectionFill);
  EXPECT_EQ(rig.pixel(30, 42), dialog::kSectionFill);
  // The title's strokes are drawn in the title colour.
  bool title = false;
  for (int y = 16; y < 36 && !title; ++y)
    for (int x = 16; x < 60 && !title; ++x) title = near(rig.pixel(x, y), dialog::kTitle, 8);
  EXPECT_TRUE(title);
  // The copy field is idle: #1C1F23 just inside its corner; hovered: #353B42 and the tooltip.
  const auto inside = [&] { return std::pair<int, int>(int(sample.copy_rect.Max.x) - 2, int(sample.copy_rect.Max.y) - 2); };
  EXPECT_EQ(rig.pixel(inside().first, inside().second), dialog::kIdle);
  rig.pointer = ImVec2(sample.copy_rect.Max.x - 2, sample.copy_rect.Max.y - 2);
  rig.frame(sample);
  const std::string text = rig.frame(sample);
  EXPECT_EQ(rig.pixel(inside().first, inside().second), dialog::kHover);
  EXPECT_TRUE(ImguiRig::shows(text, "click to copy \u2014 where everything you save lives")) << text;
  rig.expect_golden("dialog_section_hovered");
}

TEST(DialogWidgets, ABlankHintDrawsNothingAndTakesNoSpace) {
  ImguiRig rig(300, 150);
  float before = 0, after = 0;
  int vertices_before = 0, vertices_after = 0;
  rig.frame([&] {
    before = ImGui::GetCursorPosY();
    vertices_before = ImGui::GetWindowDrawList()->VtxBuffer.Size;
    dialog::hint(rig.fonts, "  \n\t ", dialog::kLabel);
    after = ImGui::GetCursorPosY();
    vertices_after = ImGui::GetWindowDrawList()->VtxBuffer.Size;
  });
  EXPECT_EQ(before, after);
  EXPECT_EQ(vertices_before, vertices_after);
  // A hint with text is trimmed and takes its line, indented by the label cell.
  float x = 0;
  const std::string text = rig.frame([&] {
    dialog::hint(rig.fonts, "  two words \n", dialog::kLabel);
    x = ImguiRig::last_item().Min.x;
    after = ImGui::GetCursorPosY();
  });
  EXPECT_EQ(text, "twowords");
  EXPECT_EQ(x, 8.0f + dialog::kLabelWidth);
  EXPECT_GT(after, before);
}

TEST(DialogWidgets, ACopyFieldIsAtLeast104WideAndCopiedShowsUntil16SecondsAfterTheLastClick) {
  ImguiRig rig(300, 120);
  std::optional<dialog::Clock::time_point> copied_at;
  dialog::Clock::time_point now = dialog::Clock::time_point{} + 100s;
  ImRect rect;
  bool clicked = false;
  std::string shown = "3927";
  const auto draw = [&] {
    // A region 60 wide.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float max = window->ContentRegionRect.Max.x;
    window->ContentRegionRect.Max.x = window->WorkRect.Max.x = ImGui::GetCursorScreenPos().x + 60.0f;
    clicked = dialog::copyable(rig.fonts, shown, "point an agent's MCP client here", copied_at, now) || clicked;
    window->ContentRegionRect.Max.x = window->WorkRect.Max.x = max;
    rect = ImguiRig::last_item();
  };
  std::string text = rig.frame(draw);
  EXPECT_EQ(rect.GetWidth(), 104.0f);
  EXPECT_EQ(rect.GetHeight(), 20.0f);  // one line of 10-pt text plus 8 is below the 20 minimum
  // Text wider than the width less 56 wraps; the box grows with it.
  shown = "127.0.0.1:3927";
  rig.frame(draw);
  EXPECT_GT(rect.GetHeight(), 20.0f);
  shown = "3927";
  rig.frame(draw);
  EXPECT_FALSE(ImguiRig::shows(text, "copied"));
  const ImVec2 centre = rect.GetCenter();
  const dialog::Clock::time_point first = now;
  rig.click(centre, draw);
  EXPECT_TRUE(clicked);
  EXPECT_EQ(copied_at, first);
  EXPECT_STREQ(ImGui::GetClipboardText(), "3927");
  now = first + 1s;
  clicked = false;
  rig.click(centre, draw);
  EXPECT_TRUE(clicked);
  const dialog::Clock::time_point second = now;
  EXPECT_EQ(copied_at, second);
  rig.pointer = ImVec2(-FLT_MAX, -FLT_MAX);
  now = second + 1500ms;  // 2.5 s after the first click
  EXPECT_TRUE(ImguiRig::shows(rig.frame(draw), "copied"));
  now = second + 1600ms;
  EXPECT_FALSE(ImguiRig::shows(rig.frame(draw), "copied"));
}

}  // namespace
}  // namespace vesk::gui
