// Sketches of grids (blocks, port anchors, cable colours, the cache per scope and history
// position), their painting, the minimap's fitting and its moves of the view through the canvas
// frame, and a subgrid block's face (miniature, counts, name, rename).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "vesk_editor/canvas/sketch.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/layout/seats.hpp"
#include "vesk_view/canvas/block/shell_face.hpp"
#include "vesk_view/canvas/minimap.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::canvas {
namespace {

using paint::Color32;
using paint::RecordingPainter;
using paint::Shape;

// Member order matters: `env` is built before the editor and destroyed after it, and `registry` is
// a reference into the editor, so it has to follow `e`.
struct SketchRig : ::testing::Test {
  test::QuietEnv env;
  std::unique_ptr<Editor> e = test::editor_on(test::no_folders());
  const Registry& registry = *e->registry;

  // Goes straight to the builder instead of through `apply_in`. The optional id is dereferenced
  // unchecked, so `kind` must be one the registry knows.
  NodeId add(NodeId grid, std::string_view kind, std::string name, Pos at) {
    const NodeId n = *e->builder.add_node_at(grid, kind, at);
    e->builder.doc_mut().set_name(n, std::move(name));
    return n;
  }
  // The name must exist on the node in the given direction, since the result is dereferenced
  // without a check.
  PortId port(NodeId node, std::string_view name, PortDir dir) {
    return *e->builder.doc().port_by_name_and_dir(node, name, dir);
  }
  // A failed ASSERT leaves only this helper, not the test that called it. The test runs on with
  // the cable absent, so read the first failure reported.
  void connect(PortId from, PortId to, NodeId grid = kRootId) {
    ASSERT_TRUE(e->builder.apply_in(grid, cmd::Connect{from, to}).has_value());
  }
  void ok(const EditCommand& command) { ASSERT_TRUE(e->builder.apply_in(kRootId, command).has_value()); }
  // Passes the current history position on each call, so the cache decides here whether its sketch
  // still holds. The reference points into that cache: use it before the next commit, or ask
  // again.
  const Sketch& sketch(NodeId scope = kRootId) {
    return e->sketches.of(e->builder.doc(), registry, e->builder.history_position(), scope);
  }
  // With the origin at (0, 0) the rectangle is in the grid's own points, the same space as
  // `SketchBlock::rect`. The frame tests pass the canvas corner instead and get block-layer
  // positions.
  Rect rect_of(NodeId n) { return layout::block_rect_as(registry, *e->builder.doc().node(n), 0, Pos{0, 0}); }
};

// ---- Building ------------------------------------------------------------------------------------

TEST_F(SketchRig, BlocksPortAnchorsAndCableColours) {
  const NodeId phasor = add(kRootId, "phasor", "Ramp", {0, 0});
  const NodeId clock = add(kRootId, "clock", "Tick", {0, 4});
  const NodeId osc = add(kRootId, "sine_osc", "Tone", {6, 0});
  const NodeId shaper = add(kRootId, "phase_to_sine", "Bend", {6, 4});
  // The shell counts as one block of the top grid. Its inner oscillator must not, which is why
  // five blocks are expected below although six nodes are added.
  const NodeId shell = add(kRootId, "subgrid", "Inside", {12, 0});
  const NodeId inner = add(shell, "sine_osc", "Deep", {0, 0});
  connect(port(phasor, "out", PortDir::Output), port(shaper, "phase", PortDir::Input));  // phase
  connect(port(clock, "out", PortDir::Output), port(osc, "fm", PortDir::Input));        // gate
  connect(port(osc, "out", PortDir::Output), port(shaper, "phase", PortDir::Input));      // audio
  ok(cmd::SetMuted{clock, true});
  // The bytes 10, 20, 30 are 0x0a, 0x14, 0x1e, so the block should come out as 0x0a141e. A colour
  // set by the user replaces that of the category.
  ok(cmd::SetColor{osc, Color{{10, 20, 30}}});

  const Sketch& top = sketch();
  ASSERT_EQ(top.blocks.size(), 5u);
  std::vector<NodeId> order;
  for (const SketchBlock& b : top.blocks) order.push_back(b.id);
  EXPECT_EQ(order, (std::vector<NodeId>{phasor, clock, osc, shaper, shell})) << "document order";
  const SketchBlock& tone = top.blocks[2];
  EXPECT_EQ(tone.rect, rect_of(osc));
  EXPECT_EQ(tone.colour, Color32::rgb(0x0a141e));
  EXPECT_EQ(top.blocks[0].colour, Color32::rgb(0x3fcbb4)) << "the phase category";
  EXPECT_TRUE(top.blocks[1].muted);
  EXPECT_FALSE(top.blocks[0].muted);
  // Starts from the first block and grows by the rest, so the expected bounds are the exact union
  // of the rectangles, with no padding. Padding is added later, when a map is fitted.
  Rect all = top.blocks[0].rect;
  for (const SketchBlock& b : top.blocks)
    all = Rect{std::min(all.x0, b.rect.x0), std::min(all.y0, b.rect.y0), std::max(all.x1, b.rect.x1),
               std::max(all.y1, b.rect.y1)};
  EXPECT_EQ(top.bounds, all);

  // Two of the three cables end at the same `phase` input, and both must be kept. They are checked
  // in the order in which they were connected.
  ASSERT_EQ(top.cables.size(), 3u);
  // The phasor's one output on its right edge, halfway down; the shaper's phase input on its left.
  const Rect ramp = rect_of(phasor), bend = rect_of(shaper);
  EXPECT_EQ(top.cables[0].from, (paint::Pt{ramp.x1, ramp.y0 + ramp.height() / 2}));
  // Counts inputs alone, because the anchors of one edge are spaced without regard to the ports on
  // the other.
  size_t bend_inputs = 0, phase_index = 0;
  for (const PortEntry& p : e->builder.doc().node(shaper)->ports.entries)
    if (p.dir == PortDir::Input) {
      if (p.name == "phase") phase_index = bend_inputs;
      ++bend_inputs;
    }
  EXPECT_FLOAT_EQ(top.cables[0].to.x, bend.x0);
  // Input i (from 0) of n sits at (i + 1) / (n + 1) of the height: a lone input at 1/2, two inputs
  // at 1/3 and 2/3.
  EXPECT_FLOAT_EQ(top.cables[0].to.y, bend.y0 + float(phase_index + 1) * bend.height() / float(bend_inputs + 1));
  EXPECT_EQ(top.cables[0].colour, Color32::rgb(0x3fcbb4).times(0.62f)) << "a phase cable";
  // The factors multiply: 0.62 as for the phase cable above, then 0.34 because the source is
  // muted, about 0.21 together.
  EXPECT_EQ(top.cables[1].colour, Color32::rgb(0x3fcbb4).times(0.34f * 0.62f)) << "a gate from a muted block";
  // An audio cable takes its source block's colour undimmed, here the colour set on the
  // oscillator.
  EXPECT_EQ(top.cables[2].colour, Color32::rgb(0x0a141e));

  const Sketch& deep = sketch(shell);
  ASSERT_EQ(deep.blocks.size(), 1u);
  EXPECT_EQ(deep.blocks[0].id, inner);
  EXPECT_TRUE(deep.cables.empty());
  // A scope that is an ordinary block with nothing inside gives an empty sketch, not a failure. An
  // empty sketch has no extent, and `map_for` takes that as a reason to show no map.
  EXPECT_TRUE(sketch(inner).empty());
  EXPECT_FALSE(sketch(inner).extent());
}

TEST_F(SketchRig, ACableNeedsItsSourceInTheSketch) {
  // A cable from the shell's inside to the top grid (through its port) starts outside this grid.
  const NodeId shell = add(kRootId, "subgrid", "Inside", {0, 0});
  const NodeId inner = add(shell, "lfo", "Wobble", {0, 0});
  const NodeId osc = add(kRootId, "sine_osc", "Tone", {6, 0});
  Document& doc = e->builder.doc_mut();
  // Adds the edge to the document directly, without a Connect command, to get a cable whose ends
  // lie in different grids.
  doc.add_edge(Edge{port(inner, "out", PortDir::Output), port(osc, "pitch", PortDir::Input)});
  // Calls `build_sketch` itself, so the outcome does not depend on what the cache holds. Seen from
  // the top grid the source is missing; seen from the shell the source is there but the target is
  // not.
  EXPECT_TRUE(build_sketch(doc, registry, kRootId).cables.empty());
  EXPECT_TRUE(build_sketch(doc, registry, shell).cables.empty()) << "the far end has no anchor inside";
}

TEST_F(SketchRig, TheCacheFollowsTheHistoryPosition) {
  const NodeId osc = add(kRootId, "sine_osc", "Tone", {0, 0});
  ok(cmd::SetColor{osc, Color{{200, 0, 0}}});
  // Keeps the address, not a copy: an equal address and an unchanged `built_for` further down show
  // that the cached sketch was reused.
  const Sketch* first = &sketch();
  const uint64_t at = e->builder.history_position();

  // A knob held (no entry), the camera and the selection leave it.
  const ControlId freq = e->builder.doc().node(osc)->params.front().control;
  (void)e->builder.doc_mut().set_param_value_unrecorded(ParamRef{osc, freq}, 880.0f);
  e->pan = {50, 50};
  const NodeId only[] = {osc};
  e->selection.set_nodes(only);
  EXPECT_EQ(&sketch(), first);
  EXPECT_EQ(e->sketches.built_for, at);

  // A commit rebuilds on the next use; so do undo and redo.
  ok(cmd::SetColor{osc, Color{{0, 200, 0}}});
  // 200 is 0xc8, so the green just committed reads 0x00c800 and the earlier red, back after the
  // undo, 0xc80000.
  EXPECT_EQ(sketch().blocks[0].colour, Color32::rgb(0x00c800));
  e->undo();
  EXPECT_EQ(sketch().blocks[0].colour, Color32::rgb(0xc80000));
  e->redo();
  EXPECT_EQ(sketch().blocks[0].colour, Color32::rgb(0x00c800));

  // A new document may start at the same position: adopting it forgets the cache.
  (void)sketch();
  e->set_document(GraphBuilder(registry), false);
  // The position must be forgotten along with the sketches. If it stayed and the new document
  // began at the same number, the old grid would be taken as current.
  EXPECT_FALSE(e->sketches.built_for);
  EXPECT_TRUE(e->sketches.by_scope.empty());
  EXPECT_TRUE(sketch().empty());
}

// After a commit the cache finds again only what changed: a sketch nothing it shows changed for (a
// knob turned, a rename) stays as it was, edition and all; any other change gives a new edition,
// and either way the sketch is the one built from nothing.
TEST_F(SketchRig, ACommitKeepsTheSketchUnlessWhatItShowsChanged) {
  const NodeId lfo = add(kRootId, "lfo", "Wobble", {0, 0});
  const NodeId osc = add(kRootId, "sine_osc", "Tone", {6, 0});
  const NodeId shell = add(kRootId, "subgrid", "Inside", {12, 0});
  add(shell, "sine_osc", "Deep", {0, 0});
  connect(port(lfo, "out", PortDir::Output), port(osc, "pitch", PortDir::Input));
  const ControlId freq = e->builder.doc().node(osc)->params.front().control;
  // Filled in by the "a block added" step and read by later ones through the reference capture, so
  // the steps depend on their order.
  NodeId level;
  // Compares what is drawn and leaves out `edition`, which may differ between a cached sketch and
  // a fresh one. Bounds are compared only when there are blocks; if just one side is empty, the
  // block comparison has already failed.
  const auto same = [](const Sketch& a, const Sketch& b) {
    const auto block = [](const SketchBlock& x, const SketchBlock& y) {
      return x.id == y.id && x.rect == y.rect && x.colour == y.colour && x.muted == y.muted;
    };
    const auto cable = [](const SketchCable& x, const SketchCable& y) {
      return x.from.x == y.from.x && x.from.y == y.from.y && x.to.x == y.to.x && x.to.y == y.to.y &&
             x.colour == y.colour;
    };
    return std::equal(a.blocks.begin(), a.blocks.end(), b.blocks.begin(), b.blocks.end(), block) &&
           std::equal(a.cables.begin(), a.cables.end(), b.cables.begin(), b.cables.end(), cable) &&
           (a.empty() || a.bounds == b.bounds);
  };
  // `scope` names the grid whose sketch is watched, which need not be the grid the edit is made
  // in.
  struct Step {
    const char* what;
    std::function<void()> edit;
    bool shows = true;  // the sketch shows the change
    NodeId scope = kRootId;
  };
  // The last two steps edit the top grid but watch the shell's inside. Muting the shell must give
  // the inner sketch a new edition, while turning a knob on a block outside it must not.
  const Step steps[] = {
      {"a knob turned", [&] { ok(cmd::SetParam{ParamRef{osc, freq}, 440.0f}); }, false},
      {"a rename", [&] { ok(cmd::Rename{osc, "Hum"}); }, false},
      {"a move", [&] { ok(cmd::SetPosition{osc, Pos{8, 2}}); }},
      {"a colour", [&] { ok(cmd::SetColor{osc, Color{{1, 2, 3}}}); }},
      {"a mute", [&] { ok(cmd::SetMuted{lfo, true}); }},
      {"a block added", [&] { level = *e->builder.add_node_at(kRootId, "gain", Pos{0, 6}); }},
      {"a cable added", [&] { connect(port(osc, "out", PortDir::Output), port(level, "in", PortDir::Input)); }},
      {"a cable removed",
       [&] { ok(cmd::Disconnect{Edge{port(osc, "out", PortDir::Output), port(level, "in", PortDir::Input)}}); }},
      {"a block removed", [&] { ok(cmd::RemoveNode{level}); }},
      {"undone", [&] { e->undo(); }},
      {"the subgrid muted", [&] { ok(cmd::SetMuted{shell, true}); }, true, shell},
      {"a knob turned again", [&] { ok(cmd::SetParam{ParamRef{osc, freq}, 220.0f}); }, false, shell},
  };
  for (const Step& step : steps) {
    // Both values are copied before the edit, because the sketch behind the reference may be
    // rebuilt. The call also makes sure that the scope is cached at the current position, so there
    // is something to keep.
    const uint64_t edition = sketch(step.scope).edition, at = e->builder.history_position();
    step.edit();
    // Without a move of the history the cache would return the old sketch unexamined, and the
    // steps that expect an unchanged edition would prove nothing.
    ASSERT_NE(e->builder.history_position(), at) << step.what;
    const Sketch& now = sketch(step.scope);
    EXPECT_TRUE(same(now, build_sketch(e->builder.doc(), registry, step.scope))) << step.what;
    // Checks both directions: a visible change must give a new edition, and an invisible one must
    // not.
    EXPECT_EQ(now.edition == edition, !step.shows) << step.what;
  }
}

// ---- Painting ------------------------------------------------------------------------------------

TEST(SketchPaint, TonesVeilOutlineMinimumSizeAndCables) {
  // Four cases: plain, highlighted, muted and highlighted, and too small to see. The last stands
  // far from the others so that its position alone identifies it.
  Sketch s;
  const Color32 red = Color32::rgb(0xff0000);
  s.blocks = {{NodeId{1, 0}, Rect{0, 0, 100, 50}, red, false},
              {NodeId{2, 0}, Rect{200, 0, 300, 50}, red, false},
              {NodeId{3, 0}, Rect{0, 100, 100, 150}, red, true},
              {NodeId{4, 0}, Rect{400, 400, 401, 400.5f}, red, false}};
  s.cables = {{{100, 25}, {200, 25}, Color32::rgb(0x00ff00)}};
  // A world point p lands at 10 + 0.1p on each axis. The first block's corner (100, 50) becomes
  // (20, 15), and the cable's start (100, 25) becomes (20, 12.5).
  const MinimapGeometry g{Rect{0, 0, 500, 500}, Rect{10, 10, 60, 60}, 0.1f};
  RecordingPainter p;
  const NodeId lit[] = {NodeId{2, 0}, NodeId{3, 0}};
  paint_sketch(p, s, g, lit);
  const std::vector<Shape> fills = p.of(Shape::Kind::RectFilled);
  ASSERT_GE(fills.size(), 5u);
  EXPECT_EQ(fills[0].fill, Color32::rgb(0x24272c).times(0.72f));
  EXPECT_EQ(fills[0].points, (std::vector<paint::Pt>{{10, 10}, {20, 15}}));
  EXPECT_EQ(fills[1].fill, Color32::rgb(0x24272c).times(0.92f));
  // The highlighted block's ring: four strips in its colour × 0.7.
  EXPECT_EQ(fills[2].fill, red.times(0.7f));
  // Skips the ring's strips by colour to reach the third block's plate. From there the order is
  // fixed: plate, veil, ring. A ring drawn before the veil would be dimmed by it.
  const auto after_ring = std::find_if(fills.begin() + 2, fills.end(), [&](const Shape& f) { return f.fill != red.times(0.7f); });
  ASSERT_NE(after_ring, fills.end());
  EXPECT_EQ(after_ring->fill, Color32::rgb(0x24272c)) << "muted: the plate at 1.0";
  EXPECT_EQ((after_ring + 1)->fill, kSketchVeil);
  EXPECT_EQ((after_ring + 2)->fill, red.times(0.7f)) << "muted and selected: still outlined";
  // A block under 2 points each way is drawn 2 × 2 about its centre.
  const Shape& tiny = *std::find_if(fills.begin(), fills.end(), [](const Shape& f) { return f.points[0].x > 49; });
  EXPECT_FLOAT_EQ(tiny.points[1].x - tiny.points[0].x, 2.0f);
  EXPECT_FLOAT_EQ(tiny.points[1].y - tiny.points[0].y, 2.0f);
  EXPECT_FLOAT_EQ((tiny.points[0].x + tiny.points[1].x) / 2, 50.05f);
  const std::vector<Shape> lines = p.of(Shape::Kind::Line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].points, (std::vector<paint::Pt>{{20, 12.5f}, {30, 12.5f}}));
  EXPECT_EQ(lines[0].stroke, (paint::Stroke{1.0f, Color32::rgb(0x00ff00)}));
  EXPECT_EQ(p.shapes.back().kind, Shape::Kind::Line) << "cables after every block";
}

