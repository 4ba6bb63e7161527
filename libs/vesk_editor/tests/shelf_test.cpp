// The knob shelf and the modulation readers: seats and their sockets, drags (ordinary and
// structural), clicks, the learn pulse and the just-mapped flash, hover texts, the knob menu and
// its acts, typed values and depths with Tab, modulation handles and fold rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "vesk_editor/canvas/block/shelf.hpp"
#include "vesk_editor/canvas/colors.hpp"
#include "vesk_editor/canvas/modulation.hpp"
#include "vesk_editor/controls/knob/row.hpp"
#include "vesk_editor/paint/recording.hpp"

namespace vesk::editor::canvas::block::shelf {
namespace {

namespace knob = controls::knob;
namespace field = controls::field;
using paint::RecordingPainter;
using paint::Shape;
using PRect = paint::Rect;

// Time, button state and scroll device are plain fields that a test writes directly. Time
// therefore stands still until `now` is changed, which lets a time-dependent effect be sampled at
// an exact moment.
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
  // Returns an empty run and never calls the draw function, so anything drawn through a block area
  // leaves no shapes behind.
  AreaRun block_area(NodeId, std::optional<Pt>, Pt, bool,
                     const std::function<void(paint::Painter&, const Response&)>&) override {
    return {};
  }
};

// The toolkit as the shelf sees it: a scripted knob area, a scripted field and menu.
struct ScriptWidgets final : ShelfWidgets {
  // Held by reference, so the area must outlive these widgets; the fixture declares it first for
  // that reason.
  knob::HeadlessArea& area;
  float dy = 0;
  std::optional<field::FieldOutcome> outcome;  // the field's answer when drawn
  std::optional<size_t> choose;                // the menu item chosen when the menu is asked
  std::vector<std::vector<MenuItem>> menus;    // every menu shown
  std::vector<PRect> fields;                   // where the field was drawn
  explicit ScriptWidgets(knob::HeadlessArea& a) : area(a) {}
  knob::Area& knobs() override { return area; }
  float pointer_dy() override { return dy; }
  // The scripted outcome is not used up: once set, it answers each later field until the test
  // clears it. Without one the field reports Editing, which keeps the entry open.
  field::FieldOutcome field(const PRect& rect, uint8_t, field::OpenEntry&) override {
    fields.push_back(rect);
    return outcome.value_or(field::FieldOutcome::Editing);
  }
  // With no choice pending the menu is neither recorded nor answered. A pending choice is used
  // once: the exchange empties it, so the next frame does not choose the same item again.
  std::optional<size_t> knob_menu(const knob::Response&, std::span<const MenuItem> items) override {
    if (!choose) return std::nullopt;
    menus.emplace_back(items.begin(), items.end());
    return std::exchange(choose, std::nullopt);
  }
};

// Member order matters here: `area` binds to `painter` and `widgets` binds to `area`, and members
// are initialised in the order they are declared. `entry`, `tables` and `block_widgets` live in
// the fixture, so they carry over from one frame to the next, while `collected` is replaced each
// frame.
struct Shelf : ::testing::Test {
  test::QuietEnv env;
  std::unique_ptr<Editor> e = test::editor_on(test::no_folders());
  RecordingPainter painter;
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
    // The result is dereferenced unchecked, so `kind` must be one the builder accepts at the root.
    const NodeId n = *e->builder.add_node_at(kRootId, kind, Pos{});
    e->builder.doc_mut().set_name(n, std::move(name));
    return n;
  }
  const NodeRecord& record(NodeId n) { return *e->builder.doc().node(n); }
  const ModuleSpec& spec(NodeId n) { return *e->registry->get(record(n).kind); }
  // Looks the mask up with find rather than operator[], so reading a node's folds never adds an
  // entry to the editor's map. No entry means mask 0.
  uint8_t folds(NodeId n) {
    const auto it = e->fold_masks.find(n);
    return it == e->fold_masks.end() ? 0 : it->second;
  }
  // The fold mask comes from the editor, as it does in block_rect, so the seat plan, the regions
  // and the block's size all describe the same folded state.
  layout::SeatContent content(NodeId n) {
    layout::SeatContent c = layout::content_of(*e->registry, record(n));
    c.open_folds = folds(n);
    return c;
  }
  // The block is laid out at the default Pos, not at the node's own position, so the test's
  // coordinates do not depend on where the node sits.
  Rect block_rect(NodeId n) { return layout::block_rect_as(*e->registry, record(n), folds(n), Pos{}); }
  PRect shelf_of(NodeId n) {
    const Rect r = block_rect(n);
    const Rect s = layout::regions_of(spec(n), content(n), r).shelf;
    return {s.x0, s.y0, s.x1, s.y1};
  }
  // The seat of a control, or none.
  std::optional<layout::Seat> seat(NodeId n, ControlId c) {
    for (const layout::Seat& s : layout::plan(spec(n), content(n)).seats)
      if (s.control == c) return s;
    return std::nullopt;
  }
  // Works out the seat's rectangle independently of the shelf's drawing code. For a shelf from x 0
  // to 200 the middle is 100, so Left spans 0 to 97 and Right 103 to 200; slot 1 of 2 on the left
  // is then 48.5 wide and runs from 48.5 to 97. Any other side takes the full width. Rows are 20
  // high, so row 2 starts 40 below the shelf's top.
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
  // An unknown name records a failure but does not stop the test, which goes on with a default
  // ControlId.
  ControlId control(NodeId n, std::string_view knob_name) {
    for (const PortSpec& p : spec(n).ports)
      if (p.knob && p.knob->name == knob_name) return ControlId{p.knob->control};
    ADD_FAILURE() << "no knob " << knob_name;
    return {};
  }
  float value(NodeId n, ControlId c) { return *record(n).param(c); }

