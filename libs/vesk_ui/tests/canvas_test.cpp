// The canvas on Dear ImGui: each block in a window of its own where the seat plan and the camera
// put it (real pixels, at two zooms), the pointer's layer deciding whether scroll moves the camera,
// and the wheel memory kept in the canvas window.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dorvek_testkit/env_var.hpp"
#include "vesk_editor/canvas/camera.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/canvas/canvas.hpp"
#include "vesk_ui/lock.hpp"
#include "vesk_ui/paint/pixels.hpp"

namespace vesk::ui::canvas {
namespace {

namespace ec = editor::canvas;
namespace ep = editor::paint;

struct NoFolders : storage::Fs {
  std::optional<std::filesystem::path> platform_dir(storage::PlatformDir) const override { return std::nullopt; }
};

constexpr float kW = 480, kH = 360;
constexpr uint32_t kClear = 0x15171a;
constexpr uint32_t kFill = 0xe0549c;

struct CanvasOnImGui : ::testing::Test {
  dorvek::testkit::EnvVar library{"VESK_LIBRARY", std::nullopt};
  dorvek::testkit::EnvVar prefs{"VESK_PREFS", std::nullopt};
  dorvek::testkit::EnvVar midi{"VESK_MIDI_CONFIG", std::nullopt};
  dorvek::testkit::EnvVar home{"VESK_HOME", std::nullopt};
  std::unique_ptr<editor::Editor> e = std::make_unique<editor::Editor>(
      GraphBuilder(nodes::shared_registry()), nodes::shared_registry(), storage::Storage(std::make_shared<NoFolders>()));
  std::vector<NodeId> blocks;
  Canvas canvas;
  std::map<NodeId, editor::Rect> drawn;  // the screen rectangle each block was drawn in
  bool panel = false;                    // a fixed window over the canvas's right part

  CanvasOnImGui() {
    for (const Pos at : {Pos{1, 1}, Pos{6, 2}, Pos{2, 5}}) blocks.push_back(*e->builder.add_node_at(kRootId, "gain", at));
    canvas.parts().seams.block_ui = [this](editor::Editor&, ec::FrameView&, ep::Painter& p, const ec::Facts& f,
                                           const ec::Response&) {
      p.rect_filled({f.rect.x0, f.rect.y0, f.rect.x1, f.rect.y1}, 0, ep::Color32::rgb(kFill));  // canvas units
      drawn[f.node] = f.screen;
      return ec::Collected{};
    };
  }

