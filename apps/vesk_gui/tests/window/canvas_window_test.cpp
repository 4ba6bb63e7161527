// The canvas in the program's window on a real display (the test's own Xvfb): the blocks of the
// patch it opens are drawn where the editor's camera puts them, read back from the window's pixels
// at each block's grip bar.

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

namespace fs = std::filesystem;

const fs::path kDemo = VESK_GUI_DEMO_PATCH;

TEST(CanvasWindow, TheOpenedPatchsBlocksShowWhereTheCameraPutsThem) {
  const char* x11 = std::getenv("DISPLAY");
  if (x11 == nullptr || *x11 == '\0') GTEST_SKIP() << "no display: these tests run under xvfb-run";
  testing::ScratchHome home;
  struct Spot {
    int x = 0, y = 0;
    uint32_t rgb = 0;
    bool plate = true;  // inside a block, else just left of one
  };
  std::vector<Spot> spots;
  size_t blocks = 0;
  RunnerHooks hooks;
  hooks.wait = std::chrono::milliseconds(5);
  hooks.after_frame = [&](Platform& platform, App& app, uint64_t n) {
    if (n < 4) return;
    int width = 0, height = 0;
    glfwGetFramebufferSize(platform.window(), &width, &height);
    {
      auto editor = app.shared().lock();
      const editor::BlockGeometry geometry(*editor->registry, *editor->seats);
      const editor::Camera camera = editor::canvas::camera_of(*editor);
      const Pos origin{editor->view_rect.x0, editor->view_rect.y0};
      for (const auto& [id, record] : editor->builder.doc().nodes) {
        if (!record.owner || *record.owner != kRootId) continue;
        ++blocks;
        const editor::Rect r = editor::canvas::to_screen(camera, geometry.block_rect_as(record, 0, origin));
        // The grip bar across the top of the plate's middle (from 3 to 5 units below its top).
        const int x = static_cast<int>(r.x0 + 0.5f * r.width());
        const int y = static_cast<int>(r.y0 + 4.0f * camera.zoom);
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        spots.push_back({x, y, 0, true});
        if (r.x0 >= 6) spots.push_back({static_cast<int>(r.x0) - 4, y, 0, false});
      }
    }
    glReadBuffer(GL_BACK);
    for (Spot& spot : spots) {
      unsigned char rgba[4] = {};
      glReadPixels(spot.x, height - 1 - spot.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
      spot.rgb = (uint32_t(rgba[0]) << 16) | (uint32_t(rgba[1]) << 8) | rgba[2];
    }
    if (const char* dir = std::getenv("VESK_UI_SHOTS")) {
      std::vector<unsigned char> all(static_cast<size_t>(width) * height * 3);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, all.data());
      FILE* f = std::fopen((std::string(dir) + "/window.ppm").c_str(), "wb");
      std::fprintf(f, "P6 %d %d 255\n", width, height);
      for (int row = height - 1; row >= 0; --row) std::fwrite(&all[static_cast<size_t>(row) * width * 3], 1, width * 3, f);
      std::fclose(f);
    }
    glReadBuffer(GL_BACK);
    platform.close();
  };
  const std::vector<std::string> args{"--port", "0", "--no-mcp", kDemo.string()};
  ASSERT_EQ(run(args, glfw_runner(std::move(hooks))), 0);
  ASSERT_GT(blocks, 2u);
  ASSERT_FALSE(spots.empty());
  // Each block's grip bar (#6f787e) or the body drawn over it where the camera puts the block,
  // brighter than the backdrop can be: the editor panel's colour (#24272c) under the faint ground
  // and grid, which lift a channel by less than about 15 % each of two layers; the demo's blocks
  // stand apart, so a spot left of a block is backdrop.
  for (const Spot& spot : spots) {
    if (spot.plate) {
      bool above = false;
      for (const int shift : {16, 8, 0})
        above = above || static_cast<int>((spot.rgb >> shift) & 0xff) > ((0x24272c >> shift) & 0xff) + 64;
      EXPECT_TRUE(above) << std::hex << spot.rgb << std::dec << " at " << spot.x << "," << spot.y;
      continue;
    }
    for (const int shift : {16, 8, 0}) {
      const int got = static_cast<int>((spot.rgb >> shift) & 0xff), panel = (0x24272c >> shift) & 0xff;
      EXPECT_GE(got, panel - 1) << spot.x << "," << spot.y;
      EXPECT_LE(got, panel + 64) << spot.x << "," << spot.y;
    }
  }
}

