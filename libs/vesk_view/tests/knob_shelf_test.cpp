// The knob shelf and the modulation readers: seats and their sockets, drags (ordinary and
// structural), clicks, the learn pulse and the just-mapped flash, hover texts, the knob menu and
// its acts, typed values and depths with Tab, modulation handles and fold rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "vesk_editor/canvas/colors.hpp"
#include "vesk_view/controls/knob/row.hpp"
#include "vesk_view/canvas/block/shelf.hpp"
#include "vesk_view/canvas/hover.hpp"
#include "vesk_view/canvas/modulation.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::canvas::block::shelf {
namespace {

namespace knob = controls::knob;
namespace field = controls::field;
using paint::RecordingPainter;
using paint::Shape;
using PRect = paint::Rect;

// A surface whose clock and button state are plain fields, so time moves only when a test sets
// `now`. Pulses, flashes and double-clicks can then be checked at exact moments.
struct ClockSurface final : Surface {
  double now = 0.0;
  bool down = false;
  std::optional<bool> device;
  RecordingPainter background;
  double time() override { return now; }
  bool buttons_down() override { return down; }
  Layer layer_under_pointer() override { return {}; }
  std::optional<bool>& scroll_device() override { return device; }
  paint::Painter& painter() override { return background; }
  // Returns an empty run and never calls the paint callback. The tests reach the shelf through
  // shelf_ui directly, so nothing has to be drawn from here.
  AreaRun block_area(NodeId, std::optional<Pt>, Pt, bool,
                     const std::function<void(paint::Painter&, const Response&)>&) override {
    return {};
  }
};

// The toolkit as the shelf sees it: a scripted knob area, a scripted field and menu.
struct ScriptWidgets final : ShelfWidgets {
  knob::HeadlessArea& area;
  float dy = 0;
  // Stays in force for each later frame until a test overwrites it, unlike `choose`. Unset, the
  // field answers Editing and the entry stays open.
  std::optional<field::FieldOutcome> outcome;  // the field's answer when drawn
  // An index into the items as listed, separators included: in the menu of an unbound knob, 3 is
  // "Reset to default" because the separator holds 2. Used up by the first menu that asks.
  std::optional<size_t> choose;                // the menu item chosen when the menu is asked
  std::vector<std::vector<MenuItem>> menus;    // every menu shown
  std::vector<PRect> fields;                   // where the field was drawn
  std::vector<uint8_t> modes;                  // and in which mode
  explicit ScriptWidgets(knob::HeadlessArea& a) : area(a) {}
  knob::Area& knobs() override { return area; }
  float pointer_dy() override { return dy; }
  // Notes where and how the field was drawn, then gives the scripted answer. The entry is left
  // untouched, so a test "types" by writing entry->text itself before the frame.
  field::FieldOutcome field(const PRect& rect, uint8_t mode, field::OpenEntry&) override {
    fields.push_back(rect);
    modes.push_back(mode);
    return outcome.value_or(field::FieldOutcome::Editing);
  }
  std::optional<size_t> knob_menu(const knob::Response&, std::span<const MenuItem> items) override {
    // Without a scripted choice the menu counts as closed and is not recorded, so `menus` grows
    // only on frames where a test chose something.
    if (!choose) return std::nullopt;
    menus.emplace_back(items.begin(), items.end());
    return std::exchange(choose, std::nullopt);
  }
};

// Runs one block's shelf frame by frame with no window. `entry`, the editor and the knob area live
// on from frame to frame as they would in the program, while `collected` and `out` hold the
// results of the latest frame only.
struct Shelf : ::testing::Test {
  test::QuietEnv env;
  test::Scratch scratch;  // the mapping file a learned controller is saved in
  // Must stay below `scratch`: members are built in order of declaration and this one reads
  // scratch.path. They are destroyed in reverse, so the editor also goes before the directory
  // object it was set up on.
  std::unique_ptr<Editor> e = test::editor_on(test::home_at(scratch.path));
  RecordingPainter painter;
  // Keeps hold of `painter`, as `widgets` keeps a reference to `area`, so these three must stay in
  // this order.
  knob::HeadlessArea area{painter};
  ScriptWidgets widgets{area};
  ClockSurface surface;
  FrameInput input;
  std::vector<NodeId> blocks;
  Gathered gathered;
  std::vector<Rect> obstacles;
  Widgets block_widgets;
  BlockTables tables;
  std::optional<field::OpenEntry> entry;
  Collected collected;
  ShelfFrame out;

