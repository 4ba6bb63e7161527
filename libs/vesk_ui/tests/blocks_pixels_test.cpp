// Blocks in real pixels through the canvas on Dear ImGui: a muted, a faulted, a selected and a
// pending block, their plates, veils, bars and halo sampled at fixed points.

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "dorvek_testkit/env_var.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/canvas/block.hpp"
#include "vesk_ui/paint/pixels.hpp"

namespace vesk::ui::canvas::block_pixels {
namespace {

namespace ecb = editor::canvas::block;
namespace ep = editor::paint;

struct NoFolders : storage::Fs {
  std::optional<std::filesystem::path> platform_dir(storage::PlatformDir) const override { return std::nullopt; }
};

constexpr float kW = 420, kH = 160, kScale = 2;
constexpr uint32_t kClear = 0x15171a;

std::array<int, 3> rgb_of(uint32_t p) { return {int(p >> 16) & 0xFF, int(p >> 8) & 0xFF, int(p) & 0xFF}; }

// The colour `over` premultiplied, composited over the opaque `under`.
std::array<float, 3> over(ep::Color32 top, std::array<float, 3> under) {
  const float keep = 1.0f - top.a / 255.0f;
  return {top.r + under[0] * keep, top.g + under[1] * keep, top.b + under[2] * keep};
}

::testing::AssertionResult near(uint32_t pixel, std::array<float, 3> want, float tolerance = 2.5f) {
  const std::array<int, 3> got = rgb_of(pixel);
  for (size_t i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > tolerance)
      return ::testing::AssertionFailure() << "pixel (" << got[0] << ", " << got[1] << ", " << got[2] << ") wants ("
                                           << want[0] << ", " << want[1] << ", " << want[2] << ")";
  return ::testing::AssertionSuccess();
}

TEST(BlockPixels, MutedFaultedSelectedAndPendingBlocks) {
  std::string why;
  auto h = paint::PixelHarness::make(kW, kH, kScale, why);
  if (!h) GTEST_SKIP() << why;
  dorvek::testkit::EnvVar library{"VESK_LIBRARY", std::nullopt};
  dorvek::testkit::EnvVar prefs{"VESK_PREFS", std::nullopt};
  dorvek::testkit::EnvVar midi{"VESK_MIDI_CONFIG", std::nullopt};
  dorvek::testkit::EnvVar home{"VESK_HOME", std::nullopt};
  const Registry& reg = nodes::shared_registry();
  editor::Editor e(GraphBuilder(reg), reg, storage::Storage(std::make_shared<NoFolders>()));
  const NodeId muted = *e.builder.add_node_at(kRootId, "gain", Pos{0, 1});
  const NodeId faulted = *e.builder.add_node_at(kRootId, "gain", Pos{3, 1});
  const NodeId selected = *e.builder.add_node_at(kRootId, "gain", Pos{6, 1});
  const NodeId pending = *e.builder.add_node_at(kRootId, "gain", Pos{9, 1});
  ASSERT_TRUE(e.builder.apply(cmd::SetMuted{muted, true}));
  e.set_faults({{faulted, {"nothing reaches it"}}});
  e.set_pending_mutes({{pending, true}});
  const NodeId only[] = {selected};
  e.selection.set_nodes(only);
  e.pan = {20, 10};
  e.zoom = 1.0f;

  CanvasParts parts;
  std::map<NodeId, ecb::Plate> plates;
  std::map<NodeId, ep::Color32> colours;
  ecb::BlockSeams seams;
  seams.shelf = [&](ecb::BlockCx& cx) {
    plates[cx.facts.node] = cx.plate;
    colours[cx.facts.node] = cx.facts.colour;
    return ecb::ShelfFrame{};
  };
  add_blocks(parts, seams);
  Canvas canvas(std::move(parts));
  const auto ui = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kW, kH));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("editor", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleVar();
    editor::FrameInput input;
    canvas.frame(e, input, editor::CanvasArea{editor::Rect{0, 0, kW, kH}, Pos{0, 0}});
    ImGui::End();
  };
  for (int i = 0; i < 2; ++i) h->frame_ui(ui);
  if (const char* dir = std::getenv("VESK_UI_SHOTS")) h->write_png(std::filesystem::path(dir) / "blocks_veils.png");
  ASSERT_EQ(plates.size(), 4u);

  // A point in pixels of a block-layer point (pan (20, 10), zoom 1).
  const auto px = [&](float x, float y) { return h->pixel(int((20 + x) * kScale), int((10 + y) * kScale)); };
  const std::array<float, 3> ground = {0x15, 0x17, 0x1a};
  // A spot of the face between two of its tide's hairlines, more than 20 in from every edge (the
  // halo's reach).
  const auto face_spot = [&](NodeId n) {
    const ecb::Plate& p = plates.at(n);
    return px((p.r.x0 + p.r.x1) * 0.5f + 5.25f, std::floor(p.face.y1) - 10.5f);
  };
  const auto plate = [&](float f) { return over(ecb::kPlate.times(f), ground); };
  EXPECT_TRUE(near(face_spot(muted), over(ecb::kDarkVeil, plate(1.0f)))) << "muted";
  EXPECT_TRUE(near(face_spot(faulted), over(ecb::kDarkVeil, plate(0.72f)))) << "faulted";
  EXPECT_TRUE(near(face_spot(selected), plate(0.92f))) << "selected";
  EXPECT_TRUE(near(face_spot(pending), over(ecb::kLightVeil, plate(0.72f)))) << "pending";