// The frame's input carries the wheel as points scrolled and the modifiers held; GLFW 3.3 on X11
// tells only wheel lines.
TEST(CanvasWindow, TheFramesInputCarriesTheWheelAndTheModifiersHeld) {
  const char* x11 = std::getenv("DISPLAY");
  if (x11 == nullptr || *x11 == '\0') GTEST_SKIP() << "no display: these tests run under xvfb-run";
  testing::ScratchHome home;
  std::optional<editor::FrameInput> seen;
  RunnerHooks hooks;
  hooks.wait = std::chrono::milliseconds(5);
  hooks.after_frame = [&](Platform& platform, App&, uint64_t n) {
    if (n == 2) {
      const WindowEvent events[] = {WindowEvent::key(GLFW_KEY_LEFT_SHIFT, GLFW_PRESS), WindowEvent::scroll(0.5f, -2.0f)};
      platform.inject(events);
    }
    if (n == 3) {
      seen = platform.input();
      platform.close();
    }
  };
  const std::vector<std::string> args{"--port", "0", "--no-mcp"};
  ASSERT_EQ(run(args, glfw_runner(std::move(hooks))), 0);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->scroll, (std::pair{0.5f * editor::kPointsPerScrollLine, -2.0f * editor::kPointsPerScrollLine}));
  EXPECT_EQ(seen->wheel, editor::ScrollUnit::Lines);
  EXPECT_EQ(seen->held, editor::mods::kShift);
  EXPECT_EQ(seen->zoom_factor, 1.0f);
}

// A block dragged two cells to the right by the pointer moves there as one undo entry, and Ctrl+Z
// puts it back.
TEST(CanvasWindow, ABlockDraggedTwoCellsMovesAndCtrlZPutsItBack) {
  const char* x11 = std::getenv("DISPLAY");
  if (x11 == nullptr || *x11 == '\0') GTEST_SKIP() << "no display: these tests run under xvfb-run";
  testing::ScratchHome home;
  std::optional<NodeId> moved;
  Pos rest, dropped, undone;
  size_t before = 0;
  std::optional<std::string> label;
  float x = 0, y = 0;
  RunnerHooks hooks;
  hooks.wait = std::chrono::milliseconds(5);
  hooks.after_frame = [&](Platform& platform, App& app, uint64_t n) {
    if (n == 4) {
      // The top-level block whose centre lies furthest inside the canvas, clear of every other.
      auto editor = app.shared().lock();
      const std::vector<testing::ScreenBlock> blocks = testing::screen_blocks(*editor);
      const editor::Rect view = editor->view_rect;
      for (const testing::ScreenBlock& b : blocks) {
        const editor::Rect& r = b.rect;
        const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
        if (cx < view.x0 + 20 || cx + 100 > view.x1 || cy < view.y0 + 20 || cy > view.y1 - 20) continue;
        const bool alone = std::none_of(blocks.begin(), blocks.end(), [&](const testing::ScreenBlock& other) {
          return other.id != b.id && other.rect.x0 < cx + 100 && other.rect.x1 > r.x0 && other.rect.y0 < r.y1 &&
                 other.rect.y1 > r.y0;
        });
        if (!alone) continue;
        moved = b.id;
        rest = b.record->pos;
        x = cx;
        y = cy;
        break;
      }
      before = editor->builder.history_position();
      if (!moved) {
        platform.close();
        return;
      }
      const WindowEvent events[] = {WindowEvent::pointer(x, y)};
      platform.inject(events);
    } else if (n == 5) {
      const WindowEvent events[] = {WindowEvent::button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS)};
      platform.inject(events);
    } else if (n >= 6 && n <= 13) {
      // Two cells at zoom z are 72 × z points, in eight steps.
      const float zoom = app.shared().lock()->zoom;
      const WindowEvent events[] = {WindowEvent::pointer(x + 9.0f * zoom * float(n - 5), y)};
      platform.inject(events);
    } else if (n == 14) {
      const WindowEvent events[] = {WindowEvent::button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE)};
      platform.inject(events);
    } else if (n == 17) {
      {
        auto editor = app.shared().lock();
        dropped = editor->builder.doc().node(*moved)->pos;
        if (editor->builder.history_position() != before)
          if (const auto* entry = editor->builder.history().entry(editor->builder.history_position()))
            label = entry->label;
      }
      const WindowEvent events[] = {WindowEvent::key(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS, GLFW_MOD_CONTROL),
                                    WindowEvent::key(GLFW_KEY_Z, GLFW_PRESS, GLFW_MOD_CONTROL),
                                    WindowEvent::key(GLFW_KEY_Z, GLFW_RELEASE, GLFW_MOD_CONTROL),
                                    WindowEvent::key(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE, 0)};
      platform.inject(events);
    } else if (n == 20) {
      undone = app.shared().lock()->builder.doc().node(*moved)->pos;
      platform.close();
    }
  };
  const std::vector<std::string> args{"--port", "0", "--no-mcp", kDemo.string()};
  ASSERT_EQ(run(args, glfw_runner(std::move(hooks))), 0);
  ASSERT_TRUE(moved) << "a block stands clear in the demo";
  EXPECT_EQ(dropped, (Pos{rest.x + 2, rest.y}));
  EXPECT_EQ(label, "move 1 block");
  EXPECT_EQ(undone, rest);
}

