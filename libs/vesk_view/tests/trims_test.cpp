// Modulation on a block: the assign button, the trims' places (input sockets and knob groups with
// their climbs), when trims show, their drag, unity, typed depth, hover text and opaque squares,
// and the modulation wires with the flag off and on.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_view/cables/cable.hpp"
#include "vesk_view/canvas/block/trim.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::canvas::block::trim {
namespace {

using controls::knob::ModIn;
using paint::Color32;
using paint::RecordingPainter;
using paint::Shape;

// Runs the canvas with its own block drawing code over scripted input, and checks where modulation
// trims sit, when they show and what they record. TrimWidgets answers for the handles and the text
// field, TrimSurface gives each block its own recording painter, and the Trims fixture joins both
// to an editor with two blocks. A test scripts a response, calls frame(), then reads the Collected
// results. Depths set by a gesture are collected but not written to the document, so a cable keeps
// its amount until a test changes it. Three placement and reveal tests and one button test need no
// editor.
struct TrimWidgets final : Widgets {
  std::map<std::string, Item> items;               // by salt
  std::map<std::pair<PortId, PortId>, HandleItem> handles;
  std::vector<Edge> asked;                         // the trims asked for, in order
  std::map<std::string, paint::Rect> rects;
  float dy = 0;
  std::optional<controls::field::FieldOutcome> outcome;  // what the next field draw reports
  std::optional<paint::Rect> field_at;
  Item item(std::string_view salt, uint64_t, const paint::Rect& rect) override {
    // Keyed by salt alone, so when several blocks draw an item of the same salt, the last
    // rectangle remains.
    rects[std::string(salt)] = rect;
    const auto it = items.find(std::string(salt));
    return it == items.end() ? Item{} : it->second;
  }
  HandleItem trim(const Edge& cable, const paint::Rect& rect) override {
    // A call here is the proof that a trim was drawn: a hidden one makes no request, so its
    // scripted handle has no effect.
    asked.push_back(cable);
    // One key serves the trims of a whole frame, so it holds the last one asked for. Read it where
    // a single trim is expected.
    rects["trim"] = rect;
    const auto it = handles.find({cable.from, cable.to});
    return it == handles.end() ? HandleItem{} : it->second;
  }
  float pointer_dy() override { return dy; }
  controls::field::FieldOutcome field(const paint::Rect& rect, controls::field::OpenEntry&) override {
    field_at = rect;
    // The scripted outcome is not used up. It repeats in later frames until a test replaces it,
    // and without one the field counts as still being edited.
    return outcome.value_or(controls::field::FieldOutcome::Editing);
  }
};

struct TrimSurface final : Surface {
  std::optional<bool> device;
  RecordingPainter background;
  std::map<NodeId, RecordingPainter> painters;
  // Scripted responses stay in force from frame to frame, so a hover or pointer set by one step
  // has to be undone before a step that needs it gone.
  std::map<NodeId, Response> responses;
  double time() override { return 1.0; }
  bool buttons_down() override { return false; }
  Layer layer_under_pointer() override { return {}; }
  std::optional<bool>& scroll_device() override { return device; }
  paint::Painter& painter() override { return background; }
  AreaRun block_area(NodeId node, std::optional<Pt> pin, Pt size, bool,
                     const std::function<void(paint::Painter&, const Response&)>& contents) override {
    // Works on a copy: the scripted hover and pointer are kept, and the rectangle is filled in
    // from the pinned corner and the size asked for.
    Response r = responses[node];
    const Pt at = pin.value_or(Pt{});
    r.rect = Rect{at.x, at.y, at.x + size.x, at.y + size.y};
    contents(painters[node], r);
    return AreaRun{true, r};
  }
};

struct Trims : ::testing::Test {
  test::QuietEnv env;
  // Must stay above the node and port members, whose initialisers add to this editor's document;
  // members are initialised in the order they are declared.
  std::unique_ptr<Editor> e = test::editor_on(test::no_folders());
  TrimSurface surface;
  TrimWidgets widgets;
  CanvasTables tables;
  FrameInput input;
  BlockSeams seams;
  std::map<NodeId, std::vector<KnobSocket>> knob_sockets;  // what the fake shelf reports
  std::map<NodeId, Collected> collected;
  std::map<NodeId, Facts> facts;
  const Rect rect{0, 0, 1000, 800};