  NodeId add(std::string_view kind, std::string name) {
    const NodeId n = *e->builder.add_node_at(kRootId, kind, Pos{});
    e->builder.doc_mut().set_name(n, std::move(name));
    return n;
  }
  const NodeRecord& record(NodeId n) { return *e->builder.doc().node(n); }
  const ModuleSpec& spec(NodeId n) { return *e->registry->get(record(n).kind); }
  // The editor has no entry for a block whose folds were never touched, which reads as mask 0:
  // everything closed. Bit i stands for the fold with index i.
  uint8_t folds(NodeId n) {
    const auto it = e->fold_masks.find(n);
    return it == e->fold_masks.end() ? 0 : it->second;
  }
  // The open folds are kept in the editor and not in the node's record, so they are put in here.
  // Without that the plan would never seat the knobs of an opened fold.
  layout::SeatContent content(NodeId n) {
    layout::SeatContent c = layout::content_of(*e->registry, record(n));
    c.open_folds = folds(n);
    return c;
  }
  // Laid out at the origin, which is where add() puts each block. Blocks therefore overlap, which
  // does no harm because frame() runs a single block.
  Rect block_rect(NodeId n) { return layout::block_rect_as(*e->registry, record(n), folds(n), Pos{}); }
  PRect shelf_of(NodeId n) {
    const Rect r = block_rect(n);
    const Rect s = layout::regions_of(spec(n), content(n), r).shelf;
    return {s.x0, s.y0, s.x1, s.y1};
  }
  // The seat of a control, or none.
  std::optional<layout::Seat> seat(NodeId n, ControlId c) {
    // Searches a freshly made plan, so the answer follows the current folds: a knob inside a
    // closed fold has no seat and gives none.
    for (const layout::Seat& s : layout::plan(spec(n), content(n)).seats)
      if (s.control == c) return s;
    return std::nullopt;
  }
  // Works out a seat's rectangle independently of the shelf's own drawing code. Rows are 20 high,
  // and the two halves keep 3 clear on each side of the middle. For a shelf from x 0 to 200, slot
  // 1 of 2 on the left gets a half ending at 97, a width of 48.5, and so runs from 48.5 to 97; in
  // row 2 it lies 40 to 60 below the shelf's top.
  PRect seat_rect(NodeId n, const layout::Seat& s) {
    const PRect sh = shelf_of(n);
    const float mid = (sh.x0 + sh.x1) * 0.5f;
    float x0 = sh.x0, x1 = sh.x1;
    if (s.side == layout::SeatSide::Left) x1 = mid - 3;
    if (s.side == layout::SeatSide::Right) x0 = mid + 3;
    const float w = (x1 - x0) / float(s.of);
    x0 += w * float(s.slot);
    return {x0, sh.y0 + 20.0f * float(s.row), x0 + w, sh.y0 + 20.0f * float(s.row + 1)};
  }
  // Finds the control through the port that carries the knob, comparing the knob's name and not
  // the port's, since the two can differ. A miss fails the test but does not stop it, and a
  // default id is returned.
  ControlId control(NodeId n, std::string_view knob_name) {
    for (const PortSpec& p : spec(n).ports)
      if (p.knob && p.knob->name == knob_name) return ControlId{p.knob->control};
    ADD_FAILURE() << "no knob " << knob_name;
    return {};
  }
  float value(NodeId n, ControlId c) { return *record(n).param(c); }