// ---- Fitting -------------------------------------------------------------------------------------

TEST(MinimapFit, ShowsOnlyWithABlockOutsideTheView) {
  const Rect space{0, 0, 1000, 700};
  EXPECT_FALSE(map_for(std::nullopt, Rect{0, 0, 100, 100}, space));
  EXPECT_FALSE(map_for(Rect{0, 0, 100, 100}, Rect{0, 0, 100, 100}, space)) << "edges count as inside";
  // The world is the union of blocks and view, (-50, 0) to (1000, 700), grown by 36 on each side
  // to 1122 × 772. The height limits the scale: 132 / 772 is about 0.171, against 200 / 1122 at
  // about 0.178.
  const std::optional<MinimapGeometry> g = map_for(Rect{-50, 0, 100, 100}, Rect{0, 0, 1000, 700}, space);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->world, (Rect{-86, -36, 1036, 736}));
  EXPECT_FLOAT_EQ(g->scale, std::min(200.0f / 1122.0f, 132.0f / 772.0f));
  // The map's lower right corner stays 8 inside the space. It is anchored there, so a narrower map
  // moves its left edge and not its right.
  EXPECT_FLOAT_EQ(g->screen.x1, 992.0f);
  EXPECT_FLOAT_EQ(g->screen.y1, 692.0f);
  EXPECT_FLOAT_EQ(g->screen.width(), 1122.0f * g->scale);
  EXPECT_FLOAT_EQ(g->screen.height(), 772.0f * g->scale);
  EXPECT_LE(g->screen.width(), 200.0f + 1e-3f);
  EXPECT_GE(g->screen.x0, 792.0f - 1e-3f);
  EXPECT_GE(g->screen.y0, 560.0f - 1e-3f);

  // Very large and very small grids still fit the frame.
  const std::optional<MinimapGeometry> huge = map_for(Rect{0, 0, 1e30f, 1e30f}, Rect{0, 0, 10, 10}, space);
  ASSERT_TRUE(huge);
  EXPECT_GE(huge->scale, 1.1920929e-7f);
  // The view lies within the single unit block, so the padding makes up nearly the whole world: 73
  // × 73. The scale, about 1.8, shows that a small grid is enlarged, not capped at 1.
  const std::optional<MinimapGeometry> small = map_for(Rect{0, 0, 1, 1}, Rect{0.5f, 0.5f, 0.6f, 0.6f}, space);
  ASSERT_TRUE(small);
  EXPECT_FLOAT_EQ(small->scale, 132.0f / 73.0f);
  EXPECT_LE(small->screen.width(), 200.0f + 1e-3f);
}

