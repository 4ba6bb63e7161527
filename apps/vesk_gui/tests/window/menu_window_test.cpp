// The block context menu in the program's window on a real display (the test's own Xvfb): a
// secondary click on a block's grip bar opens its menu, and the first swatch of the colour row
// recolours the block as one undo entry and closes the menu.

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui_fixture.hpp"
#include "screen_blocks.hpp"
#include "vesk_editor/canvas/camera.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/window.hpp"

namespace vesk::gui {
namespace {

const std::filesystem::path kDemoPatch = VESK_GUI_DEMO_PATCH;

TEST(MenuWindow, ASecondaryClickOpensTheBlocksMenuAndItsFirstSwatchRecolours) {
  const char* x11 = std::getenv("DISPLAY");
  if (x11 == nullptr || *x11 == '\0') GTEST_SKIP() << "no display: these tests run under xvfb-run";
  testing::ScratchHome home;
  std::optional<NodeId> block;
  float x = 0, y = 0;
  bool opened = false, closed = false;
  size_t before = 0;
  std::optional<std::string> label;
  std::optional<Color> colour;
  RunnerHooks hooks;
  hooks.wait = std::chrono::milliseconds(5);
  hooks.after_frame = [&](Platform& platform, App& app, uint64_t n) {
    if (n == 4) {
      // The first top-level block whose grip bar lies well inside the canvas.
      auto editor = app.shared().lock();
      const editor::Rect view = editor->view_rect;
      const float zoom = editor::canvas::camera_of(*editor).zoom;
      for (const testing::ScreenBlock& b : testing::screen_blocks(*editor)) {
        const editor::Rect& r = b.rect;
        const float cx = (r.x0 + r.x1) / 2, top = r.y0 + 4.0f * zoom;
        if (cx < view.x0 + 20 || cx > view.x1 - 20 || top < view.y0 + 20 || top > view.y1 - 20) continue;
        block = b.id;
        x = cx;
        y = top;
        break;
      }
      before = editor->builder.history_position();
      if (!block) {
        platform.close();
        return;
      }
      const WindowEvent events[] = {WindowEvent::pointer(x, y)};
      platform.inject(events);
    } else if (n == 5) {
      const WindowEvent events[] = {WindowEvent::button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS)};
      platform.inject(events);
    } else if (n == 6) {
      const WindowEvent events[] = {WindowEvent::button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE)};
      platform.inject(events);
    } else if (n == 10) {
      const ImGuiContext& g = *GImGui;
      opened = !g.OpenPopupStack.empty() && g.OpenPopupStack.back().Window != nullptr;
      if (!opened) {
        platform.close();
        return;
      }
      // The colour row is the menu's first line: its first swatch sits at the window's padding.
      const ImGuiWindow* menu = g.OpenPopupStack.back().Window;
      const WindowEvent events[] = {WindowEvent::pointer(menu->Pos.x + menu->WindowPadding.x + 9.0f,
                                                         menu->Pos.y + menu->WindowPadding.y + 9.0f)};
      platform.inject(events);
    } else if (n == 11) {
      const WindowEvent events[] = {WindowEvent::button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS)};
      platform.inject(events);
    } else if (n == 12) {
      const WindowEvent events[] = {WindowEvent::button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE)};
      platform.inject(events);
    } else if (n == 15) {
      closed = GImGui->OpenPopupStack.empty();
      auto editor = app.shared().lock();
      colour = editor->builder.doc().node(*block)->color;
      if (editor->builder.history_position() != before)
        if (const auto* entry = editor->builder.history().entry(editor->builder.history_position())) label = entry->label;
      platform.close();
    }
  };
  const std::vector<std::string> args{"--port", "0", "--no-mcp", kDemoPatch.string()};
  ASSERT_EQ(run(args, glfw_runner(std::move(hooks))), 0);
  ASSERT_TRUE(block) << "a block stands well inside the demo's canvas";
  ASSERT_TRUE(opened) << "the block's menu opened";
  EXPECT_TRUE(closed);
  EXPECT_EQ(colour, std::optional<Color>(Color{0xe0, 0x54, 0x9c}));
  EXPECT_EQ(label, "recolour 1 block");
}

}  // namespace
}  // namespace vesk::gui