  // One frame of the block's shelf with the pointer at `at`.
  void frame(NodeId n, std::optional<Pt> at = std::nullopt, bool down = false, Mods held = {}) {
    // Shapes are dropped first, so after the call the painter holds this frame's drawing alone.
    painter.shapes.clear();
    // The knob area gets the pointer, button, modifiers and clock before shelf_ui runs, because
    // the shelf asks it for responses while drawing.
    area.frame({at, down, held, surface.now});
    surface.down = down;
    collected = Collected{};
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
    // A default response: the block's own body reports no interaction, so what happens in the
    // frame comes from the shelf's knobs and widgets.
    const Response response;
    BlockCx cx{*e, view, painter, facts, response, block_widgets, collected, plate, entry, tables};
    out = shelf_ui(cx, widgets);
  }
  // A press and release on the point over two frames: a click.
  void click(NodeId n, Pt at, Mods held = {}) {
    // Both frames read the same `surface.now`, so no time passes between press and release unless
    // the test moves the clock.
    frame(n, at, true, held);
    frame(n, at, false, held);
  }
  std::vector<EditorEvent> events() { return e->take_outbox(); }
  std::vector<std::string> warnings() {
    // Taking the outbox empties it, so events of other kinds queued so far are dropped here. A
    // test that needs both must call events() once and sort them itself.
    std::vector<std::string> w;
    for (const EditorEvent& ev : events())
      if (const auto* s = std::get_if<EditorEvent::StatusWarning>(&ev.value)) w.push_back(s->text);
    return w;
  }
};

// ---- Pure pieces ---------------------------------------------------------------------------------

TEST(ShelfLook, PulseAndFlashColours) {
  // The three samples fit a = 0.8 + 0.2 sin(6t). Red and green scale with a, from 255 and 180,
  // while blue stays at 50: a = 0.6 gives 153 and 108.
  EXPECT_EQ(pulse_colour(0.0), Color32::stored(204, 144, 50, 255));  // a = 0.8
  EXPECT_EQ(pulse_colour(3.14159265 / 12), Color32::stored(255, 180, 50, 255));      // a = 1.0
  EXPECT_EQ(pulse_colour(3 * 3.14159265 / 12), Color32::stored(153, 108, 50, 255));  // a = 0.6
  EXPECT_EQ(flash_colour(0.0), kMappedSolid);
  EXPECT_EQ(flash_colour(0.999), kMappedSolid);
  // The fade runs from 1.0 to 2.4 seconds. 1.7 is its midpoint, hence alpha 128; from 2.4 on there
  // is no colour at all.
  EXPECT_EQ(flash_colour(1.7), Color32::stored(32, 102, 90, 128));
  EXPECT_FALSE(flash_colour(2.4));
  EXPECT_FALSE(flash_colour(9.0));
}