TEST_F(SketchRig, TheBindingsPanelPushesTheMinimapLeftNoFurtherThanFortyPercent) {
  const Rect canvas{100, 0, 1100, 600};
  EXPECT_EQ(minimap_space(*e, canvas), canvas);
  e->bindings_panel.open = true;
  // The right edge gives way by the panel's width plus 16: 1100 − 300 − 16 = 784.
  e->bindings_panel.width = 300;
  EXPECT_FLOAT_EQ(minimap_space(*e, canvas).x1, 784.0f);
  // 1100 − 900 − 16 would be 184, left of the limit at 40 percent of the canvas width: 100 + 0.4 ×
  // 1000 = 500.
  e->bindings_panel.width = 900;
  EXPECT_FLOAT_EQ(minimap_space(*e, canvas).x1, 500.0f);
}

// ---- The minimap in the canvas frame -------------------------------------------------------------

struct MinimapSurface final : Surface {
  std::optional<bool> device;
  RecordingPainter background;
  std::map<NodeId, RecordingPainter> painters;
  std::map<NodeId, Response> responses;
  double time() override { return 1.0; }
  bool buttons_down() override { return false; }
  Layer layer_under_pointer() override { return {}; }
  std::optional<bool>& scroll_device() override { return device; }
  paint::Painter& painter() override { return background; }
  // Puts the block at its pin, or at the origin without one, and runs `contents` at once, before
  // returning. What a block paints is therefore recorded by the time the canvas goes on to the
  // next.
  AreaRun block_area(NodeId node, std::optional<Pt> pin, Pt size, bool,
                     const std::function<void(paint::Painter&, const Response&)>& contents) override {
    Response r = responses[node];
    const Pt at = pin.value_or(Pt{});
    r.rect = Rect{at.x, at.y, at.x + size.x, at.y + size.y};
    contents(painters[node], r);
    return AreaRun{true, r};
  }
};

