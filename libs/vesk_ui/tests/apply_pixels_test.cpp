// A moved block's landing ghost in real pixels: its outline at the snapped cell, the canvas showing
// through inside it and around it.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "dorvek_testkit/env_var.hpp"
#include "vesk_editor/canvas/camera.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_view/canvas/apply.hpp"

namespace vesk::ui::apply_pixels {

namespace ec = editor::canvas;
namespace ep = editor::paint;

constexpr uint32_t kGround = 0x15171a;

struct NoFolders : storage::Fs {
  std::optional<std::filesystem::path> platform_dir(storage::PlatformDir) const override { return std::nullopt; }
};

// The canvas's own layer is the harness's painter of the frame.
struct PainterSurface final : ec::Surface {
  ep::Painter* layer = nullptr;
  std::optional<bool> device;
  double time() override { return 0; }
  bool buttons_down() override { return true; }
  ec::Layer layer_under_pointer() override { return {}; }
  std::optional<bool>& scroll_device() override { return device; }
  ep::Painter& painter() override { return *layer; }
  ec::AreaRun block_area(NodeId, std::optional<ec::Pt>, ec::Pt, bool,
                         const std::function<void(ep::Painter&, const ec::Response&)>&) override {
    return {};
  }
};

TEST(GhostPixels, TheGhostOutlinesTheSnappedCell) {
  std::string why;
  const auto h = paint::PixelHarness::make(320, 320, 1, why);
  if (!h) GTEST_SKIP() << why;
  dorvek::testkit::EnvVar library{"VESK_LIBRARY", std::nullopt};
  dorvek::testkit::EnvVar prefs{"VESK_PREFS", std::nullopt};
  dorvek::testkit::EnvVar midi{"VESK_MIDI_CONFIG", std::nullopt};
  dorvek::testkit::EnvVar home{"VESK_HOME", std::nullopt};
  editor::Editor e(GraphBuilder(nodes::shared_registry()), nodes::shared_registry(),
                   storage::Storage(std::make_shared<NoFolders>()));
  e.zoom = 2.0f;
  e.pan = {10.0f, 20.0f};
  const NodeId block = *e.builder.add_node_at(kRootId, "gain", Pos{1, 1});
  const editor::Camera camera = ec::camera_of(e);

  ec::Facts facts;
  facts.node = block;
  facts.scope = kRootId;
  facts.rect = editor::Rect{36, 36, 108, 108};
  facts.screen = ec::to_screen(camera, facts.rect);
  // Dragged 1.4 cells right and 0.6 down: the ghost sits on cell (2, 2).
  ec::Response response;
  const float dx = 1.4f * 36 * 2, dy = 0.6f * 36 * 2;
  response.rect = editor::Rect{facts.screen.x0 + dx, facts.screen.y0 + dy, facts.screen.x1 + dx, facts.screen.y1 + dy};
  response.dragged = true;

  PainterSurface surface;
  editor::FrameInput input;
  std::vector<NodeId> blocks{block};
  ec::Gathered gathered;
  std::vector<editor::Rect> obstacles;
  ec::FrameView view{surface, input, editor::Rect{0, 0, 320, 320}, ec::Detail{}, blocks, gathered, std::nullopt,
                     obstacles};
  h->frame([&](ep::Painter& p) {
    surface.layer = &p;
    ec::Collected collected;
    ec::apply_block_frame(e, view, facts, collected, response);
  });
  if (const char* dir = std::getenv("VESK_UI_SHOTS")) h->write_png(std::filesystem::path(dir) / "block_ghost.png");

  // Cell (2, 2) is canvas (72, 72) … (144, 144), on the screen (154, 164) … (298, 308): the left
  // edge at x 154 from y 164 down, the top edge at y 164.
  const editor::Rect ghost = ec::ghost_rect(camera, facts, Pos{2, 2});
  ASSERT_FLOAT_EQ(ghost.x0, 154.0f);
  ASSERT_FLOAT_EQ(ghost.y0, 164.0f);
  // Over the ground the outline (0x41, 0x42, 0x43) at alpha 0x47 gives about 0x50 per channel.
  const auto lit = [&](int x, int y) { return int(h->pixel(x, y) >> 16) & 0xFF; };
  EXPECT_GT(lit(154, 200), 0x40) << "the left edge";
  EXPECT_GT(lit(220, 164), 0x40) << "the top edge";
  EXPECT_LT(lit(154, 200), 0x60);
  EXPECT_EQ(h->pixel(200, 210), kGround) << "inside, the canvas shows";
  EXPECT_EQ(h->pixel(150, 200), kGround) << "outside, too";
  EXPECT_EQ(h->pixel(int(facts.screen.x0) + 2, int(facts.screen.y0) + 40), kGround) << "nothing where it rested";
}

}  // namespace vesk::ui::apply_pixels