TEST(ShelfLook, MenuItemsExactly) {
  using K = MenuItem::Kind;
  // Separators become "---", so a single vector comparison checks wording, order and where the
  // divider falls.
  auto texts = [](const std::vector<MenuItem>& items) {
    std::vector<std::string> t;
    for (const MenuItem& i : items) t.push_back(i.kind == K::Separator ? "---" : i.text);
    return t;
  };
  const std::vector<MenuItem> plain = menu_items(std::nullopt, std::nullopt);
  EXPECT_EQ(texts(plain), (std::vector<std::string>{"MIDI Learn...", "Bind OSC...", "---", "Reset to default"}));
  EXPECT_EQ(plain[1].tip, "the next OSC address nothing is bound to lands on this knob");
  EXPECT_TRUE(plain[0].tip.empty() && plain[3].tip.empty());
  // With both bindings present, each single entry grows to three: a text line naming the binding,
  // one to remove it and one to redo it. The redo entries carry the Learn and Bind acts.
  const std::vector<MenuItem> both = menu_items("Mapped: cc74 (any device)", "/x");
  EXPECT_EQ(texts(both), (std::vector<std::string>{"Mapped: cc74 (any device)", "Unmap MIDI", "Re-map (MIDI Learn)...",
                                                    "OSC: /x", "Unbind OSC", "Re-bind OSC...", "---",
                                                    "Reset to default"}));
  EXPECT_EQ(both[0].kind, K::Text);
  EXPECT_EQ(both[3].kind, K::Text);
  EXPECT_EQ(both[2].act, MenuAct::Learn);
  EXPECT_EQ(both[5].act, MenuAct::Bind);
}

TEST(Modulation, DepthDragFrame) {
  const Edge cable{PortId{1, 0}, PortId{2, 0}}, other{PortId{3, 0}, PortId{2, 0}};
  using modulation::HandleDrag;
  using modulation::depth_drag_frame;
  // A handle that is not being dragged gives no result, even with a movement of -10.
  EXPECT_FALSE(depth_drag_frame({}, HandleDrag{false, false, -10, 1}, cable, 0.5f));
  struct Row {
    const char* what;
    EdgeDrag current;
    HandleDrag drag;
    float depth, want;
  };
  // Movement is multiplied by the layer's scale and divided by 150, with up (negative) raising the
  // depth; the result is held to -1..1. So 400 down would be -2.67 and stops at -1, 2.9 down is
  // -0.019 and snaps to 0, and 15 up at scale 2 adds 0.2. A continuing drag adds to the editor's
  // value (0.4 + 0.1), ignoring the 0.9 passed in.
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
  // A port whose node does not exist still gets a printable name.
  EXPECT_EQ(modulation::endpoint_name(*e, PortId{9999, 0}), "?");
  ASSERT_TRUE(e->builder.apply_in(kRootId, cmd::Connect{out, level}).has_value());
  const Edge cable{out, level};
  e->builder.doc_mut().set_edge_amount_unrecorded(cable, 0.25f);
  std::map<PortId, shell::PortLive> live;
  modulation::ModIn in = modulation::mod_in(*e, cable, live);
  EXPECT_EQ(in.colour, block_colour(*e->registry, record(osc)));
  EXPECT_FLOAT_EQ(in.depth, 0.25f);
  // The map has no reading for the source port yet, which counts as 0.
  EXPECT_FLOAT_EQ(in.live, 0.0f);
  shell::PortLive reading;
  reading.last = 0.2f;
  reading.peak = 0.7f;
  live[out] = reading;
  // The reading has last 0.2 and peak 0.7, and the peak is what comes through.
  EXPECT_FLOAT_EQ(modulation::mod_in(*e, cable, live).live, 0.7f);
  // A colour set on the node itself takes the place of the earlier block colour.
  e->builder.doc_mut().set_color(osc, Color{10, 20, 30});
  EXPECT_EQ(modulation::mod_in(*e, cable, live).colour, Color32::stored(10, 20, 30, 255));
  // A source no block owns any more.
  EXPECT_EQ(modulation::mod_in(*e, Edge{PortId{9999, 0}, level}, live).colour, modulation::kOwnerless);
}

}  // namespace
}  // namespace vesk::editor::canvas::block::shelf