// Plays the text field: it notes where the field was placed and returns the scripted outcome, or
// Editing if there is none. The outcome stays set over later frames until a test changes it.
struct MinimapWidgets final : block::Widgets {
  std::optional<controls::field::FieldOutcome> outcome;
  std::optional<paint::Rect> field_at;
  controls::field::FieldOutcome field(const paint::Rect& rect, controls::field::OpenEntry&) override {
    field_at = rect;
    return outcome.value_or(controls::field::FieldOutcome::Editing);
  }
};

// Runs the real `canvas` with seams that record what passes through them. The canvas rectangle
// starts at (20, 10), not at the origin, so a calculation that leaves out the canvas offset gives
// a visibly wrong result.
struct MinimapFrame : SketchRig {
  MinimapSurface surface;
  MinimapWidgets widgets;
  CanvasTables tables;
  FrameInput input;
  const Rect canvas_rect{20, 10, 1020, 710};
  // Empty after a frame in which the minimap did not appear. Check it before `minimap_painter`,
  // whose shapes are cleared only when a map is painted and otherwise remain from an earlier
  // frame.
  std::optional<MinimapGeometry> shown;
  RecordingPainter minimap_painter;
  // Handed back on every frame that shows the minimap, so a pick set once acts again on later
  // frames.
  MinimapPick pick;
  std::map<NodeId, block::ShelfFrame> faces;
  std::map<NodeId, Collected> collected;
  std::function<void(NodeId)> after_block;  // runs in the block's application