  // One frame of the block's shelf with the pointer at `at`.
  void frame(NodeId n, std::optional<Pt> at = std::nullopt, bool down = false, Mods held = {}) {
    // Shapes would otherwise pile up, and a check that something is no longer drawn would still
    // find it from an earlier frame.
    painter.shapes.clear();
    // The pointer, buttons, modifiers and clock have to reach the knob area before shelf_ui asks
    // it for responses.
    area.frame({at, down, held, surface.now});
    surface.down = down;
    collected = Collected{};
    // Rebuilt for each frame, so a value, colour or fold changed between two frames shows in the
    // next one.
    Facts facts;
    facts.node = n;
    facts.record = &record(n);
    facts.spec = &spec(n);
    facts.rect = block_rect(n);
    facts.colour = block_colour(*e->registry, record(n));
    facts.folds = folds(n);
    FrameView view{surface, input, Rect{0, 0, 800, 600}, Detail{true, true, true}, blocks, gathered, std::nullopt,
                   obstacles};
    Plate plate;
    plate.r = {facts.rect.x0, facts.rect.y0, facts.rect.x1, facts.rect.y1};
    const layout::Regions reg = layout::regions_of(spec(n), content(n), facts.rect);
    plate.face = {reg.face.x0, reg.face.y0, reg.face.x1, reg.face.y1};
    plate.shelf = shelf_of(n);
    const Response response;
    BlockCx cx{*e, view, painter, facts, response, block_widgets, collected, plate, entry, tables};
    out = shelf_ui(cx, widgets);
  }
  // A press and release on the point over two frames: a click.
  void click(NodeId n, Pt at, Mods held = {}) {
    // The clock does not move between the two frames, nor between two calls in a row. Two calls at
    // one point therefore make a double-click, and a test that wants separate clicks must advance
    // surface.now in between.
    frame(n, at, true, held);
    frame(n, at, false, held);
  }
  std::vector<EditorEvent> events() { return e->take_outbox(); }
  std::vector<std::string> warnings() {
    std::vector<std::string> w;
    for (const EditorEvent& ev : events())
      if (const auto* s = std::get_if<EditorEvent::StatusWarning>(&ev.value)) w.push_back(s->text);
    return w;
  }
};

// ---- Pure functions------------------------------------------------------------------------------

TEST(ShelfLook, PulseAndFlashColours) {
  // The three samples fit a = 0.8 + 0.2 sin(6t): the sine is 0 at t = 0, 1 at pi/12 and -1 at
  // 3pi/12. Red and green scale with a, as in 255 * 0.8 = 204 and 180 * 0.8 = 144, while blue
  // stays at 50 and alpha at 255.
  EXPECT_EQ(pulse_colour(0.0), Color32::stored(204, 144, 50, 255));  // a = 0.8
  EXPECT_EQ(pulse_colour(3.14159265 / 12), Color32::stored(255, 180, 50, 255));      // a = 1.0
  EXPECT_EQ(pulse_colour(3 * 3.14159265 / 12), Color32::stored(153, 108, 50, 255));  // a = 0.6
  // The samples fit a solid first second and then an even fade over 1.4 seconds. At 1.7 that
  // leaves 1 - 0.7 / 1.4 = 0.5, hence alpha 128, and from 2.4 on there is no colour at all, which
  // callers take as nothing to draw.
  EXPECT_EQ(flash_colour(0.0), kMappedSolid);
  EXPECT_EQ(flash_colour(0.999), kMappedSolid);
  EXPECT_EQ(flash_colour(1.7), Color32::stored(32, 102, 90, 128));
  EXPECT_FALSE(flash_colour(2.4));
  EXPECT_FALSE(flash_colour(9.0));
}

TEST(ShelfLook, MenuItemsExactly) {
  using K = MenuItem::Kind;
  // Separators are turned into "---" so that the comparison covers their position as well as the
  // texts.
  auto texts = [](const std::vector<MenuItem>& items) {
    std::vector<std::string> t;
    for (const MenuItem& i : items) t.push_back(i.kind == K::Separator ? "---" : i.text);
    return t;
  };
  // The first argument is the finished MIDI line and the second the bare OSC address; none means
  // that side is unbound and gets its single "..." item.
  const std::vector<MenuItem> plain = menu_items(std::nullopt, std::nullopt);
  EXPECT_EQ(texts(plain), (std::vector<std::string>{"MIDI Learn...", "Bind OSC...", "---", "Reset to default"}));
  EXPECT_EQ(plain[1].tip, "the next OSC address nothing is bound to lands on this knob");
  EXPECT_TRUE(plain[0].tip.empty() && plain[3].tip.empty());
  // The MIDI line is shown as given, but the address gains the "OSC: " prefix. Each bound side
  // grows from one item to three, which moves the later indices.
  const std::vector<MenuItem> both = menu_items("Mapped: cc74 (any device)", "/x");
  EXPECT_EQ(texts(both), (std::vector<std::string>{"Mapped: cc74 (any device)", "Unmap MIDI", "Re-map (MIDI Learn)...",
                                                    "OSC: /x", "Unbind OSC", "Re-bind OSC...", "---",
                                                    "Reset to default"}));
  // The two lines that state a binding are plain text; the items that act follow them.
  EXPECT_EQ(both[0].kind, K::Text);
  EXPECT_EQ(both[3].kind, K::Text);
  EXPECT_EQ(both[2].act, MenuAct::Learn);
  EXPECT_EQ(both[5].act, MenuAct::Bind);
}

TEST(Modulation, DepthDragFrame) {
  const Edge cable{PortId{1, 0}, PortId{2, 0}}, other{PortId{3, 0}, PortId{2, 0}};
  using modulation::HandleDrag;
  using modulation::depth_drag_frame;
  // With no drag under way the result is none, even though the pointer moved by -10. The caller
  // can thus tell "no drag" from "dragged to the same depth".
  EXPECT_FALSE(depth_drag_frame({}, HandleDrag{false, false, -10, 1}, cable, 0.5f));
  struct Row {
    const char* what;
    EdgeDrag current;
    HandleDrag drag;
    float depth, want;
  };
  // The rows follow depth = start - dy * scale / 150, held to -1..1. The start is the editor's
  // last drag value when the same cable's drag goes on, and the cable's own depth when the drag
  // begins now or the editor's drag belongs to another cable. So 0.4 with dy -15 gives 0.5, and at
  // scale 2 the same movement from 0 gives 0.2. A dy of 2.9 would give about -0.019, which snaps
  // to 0.
  const std::vector<Row> rows{
      {"150 up from 0 reaches 1", {}, {true, true, -150, 1}, 0.0f, 1.0f},
      {"further up stays at 1", {true, cable, 0.0f, 1.0f}, {true, false, -30, 1}, 0.0f, 1.0f},
      {"down to -1 and no further", {}, {true, true, 400, 1}, 0.0f, -1.0f},
      {"near 0 snaps to 0", {}, {true, true, 2.9f, 1}, 0.0f, 0.0f},
      {"the editor's drag goes on", {true, cable, 0.0f, 0.4f}, {true, false, -15, 1}, 0.9f, 0.5f},
      {"a drag begun this frame starts from the depth", {true, cable, 0.0f, 0.4f}, {true, true, -15, 1}, 0.9f, 1.0f},
      {"another cable's drag is not this one's", {true, other, 0.0f, 0.4f}, {true, false, -15, 1}, 0.2f, 0.3f},
      {"the layer's scale", {}, {true, true, -15, 2}, 0.0f, 0.2f},
  };
  for (const Row& r : rows) {
    const auto got = depth_drag_frame(r.current, r.drag, cable, r.depth);
    ASSERT_TRUE(got) << r.what;
    EXPECT_EQ(got->first, cable) << r.what;
    EXPECT_NEAR(got->second, r.want, 1e-5) << r.what;
  }
}

TEST_F(Shelf, EndpointNamesAndModIns) {
  const NodeId osc = add("sine_osc", "Osc");
  const NodeId vca = add("vca", "Amp");
  const PortId out = *e->builder.doc().port_by_name_and_dir(osc, "out", PortDir::Output);
  const PortId level = *e->builder.doc().port_by_name_and_dir(vca, "level", PortDir::Input);
  EXPECT_EQ(modulation::endpoint_name(*e, out), "Osc.out");
  // An id that no node has yields a placeholder name, so a text can still be built for it.
  EXPECT_EQ(modulation::endpoint_name(*e, PortId{9999, 0}), "?");
  ASSERT_TRUE(e->builder.apply_in(kRootId, cmd::Connect{out, level}).has_value());
  const Edge cable{out, level};
  e->builder.doc_mut().set_edge_amount_unrecorded(cable, 0.25f);
  std::map<PortId, shell::PortLive> live;
  // `live` is still empty here: a port with no reading counts as 0.
  modulation::ModIn in = modulation::mod_in(*e, cable, live);
  EXPECT_EQ(in.colour, block_colour(*e->registry, record(osc)));
  EXPECT_FLOAT_EQ(in.depth, 0.25f);
  EXPECT_FLOAT_EQ(in.live, 0.0f);
  // Last and peak differ on purpose, so the check below shows that the peak is the one taken.
  shell::PortLive reading;
  reading.last = 0.2f;
  reading.peak = 0.7f;
  live[out] = reading;
  EXPECT_FLOAT_EQ(modulation::mod_in(*e, cable, live).live, 0.7f);
  // A colour set on the node itself takes precedence over the one its block would get otherwise.
  e->builder.doc_mut().set_color(osc, Color{10, 20, 30});
  EXPECT_EQ(modulation::mod_in(*e, cable, live).colour, Color32::stored(10, 20, 30, 255));
  // A source no block owns any more.
  EXPECT_EQ(modulation::mod_in(*e, Edge{PortId{9999, 0}, level}, live).colour, modulation::kOwnerless);
}


// ---- One block's shelf ---------------------------------------------------------------------------

TEST_F(Shelf, SeatsSocketsAndModSockets) {
  const NodeId osc = add("sine_osc", "Osc");
  frame(osc);
  const ControlId freq = control(osc, "freq");
  const PRect fr = seat_rect(osc, *seat(osc, freq));
  ASSERT_GE(out.knob_sockets.size(), 1u);
  const KnobSocket& row = out.knob_sockets[0];
  // The port is looked up through the control, because the knob's name need not be the port's
  // name.
  EXPECT_EQ(row.port, *e->builder.doc().port_by_name_and_dir(osc, spec(osc).knob_port(freq.value)->name, PortDir::Input));
  EXPECT_EQ(row.kind, 1);
  EXPECT_FLOAT_EQ(row.anchor.x, fr.x0 + 8);
  // The anchor lies below the row's middle: a row from y 0 to 20 puts it at 10 + 7.6 = 17.6.
  EXPECT_FLOAT_EQ(row.anchor.y, (fr.y0 + fr.y1) / 2 + 7.6f);
  EXPECT_FLOAT_EQ(row.left, fr.x0 - 1.5f);
  EXPECT_FLOAT_EQ(row.width, fr.width());

  const NodeId vca = add("vca", "Amp");
  frame(vca);
  const PRect lv = seat_rect(vca, *seat(vca, control(vca, "level")));
  ASSERT_EQ(out.knob_sockets.size(), 2u);
  // A knob in a grouped cell gets kind 2: its anchor sits 3 in from the cell's left edge at mid
  // height, where an ordinary row has 8 in and below the middle.
  EXPECT_EQ(out.knob_sockets[0].kind, 2);
  EXPECT_FLOAT_EQ(out.knob_sockets[0].anchor.x, lv.x0 + 3);
  EXPECT_FLOAT_EQ(out.knob_sockets[0].anchor.y, (lv.y0 + lv.y1) / 2);
  EXPECT_FLOAT_EQ(out.knob_sockets[0].left, lv.x0 + 3);

  const NodeId lfo = add("lfo", "Wobble");
  frame(lfo);
  const ControlId sync = control(lfo, "sync"), rate = control(lfo, "rate");
  for (const ModSocket& m : out.mod_sockets) {
    if (m.knob->control == sync.value) EXPECT_FALSE(m.cable_socket);
    if (m.knob->control == rate.value) EXPECT_TRUE(m.cable_socket);
  }
  // A choice row (with value labels) anchors at its left edge.
  const PRect sr = seat_rect(lfo, *seat(lfo, sync));
  // Searched by control and not by index, so the test does not depend on the order in which the
  // block lists its sockets.
  const auto it = std::find_if(out.knob_sockets.begin(), out.knob_sockets.end(),
                               [&](const KnobSocket& k) { return k.knob->control == sync.value; });
  ASSERT_NE(it, out.knob_sockets.end());
  EXPECT_EQ(it->kind, 2);
  EXPECT_EQ(it->anchor, (Pt{sr.x0, (sr.y0 + sr.y1) / 2}));
}

TEST_F(Shelf, DraggingAppendsValuesAndAStructuralKnobOnlyPends) {
  const NodeId osc = add("sine_osc", "Osc");
  const ControlId freq = control(osc, "freq");
  const PRect fr = seat_rect(osc, *seat(osc, freq));
  const float before = value(osc, freq);
  // 60 in from the left is clear of the plug, which sits at 8, and so falls on the part of the row
  // that drags and types.
  const Pt at{fr.x0 + 60, (fr.y0 + fr.y1) / 2};
  // The press comes in a frame of its own, without movement, so the frames that follow are a drag
  // from a known point.
  frame(osc, at, true);
  std::vector<float> seen;
  for (int i = 1; i <= 3; ++i) {
    // y grows downwards, so each step moves the pointer 10 up and the value must rise.
    frame(osc, Pt{at.x, at.y - 10.0f * float(i)}, true);
    ASSERT_EQ(out.param_sets.size(), 1u) << i;
    EXPECT_EQ(out.param_sets[0].first, freq);
    seen.push_back(out.param_sets[0].second);
    // As the block frame would: the value written live.
    e->builder.doc_mut().set_param_value_unrecorded(ParamRef{osc, freq}, seen.back());
  }
  EXPECT_LT(seen[0], seen[1]);
  EXPECT_LT(seen[1], seen[2]);
  EXPECT_NE(value(osc, freq), before);
  // The pointer stays where the last step left it, still held down.
  frame(osc, Pt{at.x, at.y - 30.0f}, true);
  EXPECT_TRUE(out.param_sets.empty());  // no change, nothing recorded

  // The knob area is shared by both blocks, so the first drag must end before the next block is
  // pressed.
  frame(osc, Pt{at.x, at.y - 30.0f}, false);  // let go
  const NodeId lfo = add("lfo", "Wobble");
  const ControlId sync = control(lfo, "sync");
  const PRect sr = seat_rect(lfo, *seat(lfo, sync));
  const float sync_before = value(lfo, sync);
  const Pt sat{sr.x0 + 60, (sr.y0 + sr.y1) / 2};
  frame(lfo, sat, true);
  frame(lfo, Pt{sat.x, sat.y - 150}, true);
  // A structural knob keeps its new value in e->shelf_gesture while the button is down. Neither
  // param_sets nor the document sees it, so both are checked along with the gesture.
  EXPECT_TRUE(out.param_sets.empty());
  ASSERT_TRUE(e->shelf_gesture);
  EXPECT_EQ(e->shelf_gesture->param, (ParamRef{lfo, sync}));
  EXPECT_NE(e->shelf_gesture->value, sync_before);
  EXPECT_FLOAT_EQ(value(lfo, sync), sync_before);
}

TEST_F(Shelf, ClickSetsTheShiftByte) {
  const NodeId osc = add("sine_osc", "Osc");
  const PRect fr = seat_rect(osc, *seat(osc, control(osc, "freq")));
  const Pt at{fr.x0 + 60, (fr.y0 + fr.y1) / 2};
  frame(osc);
  // select_click has three states: empty for no click, true for a click with shift, false for one
  // without. This line checks for empty, while the comparison with false at the end requires that
  // a click did happen.
  EXPECT_FALSE(collected.select_click);
  click(osc, at, Mods{.shift = true});
  EXPECT_EQ(collected.select_click, true);
  surface.now += 1.0;  // no double click
  click(osc, at);
  EXPECT_EQ(collected.select_click, false);
}

TEST_F(Shelf, LearnPulseAnchorAndHoverTexts) {
  const NodeId osc = add("sine_osc", "Osc");
  const ControlId freq = control(osc, "freq");
  const ParamRef ref{osc, freq};
  const PRect fr = seat_rect(osc, *seat(osc, freq));
  const Pt at{fr.x0 + 60, (fr.y0 + fr.y1) / 2};

  frame(osc, at);
  const KnobSpec& k = *spec(osc).knob(freq.value);
  std::string plain = "Osc \u00b7 freq (" + knob::reading_as(k, 3, value(osc, freq)) + ")";
  // The harmonic part is optional, so the expected text is built with the same helper instead of
  // being spelled out.
  if (const std::optional<std::string> h = hover::harmonic_line(*e, osc)) plain += " \u00b7 " + *h;
  // The knob is "freq" on the port "pitch": no port is named like the knob, so no description.
  EXPECT_EQ(e->hover_text, plain);

  // A hover text already written wins.
  e->hover_text = "taken";
  frame(osc, at);
  EXPECT_EQ(e->hover_text, "taken");

  // The shelf leaves an existing hover text alone, so it has to be cleared before each new text
  // can be checked.
  e->hover_text.reset();
  e->start_midi_learn(ref);
  ASSERT_TRUE(e->midi_learn.armed);
  // Puts the pulse at its t = 0 colour, which is what the stroke is compared with below.
  surface.now = 0.0;
  frame(osc, at);
  EXPECT_EQ(e->hover_text, "Listening for MIDI on freq... Move a controller or press Esc");
  const PRect ring{fr.x0 - 2, fr.y0 - 2, fr.x1 + 2, fr.y1 + 2};
  const auto pulses = painter.of(Shape::Kind::RectStroked);
  // Picked out by its corners, 2 outside the seat on each side, since other outlines may be drawn
  // in the same frame.
  const auto pulse = std::find_if(pulses.begin(), pulses.end(), [&](const Shape& s) {
    return s.points[0] == Pt{ring.x0, ring.y0} && s.points[1] == Pt{ring.x1, ring.y1};
  });
  ASSERT_NE(pulse, pulses.end());
  EXPECT_FLOAT_EQ(pulse->radius, 3.0f);
  EXPECT_FLOAT_EQ(pulse->stroke.width, 1.5f);
  EXPECT_EQ(pulse->stroke.colour, pulse_colour(0.0));

  e->hover_text.reset();
  // MIDI learn was armed above and the test does not end it, yet the OSC text is the one that must
  // show now.
  e->start_osc_learn(OscLearnTarget::of_knob(ref));
  frame(osc, at);
  EXPECT_EQ(e->hover_text, "Binding OSC to freq... pick or type an address, or press Esc");
  ASSERT_TRUE(e->osc_pick_anchor);
  // The address picker is anchored to the bare seat, without the margin of the pulse ring.
  EXPECT_EQ(*e->osc_pick_anchor, (Rect{fr.x0, fr.y0, fr.x1, fr.y1}));

  e->clear_osc_learn();
  // No device given means that a controller from any device counts, which is what the hover text
  // spells out.
  e->bind_learned(ref, std::nullopt, 74);
  e->hover_text.reset();
  frame(osc, at);
  EXPECT_EQ(e->hover_text, "freq: mapped to cc74 (any device)");
}

TEST_F(Shelf, JustMappedFlashFadesOnceAndAsksForFrames) {
  const NodeId osc = add("sine_osc", "Osc");
  const ControlId freq = control(osc, "freq");
  const PRect fr = seat_rect(osc, *seat(osc, freq));
  e->bind_learned(ParamRef{osc, freq}, std::nullopt, 74);
  ASSERT_TRUE(e->just_mapped);
  // The flash is told apart from the learn pulse by its place and shape: 3 outside the seat with
  // radius 4, against 2 and radius 3.
  auto flash = [&]() -> std::optional<Shape> {
    for (const Shape& s : painter.of(Shape::Kind::RectStroked))
      if (s.points[0] == Pt{fr.x0 - 3, fr.y0 - 3} && s.radius == 4.0f) return s;
    return std::nullopt;
  };
  // The flash is timed from the first frame that draws it and not from the binding, so 10.0
  // becomes its zero and phase goes to 1.
  surface.now = 10.0;
  frame(osc);
  EXPECT_EQ(e->just_mapped->phase, 1);
  ASSERT_TRUE(flash());
  EXPECT_EQ(flash()->stroke, (paint::Stroke{2.0f, kMappedSolid}));
  // 1.7 seconds in, halfway through the fade.
  surface.now = 11.7;
  frame(osc);
  ASSERT_TRUE(flash());
  EXPECT_EQ(flash()->stroke.colour, Color32::stored(32, 102, 90, 128));
  surface.now = 12.4;
  frame(osc);
  EXPECT_FALSE(flash());
  EXPECT_EQ(e->just_mapped->phase, 2);
  // The clock is set back to half a second after the start, when the flash would be solid. Phase 2
  // must keep it from showing a second time.
  surface.now = 10.5;
  frame(osc);
  EXPECT_FALSE(flash());
}

TEST_F(Shelf, MenuActsResetOnlyAwayFromTheDefault) {
  const NodeId osc = add("sine_osc", "Osc");
  const ControlId freq = control(osc, "freq");
  const KnobSpec& k = *spec(osc).knob(freq.value);
  const PRect fr = seat_rect(osc, *seat(osc, freq));
  const Pt at{fr.x0 + 60, (fr.y0 + fr.y1) / 2};
  // On the default already, so choosing the reset must report no change, even though the menu was
  // shown and the item chosen.
  e->builder.doc_mut().set_param_value_unrecorded(ParamRef{osc, freq}, k.default_value);
  widgets.choose = 3;  // "Reset to default"
  frame(osc, at);
  ASSERT_EQ(widgets.menus.size(), 1u);
  EXPECT_EQ(widgets.menus[0].back().text, "Reset to default");
  EXPECT_TRUE(out.param_sets.empty());

  // Twice the default plus one also leaves a default of 0, where doubling alone would not.
  e->builder.doc_mut().set_param_value_unrecorded(ParamRef{osc, freq}, k.default_value * 2 + 1);
  widgets.choose = 3;
  frame(osc, at);
  ASSERT_EQ(out.param_sets.size(), 1u);
  EXPECT_EQ(out.param_sets[0], (std::pair{freq, k.default_value}));

  widgets.choose = 0;  // "MIDI Learn..."
  frame(osc, at);
  EXPECT_TRUE(e->midi_learn.armed);
  EXPECT_EQ(e->midi_learn.target, (ParamRef{osc, freq}));
  // Learning is armed but nothing is mapped yet, so the menu still has its unbound form and "Bind
  // OSC..." is still at 1.
  widgets.choose = 1;  // "Bind OSC..."
  frame(osc, at);
  ASSERT_TRUE(e->osc_learn);
  EXPECT_EQ(e->osc_learn->knob, (ParamRef{osc, freq}));
}

TEST_F(Shelf, TypedValueOpensCommitsRefusesAndTabs) {
  const NodeId osc = add("sine_osc", "Osc");
  const ControlId freq = control(osc, "freq"), track = control(osc, "track");
  const PRect fr = seat_rect(osc, *seat(osc, freq));
  const Pt at{fr.x0 + 60, (fr.y0 + fr.y1) / 2};
  // A double-click on the plug does not type.
  const Pt plug{fr.x0 + 8, (fr.y0 + fr.y1) / 2};
  click(osc, plug);
  click(osc, plug);
  EXPECT_FALSE(entry);
  // Far enough from the clicks on the plug that they cannot pair up with the next one.
  surface.now += 1.0;
  click(osc, at);
  click(osc, at);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->target, field::Target{field::Target::Knob{freq}});
  EXPECT_EQ(entry->text, knob::reading_as(*spec(osc).knob(freq.value), 3, value(osc, freq)));
  // Empties the outbox, so the warnings read below come from the refused commit alone.
  events();

