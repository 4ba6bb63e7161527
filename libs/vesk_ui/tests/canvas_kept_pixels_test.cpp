// A canvas of 500 blocks in real pixels, frame after frame: the frames that draw the blocks' knob
// faces, portraits and wave lines again from what the canvas kept are the frame a canvas that
// keeps nothing draws, at rest, after a knob of a block turned and after a pan of part points.

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "canvas_shot.hpp"
#include "editor_rig.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/canvas/block.hpp"
#include "vesk_ui/canvas/canvas.hpp"
#include "vesk_ui/paint/pixels.hpp"

namespace vesk::ui {
namespace {

constexpr float kKeptW = 1280, kKeptH = 800;

struct Kept : ::testing::Test {
  void SetUp() override {
    std::string why;
    h = paint::PixelHarness::make(kKeptW, kKeptH, 1.0f, why);
    if (!h) GTEST_SKIP() << why;
    // The editor benchmark's patch: oscillators and gains in rows of twenty, at zoom 0.35.
    for (int i = 0; i < 500; ++i)
      blocks.push_back(*e->builder.add_node_at(kRootId, i % 2 ? "gain" : "sine_osc", Pos{float(i % 20) * 4, float(i / 20) * 4}));
    e->set_viewport(editor::Rect{0, 0, kKeptW, kKeptH});
    e->frame_pending = false;
    e->zoom = 0.35f;
    (void)shot(view);  // the windows' first frame
  }

  std::vector<uint8_t> shot(canvas::Canvas& canvas) { return test::canvas_shot(*h, canvas, *e, kKeptW, kKeptH); }

  // Two frames of the kept canvas (the first may keep afresh, the second draws from what was
  // kept), each the frame of a canvas that has kept nothing.
  void expect_as_drawn_afresh(const char* when) {
    const std::vector<uint8_t> first = shot(view);
    const std::vector<uint8_t> second = shot(view);
    canvas::Canvas fresh(canvas::block_parts(*e->registry));
    const std::vector<uint8_t> afresh = shot(fresh);
    EXPECT_TRUE(first == afresh) << when << ": the first frame";
    EXPECT_TRUE(second == afresh) << when << ": the second frame";
  }

  test::QuietEnv env;
  std::unique_ptr<paint::PixelHarness> h;
  std::unique_ptr<editor::Editor> e = test::quiet_editor();
  canvas::Canvas view{canvas::block_parts(nodes::shared_registry())};
  std::vector<NodeId> blocks;
};

TEST_F(Kept, FramesDrawnFromKeptPicturesAreTheFramesDrawnAfresh) {
  expect_as_drawn_afresh("at rest");
  if (const char* dir = std::getenv("VESK_UI_SHOTS")) h->write_png(std::filesystem::path(dir) / "canvas_500.png");
  // A knob of a gain near the top left turned: its face and portrait follow.
  const NodeId gain = blocks.at(1);
  const ParamRef knob{gain, e->builder.doc().node(gain)->params.front().control};
  ASSERT_TRUE(e->builder.apply(cmd::SetParam{knob, 0.25f}));
  expect_as_drawn_afresh("a gain's knob turned");
  e->pan = {-40.5f, -25.25f};
  expect_as_drawn_afresh("panned by part points");
}

}  // namespace
}  // namespace vesk::ui
