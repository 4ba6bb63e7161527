// The minimap on Dear ImGui. In real pixels through the whole canvas: its frame flush with the
// bottom-right corner 8 points in, its ground #0d1215, a block's plate on it; beside it a subgrid's
// face with its miniature and a modulated input with its trim. Its pointer: the hover line, a
// primary press centring the view, a secondary click doing nothing. Its pictures drawn again from
// what its area kept: the frames of a canvas that keeps nothing, after every kind of change.

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "bare_imgui.hpp"
#include "canvas_shot.hpp"
#include "editor_rig.hpp"
#include "vesk_editor/canvas/sketch.hpp"
#include "vesk_ui/canvas/block.hpp"
#include "vesk_ui/canvas/minimap.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_view/canvas/frame.hpp"
#include "vesk_view/canvas/minimap.hpp"

namespace vesk::ui::canvas::minimap_pixels {
namespace {

namespace ep = editor::paint;
namespace ec = editor::canvas;

constexpr float kW = 640, kH = 400, kScale = 2;

std::array<int, 3> rgb_of(uint32_t p) { return {int(p >> 16) & 0xFF, int(p >> 8) & 0xFF, int(p) & 0xFF}; }

::testing::AssertionResult near(uint32_t pixel, std::array<float, 3> want, float tolerance = 2.5f) {
  const std::array<int, 3> got = rgb_of(pixel);
  for (size_t i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > tolerance)
      return ::testing::AssertionFailure() << "pixel (" << got[0] << ", " << got[1] << ", " << got[2] << ") wants ("
                                           << want[0] << ", " << want[1] << ", " << want[2] << ")";
  return ::testing::AssertionSuccess();
}

std::array<float, 3> over(ep::Color32 top, std::array<float, 3> under) {
  const float keep = 1.0f - top.a / 255.0f;
  return {top.r + under[0] * keep, top.g + under[1] * keep, top.b + under[2] * keep};
}

TEST(MinimapPixels, TheFrameSitsInTheCornerOnItsGround) {
  std::string why;
  auto h = paint::PixelHarness::make(kW, kH, kScale, why);
  if (!h) GTEST_SKIP() << why;
  test::QuietEnv env;
  auto e = test::quiet_editor();
  const Registry& reg = *e->registry;
  const NodeId lfo = *e->builder.add_node_at(kRootId, "lfo", Pos{1, 1});
  const NodeId filter = *e->builder.add_node_at(kRootId, "svf", Pos{7, 1});
  const NodeId shell = *e->builder.add_node_at(kRootId, "subgrid", Pos{1, 6});
  (void)*e->builder.add_node_at(shell, "sine_osc", Pos{0, 0});
  (void)*e->builder.add_node_at(shell, "svf", Pos{5, 1});
  const NodeId far = *e->builder.add_node_at(kRootId, "sine_osc", Pos{40, 14});  // out of view
  const PortId out = *e->builder.doc().port_by_name_and_dir(lfo, "out", PortDir::Output);
  const PortId in = *e->builder.doc().port_by_name_and_dir(filter, "in", PortDir::Input);
  ASSERT_TRUE(e->builder.apply(cmd::Connect{out, in}));
  ASSERT_TRUE(e->builder.apply(cmd::SetEdgeAmount{Edge{out, in}, 0.4f}));
  e->builder.doc_mut().set_name(shell, "Drums");
  e->pan = {10, 10};
  e->zoom = 1.0f;

  Canvas canvas(block_parts(reg));
  const editor::Rect area{0, 0, kW, kH};
  const auto ui = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kW, kH));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("editor", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleVar();
    editor::FrameInput input;
    canvas.frame(*e, input, editor::CanvasArea{area, Pos{0, 0}});
    ImGui::End();
  };
  for (int i = 0; i < 3; ++i) h->frame_ui(ui);
  if (const char* dir = std::getenv("VESK_UI_SHOTS")) h->write_png(std::filesystem::path(dir) / "minimap.png");