  MinimapFrame() {
    e->set_viewport(canvas_rect);
    e->pan = {0, 0};
    e->zoom = 1.0f;
  }
  void frame() {
    CanvasSeams seams;
    seams.minimap_geometry = [](Editor& ed, FrameView& view) { return minimap_geometry(ed, view.canvas_rect); };
    seams.minimap = [this](Editor& ed, FrameView& view, const MinimapGeometry& g) {
      shown = g;
      minimap_painter.shapes.clear();
      paint_minimap(minimap_painter, ed, view.canvas_rect, g);
      return pick;
    };
    block::BlockSeams blocks;
    blocks.shelf = [this](block::BlockCx& cx) {
      block::ShelfFrame frame = block::shell_face::shell_face(cx);
      faces[cx.facts.node] = frame;
      return frame;
    };
    seams.block_ui = [this, blocks](Editor& ed, FrameView& view, paint::Painter& p, const Facts& f, const Response& r) {
      return block::block_ui(ed, view, p, f, r, widgets, blocks);
    };
    // A block that held the field and returns none ends the entry; a block that never held it
    // leaves another block's entry alone. `c` is moved from last, since its field is read first. A
    // rename is only stored here, not applied to the document.
    seams.apply_block_frame = [this](Editor& ed, FrameView&, const Facts& f, Collected& c, const Response&) {
      if (c.field || f.holds_field) ed.entry = c.field;
      if (after_block) after_block(f.node);
      collected[f.node] = std::move(c);
    };
    // Clears the last frame's records so that each check sees the current frame. References into
    // `surface.painters` do not outlive this.
    shown.reset();
    faces.clear();
    collected.clear();
    surface.painters.clear();
    canvas(*e, input, canvas_rect, surface, seams, tables);
  }
};

