// Cables drawn again from what the canvas kept, in real pixels: a patch with every shape of cable
// (curves, straights, detours around blocks, climbs into knob sockets, three-strand polyphonic
// cables) framed frame after frame; the frames that replay the cables are, byte for byte, the
// frames of a canvas that keeps nothing: at rest, after a block moved, after a zoom, with the
// pointer resting on a cable, with a cable selected (its halo), after one cable's look changed and
// after the first cable went (the others then land elsewhere in the draw list). And blocks at rest,
// drawn again from what their windows drew: through every kind of change of what a block's drawing
// reads, the frames are the frames of a canvas that keeps nothing, and a key that leaves out the read
// a change goes through draws the old picture; a block at rest answers the pointer from the frame it
// arrives.

#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <functional>
#include <string_view>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "canvas_shot.hpp"
#include "editor_rig.hpp"
#include "vesk_editor/canvas/camera.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/canvas/block.hpp"
#include "vesk_ui/canvas/canvas.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_view/canvas/block/sockets.hpp"
#include "vesk_view/canvas/rest.hpp"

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
    kb = add("keyboard", 0, 0), lfo_a = add("lfo", 0, 8), lfo_b = add("lfo", 0, 16);
    NodeId sound = add("sine_osc", 8, 0);
    const char* sound_port = "out";
    cable(kb, "pitch", sound, "pitch");
    for (int i = 0; i < 8; ++i) {
      const NodeId f = add("svf", 16 + 8 * (i % 4), 10 * (i / 4));
      filters.push_back(f);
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
    ImGui::GetIO().MouseDown[0] = down;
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

  PortId port(NodeId node, const char* name, PortDir dir) const {
    return *e->builder.doc().port_by_name_and_dir(node, name, dir);
  }

  // The input of the filter's cutoff knob.
  PortId cutoff_port(NodeId filter) const { return port(filter, "cutoff", PortDir::Input); }

  // The block's rectangle on the screen.
  editor::Rect on_screen(NodeId node) const {
    const editor::BlockGeometry geometry(*e->registry, *e->seats);
    return editor::canvas::to_screen(editor::canvas::camera_of(*e),
                                     geometry.block_rect_as(*e->builder.doc().node(node), 0, Pos{0, 0}));
  }

  test::QuietEnv env;
  std::unique_ptr<paint::PixelHarness> h;
  std::unique_ptr<editor::Editor> e = test::quiet_editor();
  canvas::Canvas view{canvas::block_parts(nodes::shared_registry())};
  std::vector<Edge> cables;
  NodeId kb, lfo_a, lfo_b, out;
  std::vector<NodeId> filters;
  ImVec2 pointer{-FLT_MAX, -FLT_MAX};
  bool down = false;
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

// What a block's drawing reads, changed one at a time: each change shows on the kept canvas's next
// two frames as a fresh canvas draws it, and a canvas whose rest key leaves out the read the change
// goes through (when the toolkit's own part does not already hold it) still draws the old picture.
TEST_F(KeptCables, BlocksAtRestShowEveryChangeOfWhatTheyRead) {
  const NodeId f = filters.at(1);
  const editor::Rect at = on_screen(f);
  const ImVec2 over((at.x0 + at.x1) * 0.5f, (at.y0 + at.y1) * 0.5f);
  const ParamRef cutoff{f, e->builder.doc().node(f)->params.front().control};
  const PortId lfo_out = port(lfo_a, "out", PortDir::Output), lfo_phase = port(lfo_a, "phase", PortDir::Output);
  const PortId gate = port(kb, "gate", PortDir::Output);
  // An input of the filter no cable reaches yet: its resonance.
  const PortId free_in = e->builder.doc().node(f)->ports.entries.at(2).id;
  const auto reading = [](float value) {
    editor::shell::PortLive r;
    r.last = r.peak = r.single.last = r.single.peak = value;
    return r;
  };
  struct Change {
    const char* what;
    const char* read;  // the read that holds it; none where the toolkit's part holds it too
    std::function<void()> make, undo;
    bool settles = false;  // shows from the second frame on
  };
  const std::vector<Change> changes = {
      {"the pointer over a filter", nullptr, [&] { pointer = over; }, [&] { pointer = ImVec2(-FLT_MAX, -FLT_MAX); }},
      {"a filter selected", "looks", [&] { e->selection.set_nodes(std::vector<NodeId>{f}); }, [&] { e->selection.clear(); }},
      {"an LFO's phase moving", "live", [&] { e->live[lfo_phase] = reading(0.3f); }, [&] { e->live.erase(lfo_phase); }},
      {"a keyboard's gate lit", "live", [&] { e->live[gate] = reading(1.0f); }, [&] { e->live.erase(gate); }},
      {"a cable plugged", "cables", [&] { ASSERT_TRUE(e->builder.apply(cmd::Connect{port(lfo_b, "out", PortDir::Output), free_in})); },
       [&] { ASSERT_TRUE(e->builder.apply(cmd::Disconnect{Edge{port(lfo_b, "out", PortDir::Output), free_in}})); }},
      {"a cable's amount set", "cables", [&] { ASSERT_TRUE(e->builder.set_edge_amount_unrecorded(Edge{lfo_out, cutoff_port(f)}, -0.6f)); },
       [&] { ASSERT_TRUE(e->builder.set_edge_amount_unrecorded(Edge{lfo_out, cutoff_port(f)}, 1.0f)); }},
      {"the modulating block recoloured", "cables", [&] { ASSERT_TRUE(e->builder.apply(cmd::SetColor{lfo_a, Color{230, 60, 40}})); },
       [&] { ASSERT_TRUE(e->builder.undo()); }},
      {"muted by a launch", "looks", [&] { e->session_mutes[f] = true; }, [&] { e->session_mutes.erase(f); }},
      {"faulted", "looks", [&] { e->faults[f] = {"no signal reaches it"}; }, [&] { e->faults.erase(f); }},
      {"zoomed", nullptr, [&] { e->zoom *= 1.25f; }, [&] { e->zoom *= 0.8f; }},
      {"panned", nullptr, [&] { e->pan.first += 30.0f; }, [&] { e->pan.first -= 30.0f; }},
      {"a cable being drawn", "gesture",
       [&] { e->pointer = editor::canvas::block::CableDrag{std::nullopt, lfo_out, true}; }, [&] { e->pointer.reset(); }},
      {"assign mode armed", "gesture", [&] { e->assign = lfo_out; }, [&] { e->assign.reset(); }},
      {"a knob's field open", "field",
       [&] {
         editor::controls::field::OpenEntry entry;
         entry.text = "1200";
         entry.target = editor::controls::field::Target{editor::controls::field::Target::Knob{cutoff.control}};
         entry.node = f;
         e->entry = entry;
       },
       [&] { e->entry.reset(); }, true},
  };
  for (const Change& change : changes) {
    (void)shot(view);
    const std::vector<uint8_t> before = shot(view);
    // A canvas whose key leaves the change's read out, at rest before the change, draws its frames
    // first (what it hands on may undo the change: a field it drew again closes); then the change
    // is made again for the kept canvas.
    std::vector<std::vector<uint8_t>> left_out;
    if (change.read) {
      std::vector<editor::canvas::RestRead> reads;
      for (const editor::canvas::RestRead& r : editor::canvas::rest_reads())
        if (r.name != change.read) reads.push_back(r);
      canvas::Canvas leaky(canvas::block_parts(*e->registry));
      leaky.parts().seams.rest_reads = reads;
      (void)shot(leaky);
      (void)shot(leaky);
      change.make();
      left_out.push_back(shot(leaky));
      left_out.push_back(shot(leaky));
      change.undo();
      (void)shot(view);
    }
    change.make();
    const std::vector<uint8_t> first = shot(view);
    const std::vector<uint8_t> second = shot(view);
    canvas::Canvas fresh(canvas::block_parts(*e->registry));
    (void)shot(fresh);  // its windows' first frame
    const std::vector<uint8_t> afresh = shot(fresh);
    EXPECT_FALSE(before == afresh) << change.what << ": the picture changed";
    // A field takes the keyboard on its first frame and shows it from its second.
    if (!change.settles) EXPECT_TRUE(first == afresh) << change.what << ": the first frame";
    EXPECT_TRUE(second == afresh) << change.what << ": the second frame";
    if (change.read)
      EXPECT_FALSE(left_out[0] == afresh && left_out[1] == afresh)
          << change.what << ": drawn as ever without \"" << change.read << "\"";
    if (const char* dir = std::getenv("VESK_UI_SHOTS"); dir && std::string_view(change.what) == "a cable being drawn")
      h->write_png(std::filesystem::path(dir) / "blocks_rest_cable_drawn.png");
    change.undo();
    expect_as_drawn_afresh(change.what);
  }
}

// A block at rest answers the pointer from the frame it arrives on it: a press and release select
// it, a press and a move drag it.
TEST_F(KeptCables, ABlockAtRestAnswersThePointerTheFrameItArrives) {
  const NodeId f = filters.at(2);
  (void)shot(view);
  (void)shot(view);  // at rest
  const editor::Rect at = on_screen(f);
  // On the plate between the grip and the knobs.
  const ImVec2 on((at.x0 + at.x1) * 0.5f, at.y0 + 0.3f * (at.y1 - at.y0));
  pointer = on;
  down = true;
  (void)shot(view);
  down = false;
  (void)shot(view);
  EXPECT_EQ(e->selection.nodes(), std::vector<NodeId>{f});
  pointer = ImVec2(-FLT_MAX, -FLT_MAX);
  (void)shot(view);
  (void)shot(view);  // at rest again, selected
  pointer = on;
  down = true;
  (void)shot(view);
  EXPECT_EQ(e->drag_begun, f);
  pointer = ImVec2(on.x + 40, on.y + 20);
  (void)shot(view);
  ASSERT_TRUE(e->dragged_block.has_value());
  EXPECT_EQ(e->dragged_block->node, f);
  down = false;
  (void)shot(view);
  EXPECT_FALSE(e->dragged_block.has_value());
}

}  // namespace
}  // namespace vesk::ui::kept_cables