  entry->text = "loud";
  widgets.outcome = field::FieldOutcome::Commit;
  // A text that can't be read keeps the entry open with what was typed, reports no value and warns
  // once, so the user can correct it.
  frame(osc);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->text, "loud");
  EXPECT_TRUE(out.param_sets.empty());
  EXPECT_EQ(warnings(), (std::vector<std::string>{"freq: can't read \"loud\" as a value"}));
  ASSERT_FALSE(widgets.fields.empty());
  // The field starts 31 in from the row's left edge and leaves the plug uncovered.
  EXPECT_EQ(widgets.fields.back(), (PRect{fr.x0 + 31, fr.y0, fr.x1, fr.y1}));

  entry->text = "440";
  // Commits and moves on: the entry is replaced by one for the next parameter in the record's
  // order, here "track".
  widgets.outcome = field::FieldOutcome::CommitTab;
  frame(osc);
  ASSERT_GE(out.param_sets.size(), 1u);  // the value, then any sync switch the unit implies
  EXPECT_EQ(out.param_sets[0].first, freq);
  EXPECT_NEAR(out.param_sets[0].second, 440.0f, 1e-3);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->target, field::Target{field::Target::Knob{track}});

  // Tab from the last parameter wraps to the first.
  const NodeRecord& r = record(osc);
  const std::vector<ShelfKnob> knobs = knob_table(spec(osc), nullptr, r);
  const layout::SeatPlan plan = layout::plan(spec(osc), content(osc));
  // The index is that of the parameter being left. Leaving the last one counts on to
  // params.size(), which wraps to 0.
  const auto wrapped = next_knob_edit(*e, osc, r, knobs, r.params.size() - 1, plan.seats);
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->target, field::Target{field::Target::Knob{r.params[0].control}});

  widgets.outcome = field::FieldOutcome::Cancel;
  frame(osc);
  EXPECT_FALSE(entry);
}

