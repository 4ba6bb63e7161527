// Cables in real pixels: an audio cable full colour at its ends and dimmer in its middle with a
// filled arrowhead at its input, its feathered edge blending as premultiplied alpha should, and
// the canvas drawing the cables between the sockets its blocks published.

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dorvek_testkit/env_var.hpp"
#include "vesk_editor/canvas/camera.hpp"
#include "vesk_editor/canvas/colors.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/canvas/canvas.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_view/cables/cable.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::ui {
namespace {

namespace ep = editor::paint;
namespace ec = editor::cables;

constexpr uint32_t kGround = 0x15171a;

std::array<int, 3> rgb_of(uint32_t p) { return {int(p >> 16) & 0xFF, int(p >> 8) & 0xFF, int(p) & 0xFF}; }

// How far a pixel has gone from the ground toward a colour, 0 … 1 (by its largest channel change).
float toward(uint32_t pixel, ep::Color32 colour) {
  const std::array<int, 3> p = rgb_of(pixel), g = rgb_of(kGround);
  const std::array<int, 3> c = {colour.r, colour.g, colour.b};
  size_t k = 0;
  for (size_t i = 1; i < 3; ++i)
    if (std::abs(c[i] - g[i]) > std::abs(c[k] - g[k])) k = i;
  return float(p[k] - g[k]) / float(c[k] - g[k]);
}

void shot(const paint::PixelHarness& h, const std::string& name) {
  if (const char* dir = std::getenv("VESK_UI_SHOTS")) h.write_png(std::filesystem::path(dir) / name);
}

TEST(CablePixels, AnAudioCableIsFullAtItsEndsDimmerInItsMiddleWithAFilledArrowhead) {
  std::string why;
  const auto h = paint::PixelHarness::make(280, 120, 1.25f, why);
  if (!h) GTEST_SKIP() << why;
  const Registry& reg = nodes::shared_registry();
  GraphBuilder b(reg);
  const NodeId osc = *b.add_node_at(kRootId, "saw_osc", Pos{}), gain = *b.add_node_at(kRootId, "gain", Pos{});
  const Edge cable{*b.doc().port_by_name_and_dir(osc, "out", PortDir::Output),
                   *b.doc().port_by_name_and_dir(gain, "in", PortDir::Input)};
  ASSERT_TRUE(b.apply(cmd::Connect{cable.from, cable.to}));
  const editor::place::SocketTable sockets{{cable.from, {Pos{40, 60}, true}}, {cable.to, {Pos{240, 60}, false}}};
  const std::set<PortId> mods;
  const ec::RouteMap routes;
  const std::map<PortId, editor::shell::PortLive> live;
  const ec::NodeSet active{osc, gain};
  const std::optional<ec::Path> traced;
  ec::CablePassInput in{b.doc(), reg, sockets, mods, routes, live, active, traced};
  in.pixels_per_point = 1.25f;
  h->frame([&](ep::Painter& p) { ec::cable_pass(p, in); });
  shot(*h, "cable_audio.png");

  const ep::Color32 colour = editor::canvas::block_colour(reg, *b.doc().node(osc));
  // Pixel (x, y) covers points (x, y) / 1.25; the cable's centre line is y = 60 points, rows 74
  // and 75 either side of it.
  const auto at = [&](float x_points, int row) { return h->pixel(int(x_points * 1.25f), row); };
  EXPECT_GT(toward(at(42, 74), colour), 0.9f);
  EXPECT_GT(toward(at(42, 75), colour), 0.9f);
  const float middle = toward(at(140, 74), colour);
  EXPECT_NEAR(middle, 0.42f, 0.06f);
  EXPECT_GT(toward(at(232, 74), colour), 0.9f);
  // The arrowhead: 4.5 points long, 2.5 wide each side at its base; beside the band (1.8 points
  // out) it covers most of a pixel, and beyond its base the ground shows.
  EXPECT_GT(toward(h->pixel(294, 77), colour), 0.5f);
  EXPECT_GT(toward(h->pixel(294, 72), colour), 0.5f);
  EXPECT_EQ(h->pixel(294, 80), kGround);
  EXPECT_EQ(h->pixel(280, 77), kGround);
}

TEST(CablePixels, TheFeatherBlendsAsPremultipliedAlpha) {
  std::string why;
  const auto h = paint::PixelHarness::make(220, 60, 1.25f, why);
  if (!h) GTEST_SKIP() << why;
  // A two-point stroke is full colour along its length. Centre y = 30.4 points and width 2.4: the
  // core reaches 31.2, the feather 32.0, and pixel row 39's centre (31.6 points) lies halfway.
  const ep::Color32 c = ep::Color32::rgb(0xc87828);
  const ep::Pt line[] = {{20, 30.4f}, {200, 30.4f}};
  h->frame([&](ep::Painter& p) { ec::draw_points(p, line, {c, 2.4f, 1.0f}, 1.0f, 1.25f); });
  shot(*h, "cable_feather.png");
  EXPECT_EQ(h->pixel(120, 38), 0xc87828u);  // the core
  EXPECT_EQ(h->pixel(120, 40), kGround);    // past the feather
  // Premultiplied: half the colour over half the ground. Blending the colour toward transparent
  // black in straight alpha would give a quarter of it.
  const std::array<int, 3> g = rgb_of(kGround);
  const std::array<int, 3> got = rgb_of(h->pixel(120, 39));
  const std::array<int, 3> want = {(0xc8 + g[0]) / 2, (0x78 + g[1]) / 2, (0x28 + g[2]) / 2};
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 3) << "channel " << i;
}

