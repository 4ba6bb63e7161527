// The canvas's own gestures over a hand-filled frame record: the landing search and its marks, a
// released cable end, the hovered cable with its line, the double-click, the band, the pan, the
// insert menu's cell, Escape and Tab, the click selection and rows dropped from the module search.

#include <gtest/gtest.h>

#include <cmath>

#include "editor_fixture.hpp"
#include "vesk_view/canvas/gestures.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::canvas {
namespace {

using paint::Shape;

// Stands in for the UI surface: the clock stays at 0, no button is down and block_area returns an
// empty run without calling its body, so no block is painted. The background recorder is not
// cleared between calls, so shapes from successive gesture calls pile up in it within a test.
struct NoSurface final : Surface {
  std::optional<bool> device;
  paint::RecordingPainter background;
  double time() override { return 0; }
  bool buttons_down() override { return false; }
  Layer layer_under_pointer() override { return {}; }
  std::optional<bool>& scroll_device() override { return device; }
  paint::Painter& painter() override { return background; }
  AreaRun block_area(NodeId, std::optional<Pt>, Pt, bool,
                     const std::function<void(paint::Painter&, const Response&)>&) override {
    return {};
  }
};

// Pointer state is whatever the test last wrote here. Nothing resets itself between calls, so a
// one-frame event such as a release, a press or a double-click stays true until the test clears
// it.
struct FakeGestures final : GestureSurface {
  bool up = false;
  bool twice = false;
  Background bg;
  // One recorder per layer name, created on first use. Looking up a layer nobody painted therefore
  // yields an empty shape list instead of failing.
  std::map<std::string, paint::RecordingPainter, std::less<>> layers;
  std::vector<Cursor> cursors;
  bool released() override { return up; }
  bool double_clicked() override { return twice; }
  Background background(const Rect&) override { return bg; }
  paint::Painter& foreground(std::string_view layer) override { return layers[std::string(layer)]; }
  void cursor(Cursor shape) override { cursors.push_back(shape); }
};

// Member order matters: b binds to the editor made just before it, and view is built from the
// surface, input, rect and lists declared above it. Tests change those lists after construction
// and the gestures see the change through view.
struct CanvasGestures : ::testing::Test {
  test::QuietEnv env;
  std::unique_ptr<Editor> e = test::editor_on(test::no_folders());
  GraphBuilder& b = e->builder;
  NoSurface surface;
  FakeGestures fake;
  FrameInput input;
  Gathered gathered;
  std::vector<NodeId> blocks;
  std::vector<Rect> obstacles;
  const Rect rect{0, 0, 800, 600};
  FrameView view{surface, input, rect, Detail{}, blocks, gathered, std::nullopt, obstacles};
  GestureSeams seams;
  std::optional<Pt> clicked;