TEST_F(MinimapFrame, AppearsWithABlockOutOfViewAndMovesTheView) {
  const NodeId osc = add(kRootId, "sine_osc", "Tone", {2, 2});
  frame();
  EXPECT_FALSE(shown) << "every block in view";

  e->pan = {-150, 0};  // the block half out of view on the left
  frame();
  ASSERT_TRUE(shown);
  // Works out the expected geometry from the same sketch and view outside the frame, so the test
  // checks that the canvas passes the right inputs to `map_for`.
  const MinimapGeometry want = *map_for(sketch().extent(), sketch_view(*e, canvas_rect), canvas_rect);
  EXPECT_EQ(shown->world, want.world);
  EXPECT_EQ(shown->screen, want.screen);
  EXPECT_FLOAT_EQ(shown->scale, want.scale);
  // The ground, the block, the view's outline.
  ASSERT_FALSE(minimap_painter.shapes.empty());
  EXPECT_EQ(minimap_painter.shapes[0].fill, kSketchGround);
  EXPECT_EQ(minimap_painter.shapes[1].fill, Color32::rgb(0x24272c).times(0.72f));
  EXPECT_EQ(minimap_painter.shapes.back().fill, kMinimapView);
  EXPECT_EQ(*std::find(tables.obstacles.begin(), tables.obstacles.end(), shown->screen), shown->screen)
      << "the minimap is an obstacle for cable hover";

  // Hovered: its hover line. Clicked at a point: the view centres there, the zoom kept.
  e->zoom = 1.5f;
  // The zoom changes how much world the view covers, and with it the map. This frame gets the
  // geometry at 1.5 before a click point is chosen on it.
  frame();
  // A copy, because the next `frame()` resets `shown`.
  const MinimapGeometry g = *shown;
  const Pt at{(g.screen.x0 + g.screen.x1) / 2, (g.screen.y0 + g.screen.y1) / 2};
  pick = MinimapPick{true, minimap_target(g, canvas_rect, at)};
  frame();
  EXPECT_EQ(e->hover_text, std::string(kMinimapHover));
  EXPECT_FLOAT_EQ(e->zoom, 1.5f);
  // Undoes the map's transform to find the world point under the click. A grid point w is drawn at
  // (w + canvas corner) × zoom + pan, so the expected pan is the one that brings w to the canvas
  // centre, (520, 360).
  const Pt w{g.world.x0 + (at.x - g.screen.x0) / g.scale, g.world.y0 + (at.y - g.screen.y0) / g.scale};
  EXPECT_NEAR(e->pan.first, 520.0f - (w.x + canvas_rect.x0) * 1.5f, 1e-3);
  EXPECT_NEAR(e->pan.second, 360.0f - (w.y + canvas_rect.y0) * 1.5f, 1e-3);
  (void)osc;
}

TEST_F(MinimapFrame, ASelectedBlockIsHighlighted) {
  const NodeId osc = add(kRootId, "sine_osc", "Tone", {2, 2});
  // Lies far outside the view, so that the minimap appears at all. The highlighted block was added
  // first and is therefore painted right after the ground.
  add(kRootId, "sine_osc", "Far", {80, 2});
  const NodeId only[] = {osc};
  e->selection.set_nodes(only);
  frame();
  ASSERT_TRUE(shown);
  EXPECT_EQ(minimap_painter.shapes[1].fill, Color32::rgb(0x24272c).times(0.92f));
}

// ---- The shell face ------------------------------------------------------------------------------

TEST(ShellFaceText, CountsNamesAndFit) {
  EXPECT_EQ(block::shell_face::count_line(1), "\u25a3 1 node");
  EXPECT_EQ(block::shell_face::count_line(0), "\u25a3 0 nodes");
  EXPECT_EQ(block::shell_face::count_line(5), "\u25a3 5 nodes");
  EXPECT_EQ(block::shell_face::committed_name("  Drums \t", NodeId{7, 2}), "Drums");
  // A name of blanks only falls back to the node's index, 7; the second number of the id does not
  // appear in it.
  EXPECT_EQ(block::shell_face::committed_name("   ", NodeId{7, 2}), "subgrid 7");
  // A zero height must not cause a division by zero: the padding of 36 per side turns 72 × 0 into
  // 144 × 72, and both axes then give a scale of about 0.694.
  const auto m = block::shell_face::fit(Rect{0, 0, 72, 0}, paint::Rect{0, 0, 100, 50});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->world, (Rect{-36, -36, 108, 36}));
  EXPECT_FLOAT_EQ(m->scale, std::min(100.0f / 144.0f, 50.0f / 72.0f));
  EXPECT_FLOAT_EQ((m->screen.x0 + m->screen.x1) / 2, 50.0f);
  EXPECT_FLOAT_EQ((m->screen.y0 + m->screen.y1) / 2, 25.0f);
  EXPECT_FLOAT_EQ(m->screen.width() / m->screen.height(), 2.0f) << "aspect kept";
  // A box without width has no usable scale, so there is no fit.
  EXPECT_FALSE(block::shell_face::fit(Rect{0, 0, 1, 1}, paint::Rect{0, 0, 0, 10}));
}