  NodeId lfo = add("lfo", "Wobble", {1, 1});
  NodeId filter = add("svf", "Filter", {8, 1});
  PortId out = port(lfo, "out", PortDir::Output);
  PortId in = port(filter, "in", PortDir::Input);

  Trims() {
    e->set_viewport(rect);
    // With no pan and a zoom of 1, lengths on the canvas are the same in units and in points, so
    // the tests can compare them directly.
    e->pan = {0, 0};
    e->zoom = 1.0f;
    add_trims(seams);
    // Stands in for a real shelf: it reports the sockets a test has put in knob_sockets, and none
    // for other blocks.
    seams.shelf = [this](BlockCx& cx) {
      ShelfFrame frame;
      frame.knob_sockets = knob_sockets[cx.facts.node];
      return frame;
    };
    // Drops what the set-up left in the outbox, so later reads are about the test's own steps.
    e->take_outbox();
  }
  NodeId add(std::string_view kind, std::string name, Pos at) {
    const NodeId n = *e->builder.add_node_at(kRootId, kind, at);
    e->builder.doc_mut().set_name(n, std::move(name));
    return n;
  }
  PortId port(NodeId node, std::string_view name, PortDir dir) {
    return *e->builder.doc().port_by_name_and_dir(node, name, dir);
  }
  Edge connect(PortId from, PortId to, float amount = 1.0f) {
    EXPECT_TRUE(e->builder.apply_in(kRootId, cmd::Connect{from, to}).has_value());
    const Edge edge{from, to};
    // A new cable is at unity, 1.0, so an amount is applied just for other depths.
    if (amount != 1.0f) EXPECT_TRUE(e->builder.apply_in(kRootId, cmd::SetEdgeAmount{edge, amount}).has_value());
    return edge;
  }
  // Draws the canvas once. Results of the frame before are cleared first, while facts, handles,
  // items and the last field rectangle are kept, so block() still answers between frames.
  void frame() {
    CanvasSeams canvas_seams;
    canvas_seams.block_ui = [this](Editor& ed, FrameView& view, paint::Painter& p, const Facts& f, const Response& r) {
      // Keeps a copy before the block is drawn, because rectangles and colours are looked up after
      // the frame is over.
      facts[f.node] = f;
      return block_ui(ed, view, p, f, r, widgets, seams);
    };
    canvas_seams.apply_block_frame = [this](Editor& ed, FrameView&, const Facts& f, Collected& c, const Response&) {
      // The block that held the open field decides what becomes of it: if it reports no field, the
      // entry closes. Other blocks leave the entry alone. This has to come before the move below,
      // which takes the field along with the rest.
      if (c.field || f.holds_field) ed.entry = c.field;
      collected[f.node] = std::move(c);
    };
    collected.clear();
    surface.painters.clear();
    widgets.asked.clear();
    widgets.rects.clear();
    canvas(*e, input, rect, surface, canvas_seams, tables);
  }
  // Needs a frame first; before one the map creates an empty entry and the rectangle means
  // nothing.
  const Rect& block(NodeId n) { return facts[n].rect; }
  // The socket of the filter's input: 3 left of its edge.
  Pt socket_of_in() {
    // Reads the sockets of the latest frame, so it too has to follow a frame().
    for (const Collected::Socket& s : collected[filter].sockets)
      if (s.port == in) return s.at;
    ADD_FAILURE() << "no socket for the input";
    return {};
  }
};

// ---- Placement, as a pure rule -----------------------------------------------------------------

TEST(TrimPlace, InputTrimsSpreadLeftOfTheirSocket) {
  const paint::Rect block{100, 100, 172, 172};
  // The socket is at x 97, 3 left of the block's edge at 100.
  const TrimAnchor anchor{"in", 0, {}, PortId{9, 0}, {97, 130}};
  struct Row {
    size_t n;
    std::vector<float> xs;
  };
  // The first trim is 17 left of the socket, at 80, and the others follow leftwards. Up to three
  // are 20 apart; more share the same 40, so five are 10 apart and still end at 40.
  for (const Row& row : {Row{1, {80}}, Row{2, {80, 60}}, Row{3, {80, 60, 40}}, Row{5, {80, 70, 60, 50, 40}}}) {
    std::vector<ModIn> list(row.n);
    for (size_t i = 0; i < row.n; ++i) list[i].cable = Edge{PortId{uint32_t(20 + i), 0}, PortId{9, 0}};
    // One list of cables for one anchor: the two sequences are matched by index.
    const std::vector<std::vector<ModIn>> arriving{list};
    std::vector<TrimPlacement> out;
    place(block, std::span(&anchor, 1), arriving, out);
    ASSERT_EQ(out.size(), row.n);
    for (size_t i = 0; i < row.n; ++i) {
      EXPECT_FLOAT_EQ(out[i].centre.x, row.xs[i]) << row.n << " cables, trim " << i;
      EXPECT_FLOAT_EQ(out[i].centre.y, 130.0f);
      EXPECT_EQ(out[i].cable, list[i].cable);
      // A climb and a wire belong to knob trims; an input trim has neither.
      EXPECT_FALSE(out[i].climb);
      EXPECT_TRUE(out[i].wire.empty());
    }
  }
}

TEST(TrimPlace, KnobAnchorsAtOnePlaceShareOneRowOfClimbs) {
  const paint::Rect block{0, 0, 144, 108};
  KnobSocket a{PortId{1, 0}, "rate", {40, 60}, 2, nullptr, 80, 40};
  // Only the left edge has to agree for the sockets to share a row. The anchors differ in height,
  // 60 against 80, so the climbs still end in different places.
  KnobSocket b{PortId{2, 0}, "depth", {40, 80}, 2, nullptr, 80, 40};  // same left: one group
  KnobSocket c{PortId{3, 0}, "shape", {100, 80}, 1, nullptr, 40, 98.5f};
  const std::vector<TrimAnchor> anchors{{"rate", 1, a, a.port, {40, 122}},
                                        {"depth", 1, b, b.port, {40, 122}},
                                        {"shape", 1, c, c.port, {98.5f, 122}}};
  const auto cable = [](uint32_t from, PortId to) { return ModIn{Edge{PortId{from, 0}, to}, {}, 0.5f, 0}; };
  const std::vector<std::vector<ModIn>> arriving{{cable(10, a.port), cable(11, a.port)}, {cable(12, b.port)},
                                                 {cable(13, c.port)}};
  std::vector<TrimPlacement> out;
  place(block, anchors, arriving, out);
  ASSERT_EQ(out.size(), 4u);
  // Both are worked out for the three cables of the whole group. The row gives the places of the
  // trims, while the climb of the third has to be taken from b, at its index in the group, since
  // it ends in b's socket.
  const cables::KnobClimbs row = cables::knob_climbs(Rect{0, 0, 144, 108}, {a.anchor, a.width, a.left}, 3);
  const cables::KnobClimbs into_b = cables::knob_climbs(Rect{0, 0, 144, 108}, {b.anchor, b.width, b.left}, 3);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(out[i].centre, row.trims[i]) << i;
  EXPECT_EQ(*out[0].climb, row.climbs[0]);
  EXPECT_EQ(*out[1].climb, row.climbs[1]);
  EXPECT_EQ(*out[2].climb, into_b.climbs[2]) << "the third cable climbs into its own socket";
  EXPECT_EQ(out[2].port_name, "depth");
  EXPECT_EQ(out[0].wire, row.wires[0]);
  // The third socket starts at 98.5 instead of 40, so it is a group of its own and is laid out as
  // if the others were absent.
  const cables::KnobClimbs alone = cables::knob_climbs(Rect{0, 0, 144, 108}, {c.anchor, c.width, c.left}, 1);
  EXPECT_EQ(out[3].centre, alone.trims[0]);
  EXPECT_EQ(*out[3].climb, alone.climbs[0]);
  // The row lies 14 below the block, whose lower edge is at 108.
  EXPECT_FLOAT_EQ(out[3].centre.y, 122.0f);
}

TEST(TrimPlace, RevealNearATrim) {
  std::vector<TrimPlacement> trims(1);
  trims[0].centre = {50, 50};
  EXPECT_TRUE(revealed(true, std::nullopt, trims));
  EXPECT_FALSE(revealed(false, std::nullopt, trims));
  // The reach is 9 in x and in y separately, with the edge included, so the corner of the square
  // counts although it is more than 9 away in a straight line.
  EXPECT_TRUE(revealed(false, Pt{59, 41}, trims));
  EXPECT_FALSE(revealed(false, Pt{59.5f, 50}, trims));
  EXPECT_FALSE(revealed(false, Pt{50, 40.5f}, trims));
}

// ---- The assign button ---------------------------------------------------------------------------

TEST(AssignChip, UnlitLitAndArmed) {
  const paint::Rect r{10, 10, 23, 23};
  const Color32 c = Color32::rgb(0x3fcbb4);
  RecordingPainter unlit, armed;
  modulation::assign_chip(unlit, r, c, false, false);
  modulation::assign_chip(armed, r, c, true, true);
  ASSERT_EQ(unlit.of(Shape::Kind::RectFilled).size(), 0u);
  // Unlit, the arrow is drawn in the source's colour times 0.28 and has no tint behind it; armed,
  // it takes the full colour.
  EXPECT_EQ(unlit.of(Shape::Kind::Line)[0].stroke, (paint::Stroke{1.2f, c.times(0.28f)}));
  EXPECT_EQ(unlit.of(Shape::Kind::Line)[0].points, (std::vector<Pt>{{15.5f, 16.5f}, {21.5f, 16.5f}}));
  EXPECT_EQ(unlit.of(Shape::Kind::ConvexFill)[0].points, (std::vector<Pt>{{21.5f, 16.5f}, {18.5f, 14.5f}, {18.5f, 18.5f}}));
  // Dot, shaft and arrowhead share the height 16.5, the middle of a rectangle from 10 to 23.
  EXPECT_EQ(unlit.of(Shape::Kind::CircleFilled)[0].points[0], (Pt{13, 16.5f}));
  const std::vector<Shape> tint = armed.of(Shape::Kind::RectFilled);
  ASSERT_EQ(tint.size(), 1u);
  // The tint is one point larger than the button on each side.
  EXPECT_EQ(tint[0].points, (std::vector<Pt>{{9, 9}, {24, 24}}));
  EXPECT_EQ(tint[0].fill, c.times(0.22f));
  EXPECT_FLOAT_EQ(tint[0].radius, 2.0f);
  EXPECT_EQ(armed.of(Shape::Kind::Line)[0].stroke.colour, c);
}

TEST_F(Trims, AssignButtonSitsInTheFaceCornerAndArms) {
  // A button needs an output to offer: the lfo gives its "out", while the filter gives nothing and
  // so shows no button.
  EXPECT_EQ(modulation::assign_source(*e, lfo), port(lfo, "out", PortDir::Output));
  EXPECT_EQ(modulation::assign_source(*e, filter), std::nullopt);
  // A square of 13, set 2 from the top and right edges of the face.
  EXPECT_EQ(assign_rect({0, 0, 100, 50}), (paint::Rect{85, 2, 98, 15}));

  widgets.items["assign"] = Item{true, false, false};
  frame();
  ASSERT_TRUE(facts[lfo].assign_source);
  EXPECT_FALSE(facts[filter].assign_source);
  EXPECT_EQ(e->hover_text, "Wobble \u00b7 assign \u2014 click, then click the knobs to modulate");
  EXPECT_FALSE(collected[lfo].assign_clicked);

  // Arming changes the hover text from how to begin to how to go on and stop, and a click is still
  // collected in that state.
  e->assign = out;
  widgets.items["assign"] = Item{true, true, false};
  frame();
  EXPECT_EQ(e->hover_text, "Wobble \u2014 click a knob's socket to modulate it, Esc to stop");
  EXPECT_TRUE(collected[lfo].assign_clicked);
}

// ---- Trims through block drawing -----------------------------------------------------------------

TEST_F(Trims, AnInputTrimAtUnityHidesUntilRevealed) {
  const Edge cable = connect(out, in);
  frame();
  // An input cable at unity leaves its signal as it is, and its trim stays out of sight until the
  // block is hovered, the pointer is near or the editor is busy.
  EXPECT_TRUE(widgets.asked.empty()) << "hidden: nothing drawn, nothing asked";
  EXPECT_TRUE(collected[filter].opaque.empty());

  surface.responses[filter].hovered = true;  // the block hovered
  frame();
  ASSERT_EQ(widgets.asked, std::vector<Edge>{cable});
  const Pt s = socket_of_in();
  // The trim's centre is 17 left of the socket and the square reaches 9 each way, hence 26 and 8.
  // The opaque area is that same square.
  EXPECT_EQ(widgets.rects["trim"], (paint::Rect{s.x - 26, s.y - 9, s.x - 8, s.y + 9}));
  ASSERT_EQ(collected[filter].opaque.size(), 1u);
  EXPECT_EQ(collected[filter].opaque[0], (Rect{s.x - 26, s.y - 9, s.x - 8, s.y + 9}));

  surface.responses[filter].hovered = false;  // the pointer near the trim
  // 8.5 off the centre in both directions is inside the square of 9; the 9.5 further down is
  // outside it.
  surface.responses[filter].pointer = Pt{s.x - 17 + 8.5f, s.y - 8.5f};
  frame();
  EXPECT_EQ(widgets.asked.size(), 1u);
  surface.responses[filter].pointer = Pt{s.x - 17 + 9.5f, s.y};
  frame();
  EXPECT_TRUE(widgets.asked.empty());

  // The pointer is still out of reach from the step before, so being busy is the one reason left
  // for the trim to show.
  e->assign = out;  // busy: assign mode armed
  frame();
  EXPECT_EQ(widgets.asked.size(), 1u);
  // Disarmed first, so the moved block alone has to account for the trim in the next frame.
  e->assign.reset();
  e->dragged_block = Editor::MovedBlock{lfo, {3, 3}};  // busy: a block moved
  frame();
  EXPECT_EQ(widgets.asked.size(), 1u);
}

TEST_F(Trims, DepthAwayFromUnityShowsWithItsHoverText) {
  const Edge cable = connect(out, in, 0.5f);
  // No hover on the block is scripted: a depth other than 1.0 is enough to show the trim.
  widgets.handles[{out, in}] = HandleItem{.hovered = true};
  frame();
  ASSERT_EQ(widgets.asked, std::vector<Edge>{cable});
  EXPECT_EQ(e->hover_text,
            "Wobble \u2192 in \u00b7 gain 50% \u2014 drag to dial, 2\u00d7click for unity, \u2325"
            "2\u00d7click to type");
}

TEST_F(Trims, DragDialsTheDepthAndItsEndReleases) {
  const Edge cable = connect(out, in, 0.5f);
  // The pointer's movement is divided by the zoom before it becomes depth, at 150 units for the
  // full 1.0. Upwards is negative and raises it: 0.5 + 15 / 150 = 0.6.
  e->zoom = 2.0f;  // 30 points up at zoom 2 are 15 units: 0.1
  widgets.dy = -30.0f;
  widgets.handles[{out, in}] = HandleItem{.drag_started = true, .dragged = true};
  frame();
  ASSERT_TRUE(collected[filter].cable_drag);
  EXPECT_EQ(collected[filter].cable_drag->first, cable);
  EXPECT_NEAR(collected[filter].cable_drag->second, 0.6f, 1e-6);
  // The text still says 50% because the new depth is merely collected here and the document has
  // not changed.
  EXPECT_TRUE(e->hover_text && e->hover_text->find("gain 50%") != std::string::npos);
  EXPECT_FALSE(collected[filter].cable_released);

  // The frame that ends the drag carries no new depth, just the release.
  widgets.handles[{out, in}] = HandleItem{.drag_stopped = true};
  frame();
  EXPECT_FALSE(collected[filter].cable_drag);
  EXPECT_TRUE(collected[filter].cable_released);
}

TEST_F(Trims, DoubleClickForUnity) {
  const Edge cable = connect(out, in);
  surface.responses[filter].hovered = true;
  widgets.handles[{out, in}] = HandleItem{.hovered = true, .double_clicked = true};
  frame();
  // The value would not change, so nothing is recorded for it.
  EXPECT_TRUE(collected[filter].typed_amounts.empty()) << "an input trim at unity records nothing";

  ASSERT_TRUE(e->builder.apply_in(kRootId, cmd::SetEdgeAmount{cable, 0.25f}).has_value());
  // The handle still reports the double-click, so the changed amount is what makes this frame
  // record 1.0.
  frame();
  EXPECT_EQ(collected[filter].typed_amounts, (std::vector<std::pair<Edge, float>>{{cable, 1.0f}}));
}

TEST_F(Trims, AltDoubleClickTypesADepth) {
  const Edge cable = connect(out, in, 0.5f);
  // Alt turns the same double-click from a reset to unity into a text entry, which starts with the
  // present depth.
  widgets.handles[{out, in}] = HandleItem{.hovered = true, .double_clicked = true, .alt = true};
  frame();
  ASSERT_TRUE(e->entry);
  EXPECT_EQ(e->entry->text, "50%");
  EXPECT_EQ(e->entry->target, (controls::field::Target{controls::field::Target::CableAmount{cable}}));
  EXPECT_EQ(e->entry->node, filter);
  EXPECT_TRUE(e->entry->focus_request);
  EXPECT_TRUE(collected[filter].typed_amounts.empty());
  // The field is drawn in the frame of the double-click, not one later.
  ASSERT_TRUE(widgets.field_at);
  EXPECT_FLOAT_EQ(widgets.field_at->width(), 46.0f);
  EXPECT_FLOAT_EQ(widgets.field_at->height(), 13.0f);
  // The trim lies left of the block, so a field centred on it would begin outside the edge.
  EXPECT_GE(widgets.field_at->x0, block(filter).x0) << "moved inside the block";

  // A text that does not parse: a warning, and the field stays open with its text.
  widgets.handles.clear();
  e->entry->text = "loud";
  widgets.outcome = controls::field::FieldOutcome::Commit;
  frame();
  ASSERT_TRUE(e->entry);
  EXPECT_EQ(e->entry->text, "loud");
  bool warned = false;
  for (const EditorEvent& event : e->take_outbox())
    if (const auto* w = std::get_if<EditorEvent::StatusWarning>(&event.value))
      warned = w->text.find("in gain") != std::string::npos;
  EXPECT_TRUE(warned);
  EXPECT_TRUE(collected[filter].typed_amounts.empty());

  e->entry->text = "150%";  // typed past 100 percent: kept as typed
  // The scripted Commit is still in force, so this frame takes the new text: 150% becomes 1.5,
  // with no clamp to 1.0.
  frame();
  EXPECT_FALSE(e->entry);
  ASSERT_EQ(collected[filter].typed_amounts.size(), 1u);
  EXPECT_EQ(collected[filter].typed_amounts[0].first, cable);
  EXPECT_FLOAT_EQ(collected[filter].typed_amounts[0].second, 1.5f);

  // Esc closes the field and records nothing.
  e->entry = controls::field::OpenEntry{"20", controls::field::Target{controls::field::Target::CableAmount{cable}},
                                        filter, false};
  widgets.outcome = controls::field::FieldOutcome::Cancel;
  frame();
  EXPECT_FALSE(e->entry);
  EXPECT_TRUE(collected[filter].typed_amounts.empty());
}

TEST_F(Trims, KnobTrimsClimbAlongWiresThatTheFlagHides) {
  // The filter's cutoff knob takes a socket on its shelf; one cable arrives at it, one at its input.
  const PortId cutoff = port(filter, "cutoff", PortDir::Input);
  const NodeId lfo2 = add("lfo", "Slow", {1, 6});
  const Edge into_knob = connect(port(lfo2, "out", PortDir::Output), cutoff);
  const Edge into_input = connect(out, in, 0.5f);
  // The knob's socket is given relative to the block, so its rectangle has to be known before the
  // shelf can report one.
  frame();  // once for the block's rectangle
  const Rect r = block(filter);
  const KnobSocket socket{cutoff, "cutoff", {r.x0 + 30, r.y0 + 50}, 2, nullptr, 60, r.x0 + 27};
  knob_sockets[filter] = {socket};
  // Scripted before the trim is visible, to show that a hidden trim receives no gesture; it takes
  // effect once the block is hovered below.
  widgets.handles[{into_knob.from, cutoff}] = HandleItem{.hovered = true, .double_clicked = true};
  frame();

  const cables::KnobClimbs expected =
      cables::knob_climbs(r, {socket.anchor, socket.width, socket.left}, 1);
  // Refers into a map that frame() clears, so it must not be used after the next call.
  const Collected& c = collected[filter];
  // The cable's route follows the climb even while the trim itself is hidden.
  ASSERT_EQ(c.routes.size(), 1u);
  EXPECT_EQ(c.routes[0].first, into_knob);
  EXPECT_EQ(c.routes[0].second, expected.climbs[0]);
  // Nothing reveals the block's trims: the knob trim at unity is hidden and its double-click is lost.
  EXPECT_TRUE(collected[filter].typed_amounts.empty());
  EXPECT_EQ(widgets.asked, std::vector<Edge>{into_input}) << "the knob trim at unity stays hidden";

  surface.responses[filter].hovered = true;
  frame();
  EXPECT_EQ(widgets.asked, (std::vector<Edge>{into_input, into_knob}));
  // In contrast to an input trim, a knob trim records 1.0 although the cable is already there.
  EXPECT_EQ(collected[filter].typed_amounts, (std::vector<std::pair<Edge, float>>{{into_knob, 1.0f}}))
      << "a knob trim always records unity";
  // Compares the beginning alone, which names the value "depth" for a knob where an input has
  // "gain".
  EXPECT_EQ(e->hover_text->substr(0, std::string("Slow \u2192 cutoff \u00b7 depth 100%").size()),
            "Slow \u2192 cutoff \u00b7 depth 100%");
  // The wire: the climb's stub over the block, 2 wide in the source's colour × 0.55.
  const paint::Stroke wire_stroke{2.0f, facts[lfo2].colour.times(0.55f)};
  // Other outlines may be drawn on the same block, so the wire is picked out by its width and
  // colour.
  const auto is_wire = [&](const Shape& s) { return s.stroke == wire_stroke; };
  const std::vector<Shape> lines = surface.painters[filter].of(Shape::Kind::Polyline);
  const auto wire = std::find_if(lines.begin(), lines.end(), is_wire);
  // Has to stop the test here, since the next checks read through the iterator.
  ASSERT_NE(wire, lines.end());
  ASSERT_FALSE(expected.wires[0].empty());
  EXPECT_EQ(wire->points.size(), expected.wires[0].size());
  EXPECT_FALSE(wire->closed);

  // Wires off: the knob trim and its wire go, the input trim stays; the climb is still forced.
  e->show_wires = false;
  // The block is still hovered, so it is the flag that removes the knob trim, not a missing
  // reveal.
  frame();
  EXPECT_EQ(widgets.asked, std::vector<Edge>{into_input});
  const std::vector<Shape> after = surface.painters[filter].of(Shape::Kind::Polyline);
  EXPECT_TRUE(std::none_of(after.begin(), after.end(), is_wire));
  EXPECT_EQ(collected[filter].routes.size(), 1u);
}

TEST_F(Trims, TheBlockAreaReachesItsMostCrowdedInputsTrims) {
  // A block without arriving cables has no entry, so callers have to allow for a missing one.
  EXPECT_TRUE(reaches(e->builder.doc()).empty());
  const NodeId other = add("lfo", "Other", {1, 8});
  const NodeId third = add("lfo", "Third", {1, 12});
  connect(out, in);
  std::unordered_map<NodeId, Reach> r = reaches(e->builder.doc());
  // Checked before the index below, which would add an empty entry for a missing block.
  ASSERT_TRUE(r.contains(filter));
  // Socket 3 out, first trim 17 further, half its square 9 and a margin of 1 make 30. Below, the
  // knob row's 14 takes the place of the first two, for 24, and is reserved even though this cable
  // goes to an input.
  EXPECT_FLOAT_EQ(r[filter].left, 3 + 17 + 9 + 1);
  EXPECT_FLOAT_EQ(r[filter].below, 14 + 9 + 1);
  EXPECT_FALSE(r.contains(lfo)) << "no cable enters it";
  connect(port(other, "out", PortDir::Output), in);
  connect(port(third, "out", PortDir::Output), in);
  r = reaches(e->builder.doc());
  // Three trims add two gaps of 20, so the reach grows from 30 to 70.
  EXPECT_FLOAT_EQ(r[filter].left, 3 + 17 + 40 + 9 + 1) << "three trims 20 apart";
}

TEST_F(Trims, TheReplugedCableHasNoTrim) {
  const Edge cable = connect(out, in, 0.5f);
  // The first value is the cable being pulled off its socket. At 0.5 its trim would otherwise
  // show, so the empty list is due to the drag.
  e->pointer = CableDrag{cable, out, true};
  frame();
  EXPECT_TRUE(widgets.asked.empty());
  // A drag of a new cable names no existing one, so the trim is back.
  e->pointer = CableDrag{std::nullopt, out, true};
  frame();
  EXPECT_EQ(widgets.asked, std::vector<Edge>{cable});
}

}  // namespace
}  // namespace vesk::editor::canvas::block::trim