  // The kind must be one the builder accepts, as the result is dereferenced unchecked. The
  // position is in grid cells, while sockets and rectangles are set by hand in pixels, so the two
  // need not agree.
  NodeId add(std::string_view kind, Pos at = {}) {
    const NodeId n = *b.add_node_at(kRootId, kind, at);
    blocks.push_back(n);
    return n;
  }
  PortId in(NodeId node, std::string_view name = "in") const { return *b.doc().port_by_name_and_dir(node, name, PortDir::Input); }
  PortId out(NodeId node, std::string_view name = "out") const { return *b.doc().port_by_name_and_dir(node, name, PortDir::Output); }
  std::string name(NodeId node) const { return b.doc().node(node)->name; }
  // Sockets are placed freely, independent of where their block sits; a second call for the same
  // port moves it.
  void socket(PortId port, Pt at, bool output) { gathered.sockets[port] = place::Socket{Pos{at.x, at.y}, output}; }
  void point(Pt at) { input.pointer = std::pair{at.x, at.y}; }
  bool cables() { return cable_gestures(*e, view, fake, seams); }
  // Writes clicked, which click_selection reads afterwards, so a test has to call this one first.
  bool canvas() { return canvas_gestures(*e, view, fake, seams, clicked); }
};

// Runs the search once per pointer position. Sockets and anchors catch within 10 pixels and give a
// ring; failing that, the block under the pointer decides and gives an outline.
TEST_F(CanvasGestures, TheLandingSearchTakesTheFirstMatch) {
  const NodeId osc = add("saw_osc"), gain = add("gain"), mixer = add("mixer"), shell = add("subgrid"),
               grid = add("subgrid"), plain = add("svf");
  socket(out(osc), {0, 0}, true);
  socket(in(osc, "fm"), {-5, 0}, false);  // the fixed block's own input: never a landing
  socket(in(gain), {100, 0}, false);
  gathered.anchors.push_back(place::Phantom{mixer, Pos{200, 0}, false});
  // Far away from its own block, so no case comes within reach of this anchor and the grid can
  // only be found through its rectangle.
  gathered.anchors.push_back(place::Phantom{grid, Pos{900, 900}, false});
  gathered.block_rects = {{osc, Rect{-40, -20, -2, 20}}, {mixer, Rect{180, -20, 220, 40}},
                          {shell, Rect{300, 0, 340, 40}}, {grid, Rect{400, 0, 440, 40}}, {plain, Rect{500, 0, 540, 40}}};
  gathered.shells = {{shell, gathered.block_rects[shell]}, {grid, gathered.block_rects[grid]}};
  // No edge in the first place makes this a new cable; the output of osc is the end that stays
  // fixed.
  const CableDrag drag{std::nullopt, out(osc), true};
  struct Case {
    const char* what;
    Pt pointer;
    Landing want;
    std::optional<Pt> ring;
    std::optional<Rect> outline;
  };
  // The reach includes its limit: 10 lands, 10.1 does not. At {190, 30} the mixer's anchor is
  // about 31.6 away, so the match comes from the block and the result carries an outline and no
  // ring. A shell showing an anchor grows instead of taking the cable inside, so the anchor has to
  // be tested before the shell.
  const Case cases[] = {
      {"an input 10 away", {100, 10}, Landing::socket(in(gain)), Pt{100, 0}, std::nullopt},
      {"10.1 away", {100, 10.1f}, Landing::nowhere(), std::nullopt, std::nullopt},
      {"a grow anchor", {200, 8}, Landing::grow(mixer), Pt{200, 0}, std::nullopt},
      {"on a block showing an anchor", {190, 30}, Landing::grow(mixer), std::nullopt, Rect{180, -20, 220, 40}},
      {"on a shell", {320, 20}, Landing::subgrid(shell), std::nullopt, Rect{300, 0, 340, 40}},
      {"on a shell showing an anchor", {420, 20}, Landing::grow(grid), std::nullopt, Rect{400, 0, 440, 40}},
      {"on a plain block", {520, 20}, Landing::nowhere(), std::nullopt, std::nullopt},
      {"on its own block", {-20, 10}, Landing::nowhere(), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LandingFound found = find_landing(b.doc(), gathered, blocks, drag, c.pointer);
    EXPECT_EQ(found.landing, c.want);
    EXPECT_EQ(found.ring, c.ring);
    EXPECT_EQ(found.outline, c.outline);
  }
}

// Walks one cable through each outcome of a release. No block rectangles are filled in, so only
// the two sockets can catch the end.
TEST_F(CanvasGestures, AReleasedCableEndLandsOrVanishesAndTheDragEnds) {
  const NodeId osc = add("saw_osc"), gain = add("gain"), other = add("gain");
  socket(out(osc), {0, 0}, true);
  socket(in(gain), {100, 0}, false);
  socket(in(other), {100, 100}, false);
  // Refusals are keyed by the input port, and the stored text is what reaches the status line word
  // for word.
  gathered.refusals[in(other)] = "gain · in is not modulatable — no cable socket";
  e->zoom = 1.5f;

  // While held: the preview and the ring (radius 8 × zoom, 2 × zoom wide).
  e->pointer = CableDrag{std::nullopt, out(osc), true};
  point({100, 5});
  EXPECT_FALSE(cables());
  const auto rings = surface.background.of(Shape::Kind::CircleStroked);
  ASSERT_EQ(rings.size(), 1u);
  // At zoom 1.5 the radius is 8 × 1.5 = 12 and the width 2 × 1.5 = 3.
  EXPECT_EQ(rings[0].radius, 12.0f);
  EXPECT_EQ(rings[0].stroke, (paint::Stroke{3.0f, paint::Color32::rgb(0xe8ecef)}));
  EXPECT_TRUE(e->pointer.has_value());

  // A refused input: its text, no cable, no entry.
  const size_t position = b.history_position();
  // Stays true for the rest of the test, so each later call is a release. A release clears
  // e->pointer, which is why every step sets up a new drag.
  fake.up = true;
  point({100, 100});
  EXPECT_FALSE(cables());
  EXPECT_EQ(test::take_statuses(*e), (std::vector<std::string>{"gain · in is not modulatable — no cable socket"}));
  EXPECT_EQ(b.history_position(), position);
  EXPECT_FALSE(e->pointer.has_value());

  // Nowhere: the new cable vanishes.
  e->pointer = CableDrag{std::nullopt, out(osc), true};
  point({400, 400});
  EXPECT_FALSE(cables());
  EXPECT_TRUE(b.doc().edges.empty());
  EXPECT_FALSE(e->pointer.has_value());

  // Onto the socket: one entry "connect".
  e->pointer = CableDrag{std::nullopt, out(osc), true};
  // About 2.8 pixels from the socket: the end need not be let go exactly on it.
  point({98, 2});
  EXPECT_TRUE(cables());
  EXPECT_EQ(b.doc().edges, (std::vector<Edge>{Edge{out(osc), in(gain)}}));
  EXPECT_EQ(b.history().tree().undo_labels().front(), "connect");

  // Without a pointer a release only ends the drag.
  e->pointer = CableDrag{Edge{out(osc), in(gain)}, out(osc), true};
  input.pointer.reset();
  EXPECT_FALSE(cables());
  EXPECT_FALSE(e->pointer.has_value());
  EXPECT_EQ(b.doc().edges.size(), 1u);
}

// Two cables lie on y 0 and y 100, the second ending in a knob socket. The steps share one editor,
// so what an earlier step leaves behind has to be reset before the next.
TEST_F(CanvasGestures, TheHoveredCableAndItsLine) {
  const NodeId osc = add("saw_osc"), gain = add("gain"), lfo = add("saw_osc"), filter = add("svf");
  ASSERT_TRUE(b.apply(cmd::Connect{out(osc), in(gain)}));
  ASSERT_TRUE(b.apply(cmd::SetEdgeAmount{Edge{out(osc), in(gain)}, 0.5f}));
  ASSERT_TRUE(b.apply(cmd::Connect{out(lfo), in(filter)}));
  socket(out(osc), {0, 0}, true);
  socket(in(gain), {40, 0}, false);
  socket(out(lfo), {0, 100}, true);
  socket(in(filter), {40, 100}, false);
  // Marks the filter's input as a knob socket, which turns "gain" into "depth" in the cable's
  // line.
  gathered.mod_sockets.insert(in(filter));
  seams.probe_reading = [](Editor&, FrameView&, const Edge&) { return std::string("no path to the output"); };
  std::vector<Pt> anchors;
  // Records where the probe window is asked to appear: at the pointer for a hovered cable, at the
  // cable's middle for a held one.
  seams.probe_window = [&](Editor&, FrameView&, paint::Painter&, const Edge&, Pt at) { anchors.push_back(at); };

  // Four pixels off the cable's middle at (20, 0), which still counts as on it.
  point({20, 4});
  cables();
  EXPECT_EQ(e->hovered_cable, (Edge{out(osc), in(gain)}));
  // The amount 0.5 reads as 50%, and the probe's reading is placed ahead of the click hint. Block
  // names come from the document, as the builder assigns them.
  EXPECT_EQ(e->hover_text, name(osc) + ".out \u2192 " + name(gain) +
                               ".in \u00b7 gain 50% \u00b7 no path to the output \u2014 click to select, 2\u00d7click to disconnect");
  EXPECT_EQ(anchors, (std::vector<Pt>{{20, 4}}));
  EXPECT_EQ(e->probe.hovered, out(osc)) << "the hovered cable feeds the probe from its output";

  // A block's line stays; a knob socket's cable says depth.
  e->hover_text = "a block";
  point({20, 100});
  cables();
  EXPECT_EQ(e->hover_text, "a block");
  // A line already present wins over the cable's, so it has to be emptied before the cable can
  // write its own.
  e->hover_text.reset();
  cables();
  // No amount was set on this cable, and it reads as 100%.
  EXPECT_NE(e->hover_text->find("\u00b7 depth 100% \u00b7"), std::string::npos);

  // Each setter puts the editor into one state that must suppress hovering; the loop undoes all
  // three states after each case so that they don't add up.
  struct Case {
    const char* what;
    std::function<void()> set;
  };
  const Case none[] = {
      {"a block dragged", [&] { e->dragged_block = Editor::MovedBlock{gain}; }},
      {"over an obstacle", [&] { obstacles.push_back(Rect{10, -10, 30, 10}); }},
      {"the cable being moved", [&] { e->pointer = CableDrag{Edge{out(osc), in(gain)}, out(osc), true}; }},
  };
  for (const Case& c : none) {
    SCOPED_TRACE(c.what);
    c.set();
    point({20, 4});
    // Filled beforehand so that the empty value below proves cables() clears a stale probe source,
    // not merely that it sets none.
    e->probe.hovered = out(osc);
    cables();
    EXPECT_EQ(e->hovered_cable, std::nullopt);
    EXPECT_EQ(e->probe.hovered, std::nullopt);
    e->dragged_block.reset();
    obstacles.clear();
    e->pointer.reset();
  }
  // Wires hidden: a knob socket's cable is neither hovered nor selected.
  e->show_wires = false;
  point({20, 100});
  cables();
  EXPECT_EQ(e->hovered_cable, std::nullopt);
  // The click goes through canvas() and then click_selection, so hidden wires are checked on the
  // selection path as well as on hovering.
  fake.bg.clicked = true;
  canvas();
  click_selection(*e, view, clicked);
  EXPECT_EQ(e->selection.cable, std::nullopt);

  // The held cable stands in, its window at the middle of its sockets.
  e->held_cable = Edge{out(osc), in(gain)};
  e->hover_text.reset();
  point({400, 400});
  anchors.clear();
  e->probe.hovered.reset();
  cables();
  EXPECT_EQ(e->probe.hovered, out(osc)) << "the held cable feeds the probe";
  EXPECT_EQ(anchors, (std::vector<Pt>{{20, 0}}));
  EXPECT_NE(e->hover_text->find("gain 50%"), std::string::npos);
}

// The hit test has to follow the stored route rather than the curve between the sockets, or clicks
// would land where no cable is drawn.
TEST_F(CanvasGestures, ADetouredCableIsHoveredAndDisconnectedOnItsLane) {
  const NodeId osc = add("saw_osc"), gain = add("gain");
  const Edge cable{out(osc), in(gain)};
  ASSERT_TRUE(b.apply(cmd::Connect{cable.from, cable.to}));
  socket(out(osc), {200, 100}, true);
  socket(in(gain), {0, 100}, false);
  // The output lies to the right of the input, so the route leaves 36 beyond each socket, at x 236
  // and x -36, and crosses on the lane at y 300.
  gathered.routes.emplace(cable, cables::Detour{236, 300, -36, 8});
  point({100, 100});  // where the plain curve would run
  cables();
  EXPECT_EQ(e->hovered_cable, std::nullopt);
  point({100, 300});
  fake.twice = true;
  const size_t position = b.history_position();
  EXPECT_TRUE(cables());
  EXPECT_TRUE(b.doc().edges.empty());
  // The double-click costs exactly one history entry, so a single undo brings the cable back.
  EXPECT_EQ(b.history_position(), position + 1);
}

// Cells are 36 pixels at this zoom, so the blocks start at (36, 36), (180, 36) and (360, 360). The
// first call anchors the band at the pointer, the next ones stretch it.
TEST_F(CanvasGestures, TheBandSelectsFromItsBaseAndPaints) {
  const NodeId a = add("gain", {1, 1}), c = add("gain", {5, 1}), d = add("gain", {10, 10});
  e->selection.set_nodes(std::vector<NodeId>{d});
  // Assigning the whole modifier set overwrites it, so alt has to be added afterwards. Alt starts
  // the band while shift is held too.
  input.held = mods::kShift;
  input.held.alt = true;  // the default select modifier
  point({40, 40});
  fake.bg.pressed = fake.bg.dragging = fake.bg.primary = true;
  canvas();
  ASSERT_TRUE(e->band.has_value());
  // The press belongs to the first frame only; dragging stays on for the frames that follow.
  fake.bg.pressed = false;
  fake.cursors.clear();
  fake.layers.clear();
  const Pt pan_before{e->pan.first, e->pan.second};
  point({200, 60});  // touching both blocks of the first row
  fake.bg.delta = {5, 5};
  canvas();
  // The base comes first, then the touched blocks in the order a, c.
  EXPECT_EQ(e->selection.nodes(), (std::vector<NodeId>{d, a, c}));
  EXPECT_EQ(Pt(e->pan.first, e->pan.second), pan_before);  // a band never pans
  EXPECT_EQ(fake.cursors, std::vector<Cursor>{Cursor::Crosshair});
  const auto& band = fake.layers["band"].shapes;
  ASSERT_EQ(band.size(), 2u);
  EXPECT_EQ(band[0].kind, Shape::Kind::RectFilled);
  EXPECT_EQ(band[0].fill, paint::Color32::from_straight(16, 17, 17, 18));
  EXPECT_EQ(band[0].radius, 2.0f);
  EXPECT_EQ(band[0].points, (std::vector<Pt>{{40, 40}, {200, 60}}));
  EXPECT_EQ(band[1].stroke, (paint::Stroke{1.0f, paint::Color32::from_straight(162, 165, 167, 179)}));
  // The stroke is pulled in by half its width of 1, so it stays inside the filled rectangle: 40
  // becomes 40.5 and 200 becomes 199.5.
  EXPECT_EQ(band[1].points, (std::vector<Pt>{{40.5f, 40.5f}, {199.5f, 59.5f}}));

  // Escape: the base back, and nothing more until the release.
  e->cancel_marquee();
  EXPECT_EQ(e->selection.nodes(), (std::vector<NodeId>{d}));
  fake.layers.clear();
  // A live band from (40, 40) to here would cover all three blocks, so an unchanged selection
  // shows that the cancelled band is dead although the button is still held.
  point({600, 600});
  canvas();
  EXPECT_EQ(e->selection.nodes(), (std::vector<NodeId>{d}));
  EXPECT_TRUE(fake.layers["band"].shapes.empty());
  fake.up = true;
  canvas();
  EXPECT_FALSE(e->band.has_value());
  EXPECT_FALSE(e->pointer.has_value());
}

// The same drag does two things depending on the select modifier: with the default one not held it
// moves the pan by the frame's delta.
TEST_F(CanvasGestures, PlainDragsPanAndTheSelectModifierNoneBands) {
  point({100, 100});
  fake.bg.pressed = fake.bg.dragging = fake.bg.primary = true;
  fake.bg.delta = {7, -3};
  canvas();
  EXPECT_FALSE(e->band.has_value());
  EXPECT_EQ(e->pan, (std::pair{7.0f, -3.0f}));
  EXPECT_EQ(fake.cursors, std::vector<Cursor>{Cursor::Grabbing});

  // With no modifier required, a plain drag bands. The delta is still {7, -3}, so an unchanged pan
  // shows that the band took the drag over.
  e->input.select_modifier = shell::Modifier::None;
  canvas();
  EXPECT_TRUE(e->band.has_value());
  EXPECT_EQ(e->pan, (std::pair{7.0f, -3.0f}));
}

TEST_F(CanvasGestures, SecondaryClickTakesTheCellHalvesAwayFromZero) {
  std::vector<std::pair<Pos, bool>> menus;
  // Called on both frames, with open true only on the frame of the click. Its result is handed
  // back by canvas(), hence returning open.
  seams.insert_menu = [&](Editor&, FrameView&, Pos cell, bool open) {
    menus.emplace_back(cell, open);
    return open;
  };
  fake.bg.secondary_clicked = true;
  // 18 / 36 = 0.5 goes to cell 1 and 54 / 36 = 1.5 to cell 2. Rounding halves to even would give 0
  // for the first.
  point({18, 54});  // halfway along both axes
  EXPECT_TRUE(canvas());
  EXPECT_EQ(e->insert_cell, (Pos{1, 2}));
  fake.bg.secondary_clicked = false;
  EXPECT_FALSE(canvas());
  EXPECT_EQ(menus, (std::vector<std::pair<Pos, bool>>{{Pos{1, 2}, true}, {Pos{1, 2}, false}}));
}

// The steps share one input, so keys have to be replaced or emptied between them: a key left in
// the list would act again on the next canvas() call.
TEST_F(CanvasGestures, EscapeEndsLearnsTabOpensTheSearchAClickSelectsACable) {
  e->midi_learn.armed = true;
  input.keys.push_back(KeyEvent{Key::Escape});
  canvas();
  EXPECT_FALSE(e->midi_learn.armed);
  bool disarmed = false;
  // Ending the learn must also be announced outside the editor, so the event is looked for
  // anywhere among those waiting in the outbox.
  for (const EditorEvent& event : e->take_outbox())
    disarmed = disarmed || std::holds_alternative<EditorEvent::MidiLearnDisarm>(event.value);
  EXPECT_TRUE(disarmed);

  // Tab with shift held must not open the search.
  input.keys = {KeyEvent{Key::Tab, true, false, mods::kShift}};
  canvas();
  EXPECT_FALSE(e->browser_open);
  input.keys = {KeyEvent{Key::Tab}};
  canvas();
  EXPECT_TRUE(e->browser_open);
  // No pointer has been set yet, so the row's cell comes from spawn_cell over the canvas
  // rectangle.
  EXPECT_EQ(e->insert_cell, e->spawn_cell(rect, Pos{0, 0}));
  EXPECT_EQ(e->browser.place, e->insert_cell);

  const NodeId osc = add("saw_osc"), gain = add("gain");
  ASSERT_TRUE(b.apply(cmd::Connect{out(osc), in(gain)}));
  socket(out(osc), {0, 0}, true);
  socket(in(gain), {40, 0}, false);
  // A block is selected first to show that picking a cable replaces the block selection. cables()
  // is not called here, so selecting does not depend on a hover found earlier.
  e->selection.set_nodes(std::vector<NodeId>{osc});
  input.keys.clear();
  fake.bg.clicked = true;
  point({20, 2});
  canvas();
  click_selection(*e, view, clicked);
  EXPECT_TRUE(e->selection.nodes().empty());
  EXPECT_EQ(e->selection.cable, (Edge{out(osc), in(gain)}));
  // A click on empty canvas drops the cable selection.
  point({20, 200});
  canvas();
  click_selection(*e, view, clicked);
  EXPECT_EQ(e->selection.cable, std::nullopt);
}

// The popup covers x 500 to 800 and y 0 to 300. Letting go over it only ends the carrying: the
// search stays open. Letting go outside adds the block and closes the search.
TEST_F(CanvasGestures, ARowDroppedOutsideThePopupIsAddedAtItsCell) {
  e->open_browser(Pos{0, 0});
  e->browser.carried = browser::RowItem{browser::RowItem::Kind{"gain"}};
  seams.popup_rect = [](Editor&, FrameView&) { return std::optional<Rect>(Rect{500, 0, 800, 300}); };
  point({600, 100});
  EXPECT_FALSE(row_drops(*e, view, fake, seams));
  EXPECT_TRUE(surface.background.shapes.empty());  // no ghost over the popup
  fake.up = true;
  EXPECT_FALSE(row_drops(*e, view, fake, seams));
  EXPECT_TRUE(b.doc().node(kRootId) != nullptr);
  EXPECT_FALSE(e->browser.carried);
  EXPECT_TRUE(e->browser_open);

  // The release above cleared the carried row, so it is picked up again, with the button held for
  // the ghost frame.
  e->browser.carried = browser::RowItem{browser::RowItem::Kind{"gain"}};
  fake.up = false;
  // 72 / 36 = 2 and 108 / 36 = 3, so the pointer sits exactly on the corner of cell {2, 3}.
  point({72, 108});
  EXPECT_FALSE(row_drops(*e, view, fake, seams));
  const auto ghosts = surface.background.of(Shape::Kind::RectStroked);
  ASSERT_EQ(ghosts.size(), 1u);
  EXPECT_EQ(ghosts[0].stroke, (paint::Stroke{1.5f, paint::Color32::from_straight(65, 66, 67, 71)}));
  EXPECT_EQ(ghosts[0].radius, 4.0f);
  // The outline is pushed out by half its width: 72 - 0.75 = 71.25 and 108 - 0.75 = 107.25.
  EXPECT_EQ(ghosts[0].points[0], (Pt{71.25f, 107.25f}));  // 1.5 wide, outside the cell's corner
  fake.up = true;
  const size_t nodes = b.doc().nodes.size();
  EXPECT_TRUE(row_drops(*e, view, fake, seams));
  EXPECT_GT(b.doc().nodes.size(), nodes);
  EXPECT_FALSE(e->browser_open);
  EXPECT_EQ(e->insert_cell, (Pos{2, 3}));
}

}  // namespace
}  // namespace vesk::editor::canvas