  // The bars, across the block on the rule: grey under the mute, amber under the fault, none under
  // the pending change.
  const auto bar = [&](NodeId n) {
    const ecb::Plate& p = plates.at(n);
    const float y = p.rule.height() > 0 ? (p.rule.y0 + p.rule.y1) * 0.5f : (p.r.y0 + p.r.y1) * 0.5f;
    return px((p.r.x0 + p.r.x1) * 0.5f + 7.25f, y);
  };
  EXPECT_TRUE(near(bar(muted), {111, 123, 132})) << "muted bar";
  EXPECT_TRUE(near(bar(faulted), {232, 190, 74})) << "fault bar";
  EXPECT_FALSE(near(bar(pending), {111, 123, 132}, 30));
  EXPECT_FALSE(near(bar(pending), {232, 190, 74}, 30));

  // The halo's crisp edge on the selected block's outermost pixels, in its colour × 0.7; the
  // pending block's edge is its plate.
  const ecb::Plate& s = plates.at(selected);
  const uint32_t edge = h->pixel(int((20 + s.r.x0) * kScale), int((10 + s.face.y0 + 14.25f) * kScale));
  const std::array<int, 3> e_rgb = rgb_of(edge);
  const ep::Color32 crisp = colours.at(selected).times(0.7f);
  EXPECT_TRUE(near(edge, over(crisp, plate(0.92f)), 24.0f)) << e_rgb[0] << " " << e_rgb[1] << " " << e_rgb[2];
  const ecb::Plate& q = plates.at(pending);
  EXPECT_TRUE(near(h->pixel(int((20 + q.r.x0) * kScale), int((10 + q.face.y0 + 14.25f) * kScale)),
                   over(ecb::kLightVeil, plate(0.72f))));
  // Outside every block: the clear colour.
  EXPECT_EQ(h->pixel(2, 2), kClear);
}

}  // namespace
}  // namespace vesk::ui::canvas::block_pixels

#include <mutex>

#include "vesk_ui/lock.hpp"

namespace vesk::ui::canvas::block_pixels {
namespace {

// A press on a socket in the block's window starts a cable there and leaves the block's own
// background alone; the socket's hover line replaces the block's.
TEST(BlockItemsOnImGui, APressOnASocketStartsACableNotABlockDrag) {
  std::lock_guard gui(gui_mutex());
  dorvek::testkit::EnvVar library{"VESK_LIBRARY", std::nullopt};
  dorvek::testkit::EnvVar prefs{"VESK_PREFS", std::nullopt};
  dorvek::testkit::EnvVar midi{"VESK_MIDI_CONFIG", std::nullopt};
  dorvek::testkit::EnvVar home{"VESK_HOME", std::nullopt};
  const Registry& reg = nodes::shared_registry();
  editor::Editor e(GraphBuilder(reg), reg, storage::Storage(std::make_shared<NoFolders>()));
  const NodeId g = *e.builder.add_node_at(kRootId, "gain", Pos{2, 2});
  e.builder.doc_mut().set_name(g, "amp");
  const PortId in = *e.builder.doc().port_by_name_and_dir(g, "in", PortDir::Input);
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(kW, kH);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* pixels = nullptr;
  int w = 0, hgt = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &hgt);

  CanvasParts parts;
  add_blocks(parts);
  std::optional<editor::Rect> socket;  // the input's hit square on the screen
  editor::canvas::Response bg;
  parts.seams.apply_block_frame = [&](editor::Editor&, editor::canvas::FrameView&, const editor::canvas::Facts&,
                                      editor::canvas::Collected& c, const editor::canvas::Response& r) {
    bg = r;
    for (const auto& s : c.sockets)
      if (s.port == in) socket = editor::Rect{s.at.x - 7, s.at.y - 7, s.at.x + 7, s.at.y + 7};
  };
  Canvas canvas(std::move(parts));
  std::optional<std::string> hover;
  const auto frame_at = [&](ImVec2 pointer, bool down) {
    io.MousePos = pointer;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kW, kH));
    ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                        ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings);
    editor::FrameInput input;
    input.pointer = std::pair{pointer.x, pointer.y};
    canvas.frame(e, input, editor::CanvasArea{editor::Rect{0, 0, kW, kH}, Pos{0, 0}});
    hover = e.hover_text;
    ImGui::End();
    ImGui::Render();
  };
  frame_at(ImVec2(1, 1), false);
  ASSERT_TRUE(socket);
  // Zoom 1, no pan: block-layer units are screen points.
  const ImVec2 at((socket->x0 + socket->x1) / 2, (socket->y0 + socket->y1) / 2);
  frame_at(at, false);
  frame_at(at, false);
  ASSERT_TRUE(hover);
  EXPECT_EQ(hover->rfind("amp \u00b7 in (", 0), 0u) << *hover;
  frame_at(at, true);
  ASSERT_TRUE(e.pointer.has_value());
  const auto* drag = std::any_cast<ecb::CableDrag>(&e.pointer);
  ASSERT_NE(drag, nullptr);
  EXPECT_EQ(*drag, (ecb::CableDrag{std::nullopt, in, false}));
  EXPECT_FALSE(bg.drag_started);
  frame_at(ImVec2(at.x - 40, at.y), true);
  EXPECT_FALSE(bg.dragged);
  frame_at(ImVec2(at.x - 40, at.y), false);
  // A press on the block away from its sockets is the block's own.
  const ImVec2 inside(at.x + 3 + 30, at.y);
  e.pointer.reset();
  frame_at(inside, false);
  frame_at(inside, false);
  frame_at(inside, true);
  EXPECT_TRUE(bg.drag_started);
  EXPECT_FALSE(e.pointer.has_value());
  frame_at(inside, false);
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace vesk::ui::canvas::block_pixels