TEST_F(Shelf, GroupedFieldSitsOnTheCellsTopEdgeInsideTheBlock) {
  const NodeId vca = add("vca", "Amp");
  const ControlId level = control(vca, "level");
  const PRect cell = seat_rect(vca, *seat(vca, level));
  const Rect block = block_rect(vca);
  const Pt at{(cell.x0 + cell.x1) / 2, (cell.y0 + cell.y1) / 2};
  click(vca, at);
  click(vca, at);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->target, field::Target{field::Target::Knob{level}});
  // No outcome is scripted here, so the field answered Editing; it was already drawn in the frame
  // that opened the entry.
  ASSERT_FALSE(widgets.fields.empty());
  const PRect f = widgets.fields.back();
  EXPECT_EQ(widgets.modes.back(), 1);
  EXPECT_FLOAT_EQ(f.width(), 46.0f);
  EXPECT_FLOAT_EQ(f.height(), 13.0f);
  EXPECT_FLOAT_EQ((f.y0 + f.y1) / 2, cell.y0);
  EXPECT_GE(f.x0, block.x0);  // the left cell's field moved right to stay inside
  EXPECT_LE(f.x1, block.x1);
  // Centred on the cell, half of 46 being 23, then held at the block's left edge. A cell from 0 to
  // 40 in a block starting at 0 would give 20 - 23 = -3 and so ends up at 0.
  EXPECT_FLOAT_EQ(f.x0, std::max(block.x0, (cell.x0 + cell.x1) / 2 - 23));
}