  // The editor window the application gives the canvas: the whole screen, no padding, no fill.
  void ui(editor::FrameInput& input) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kW, kH));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("editor", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleVar();
    canvas.frame(*e, input, editor::CanvasArea{editor::Rect{0, 0, kW, kH}, Pos{0, 0}});
    ImGui::End();
    if (panel) {
      ImGui::SetNextWindowPos(ImVec2(kW - 100, 0));
      ImGui::SetNextWindowSize(ImVec2(100, kH));
      ImGui::Begin("a panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      ImGui::End();
    }
  }
};

TEST_F(CanvasOnImGui, EachBlockLandsWhereTheSeatPlanAndTheCameraPutIt) {
  std::string why;
  auto h = paint::PixelHarness::make(kW, kH, 1, why);
  if (!h) GTEST_SKIP() << why;
  for (const auto& [pan, zoom] : {std::pair{std::pair{0.0f, 0.0f}, 1.0f}, std::pair{std::pair{40.0f, 30.0f}, 0.5f}}) {
    e->pan = pan;
    e->zoom = zoom;
    drawn.clear();
    editor::FrameInput input;
    for (int i = 0; i < 2; ++i) h->frame_ui([&] { ui(input); });
    if (const char* dir = std::getenv("VESK_UI_SHOTS"))
      h->write_png(std::filesystem::path(dir) / ("canvas_blocks_" + std::to_string(int(zoom * 100)) + ".png"));
    ASSERT_EQ(drawn.size(), 3u);
    const editor::BlockGeometry geometry(*e->registry, *e->seats);
    for (const NodeId b : blocks) {
      // Where the seat plan puts the block, through the camera.
      const editor::Rect want = ec::to_screen(ec::camera_of(*e), geometry.block_rect_as(*e->builder.doc().node(b), 0, Pos{0, 0}));
      EXPECT_EQ(drawn.at(b), want);
      const int x0 = int(std::ceil(want.x0)), y0 = int(std::ceil(want.y0));
      const int x1 = int(std::floor(want.x1)) - 1, y1 = int(std::floor(want.y1)) - 1;
      EXPECT_EQ(h->pixel(x0, y0), kFill) << zoom;
      EXPECT_EQ(h->pixel(x1, y0), kFill) << zoom;
      EXPECT_EQ(h->pixel(x0, y1), kFill) << zoom;
      EXPECT_EQ(h->pixel(x1, y1), kFill) << zoom;
      EXPECT_EQ(h->pixel(x0 - 2, y0 - 2), kClear) << zoom;
      EXPECT_EQ(h->pixel(x1 + 2, y1 + 2), kClear) << zoom;
    }
  }
}

TEST_F(CanvasOnImGui, WithReducedMotionTheGroundHoldsStillElseItDriftsWhileFramesFollowEachOther) {
  std::string why;
  auto h = paint::PixelHarness::make(kW, kH, 1, why);
  if (!h) GTEST_SKIP() << why;
  Canvas plain(plain_parts(*e->registry));
  // The canvas at a given toolkit time: its pixels.
  const auto painted = [&](double seconds) {
    editor::FrameInput input;
    return h->frame_ui([&] {
      ImGui::GetCurrentContext()->Time = seconds;
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(kW, kH));
      ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
      plain.frame(*e, input, editor::CanvasArea{editor::Rect{0, 0, kW, kH}, Pos{0, 0}});
      ImGui::End();
    });
  };
  (void)painted(0.0);  // the first frame bakes the textures
  e->reduce_motion = 1;
  const std::vector<uint8_t> held_early = painted(10.0), held_late = painted(400.0);
  EXPECT_EQ(held_early, held_late);
  e->reduce_motion = 0;
  double t = 10.0;
  const std::vector<uint8_t> drifting_early = painted(t);
  for (int i = 0; i < 60; ++i) (void)painted(t += 0.1);
  const std::vector<uint8_t> drifting_late = painted(t += 0.1);
  EXPECT_NE(drifting_early, drifting_late);
  // Across a gap longer than a redraw (a resting window) the drift stands still and goes on from there.
  EXPECT_EQ(painted(t + 300.0), drifting_late);
}

TEST_F(CanvasOnImGui, ScrollOverAPanelMovesNothingOverABlockOrTheCanvasItMovesTheCamera) {
  std::lock_guard gui(gui_mutex());
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(kW, kH);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* pixels = nullptr;
  int w = 0, hgt = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &hgt);
  panel = true;
  const auto frame_at = [&](ImVec2 pointer, float scroll) {
    io.MousePos = pointer;
    ImGui::NewFrame();
    editor::FrameInput input;
    input.pointer = std::pair{pointer.x, pointer.y};
    input.scroll = {0.0f, scroll};
    if (scroll != 0.0f) input.wheel = editor::ScrollUnit::Lines;
    ui(input);
    ImGui::Render();
  };
  frame_at(ImVec2(10, 10), 0);
  frame_at(ImVec2(10, 10), 0);
  struct Row {
    const char* what;
    ImVec2 pointer;
    bool moves;
  };
  const editor::Rect first = drawn.at(blocks[0]);
  const std::vector<Row> rows = {
      {"over the panel", ImVec2(kW - 50, 200), false},
      {"over a block", ImVec2((first.x0 + first.x1) / 2, (first.y0 + first.y1) / 2), true},
      {"over the empty canvas", ImVec2(200, 300), true},
  };
  for (const Row& row : rows) {
    frame_at(row.pointer, 0);  // the hovered window is the last frame's
    const float before = e->zoom;
    frame_at(row.pointer, editor::kPointsPerScrollLine);
    EXPECT_EQ(e->zoom != before, row.moves) << row.what;
  }
  // Frames without a wheel event still count as wheel scroll: the memory is in the canvas window.
  const float before = e->zoom;
  io.MousePos = ImVec2(200, 300);
  ImGui::NewFrame();
  editor::FrameInput input;
  input.pointer = std::pair{200.0f, 300.0f};
  input.scroll = {0.0f, 40.0f};
  ui(input);
  ImGui::Render();
  EXPECT_GT(e->zoom, before);
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace vesk::ui::canvas
