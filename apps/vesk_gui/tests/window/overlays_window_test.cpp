// The strip and the overlays in the program's window on a real display (the test's own Xvfb), read
// back from the window's pixels: the gauges cell drawn its full 30 points, down to its bottom
// border; the history panel hung below the command menu's button and clear of the Bindings panel.
// With VESK_UI_SHOTS set, the frames looked at are written there as PNGs.

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "gui_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/window.hpp"

namespace vesk::gui {
namespace {
// Its own names: the window's tests are built as one unit.
namespace overlays_window {

namespace fs = std::filesystem;

const fs::path kDemo = VESK_GUI_DEMO_PATCH;

// The window's pixels, top row first, RGB.
struct Shot {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;

  uint32_t at(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return (uint32_t(rgb[i]) << 16) | (uint32_t(rgb[i + 1]) << 8) | rgb[i + 2];
  }
  void write(std::string_view name) const {
    const char* dir = std::getenv("VESK_UI_SHOTS");
    if (dir == nullptr) return;
    stbi_write_png((fs::path(dir) / name).c_str(), width, height, 3, rgb.data(), width * 3);
  }
};

Shot read_window(Platform& platform) {
  Shot shot;
  glfwGetFramebufferSize(platform.window(), &shot.width, &shot.height);
  std::vector<unsigned char> rows(static_cast<size_t>(shot.width) * shot.height * 3);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, shot.width, shot.height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
  shot.rgb.resize(rows.size());
  const size_t stride = static_cast<size_t>(shot.width) * 3;
  for (int row = 0; row < shot.height; ++row)
    std::copy_n(&rows[(shot.height - 1 - row) * stride], stride, &shot.rgb[row * stride]);
  return shot;
}

struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool meets(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// The active Dear ImGui window whose name is `name`, or starts with it when `prefix`.
std::optional<Box> window_box(std::string_view name, bool prefix = false) {
  for (const ImGuiWindow* w : GImGui->Windows) {
    if (!w->Active) continue;
    const std::string_view n(w->Name);
    if (prefix ? n.starts_with(name) : n == name) return Box{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
  }
  return std::nullopt;
}

int channel_gap(uint32_t a, uint32_t b) {
  int gap = 0;
  for (const int shift : {16, 8, 0}) gap = std::max(gap, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
  return gap;
}

bool skip_without_display() {
  const char* x11 = std::getenv("DISPLAY");
  return x11 == nullptr || *x11 == '\0';
}

TEST(OverlaysWindow, TheGaugesCellIsDrawnItsFull30Points) {
  if (skip_without_display()) GTEST_SKIP() << "no display: these tests run under xvfb-run";
  testing::ScratchHome home;
  std::optional<Box> child;
  Shot shot;
  RunnerHooks hooks;
  hooks.wait = std::chrono::milliseconds(5);
  hooks.after_frame = [&](Platform& platform, App&, uint64_t n) {
    if (n < 4) return;
    child = window_box("transport/gauges", true);
    shot = read_window(platform);
    platform.close();
  };
  const std::vector<std::string> args{"--port", "0", "--no-mcp", kDemo.string()};
  ASSERT_EQ(run(args, glfw_runner(std::move(hooks))), 0);
  ASSERT_TRUE(child) << "the strip holds the gauges' child area";
  shot.write("strip_gauges.png");
  EXPECT_GE(child->y1 - child->y0, 30.0f);
  // The three sections from the child's left: output level 14, audio load 36, memory 32. The
  // cell's bottom border (#353b42) one point above its bottom, under the load and memory sections.
  const int top = static_cast<int>(child->y0), left = static_cast<int>(child->x0);
  ASSERT_LT(top + 30, shot.height);
  for (const int x : {left + 32, left + 66}) {
    int border = 0;
    for (int y = top + 27; y < top + 30; ++y) border += channel_gap(shot.at(x, y), 0x353b42) <= 12;
    EXPECT_GE(border, 1) << "the bottom border at x " << x;
  }
  // The captions ("cpu", "mb") in the lower half: grey text brighter than the cell's fill.
  for (const int x0 : {left + 14, left + 50}) {
    int lit = 0;
    for (int y = top + 15; y < top + 27; ++y)
      for (int x = x0 + 4; x < x0 + 28; ++x) lit += channel_gap(shot.at(x, y), 0x24272c) > 40;
    EXPECT_GT(lit, 3) << "a caption in the section at x " << x0;
  }
}

TEST(OverlaysWindow, TheHistoryPanelHangsBelowTheMenuButtonAndBesideTheBindingsPanel) {
  if (skip_without_display()) GTEST_SKIP() << "no display: these tests run under xvfb-run";
  testing::ScratchHome home;
  std::optional<Box> menu, history_alone, history_beside, bindings;
  Shot closed, open, beside;
  RunnerHooks hooks;
  hooks.wait = std::chrono::milliseconds(5);
  hooks.after_frame = [&](Platform& platform, App& app, uint64_t n) {
    if (n == 4) {
      menu = window_box("editor-menu");
      closed = read_window(platform);
      app.shared().lock()->history_open = true;
    } else if (n == 8) {
      history_alone = window_box("history-panel");
      open = read_window(platform);
      app.shared().lock()->bindings_panel.open = true;
    } else if (n == 12) {
      history_beside = window_box("history-panel");
      bindings = window_box("bindings-panel");
      beside = read_window(platform);
      platform.close();
    }
  };
  const std::vector<std::string> args{"--port", "0", "--no-mcp", kDemo.string()};
  ASSERT_EQ(run(args, glfw_runner(std::move(hooks))), 0);
  ASSERT_TRUE(menu && history_alone && history_beside && bindings);
  open.write("history_under_menu.png");
  beside.write("history_beside_bindings.png");
  EXPECT_FALSE(history_alone->meets(*menu)) << "the panel's × and hint stay clear of the menu button";
  EXPECT_GE(history_alone->y0, menu->y1);
  EXPECT_FALSE(history_beside->meets(*bindings)) << "the panel stands beside the Bindings panel";
  EXPECT_FALSE(history_beside->meets(*menu));
  // The menu button's pixels are the same with the panel open as without it.
  int changed = 0;
  for (int y = static_cast<int>(menu->y0); y < static_cast<int>(menu->y1); ++y)
    for (int x = static_cast<int>(menu->x0); x < static_cast<int>(menu->x1); ++x)
      changed += channel_gap(closed.at(x, y), open.at(x, y)) > 2;
  EXPECT_EQ(changed, 0);
  // The panel is drawn where it stands: its top-right corner (the × button) differs from the canvas
  // that was there before.
  int drawn = 0;
  const int right = static_cast<int>(history_alone->x1), top = static_cast<int>(history_alone->y0);
  for (int y = top + 2; y < top + 24; ++y)
    for (int x = right - 24; x < right - 2; ++x) drawn += channel_gap(closed.at(x, y), open.at(x, y)) > 8;
  EXPECT_GT(drawn, 20);
}

}  // namespace overlays_window
}  // namespace
}  // namespace vesk::gui