TEST_F(Shelf, TabIntoAFoldedKnobEndsTyping) {
  const NodeId kb = add("keyboard", "Keys");
  const NodeRecord& r = record(kb);
  const std::vector<ShelfKnob> knobs = knob_table(spec(kb), content(kb).variadic, r);
  const layout::SeatPlan closed = layout::plan(spec(kb), content(kb));
  ASSERT_FALSE(closed.folds.empty());
  // A parameter with a knob inside the closed fold.
  std::optional<size_t> before;
  // Looks for a parameter whose successor has a knob but no seat while the folds are closed. It is
  // found by searching, so the test does not rely on the block's parameter order, and the index
  // wraps as Tab does.
  for (size_t i = 0; i < r.params.size(); ++i) {
    const ControlId next = r.params[(i + 1) % r.params.size()].control;
    const bool has_knob = std::any_of(knobs.begin(), knobs.end(), [&](const ShelfKnob& k) { return k.control == next; });
    const bool seated = std::any_of(closed.seats.begin(), closed.seats.end(),
                                    [&](const layout::Seat& s) { return s.control == next; });
    if (has_knob && !seated) {
      before = i;
      break;
    }
  }
  ASSERT_TRUE(before);
  // Typing ends here instead of skipping ahead to the next visible knob.
  EXPECT_FALSE(next_knob_edit(*e, kb, r, knobs, *before, closed.seats));
  for (const layout::FoldRow& f : closed.folds) e->set_fold_open(kb, f.name, true);
  // The plan must be made again, since content() reads the fold mask just changed; `closed` still
  // describes the old layout.
  const layout::SeatPlan open = layout::plan(spec(kb), content(kb));
  EXPECT_TRUE(next_knob_edit(*e, kb, r, knobs, *before, open.seats));
}