// The stroke writes its band straight into the painter's room: the pixels are those of the same
// mesh handed to the painter whole.
TEST(CablePixels, ABandWrittenInThePaintersRoomDrawsTheSamePixelsAsTheWholeMesh) {
  std::string why;
  const auto h = paint::PixelHarness::make(220, 80, 1.25f, why);
  if (!h) GTEST_SKIP() << why;
  std::vector<ep::Pt> line;
  for (int i = 0; i <= 24; ++i) line.push_back({20.0f + 7.5f * float(i), 40.0f + 18.0f * std::sin(0.3f * float(i))});
  const ec::CableStyle style{ep::Color32::rgb(0x4aa0e8), 2.8f, 1.0f};
  h->frame([&](ep::Painter& p) { ec::draw_points(p, line, style, 1.0f, 1.25f); });
  shot(*h, "cable_room.png");
  const std::vector<uint8_t> in_room = h->frame([&](ep::Painter& p) { ec::draw_points(p, line, style, 1.0f, 1.25f); });
  // The same band recorded, then handed on whole.
  ep::RecordingPainter recorder;
  ec::draw_points(recorder, line, style, 1.0f, 1.25f);
  const std::vector<ep::Shape> meshes = recorder.of(ep::Shape::Kind::Mesh);
  ASSERT_EQ(meshes.size(), 1u);
  const std::vector<uint8_t> whole = h->frame([&](ep::Painter& p) {
    p.mesh(meshes[0].vertices, meshes[0].indices);
    for (const ep::Shape& fill : recorder.of(ep::Shape::Kind::ConvexFill)) p.convex_fill(fill.points, fill.fill);
  });
  EXPECT_TRUE(in_room == whole);
  // The band is there: its ends at full colour, the ground beside it.
  EXPECT_GT(toward(h->pixel(int(std::lround(line[1].x * 1.25f)), int(line[1].y * 1.25f)), style.colour), 0.6f);
  EXPECT_EQ(h->pixel(30, 95), kGround);
}

struct NoFolders : storage::Fs {
  std::optional<std::filesystem::path> platform_dir(storage::PlatformDir) const override { return std::nullopt; }
};