// The top-level block of `kind` where the window draws it (the first in document order).
std::optional<std::pair<NodeId, editor::Rect>> block_of_kind(const editor::Editor& editor, std::string_view kind) {
  for (const testing::ScreenBlock& b : testing::screen_blocks(editor))
    if (b.record->kind == kind) return std::pair{b.id, b.rect};
  return std::nullopt;
}

// A cable drawn by the pointer from the clock's output socket onto the filter's "key" input
// connects them as one undo entry. The input's socket is found where the block's left column puts
// it, by the hover line its socket shows.
TEST(CanvasWindow, ACableDrawnFromAnOutputSocketOntoAnInputConnectsThemAsOneEntry) {
  const char* x11 = std::getenv("DISPLAY");
  if (x11 == nullptr || *x11 == '\0') GTEST_SKIP() << "no display: these tests run under xvfb-run";
  testing::ScratchHome home;
  std::vector<std::pair<float, float>> candidates;
  std::optional<std::pair<float, float>> from, to;
  std::optional<PortId> source, target;
  size_t before = 0, after = 0;
  bool connected = false;
  uint64_t drag_at = 0;
  RunnerHooks hooks;
  hooks.wait = std::chrono::milliseconds(5);
  hooks.after_frame = [&](Platform& platform, App& app, uint64_t n) {
    if (n == 4) {
      auto editor = app.shared().lock();
      const auto clock = block_of_kind(*editor, "clock");
      const auto svf = block_of_kind(*editor, "svf");
      if (!clock || !svf) {
        platform.close();
        return;
      }
      const Document& doc = editor->builder.doc();
      source = doc.node(clock->first)->ports.port_by_name_and_dir("out", PortDir::Output);
      target = doc.node(svf->first)->ports.port_by_name_and_dir("key", PortDir::Input);
      const float zoom = editor->zoom;
      const editor::Rect& c = clock->second;
      from = std::pair{c.x1 + 3.0f * zoom, c.y0 + 0.5f * c.height()};
      // Every place a socket of a left column of one to six can sit.
      const editor::Rect& f = svf->second;
      for (int count = 1; count <= 6; ++count)
        for (int i = 1; i <= count; ++i)
          candidates.emplace_back(f.x0 - 3.0f * zoom, f.y0 + float(i) * f.height() / float(count + 1));
      before = editor->builder.history_position();
    }
    if (n >= 5 && !to && drag_at == 0) {
      const size_t k = (n - 5) / 2;
      if ((n - 5) % 2 == 1) {
        const auto editor = app.shared().lock();
        if (editor->hover_text && editor->hover_text->find("key") != std::string::npos) to = candidates[k];
        if (to) drag_at = n + 1;
        return;
      }
      if (k >= candidates.size()) {
        platform.close();
        return;
      }
      const WindowEvent events[] = {WindowEvent::pointer(candidates[k].first, candidates[k].second)};
      platform.inject(events);
      return;
    }
    if (drag_at == 0) return;
    const uint64_t t = n - drag_at;
    if (t == 0) {
      const WindowEvent events[] = {WindowEvent::pointer(from->first, from->second)};
      platform.inject(events);
    } else if (t == 1) {
      const WindowEvent events[] = {WindowEvent::button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS)};
      platform.inject(events);
    } else if (t >= 2 && t <= 11) {
      const float s = float(t - 1) / 10.0f;
      const WindowEvent events[] = {WindowEvent::pointer(from->first + s * (to->first - from->first),
                                                         from->second + s * (to->second - from->second))};
      platform.inject(events);
    } else if (t == 12) {
      const WindowEvent events[] = {WindowEvent::button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE)};
      platform.inject(events);
    } else if (t == 16) {
      const auto editor = app.shared().lock();
      after = editor->builder.history_position();
      const auto& edges = editor->builder.doc().edges;
      connected = std::find(edges.begin(), edges.end(), Edge{*source, *target}) != edges.end();
      platform.close();
    }
  };
  const std::vector<std::string> args{"--port", "0", "--no-mcp", kDemo.string()};
  ASSERT_EQ(run(args, glfw_runner(std::move(hooks))), 0);
  ASSERT_TRUE(source && target) << "the demo has a clock and a filter with a key input";
  ASSERT_TRUE(to) << "no socket of the filter's left column shows the key input's hover line";
  EXPECT_TRUE(connected);
  EXPECT_EQ(after, before + 1);
}