TEST_F(Shelf, ModulationHandlesHoverDragAndTypedDepth) {
  const NodeId lfo = add("lfo", "Wobble");
  const NodeId osc = add("sine_osc", "Osc");
  const ControlId freq = control(osc, "freq");
  const PortId from = *e->builder.doc().port_by_name_and_dir(lfo, "out", PortDir::Output);
  const PortId to =
      *e->builder.doc().port_by_name_and_dir(osc, spec(osc).knob_port(freq.value)->name, PortDir::Input);
  ASSERT_TRUE(e->builder.apply_in(kRootId, cmd::Connect{from, to}).has_value());
  const Edge cable{from, to};
  const PRect fr = seat_rect(osc, *seat(osc, freq));
  const KnobSpec& k = *spec(osc).knob(freq.value);
  const modulation::ModIn in = modulation::mod_in(*e, cable, e->live);
  // Asks the same geometry helper for the handles, with the same depth and value, so that the
  // pointer lands exactly on one.
  const std::vector<Pt> handles = knob::row_handles(fr, k, std::span(&in, 1), value(osc, freq));
  ASSERT_FALSE(handles.empty());
  const Pt h = handles[0];

  frame(osc, h);
  // A newly connected cable has full depth, hence 100%.
  EXPECT_EQ(e->hover_text, "Wobble \u2192 freq \u00b7 depth 100% \u2014 drag to dial, 2\u00d7click to type");
  const auto circles = painter.of(Shape::Kind::CircleStroked);
  EXPECT_TRUE(std::any_of(circles.begin(), circles.end(), [&](const Shape& s) {
    return s.points[0] == h && s.radius == kRingRadius && s.stroke == paint::Stroke{1.5f, kRing};
  }));

  // Dragged 30 points down: the depth falls by 0.2; the release says so.
  frame(osc, h, true);
  // The depth drag takes its movement from pointer_dy() and not from the pointer's position, so
  // both have to be scripted.
  widgets.dy = 30;
  frame(osc, Pt{h.x, h.y + 30}, true);
  ASSERT_TRUE(collected.cable_drag);
  EXPECT_EQ(collected.cable_drag->first, cable);
  // 1 - 30 / 150 = 0.8.
  EXPECT_NEAR(collected.cable_drag->second, 0.8f, 1e-5);
  widgets.dy = 0;
  frame(osc, Pt{h.x, h.y + 30}, false);
  EXPECT_TRUE(collected.cable_released);

  surface.now += 1.0;
  click(osc, h);
  click(osc, h);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->target, (field::Target{field::Target::ModDepth{freq, cable}}));
  // Still 100% after the drag: the shelf only reports the depth in collected.cable_drag, and
  // nothing in this test writes it to the document.
  EXPECT_EQ(entry->text, "100%");
  EXPECT_TRUE(entry->focus_request);

  entry->text = "lots";
  widgets.outcome = field::FieldOutcome::Commit;
  frame(osc);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(collected.typed_amounts.empty());
  EXPECT_EQ(warnings().size(), 1u);

  // Typed depths may go past the -1..1 that dragging is held to: 250% arrives as 2.5.
  entry->text = "250%";
  widgets.outcome = field::FieldOutcome::CommitTab;
  frame(osc);
  ASSERT_EQ(collected.typed_amounts.size(), 1u);
  EXPECT_EQ(collected.typed_amounts[0].first, cable);
  EXPECT_FLOAT_EQ(collected.typed_amounts[0].second, 2.5f);
  ASSERT_TRUE(entry);  // one cable: Tab comes back to it
  EXPECT_EQ(entry->target, (field::Target{field::Target::ModDepth{freq, cable}}));
}