TEST(CablePixels, TheCanvasDrawsTheCablesBetweenThePublishedSockets) {
  std::string why;
  const auto h = paint::PixelHarness::make(480, 360, 1, why);
  if (!h) GTEST_SKIP() << why;
  dorvek::testkit::EnvVar library{"VESK_LIBRARY", std::nullopt};
  dorvek::testkit::EnvVar prefs{"VESK_PREFS", std::nullopt};
  dorvek::testkit::EnvVar midi{"VESK_MIDI_CONFIG", std::nullopt};
  dorvek::testkit::EnvVar home{"VESK_HOME", std::nullopt};
  editor::Editor e(GraphBuilder(nodes::shared_registry()), nodes::shared_registry(),
                   storage::Storage(std::make_shared<NoFolders>()));
  // A saw feeding an output placed to its left: the cable runs backward, so it detours.
  const NodeId osc = *e.builder.add_node_at(kRootId, "saw_osc", Pos{8, 1});
  const NodeId out = *e.builder.add_node_at(kRootId, "audio_out", Pos{3, 5});
  const PortId from = *e.builder.doc().port_by_name_and_dir(osc, "out", PortDir::Output);
  PortId to;
  for (const PortEntry& port : e.builder.doc().node(out)->ports.entries)
    if (port.dir == PortDir::Input) {
      to = port.id;
      break;
    }
  ASSERT_TRUE(e.builder.apply(cmd::Connect{from, to}));

  canvas::Canvas view(canvas::plain_parts(nodes::shared_registry()));
  view.parts().seams.ground = nullptr;  // the plain clear colour under the cables
  view.parts().seams.grid = nullptr;
  // Each block publishes its rectangle, and its sockets at the middle of its sides.
  view.parts().seams.apply_block_frame = [&](editor::Editor& ed, editor::canvas::FrameView& v,
                                             const editor::canvas::Facts& f, editor::canvas::Collected&,
                                             const editor::canvas::Response&) {
    v.gathered.block_rects[f.node] = f.screen;
    const float y = (f.screen.y0 + f.screen.y1) / 2;
    for (const PortEntry& port : ed.builder.doc().node(f.node)->ports.entries) {
      const bool output = port.dir == PortDir::Output;
      v.gathered.sockets[port.id] = editor::place::Socket{Pos{output ? f.screen.x1 + 3 : f.screen.x0 - 3, y}, output};
    }
  };
  const auto ui = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(480, 360));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("editor", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleVar();
    editor::FrameInput input;
    view.frame(e, input, editor::CanvasArea{editor::Rect{0, 0, 480, 360}, Pos{0, 0}});
    ImGui::End();
  };
  for (int i = 0; i < 2; ++i) h->frame_ui(ui);
  shot(*h, "cable_canvas.png");

  // The frame planned a detour for the backward cable, and the pass drew it along its lane and
  // down its exit.
  const editor::BlockGeometry geometry(*e.registry, *e.seats);
  const auto screen = [&](NodeId n) {
    return editor::canvas::to_screen(editor::canvas::camera_of(e), geometry.block_rect_as(*e.builder.doc().node(n), 0, Pos{0, 0}));
  };
  const editor::Rect src = screen(osc), dst = screen(out);
  const ep::Pt a{src.x1 + 3, (src.y0 + src.y1) / 2}, z{dst.x0 - 3, (dst.y0 + dst.y1) / 2};
  const std::optional<ec::Detour> d = ec::detour(a, z, src, dst, std::vector<editor::Rect>{src, dst}, 1.0f);
  ASSERT_TRUE(d.has_value());
  const ep::Color32 colour = editor::canvas::block_colour(*e.registry, *e.builder.doc().node(osc));
  EXPECT_GT(toward(h->pixel(int((d->exit_x + d->entry_x) / 2), int(d->lane_y)), colour), 0.25f);
  EXPECT_GT(toward(h->pixel(int(d->exit_x), int((a.y + d->lane_y) / 2)), colour), 0.5f);
  EXPECT_EQ(h->pixel(int(d->exit_x) + 6, int((a.y + d->lane_y) / 2)), kGround);

  // The cable a dragged block would be spliced into is drawn over its halo, which shows beside
  // the lane where the cable alone leaves the ground.
  const int lane_x = int((d->exit_x + d->entry_x) / 2);
  int beside = int(d->lane_y) - 1;
  while (beside > int(d->lane_y) - 6 && h->pixel(lane_x, beside) != kGround) --beside;
  ASSERT_EQ(h->pixel(lane_x, beside), kGround);
  e.insert_target = editor::place::DropTarget::on_cable(Edge{from, to}, 0.0f);
  for (int i = 0; i < 2; ++i) h->frame_ui(ui);
  EXPECT_GT(toward(h->pixel(lane_x, beside), ec::kCableLight), 0.3f);
}

}  // namespace
}  // namespace vesk::ui