std::vector<Shape> texts(const RecordingPainter& p) { return p.of(Shape::Kind::Text); }

TEST_F(MinimapFrame, AShellWithoutSketchesShowsItsNameCountAndHint) {
  const NodeId empty = add(kRootId, "subgrid", "Nothing", {0, 0});
  const NodeId one = add(kRootId, "subgrid", "One", {4, 0});
  add(one, "sine_osc", "Inner", {0, 0});
  e->zoom = 0.45f;  // below full detail: no miniature even with blocks inside
  frame();
  for (const auto& [shell, count] : {std::pair{empty, "\u25a3 0 nodes"}, std::pair{one, "\u25a3 1 node"}}) {
    const std::vector<Shape> t = texts(surface.painters[shell]);
    // In block-layer units, before zoom and pan. `name_rect` is in the same units and is compared
    // directly, while painted text has to be converted back first.
    const Rect face = layout::block_rect_as(registry, *e->builder.doc().node(shell), 0, Pos{canvas_rect.x0, canvas_rect.y0});
    const float mid_x = (face.x0 + face.x1) / 2, mid_y = (face.y0 + face.y1) / 2;
    const auto find = [&](std::string_view text) {
      return std::find_if(t.begin(), t.end(), [&](const Shape& s) { return s.text == text; });
    };
    const auto c = find(count), hint = find("2\u00d7click opens");
    ASSERT_NE(c, t.end()) << count;
    ASSERT_NE(hint, t.end());
    EXPECT_EQ(c->fill, block::shell_face::kLabel);
    EXPECT_FLOAT_EQ(c->font.size, 8.0f * e->zoom);
    // The count and the hint centred 6 and 15 below the face's middle, the name 8 above it (the
    // shapes are screen points, the face block-layer units).
    const auto middle_y = [&](const Shape& s) { return (s.points[0].y + s.font.size / 2 - e->pan.second) / e->zoom; };
    EXPECT_NEAR(middle_y(*c), mid_y + 6.0f, 1e-3);
    EXPECT_NEAR(middle_y(*hint), mid_y + 15.0f, 1e-3);
    ASSERT_TRUE(faces[shell].name_rect);
    const paint::Rect name = *faces[shell].name_rect;
    EXPECT_FLOAT_EQ((name.y0 + name.y1) / 2, mid_y - 8.0f);
    EXPECT_FLOAT_EQ((name.x0 + name.x1) / 2, mid_x);
  }
}

TEST_F(MinimapFrame, AShellWithSketchesShowsTheirMiniature) {
  const NodeId shell = add(kRootId, "subgrid", "Drums", {0, 0});
  add(shell, "sine_osc", "Kick", {0, 0});
  add(shell, "sine_osc", "Hat", {4, 0});
  frame();
  const RecordingPainter& p = surface.painters[shell];
  const Rect r = layout::block_rect_as(registry, *e->builder.doc().node(shell), 0, Pos{canvas_rect.x0, canvas_rect.y0});
  const std::vector<Shape> fills = p.of(Shape::Kind::RectFilled);
  // The search passes over whatever the face fills before its miniature. Plates are counted only
  // from the ground onward, so the face's own fills cannot be mistaken for inner blocks.
  const auto ground = std::find_if(fills.begin(), fills.end(), [](const Shape& s) { return s.fill == kSketchGround; });
  ASSERT_NE(ground, fills.end());
  // Centred in (x0 + 3, top + 9)–(x1 − 3, y1 − 31), two blocks side by side inside it.
  EXPECT_NEAR((ground->points[0].x + ground->points[1].x) / 2, (r.x0 + r.x1) / 2, 1e-3);
  EXPECT_NEAR((ground->points[0].y + ground->points[1].y) / 2, (r.y0 + 9 + r.y1 - 31) / 2, 1e-3);
  EXPECT_LE(ground->points[1].x - ground->points[0].x, r.width() - 6 + 1e-3);
  EXPECT_EQ(std::count_if(ground + 1, fills.end(), [](const Shape& s) { return s.fill == Color32::rgb(0x24272c).times(0.72f); }),
            2);
  const std::vector<Shape> t = texts(p);
  // The miniature takes the place of the count line, while the hint stays. The name moves below
  // the picture, its middle 21 above the lower edge and so 10 below the miniature's box.
  EXPECT_TRUE(std::none_of(t.begin(), t.end(), [](const Shape& s) { return s.text.find("\u25a3") != std::string::npos; }));
  ASSERT_TRUE(std::any_of(t.begin(), t.end(), [](const Shape& s) { return s.text == "2\u00d7click opens"; }));
  ASSERT_TRUE(faces[shell].name_rect);
  EXPECT_FLOAT_EQ((faces[shell].name_rect->y0 + faces[shell].name_rect->y1) / 2, r.y1 - 21.0f);
}