  const std::optional<ec::MinimapGeometry> g = ec::minimap_geometry(*e, area);
  ASSERT_TRUE(g);
  EXPECT_FLOAT_EQ(g->screen.x1, kW - 8);
  EXPECT_FLOAT_EQ(g->screen.y1, kH - 8);
  EXPECT_LE(g->screen.width(), 200.0f + 1e-3f);
  EXPECT_LE(g->screen.height(), 132.0f + 1e-3f);

  const auto px = [&](float x, float y) { return h->pixel(int(x * kScale), int(y * kScale)); };
  const std::array<float, 3> ground{0x0d, 0x12, 0x15};
  // Just inside the bottom-right corner (the grown margin, clear of the view and the blocks), and
  // just inside the top-left corner: the minimap's ground.
  EXPECT_TRUE(near(px(g->screen.x1 - 1.0f, g->screen.y1 - 1.0f), ground));
  EXPECT_TRUE(near(px(g->screen.x0 + 0.75f, g->screen.y0 + 0.75f), ground));
  // Beyond its right and bottom edges the canvas shows, not the ground.
  EXPECT_FALSE(near(px(g->screen.x1 + 3.0f, g->screen.y1 - 20.0f), ground, 1.0f));
  EXPECT_FALSE(near(px(g->screen.x1 - 20.0f, g->screen.y1 + 3.0f), ground, 1.0f));
  // The far block's plate at the middle of its sketch rectangle.
  const ec::Sketch& s = e->sketches.of(e->builder.doc(), reg, e->builder.history_position(), kRootId);
  const auto block = std::find_if(s.blocks.begin(), s.blocks.end(), [&](const ec::SketchBlock& b) { return b.id == far; });
  ASSERT_NE(block, s.blocks.end());
  const float cx = g->screen.x0 + ((block->rect.x0 + block->rect.x1) / 2 - g->world.x0) * g->scale;
  const float cy = g->screen.y0 + ((block->rect.y0 + block->rect.y1) / 2 - g->world.y0) * g->scale;
  EXPECT_TRUE(near(px(cx, cy), over(ep::Color32::rgb(0x24272c).times(0.72f), ground)));

  // A closer look for the eye: the trim left of the filter's input, the assign button, the face.
  if (const char* dir = std::getenv("VESK_UI_SHOTS")) {
    e->zoom = 2.0f;
    e->pan = {-150, -20};
    for (int i = 0; i < 2; ++i) h->frame_ui(ui);
    h->write_png(std::filesystem::path(dir) / "minimap_close.png");
  }
}

// The area's pointer on Dear ImGui: hovering it writes its hover line, a primary press centres the
// view on the point under it with the zoom kept, a secondary click does nothing.
TEST(MinimapArea, APrimaryPressCentresTheViewASecondaryClickDoesNothing) {
  test::QuietEnv env;
  auto e = test::quiet_editor();
  (void)*e->builder.add_node_at(kRootId, "sine_osc", Pos{2, 2});
  (void)*e->builder.add_node_at(kRootId, "sine_osc", Pos{60, 30});
  e->pan = {0, 0};
  e->zoom = 1.25f;
  ui::test::BareImGui imgui;
  ImGuiIO& io = ImGui::GetIO();
  CanvasParts parts;
  add_minimap(parts);
  Canvas canvas(std::move(parts));
  const editor::Rect area{0, 0, 800, 600};
  const auto frame = [&](ImVec2 pointer, int button, bool down) {
    io.MousePos = pointer;
    for (bool& d : io.MouseDown) d = false;
    io.MouseDown[button] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    editor::FrameInput input;
    input.pointer = std::pair{pointer.x, pointer.y};
    canvas.frame(*e, input, editor::CanvasArea{area, Pos{0, 0}});
    ImGui::End();
    ImGui::Render();
  };
  const std::optional<ec::MinimapGeometry> g = ec::minimap_geometry(*e, area);
  ASSERT_TRUE(g);
  // Dear ImGui floors the pointer's position.
  const ImVec2 at(std::floor((g->screen.x0 + g->screen.x1) / 2 + 10), std::floor((g->screen.y0 + g->screen.y1) / 2));
  frame(at, 0, false);
  frame(at, 0, false);  // the hovered window is the last frame's
  EXPECT_EQ(e->hover_text, std::string(ec::kMinimapHover));

  const std::pair<float, float> pan = e->pan;
  frame(at, 1, true);
  frame(at, 1, false);
  EXPECT_EQ(e->pan, pan) << "a secondary click moves nothing";

  frame(at, 0, true);
  const ec::Pt w = ec::minimap_target(*g, area, ec::Pt{at.x, at.y});
  EXPECT_FLOAT_EQ(e->zoom, 1.25f);
  EXPECT_NEAR(e->pan.first, 400.0f - w.x * 1.25f, 1e-3);
  EXPECT_NEAR(e->pan.second, 300.0f - w.y * 1.25f, 1e-3);
  frame(at, 0, false);
}