// Dragging empty canvas with the selection modifier (Alt) draws the band, and the window shows the
// crosshair while it does; the toolkit's pointer comes back on release.
TEST(CanvasWindow, TheBandAsksTheWindowForTheCrosshair) {
  const char* x11 = std::getenv("DISPLAY");
  if (x11 == nullptr || *x11 == '\0') GTEST_SKIP() << "no display: these tests run under xvfb-run";
  testing::ScratchHome home;
  std::optional<std::pair<float, float>> empty;
  std::vector<ui::PointerShape> shapes;
  bool banding = false;
  RunnerHooks hooks;
  hooks.wait = std::chrono::milliseconds(5);
  hooks.after_frame = [&](Platform& platform, App& app, uint64_t n) {
    if (n == 4) {
      // A point of the canvas at least 40 points clear of every block.
      auto editor = app.shared().lock();
      const std::vector<testing::ScreenBlock> blocks = testing::screen_blocks(*editor);
      const editor::Rect view = editor->view_rect;
      for (float y = view.y0 + 60; y + 100 < view.y1 && !empty; y += 20)
        for (float x = view.x0 + 60; x + 100 < view.x1 && !empty; x += 20) {
          const bool clear = std::none_of(blocks.begin(), blocks.end(), [&](const testing::ScreenBlock& b) {
            return x > b.rect.x0 - 40 && x < b.rect.x1 + 140 && y > b.rect.y0 - 40 && y < b.rect.y1 + 100;
          });
          if (clear) empty = std::pair{x, y};
        }
      if (!empty) {
        platform.close();
        return;
      }
      const WindowEvent events[] = {WindowEvent::pointer(empty->first, empty->second),
                                    WindowEvent::key(GLFW_KEY_LEFT_ALT, GLFW_PRESS, GLFW_MOD_ALT)};
      platform.inject(events);
    } else if (n == 5) {
      const WindowEvent events[] = {WindowEvent::button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, GLFW_MOD_ALT)};
      platform.inject(events);
    } else if (n >= 6 && n <= 9) {
      if (n > 6) shapes.push_back(platform.pointer_shape());
      const float s = 20.0f * float(n - 5);
      const WindowEvent events[] = {WindowEvent::pointer(empty->first + s, empty->second + s)};
      platform.inject(events);
    } else if (n == 10) {
      shapes.push_back(platform.pointer_shape());
      banding = app.shared().lock()->band.has_value();
      const WindowEvent events[] = {WindowEvent::button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, GLFW_MOD_ALT),
                                    WindowEvent::key(GLFW_KEY_LEFT_ALT, GLFW_RELEASE, 0)};
      platform.inject(events);
    } else if (n == 13) {
      shapes.push_back(platform.pointer_shape());
      platform.close();
    }
  };
  const std::vector<std::string> args{"--port", "0", "--no-mcp", kDemo.string()};
  ASSERT_EQ(run(args, glfw_runner(std::move(hooks))), 0);
  ASSERT_TRUE(empty) << "the demo leaves some canvas clear of blocks";
  EXPECT_TRUE(banding);
  ASSERT_EQ(shapes.size(), 5u);
  for (size_t i = 0; i + 1 < shapes.size(); ++i) EXPECT_EQ(shapes[i], ui::PointerShape::Crosshair) << i;
  EXPECT_EQ(shapes.back(), ui::PointerShape::Toolkit);
}

}  // namespace
}  // namespace vesk::gui