TEST_F(MinimapFrame, ALongNameEndsInAnEllipsis) {
  const NodeId shell = add(kRootId, "subgrid", std::string(80, 'w'), {0, 0});
  frame();
  const std::vector<Shape> t = texts(surface.painters[shell]);
  const auto name = std::find_if(t.begin(), t.end(), [](const Shape& s) { return s.text.starts_with("ww"); });
  ASSERT_NE(name, t.end());
  EXPECT_TRUE(name->text.ends_with("\u2026"));
  ASSERT_TRUE(faces[shell].name_rect);
  // The limit is the 72-wide face less 3 on each side, 66. The name is shortened to fit it, and
  // the reported rectangle is that of the shortened text.
  EXPECT_LE(faces[shell].name_rect->width(), 72.0f - 6.0f + 1e-3f);
}

TEST_F(MinimapFrame, RenamingInPlace) {
  const NodeId shell = add(kRootId, "subgrid", "Drums", {0, 0});
  namespace field = controls::field;
  // Sets the entry as if editing had already begun, with the shell as its owner and the node's
  // name as its target.
  const auto open = [&](std::string text) {
    e->entry = field::OpenEntry{std::move(text), field::Target{field::Target::NodeName{}}, shell, false};
  };
  open("  Beats  ");
  frame();  // still editing
  EXPECT_FALSE(faces[shell].rename);
  ASSERT_TRUE(widgets.field_at);
  EXPECT_FLOAT_EQ(widgets.field_at->width(), 72.0f - 6.0f);
  EXPECT_FLOAT_EQ(widgets.field_at->height(), 16.0f);
  // During editing the name's rectangle is the field's own, so whoever uses `name_rect` gets the
  // area the field covers.
  EXPECT_EQ(faces[shell].name_rect, widgets.field_at);
  EXPECT_TRUE(e->entry);

  widgets.outcome = field::FieldOutcome::Commit;
  frame();
  EXPECT_EQ(faces[shell].rename, "Beats");
  // The rename has to travel from the face through `block_ui` into what the block collected,
  // already trimmed. The entry closes in the same frame.
  EXPECT_EQ(collected[shell].rename, "Beats");
  EXPECT_FALSE(e->entry);

  open("   ");
  // The scripted outcome is still Commit, so this frame commits the blank text and gets the
  // fallback name.
  frame();
  EXPECT_EQ(faces[shell].rename, "subgrid " + std::to_string(shell.index));

  open("Other");
  widgets.outcome = field::FieldOutcome::Cancel;
  frame();
  EXPECT_FALSE(faces[shell].rename);
  EXPECT_FALSE(e->entry);
}

// An edit applied by an earlier block moves the history: a later shell's preview finds the cache
// emptied and builds again, and the minimap after the blocks paints from the cache as it is then.
// Nothing may hold a sketch across those calls (the address sanitizer's build shows it).
TEST_F(MinimapFrame, AnEditByAnEarlierBlockRebuildsForALaterShell) {
  // Added before the shell so that its edit, made in the hook, comes before the shell paints. The
  // far block is there to bring up the minimap, the last to use the cache.
  const NodeId osc = add(kRootId, "sine_osc", "Tone", {0, 0});
  const NodeId shell = add(kRootId, "subgrid", "Drums", {4, 0});
  add(shell, "sine_osc", "Kick", {0, 0});
  add(kRootId, "sine_osc", "Far", {90, 0});
  const uint64_t before = e->builder.history_position();
  after_block = [&](NodeId n) {
    if (n == osc) ok(cmd::SetColor{osc, Color{{1, 2, 3}}});
  };
  frame();
  ASSERT_TRUE(shown);
  EXPECT_NE(e->builder.history_position(), before);
  // The cache must end at the position after the edit. If it kept the one from the start of the
  // frame, the shell and the minimap would have painted from stale sketches.
  EXPECT_EQ(e->sketches.built_for, e->builder.history_position());
  const std::vector<Shape> fills = surface.painters[shell].of(Shape::Kind::RectFilled);
  EXPECT_TRUE(std::any_of(fills.begin(), fills.end(), [](const Shape& s) { return s.fill == kSketchGround; }));
  EXPECT_TRUE(e->sketches.by_scope.contains(shell));
  EXPECT_TRUE(e->sketches.by_scope.contains(kRootId)) << "the minimap built the top grid again";
  // The new colour in the cached top grid shows that it was built after the edit and not carried
  // over from before.
  EXPECT_EQ(e->sketches.by_scope.at(kRootId).blocks[0].colour, Color32::rgb(0x010203));
}

}  // namespace
}  // namespace vesk::editor::canvas
