// Blocks wholly off the canvas in real pixels: a frame that leaves such a block out draws what a
// frame drawing every block draws, through a pan, edits of the unseen block and its cables, and
// its return into view; and what the canvas keeps of a block seen (its measured plate and seat
// plan) follows the block's edits on the next frame.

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

constexpr float kUnseenW = 480, kUnseenH = 300;

struct Unseen : ::testing::Test {
  void SetUp() override {
    std::string why;
    h = paint::PixelHarness::make(kUnseenW, kUnseenH, 1.0f, why);
    if (!h) GTEST_SKIP() << why;
    // A saw on the canvas, a filter far to its right, and a cable between them.
    osc = *e->builder.add_node_at(kRootId, "saw_osc", Pos{1, 2});
    filter = *e->builder.add_node_at(kRootId, "svf", Pos{40, 3});
    ASSERT_TRUE(e->builder.apply(cmd::Connect{port(osc, "out", PortDir::Output), port(filter, "in", PortDir::Input)}));
    e->zoom = 1.0f;
    e->pan = {0, 0};
    e->frame_pending = false;
    // Counts the frames that draw the filter; no block rests, so a block in view is drawn every
    // frame and a frame that does not draw it left it out.
    view.parts().seams.rest_reads = {};
    auto inner = view.parts().seams.block_ui;
    view.parts().seams.block_ui = [this, inner](editor::Editor& ed, editor::canvas::FrameView& v, editor::paint::Painter& p,
                                                const editor::canvas::Facts& f, const editor::canvas::Response& r) {
      if (f.node == filter) ++filter_drawn;
      return inner(ed, v, p, f, r);
    };
    (void)shot(view);  // the windows' first frame
  }

  PortId port(NodeId n, std::string_view name, PortDir dir) {
    return *e->builder.doc().port_by_name_and_dir(n, name, dir);
  }

  // One frame of a canvas over the whole harness; the grid alone under the blocks.
  std::vector<uint8_t> shot(canvas::Canvas& view) { return test::canvas_shot(*h, view, *e, kUnseenW, kUnseenH); }

  // What a canvas that keeps nothing yet draws: every block drawn.
  std::vector<uint8_t> drawn_afresh() {
    canvas::Canvas fresh(canvas::block_parts(*e->registry));
    return shot(fresh);
  }

  // Two frames of the kept canvas (the first may draw the unseen block and keep it, the second
  // leaves it out), each the same as a fresh canvas's frame.
  void expect_as_drawn_afresh(const char* when) {
    const std::vector<uint8_t> first = shot(view);
    const int drawn = filter_drawn;
    const std::vector<uint8_t> second = shot(view);
    left_out = filter_drawn == drawn;
    const std::vector<uint8_t> fresh = drawn_afresh();
    EXPECT_TRUE(first == fresh) << when << ": the first frame";
    EXPECT_TRUE(second == fresh) << when << ": the second frame";
    if (const char* dir = std::getenv("VESK_UI_SHOTS")) h->write_png(std::filesystem::path(dir) / "canvas_unseen.png");
  }

  test::QuietEnv env;
  std::unique_ptr<paint::PixelHarness> h;
  std::unique_ptr<editor::Editor> e = test::quiet_editor();
  canvas::Canvas view{canvas::block_parts(nodes::shared_registry())};
  NodeId osc, filter;
  int filter_drawn = 0;
  bool left_out = false;  // the last pair's second frame did not draw the filter
};

TEST_F(Unseen, AFrameLeavingOutABlockOffTheCanvasDrawsWhatDrawingItDraws) {
  expect_as_drawn_afresh("at rest");
  EXPECT_TRUE(left_out);
  // The cable leaves the canvas toward the unseen filter's input.
  const uint32_t ground = h->pixel(int(kUnseenW) - 2, 5);
  bool cable_at_edge = false;
  for (int y = 0; y < int(kUnseenH); ++y) cable_at_edge = cable_at_edge || h->pixel(int(kUnseenW) - 2, y) != ground;
  EXPECT_TRUE(cable_at_edge);

  // A pan of part points: the block windows sit on whole points, the cable's end where they do.
  e->pan = {-40.5f, -25.25f};
  expect_as_drawn_afresh("panned with the filter still off the canvas");
  EXPECT_TRUE(left_out);
}

TEST_F(Unseen, EditsAtTheUnseenBlockShowOnTheNextFrame) {
  (void)shot(view);
  // The cable moves from the filter's input to its cutoff knob's socket on the shelf.
  ASSERT_TRUE(e->builder.apply(cmd::Disconnect{Edge{port(osc, "out", PortDir::Output), port(filter, "in", PortDir::Input)}}));
  ASSERT_TRUE(e->builder.apply(cmd::Connect{port(osc, "out", PortDir::Output), port(filter, "cutoff", PortDir::Input)}));
  expect_as_drawn_afresh("the cable moved to another input");

  // The cable's amount changes the trim the unseen block hangs on it.
  ASSERT_TRUE(e->builder.set_edge_amount_unrecorded(
      Edge{port(osc, "out", PortDir::Output), port(filter, "cutoff", PortDir::Input)}, 0.3f));
  expect_as_drawn_afresh("the cable's amount changed");

  // The filter's record changes under it: moved a row up.
  ASSERT_TRUE(e->builder.apply(cmd::SetPosition{filter, Pos{40, 1}}));
  expect_as_drawn_afresh("the filter moved");
}

TEST_F(Unseen, ABlockComingBackIntoViewIsDrawnAsEver) {
  (void)shot(view);
  e->pan = {-1200.75f, 0.5f};
  expect_as_drawn_afresh("the filter in view, the saw gone");
  EXPECT_FALSE(left_out);
  e->pan = {0, 0};
  expect_as_drawn_afresh("back");
  EXPECT_TRUE(left_out);
}

TEST_F(Unseen, EditsOfABlockInViewShowOnTheNextFrame) {
  const NodeId mixer = *e->builder.add_node_at(kRootId, "mixer", Pos{6, 1});
  (void)shot(view);
  const ParamRef first{osc, e->builder.doc().node(osc)->params.front().control};
  ASSERT_TRUE(e->builder.apply(cmd::SetParam{first, 0.25f}));
  expect_as_drawn_afresh("a knob of the saw turned");
  ASSERT_TRUE(e->builder.apply(cmd::SetArity{mixer, 4}));
  expect_as_drawn_afresh("the mixer grown to four inputs");
  ASSERT_TRUE(e->builder.apply(cmd::Rename{osc, "lead"}));
  expect_as_drawn_afresh("the saw renamed");
}

}  // namespace
}  // namespace vesk::ui