TEST_F(Shelf, FoldRowOpensAndItsHoverText) {
  const NodeId kb = add("keyboard", "Keys");
  const layout::SeatPlan plan = layout::plan(spec(kb), content(kb));
  ASSERT_FALSE(plan.folds.empty());
  const layout::FoldRow& f = plan.folds[0];
  const PRect sh = shelf_of(kb);
  // The middle of the fold's row: rows are 20 high, so 10 below its top.
  const Pt at{sh.x0 + 40, sh.y0 + 20.0f * float(f.row) + 10};
  frame(kb, at);
  ASSERT_TRUE(e->hover_text);
  // Only the two ends are compared, since what stands between them depends on the fold's contents.
  EXPECT_TRUE(e->hover_text->starts_with("Keys \u00b7 " + std::string(f.name))) << *e->hover_text;
  EXPECT_TRUE(e->hover_text->ends_with(" \u2014 click to open")) << *e->hover_text;
  // One click does two things: it opens the fold and is also reported as a selecting click with
  // shift held.
  click(kb, at, Mods{.shift = true});
  EXPECT_EQ(collected.select_click, true);
  EXPECT_EQ(folds(kb) & (1u << f.index), 1u << f.index);
  // The text from the earlier frames would otherwise stay and hide the new "click to fold".
  e->hover_text.reset();
  frame(kb, at);
  EXPECT_TRUE(e->hover_text->ends_with(" \u2014 click to fold")) << *e->hover_text;
}

}  // namespace
}  // namespace vesk::editor::canvas::block::shelf