// After each change (what the sketch shows, or only what the minimap's key holds) two frames of the
// kept canvas (the first keeps afresh what changed, the second draws it again) are byte for byte
// the frame of a canvas that has kept nothing.
TEST(MinimapPixels, FramesThatReplayTheMinimapAreTheFramesDrawnAfresh) {
  std::string why;
  auto h = paint::PixelHarness::make(kW, kH, 1.0f, why);
  if (!h) GTEST_SKIP() << why;
  test::QuietEnv env;
  auto e = test::quiet_editor();
  const Registry& reg = *e->registry;
  const NodeId lfo = *e->builder.add_node_at(kRootId, "lfo", Pos{1, 1});
  const NodeId filter = *e->builder.add_node_at(kRootId, "svf", Pos{7, 1});
  const NodeId far = *e->builder.add_node_at(kRootId, "sine_osc", Pos{40, 14});  // out of view
  ASSERT_TRUE(e->builder.apply(cmd::Connect{*e->builder.doc().port_by_name_and_dir(lfo, "out", PortDir::Output),
                                            *e->builder.doc().port_by_name_and_dir(filter, "in", PortDir::Input)}));
  e->pan = {10, 10};
  e->zoom = 1.0f;
  const editor::Rect area{0, 0, kW, kH};
  Canvas view(block_parts(reg));
  (void)test::canvas_shot(*h, view, *e, kW, kH);  // the windows' first frame
  const ControlId cutoff = e->builder.doc().node(filter)->params.front().control;
  NodeId added;
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"at rest", [] {}},
      {"a knob turned", [&] { ASSERT_TRUE(e->builder.apply(cmd::SetParam{ParamRef{filter, cutoff}, 0.3f})); }},
      {"a block moved", [&] { ASSERT_TRUE(e->builder.apply(cmd::SetPosition{far, Pos{36, 18}})); }},
      {"a rename", [&] { ASSERT_TRUE(e->builder.apply(cmd::Rename{filter, "Tone"})); }},
      {"a colour", [&] { ASSERT_TRUE(e->builder.apply(cmd::SetColor{lfo, Color{{200, 40, 90}}})); }},
      {"a block added", [&] { added = *e->builder.add_node_at(kRootId, "gain", Pos{30, 4}); }},
      {"a block removed", [&] { ASSERT_TRUE(e->builder.apply(cmd::RemoveNode{added})); }},
      {"a block selected", [&] { e->selection.set_nodes(std::vector<NodeId>{far}); }},
      {"the view panned", [&] { e->pan = {-20.5f, 4.25f}; }},
  };
  for (const auto& [when, change] : steps) {
    change();
    ASSERT_TRUE(ec::minimap_geometry(*e, area)) << when << ": the minimap shows";
    const std::vector<uint8_t> first = test::canvas_shot(*h, view, *e, kW, kH);
    const std::vector<uint8_t> second = test::canvas_shot(*h, view, *e, kW, kH);
    Canvas fresh(block_parts(reg));
    (void)test::canvas_shot(*h, fresh, *e, kW, kH);  // its windows' first frame
    const std::vector<uint8_t> afresh = test::canvas_shot(*h, fresh, *e, kW, kH);
    EXPECT_TRUE(first == afresh) << when << ": the first frame";
    EXPECT_TRUE(second == afresh) << when << ": the second frame";
  }
  if (const char* dir = std::getenv("VESK_UI_SHOTS")) h->write_png(std::filesystem::path(dir) / "minimap_kept.png");
}

}  // namespace
}  // namespace vesk::ui::canvas::minimap_pixels
