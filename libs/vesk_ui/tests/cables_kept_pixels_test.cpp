// Cables drawn again from what the canvas kept, in real pixels: a patch with every shape of cable
// (curves, straights, detours around blocks, climbs into knob sockets, three-strand polyphonic
// cables) framed frame after frame; the frames that replay the cables are, byte for byte, the
// frames of a canvas that keeps nothing: at rest, after a block moved, after a zoom, with the
// pointer resting on a cable, with a cable selected (its halo), after one cable's look changed and
// after the first cable went (the others then land elsewhere in the draw list).

#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <cstdlib>
#include <optional>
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

namespace vesk::ui::kept_cables {
namespace {

constexpr float kW = 760, kH = 420;

struct KeptCables : ::testing::Test {
  void SetUp() override {
    std::string why;
    h = paint::PixelHarness::make(kW, kH, 1.0f, why);
    if (!h) GTEST_SKIP() << why;
    // A keyboard's pitch into every filter's key (polyphonic), two LFOs into the cutoffs (climbs
    // into knob sockets), the chain of filters left to right in two rows (curves, and a detour
    // where the chain turns back to the row's start), a mixer fed back through a unit delay
    // (a backward cable), and the output.
    const NodeId kb = add("keyboard", 0, 0), lfo_a = add("lfo", 0, 8), lfo_b = add("lfo", 0, 16);
    NodeId sound = add("sine_osc", 8, 0);
    const char* sound_port = "out";
    cable(kb, "pitch", sound, "pitch");
    for (int i = 0; i < 8; ++i) {
      const NodeId f = add("svf", 16 + 8 * (i % 4), 10 * (i / 4));
      cable(sound, sound_port, f, "in");
      cable(i % 2 ? lfo_a : lfo_b, "out", f, "cutoff");
      cable(kb, "pitch", f, "key");
      sound = f;
      sound_port = "lp";
    }
    const NodeId mix = add("mixer", 24, 22), z = add("unit_delay", 16, 22);
    cable(sound, sound_port, mix, "in 1");
    cable(mix, "out", z, "in");
    cable(z, "out", mix, "in 2");
    out = add("audio_out", 40, 22);
    cable(mix, "out", out, "in");
    e->set_viewport(editor::Rect{0, 0, kW, kH});
    e->frame_pending = false;
    e->zoom_to_fit_scope();
    (void)shot(view);  // the windows' first frame
  }

  NodeId add(const char* kind, float x, float y) { return *e->builder.add_node_at(kRootId, kind, Pos{x, y}); }
  void cable(NodeId from, const char* out_name, NodeId to, const char* in_name) {
    const Document& doc = e->builder.doc();
    const Edge edge{*doc.port_by_name_and_dir(from, out_name, PortDir::Output),
                    *doc.port_by_name_and_dir(to, in_name, PortDir::Input)};
    ASSERT_TRUE(e->builder.apply(cmd::Connect{edge.from, edge.to}));
    cables.push_back(edge);
  }

  std::vector<uint8_t> shot(canvas::Canvas& canvas) {
    ImGui::SetCurrentContext(h->context());
    ImGui::GetIO().MousePos = pointer;
    editor::FrameInput input;
    if (pointer.x > -FLT_MAX) input.pointer = {pointer.x, pointer.y};
    return test::canvas_shot(*h, canvas, *e, kW, kH, input);
  }

  // Two frames of the kept canvas (the first keeps what changed afresh, the second replays it),
  // each the frame of a canvas that has kept nothing.
  void expect_as_drawn_afresh(const char* when) {
    const std::vector<uint8_t> first = shot(view);
    const std::vector<uint8_t> second = shot(view);
    canvas::Canvas fresh(canvas::block_parts(*e->registry));
    (void)shot(fresh);  // its windows' first frame
    const std::vector<uint8_t> afresh = shot(fresh);
    EXPECT_TRUE(first == afresh) << when << ": the first frame";
    EXPECT_TRUE(second == afresh) << when << ": the second frame";
  }

  test::QuietEnv env;
  std::unique_ptr<paint::PixelHarness> h;
  std::unique_ptr<editor::Editor> e = test::quiet_editor();
  canvas::Canvas view{canvas::block_parts(nodes::shared_registry())};
  std::vector<Edge> cables;
  NodeId out;
  ImVec2 pointer{-FLT_MAX, -FLT_MAX};
};

TEST_F(KeptCables, FramesThatReplayCablesAreTheFramesDrawnAfresh) {
  expect_as_drawn_afresh("at rest");
  if (const char* dir = std::getenv("VESK_UI_SHOTS")) h->write_png(std::filesystem::path(dir) / "cables_kept.png");
  // The output block moved: the cable into it follows, the others replay.
  ASSERT_TRUE(e->builder.apply(cmd::SetPosition{out, Pos{36, 26}}));
  expect_as_drawn_afresh("a block moved");
  e->zoom *= 1.25f;
  expect_as_drawn_afresh("zoomed in");
  e->zoom *= 0.8f;
  expect_as_drawn_afresh("zoomed back");
  // The pointer resting on a cable (found along a few rows of the canvas): the cable is hovered,
  // with its probe and its hover line; then that cable selected, with its halo.
  std::optional<Edge> hovered;
  for (float y = kH * 0.2f; y < kH * 0.8f && !hovered; y += kH * 0.1f) {
    for (float x = 8; x < kW && !hovered; x += 6) {
      pointer = ImVec2(x, y);
      (void)shot(view);
      hovered = e->hovered_cable;
    }
  }
  ASSERT_TRUE(hovered) << "no cable under any point tried";
  expect_as_drawn_afresh("the pointer on a cable");
  EXPECT_EQ(e->hovered_cable, hovered);
  pointer = ImVec2(-FLT_MAX, -FLT_MAX);
  e->selection.cable = *hovered;
  expect_as_drawn_afresh("a cable selected");
  e->selection.cable.reset();
  expect_as_drawn_afresh("the cable let go");
  // One cable's look changed: an LFO muted dims the cables out of it, the others replay.
  ASSERT_TRUE(e->builder.apply(cmd::SetMuted{*e->builder.doc().port_owner(cables.at(2).from), true}));
  expect_as_drawn_afresh("an LFO muted");
  // The first cable gone: every later one lands at other indices of the draw list than it was kept at.
  ASSERT_TRUE(e->builder.apply(cmd::Disconnect{cables.at(0)}));
  expect_as_drawn_afresh("the first cable removed");
}

}  // namespace
}  // namespace vesk::ui::kept_cables
