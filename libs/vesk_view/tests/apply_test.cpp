// The block frame application: the order of its steps against recording operations, the geometry
// published through the block layer, knob values and cable amounts live while dragging and one
// entry per gesture, the value field slot, assign mode and the one "connect" transaction, the
// output routing, randomize and cell writes, the press selection, moving a block with its ghost,
// drop and insertion, and the colour pick.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "value_fixture.hpp"
#include "vesk_editor/canvas/camera.hpp"
#include "vesk_node/record.hpp"
#include "vesk_view/canvas/apply.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::canvas::apply_test {

using paint::Color32;

// The toolkit as these tests see it: the buttons, the canvas's painter and the cursor asked for.
struct ApplySurface final : Surface {
  // True stands for a gesture still held: knob values are then written live without a history
  // entry, and setting it back to false makes the next apply count as a release.
  bool down = false;
  std::optional<bool> device;
  // Keeps the shapes painted on the canvas, so the ghost of a dragged block can be read back by
  // kind after an apply.
  paint::RecordingPainter background;
  // One element per request, in order, so a test can check both which hand was asked for and how
  // often.
  std::vector<bool> cursors;  // true: the closed hand

  double time() override { return 0; }
  bool buttons_down() override { return down; }
  Layer layer_under_pointer() override { return {}; }
  std::optional<bool>& scroll_device() override { return device; }
  paint::Painter& painter() override { return background; }
  // Never runs the callback, so no block body is painted here. The tests build the facts, the
  // collected record and the response themselves and hand them straight to the apply.
  AreaRun block_area(NodeId, std::optional<Pt>, Pt, bool,
                     const std::function<void(paint::Painter&, const Response&)>&) override {
    return {};
  }
  void grab_cursor(bool grabbing) override { cursors.push_back(grabbing); }
};

// The fixture is built anew for each test, so `gathered`, the cursors and the history start fresh.
// Within one test they accumulate over several applies, which is why the tests take counts or
// drain events just before the step they check.
struct Apply : test::Values {
  ApplySurface surface;
  FrameInput input;
  std::vector<NodeId> blocks;
  Gathered gathered;
  std::vector<Rect> obstacles;
  // Built over the members above, so what an apply publishes or marks as edited is read back from
  // `gathered` afterwards.
  FrameView view{surface, input, Rect{0, 0, 800, 600}, Detail{}, blocks, gathered, std::nullopt, obstacles};
  const Pt origin{0, 0};

  // What the frame knows of a block of the top grid, and its area where the camera puts it.
  Facts facts(NodeId node) const {
    // The facts are a snapshot of the document and the camera at the time of the call. Set zoom,
    // pan and position first, and take the facts before a removal when a test needs a block that
    // has since gone.
    Facts f;
    f.node = node;
    f.record = doc().node(node);
    f.spec = f.record ? e->registry->get(f.record->kind) : nullptr;
    const Pos at = f.record ? f.record->pos : Pos{};
    // A cell is 36 canvas units and a block is taken as two cells by two. At cell (2, 1) the rect
    // runs from (72, 36) to (144, 108).
    f.rect = Rect{origin.x + 36 * at.x, origin.y + 36 * at.y, origin.x + 36 * at.x + 72, origin.y + 36 * at.y + 72};
    f.screen = to_screen(camera_of(*e), f.rect);
    f.scope = kRootId;
    f.origin = origin;
    // A subgrid counts as a shell, which puts its rect into `gathered.shells` as well as into the
    // block rects.
    f.is_shell = f.record && f.record->kind == "subgrid";
    return f;
  }
  Response area(const Facts& f) const {
    // A block at rest: the rect is where the camera puts it and no drag flag is set. Tests that
    // move the block shift this rect and raise the flags they need.
    Response r;
    r.rect = f.screen;
    return r;
  }
  // Takes the record by value, so the caller's copy survives the apply and can be applied again to
  // another block. Calling apply_block_frame directly consumes the caller's own record.
  void apply(const Facts& f, Collected c, const Response& r) { apply_block_frame(*e, view, f, c, r); }
  void apply(NodeId node, Collected c) {
    // Facts are read afresh on each call, so this form sees edits made by the previous apply.
    const Facts f = facts(node);
    apply(f, std::move(c), area(f));
  }

  // Walks the ports in the order of the module's spec and returns the first that fits and that the
  // node really has. Signal::Any accepts every signal, and `knob` narrows the search to ports that
  // carry a knob.
  PortId port(NodeId node, PortDir dir, Signal signal = Signal::Any, bool knob = false) const {
    const NodeRecord& record = *doc().node(node);
    for (const PortSpec& p : e->registry->get(record.kind)->ports) {
      if (p.dir != dir || (signal != Signal::Any && p.signal != signal) || (knob && !p.knob)) continue;
      // A spec port the document does not know on this node is passed over, and the search goes on
      // with the next one.
      if (const auto id = doc().port_by_name_and_dir(node, p.name, dir)) return *id;
    }
    // ADD_FAILURE marks the test as failed but does not stop it, so the caller carries on with an
    // empty port id.
    ADD_FAILURE() << "no such port on " << record.kind;
    return {};
  }
  PortId control_out(NodeId node) const { return port(node, PortDir::Output, Signal::Control); }
  PortId knob_in(NodeId node) const { return port(node, PortDir::Input, Signal::Any, true); }
  Edge wire(PortId from, PortId to) {
    // Goes through the ordinary command path, so tests count history entries after their wiring,
    // not before it.
    ok(cmd::Connect{from, to});
    return Edge{from, to};
  }
  std::vector<Edge> into(PortId input) const {
    // Keeps the document's cable order, so comparing against a list also checks that an undo puts
    // the cables back in their old order.
    std::vector<Edge> found;
    for (const Edge& cable : doc().edges)
      if (cable.to == input) found.push_back(cable);
    return found;
  }
  // The history position: each entry recorded moves it on by one while nothing was undone.
  size_t entries() const { return history_position(); }
};

// ---- The order ----

// Operations that note their names and the steps as they start; the transactions are the
// builder's, the rest give fixed answers and change nothing.
struct RecordingOps final : BlockOps {
  Editor& editor;
  // Steps and operations share one list, so the expected list shows under which step each
  // operation was called.
  std::vector<std::string> log;
  explicit RecordingOps(Editor& e) : editor(e) {}

  void note(std::string what) { log.push_back(std::move(what)); }
  // The step is logged as its enum number. Reordering or renumbering the enum therefore changes
  // the expected list even if the calls stay the same.
  void step(ApplyStep s) override { note("#" + std::to_string(static_cast<int>(s))); }
  void emit(EditorEvent event) override {
    // Only a status carries its text into the log. The other events are noted by kind, so their
    // contents are checked by the tests further down.
    if (const auto* s = event.get<EditorEvent::Status>()) note("status " + s->text);
    else if (event.get<EditorEvent::EdgeDepth>()) note("edge depth");
    else if (event.get<EditorEvent::RouteOutput>()) note("route output");
    else note("event");
  }
  void pattern_command(const EditCommand&) override { note("pattern_command"); }
  void select_pattern_named(NodeId, std::string_view) override { note("select_pattern_named"); }
  void set_edge_amount_unrecorded(const Edge&, float) override { note("set_edge_amount_unrecorded"); }
  void commit_edge_amount(const Edge&, float) override { note("commit_edge_amount"); }
  void begin_assign(NodeId) override { note("begin_assign"); }
  void cancel_assign() override { note("cancel_assign"); }
  void begin(std::string label) override {
    note("begin " + label);
    // The transaction is really opened on the builder, because the commands of apply_in need one
    // to run in and their true results decide between commit and rollback.
    editor.builder.begin(Author::human(), label);
  }
  ApplyResult apply_in(NodeId scope, const EditCommand& command) override {
    // Anything that is not a connect is logged as a disconnect, so a new kind of command sent
    // through here needs its own name first.
    note(std::holds_alternative<cmd::Connect>(command) ? "apply_in connect" : "apply_in disconnect");
    return editor.builder.apply_in(scope, command);
  }
  void commit() override {
    note("commit");
    (void)editor.builder.commit();
  }
  void rollback() override {
    note("rollback");
    editor.builder.rollback();
  }
  void open_block_save_prompt(NodeId) override { note("open_block_save_prompt"); }
  void open_load_browser(NodeId) override { note("open_load_browser"); }
  void open_swap_browser(NodeId) override { note("open_swap_browser"); }
  void rename_node(NodeId, std::string_view) override { note("rename_node"); }
  void commit_pattern(NodeId, const ParamRef&, std::vector<float>) override { note("commit_pattern"); }
  uint64_t fresh_seed() override {
    note("fresh_seed");
    // A fixed seed. That each press gets a different one is checked with the editor's own
    // operations in the randomize test.
    return 7;
  }
  std::vector<std::string> randomize_node(NodeId, std::optional<ControlId>, bool, uint64_t) override {
    note("randomize_node");
    // Three names, which become the "3 lanes" in the expected status.
    return {"a", "b", "c"};
  }
  Message warp_sample(NodeId, bool) override {
    note("warp_sample");
    return Message{"warped"};
  }
  std::vector<float> array_of(NodeId, ControlId) override {
    note("array_of");
    // Four cells, so the write to cell 2 in the order test falls inside the array and goes on to
    // commit_pattern. An index of 4 or more would be ignored and the log would lack that call.
    return {0, 0, 0, 0};
  }
  std::optional<NoteLane> with_expr(const NoteLane& lane, const body::ExprEdit&) override {
    note("with_expr");
    // Hands the lane back unchanged but present, which is enough for the commit of the notes to
    // follow.
    return lane;
  }
  void commit_notes(NodeId, const ParamRef&, NoteLane) override { note("commit_notes"); }
  std::optional<Sequence> with_curve(const std::optional<Sequence>&, const body::CurveEdit&) override {
    note("with_curve");
    return Sequence{};
  }
  void commit_sequence(NodeId, const ParamRef&, Sequence) override { note("commit_sequence"); }
  void body_step(ApplyStep s, const Facts&, Collected&) override {
    // The body steps appear twice in the log, once as the step starts and once as the call with
    // its number, which shows that each is handed on under its own step.
    note("body_step " + std::to_string(static_cast<int>(s)));
  }
  void set_wave_view(NodeId, float, float) override { note("set_wave_view"); }
  void set_value(const ParamRef&, bool live, float) override { note(live ? "set_value live" : "set_value"); }
  void pack_selection() override { note("pack_selection"); }
  void auto_layout_selection() override { note("auto_layout_selection"); }
  void recolor_selection(std::optional<Color>) override { note("recolor_selection"); }
  void recolor_nodes(NodeId, std::optional<Color>) override { note("recolor_nodes"); }
  void grab_cursor(bool grabbing) override { note(grabbing ? "grabbing cursor" : "grab cursor"); }
  bool drop_block(NodeId, Pos) override {
    note("drop_block");
    // With true as the answer the log goes on from the drop to the insertion.
    return true;
  }
  std::optional<Pos> mixer_cell(NodeId, NodeId) override {
    note("mixer_cell");
    return Pos{1, 1};
  }
  EditDone drop_on_input(NodeId, PortId, Pos, NodeId) override {
    note("drop_on_input");
    // Success, so the insertion ends in a commit and not in a rollback.
    return dorvek::Ok{};
  }
  EditDone insert_after_output(NodeId, PortId, NodeId) override {
    note("insert_after_output");
    return dorvek::Ok{};
  }
  EditDone splice(NodeId, const Edge&, NodeId) override {
    note("splice");
    return dorvek::Ok{};
  }
};

// Fills the record so that the steps have something to do, then compares the whole log. A step
// moved, dropped or doubled shows up as a difference in the list.
TEST_F(Apply, EveryFieldSetRunsTheStepsInTheirOrder) {
  // The clip's note lane is copied for the expression edit, so the block is a clip.
  const NodeId clip = block(kRootId, "clip", "clip 1");
  // The next line takes the first lane, so an empty list has to stop the test here.
  ASSERT_NE(doc().node(clip)->notes.size(), 0u) << "a clip holds a note lane";
  const ControlId lane = doc().node(clip)->notes.front().control;
  const PortId source = control_out(lfo1);
  const PortId target = knob_in(bass);
  // An old cable already feeds the target, so the assign click has something to remove and the log
  // shows the disconnect ahead of the connect.
  const Edge old = wire(control_out(lfo2), target);
  e->assign = source;
  // The false marks an input socket, so the drop at the end takes the path through mixer_cell and
  // drop_on_input.
  e->insert_target = place::DropTarget::on_socket(target, false);
  // The mod socket below keeps a pointer to this spec, so it has to outlive the record.
  static const KnobSpec knob{.name = "rate"};

  Collected c;
  c.cell_set = Collected::CellSet{2, ControlId{0}, 0.5f};
  c.undo_click = Collected::UndoClick{ControlId{0}, 1};
  c.expr_edit = {{lane, body::ExprEdit{}}};
  c.curve_edit = {{ControlId{0}, body::CurveEdit{}}};
  c.param_sets = {{ControlId{0}, 0.25f}};
  c.typed_amounts = {{old, 0.5f}};
  c.sockets = {{target, Pt{1, 1}, false}};
  c.routes = {{old, cables::Climb{}}};
  c.mod_sockets = {ModSocket{&knob, port(lfo3, PortDir::Input), false}};
  c.opaque = {Rect{0, 0, 1, 1}};
  c.field = controls::field::OpenEntry{};
  c.rename = "renamed";
  c.array_replace = {{ControlId{0}, {1, 2}}};
  c.pattern_pick = Collected::PatternDuplicate{};
  c.output_pick = Collected::OutputDefault{};
  c.cable_drag = {{old, 0.75f}};
  c.drag_edit = body::BodyEdit{};
  c.click_edit = body::BodyEdit{};
  c.grab = Collected::Grab{};
  // The same target that the old cable feeds, while `e->assign` names the source. Both ends are
  // needed for the connect transaction.
  c.assign_to = target;
  c.wave_view = {{0.0f, 0.5f}};
  c.recolor = Collected::Recolor{};
  c.anchor = Collected::Anchor{};
  c.randomize = Collected::Randomize{};
  // Set together with a cable drag: the amount of this frame is written first and the release then
  // commits it, steps 8 and 9 in the list.
  c.cable_released = true;
  c.assign_clicked = true;
  c.drag_released = true;
  c.double_click_edit = true;
  c.double_click_field = true;
  c.focus = true;
  c.pack = true;
  c.auto_layout = true;
  c.swap_kind = true;
  c.select_click = false;
  c.library_pick = Collected::LibraryPick::Save;
  c.warp_pick = true;

  Facts f = facts(clip);
  // Makes the block count as a root output. Without it the output pick is ignored and no route
  // event is sent.
  f.exterior = {{"out", 0}};
  Response r = area(f);
  // Start, move and stop in one response, which real gestures spread over frames. The log then
  // holds both cursor requests and the drop.
  r.drag_started = r.dragged = r.drag_stopped = true;
  RecordingOps ops(*e);
  apply_block_frame(ops, *e, view, f, c, r);

  // The steps that only change the editor or the gathered geometry show as a bare number. The list
  // goes from 24 straight to 26, so no step numbered 25 is reported for this record. Knob values
  // come at 35, after the body steps, because a body may add knob values of its own.
  const std::vector<std::string> want = {
      "#1", "pattern_command",
      "#2", "#3", "#4", "#5", "#6", "#7",
      "#8", "set_edge_amount_unrecorded", "edge depth",
      "#9", "set_edge_amount_unrecorded", "commit_edge_amount",
      "#10", "begin_assign",
      "#11", "begin connect", "apply_in disconnect", "apply_in connect", "commit",
      "#12", "commit_edge_amount",
      "#13", "#14", "#15",
      "#16", "route output",
      "#17", "open_block_save_prompt",
      "#18", "rename_node",
      "#19", "commit_pattern",
      "#20", "fresh_seed", "randomize_node", "status randomize \u2014 3 lanes",
      "#21", "warp_sample", "status warped",
      "#22", "array_of", "commit_pattern",
      "#23", "with_expr", "commit_notes",
      "#24", "with_curve", "commit_sequence",
      "#26", "#27",
      "#28", "body_step 28",
      "#29", "body_step 29",
      "#30", "body_step 30",
      "#31", "set_wave_view",
      "#32", "body_step 32",
      "#33", "body_step 33",
      "#34", "body_step 34",
      "#35", "set_value",
      "#36", "pack_selection", "auto_layout_selection", "open_swap_browser",
      "#37", "recolor_selection",
      "#38", "grab cursor", "grabbing cursor", "drop_block", "begin insert clip 1", "mixer_cell",
      "drop_on_input", "commit",
      "#39",
  };
  EXPECT_EQ(ops.log, want);
  // The record is consumed.
  EXPECT_TRUE(c.param_sets.empty());
  EXPECT_TRUE(c.sockets.empty());
}

// ---- Geometry ----

TEST_F(Apply, GeometryIsPublishedThroughTheBlockLayer) {
  // A zoom other than one and unequal pans, so a forgotten scale, a forgotten offset or swapped
  // axes each give a wrong number below.
  e->zoom = 2.0f;
  e->pan = {10.0f, 20.0f};
  const PortId a = knob_in(bass), b = control_out(lfo1);
  const Edge cable{b, a};
  static const KnobSpec solid{.name = "shape"};
  const PortId refused = port(bass, PortDir::Input);
  Collected c;
  // Port `a` is listed twice, at (1, 2) and (5, 6). The later one wins: 10 + 2 × 5 = 20 and 20 + 2
  // × 6 = 32.
  c.sockets = {{a, Pt{1, 2}, false}, {b, Pt{3, 4}, true}, {a, Pt{5, 6}, false}};
  c.anchor = Collected::Anchor{Pt{7, 8}, true};
  // The three points go through the camera, while the trailing length is only scaled, from 4 to 8,
  // and takes no pan. The leading 1 is passed on unchanged.
  c.routes = {{cable, cables::Climb{1, Pt{1, 1}, Pt{2, 2}, Pt{3, 3}, 4.0f}}};
  c.opaque = {Rect{1, 2, 3, 4}};
  // Both entries name the same knob. The one flagged false ends up among the refusals with its
  // reason, the one flagged true among the sockets that accept a cable.
  c.mod_sockets = {ModSocket{&solid, refused, false}, ModSocket{&solid, a, true}};
  // Taken after the zoom and pan are set, since the screen rect in the facts is fixed at this
  // call. Drums is a subgrid, which also exercises the shell list.
  Facts f = facts(drums);
  f.knob_sockets = {a};
  apply(f, c, area(f));

  // screen = (10, 20) + 2 × canvas
  EXPECT_EQ(gathered.sockets.at(a).at, (Pos{20, 32}));  // the later insert for the port replaced
  EXPECT_EQ(gathered.sockets.at(b).at, (Pos{16, 28}));
  EXPECT_TRUE(gathered.sockets.at(b).output);
  ASSERT_EQ(gathered.anchors.size(), 1u);
  EXPECT_EQ(gathered.anchors[0].node, drums);
  // 10 + 2 × 7 = 24 and 20 + 2 × 8 = 36.
  EXPECT_EQ(gathered.anchors[0].at, (Pos{24, 36}));
  EXPECT_EQ(gathered.route_overrides.at(cable), (cables::Climb{1, Pt{12, 22}, Pt{14, 24}, Pt{16, 26}, 8.0f}));
  ASSERT_EQ(gathered.rects.size(), 1u);
  EXPECT_EQ(gathered.rects[0], (Rect{12, 24, 16, 28}));
  const Rect rect = to_screen(camera_of(*e), f.rect);
  EXPECT_EQ(gathered.block_rects.at(drums), rect);
  ASSERT_EQ(gathered.shells.size(), 1u);  // a shell goes into `shells` too
  EXPECT_EQ(gathered.shells[0], std::make_pair(drums, rect));
  EXPECT_EQ(gathered.mod_sockets, std::set<PortId>{a});
  const std::string refusal = "Drums \u00b7 shape is not modulatable \u2014 no cable socket";
  EXPECT_EQ(gathered.refusals, (std::unordered_map<PortId, std::string>{{refused, refusal}}));

  // Clicked while assigning, the refused socket says so and nothing is cabled.
  e->assign = control_out(lfo1);
  Collected click;
  click.mod_sockets = c.mod_sockets;
  click.assign_to = refused;
  const size_t before = entries();
  apply(f, click, area(f));
  // The click repeats the very text published for the socket, so the two cannot drift apart.
  EXPECT_EQ(statuses(drain()), std::vector<std::string>{refusal});
  EXPECT_EQ(entries(), before);
  EXPECT_TRUE(into(refused).empty());
}

// ---- Knob values ----

TEST_F(Apply, KnobValuesAreOneEntryPerReleaseAndNoneWhileHeld) {
  const ParamRef a = plain(lfo1);
  // Starts out equal to `a` and is replaced by another knob of the block that is not structural.
  // If none is found the assertion below stops the test.
  ParamRef b = a;
  for (const auto& p : node(lfo1).params)
    if (p.control != a.control && !registry().is_structural("lfo", p.control.value)) b = ParamRef{lfo1, p.control};
  ASSERT_NE(a.control, b.control);
  const float a0 = value(a), b0 = value(b);

  // Held: live values, no entry.
  surface.down = true;
  // Held values must leave this count alone, however many knobs the record sets.
  const size_t start = entries();
  Collected held;
  held.param_sets = {{a.control, a0 + 0.1f}, {b.control, b0 + 0.1f}};
  apply(lfo1, held);
  EXPECT_EQ(entries(), start);
  EXPECT_FLOAT_EQ(value(a), a0 + 0.1f);

  // Released, one knob: its own entry.
  surface.down = false;
  // Forgets the drag of the held part, so the next apply is judged as a release of its own and not
  // as the end of that drag.
  e->knob_drag = KnobDrag{};
  put(a, a0);
  put(b, b0);
  // Counted after the two resets, so any entry they add is not mistaken for one of the release.
  const size_t one = entries();
  Collected single;
  single.param_sets = {{a.control, a0 + 0.2f}};
  apply(lfo1, single);
  EXPECT_EQ(entries(), one + 1);
  EXPECT_FLOAT_EQ(value(a), a0 + 0.2f);

  // Released, two knobs: one entry "set param".
  Collected both;
  // Two knobs in one record must be undone together, so they share a single entry.
  both.param_sets = {{a.control, a0 + 0.3f}, {b.control, b0 + 0.3f}};
  apply(lfo1, both);
  EXPECT_EQ(entries(), one + 2);
  EXPECT_EQ(last_label(), "set param");
  EXPECT_FLOAT_EQ(value(a), a0 + 0.3f);
  EXPECT_FLOAT_EQ(value(b), b0 + 0.3f);
}

TEST_F(Apply, ASyncSwitchFlippedCarriesItsCompanion) {
  const ModuleSpec& spec = *registry().get("lfo");
  const KnobSpec* synced = nullptr;
  for (const PortSpec& p : spec.ports)
    if (p.knob && p.knob->sync) synced = &*p.knob;
  ASSERT_NE(synced, nullptr) << "the lfo has a tempo-synced knob";
  const ControlId flip{synced->sync->switch_control}, rate{synced->control};
  // The expected companion value is computed from lfo1, which this test never changes. It also
  // serves as the untouched reference for lfo3 after the undo.
  const auto carried = ::vesk::carried_across_sync(spec, node(lfo1), flip.value, 1.0f, e->tempo);
  ASSERT_TRUE(carried.has_value());
  // The carried value must belong to the synced knob itself, or the comparisons below would read
  // the wrong control.
  ASSERT_EQ(carried->first, rate.value);

  Collected c;
  // Only the switch is set. The new rate has to come from the apply.
  c.param_sets = {{flip, 1.0f}};
  apply(lfo2, c);  // lfo2 has the same values as lfo1
  EXPECT_FLOAT_EQ(*node(lfo2).param(flip), 1.0f);
  EXPECT_FLOAT_EQ(*node(lfo2).param(rate), carried->second);
  EXPECT_EQ(last_label(), "set param");  // the switch and its companion, one entry

  // Flipped while the button is still down, the switch and its companion are one entry at once:
  // the knob drag's record holds one knob, and the frame's knob commit must not record the switch
  // with its companion's value.
  surface.down = true;
  Collected pressed;
  pressed.param_sets = {{flip, 1.0f}};
  const size_t before = entries();
  apply(lfo3, pressed);
  surface.down = false;
  // Stands for the knob commit at the end of the frame. It must find nothing left to record, so
  // the count below is one more than before and not two.
  commit_knob(*e);
  EXPECT_FLOAT_EQ(*node(lfo3).param(flip), 1.0f);
  EXPECT_FLOAT_EQ(*node(lfo3).param(rate), carried->second);
  EXPECT_EQ(entries(), before + 1);
  EXPECT_EQ(last_label(), "set param");
  // One undo has to bring back both values, which proves that they were recorded together.
  e->undo();
  EXPECT_FLOAT_EQ(*node(lfo3).param(flip), *node(lfo1).param(flip));
  EXPECT_FLOAT_EQ(*node(lfo3).param(rate), *node(lfo1).param(rate));

  // A companion the block set itself keeps the block's value.
  Collected own;
  // The undo put the switch back, so this flips it again. The rate given in the record wins over
  // the carried one.
  own.param_sets = {{flip, 1.0f}, {rate, 0.5f}};
  apply(lfo3, own);
  EXPECT_FLOAT_EQ(*node(lfo3).param(rate), 0.5f);
}

// ---- Cable amounts ----

TEST_F(Apply, ACableAmountDraggedIsOneEntryFromItsStart) {
  // A new cable has the amount 1, which is the value the undos below return to.
  const Edge cable = wire(control_out(lfo1), knob_in(bass));
  drain();
  const size_t start = entries();
  // Three frames but only two events: the second 0.5 equals the amount already set and sends
  // nothing.
  for (const float amount : {0.5f, 0.5f, 0.25f}) {
    Collected c;
    c.cable_drag = {{cable, amount}};
    apply(bass, c);
  }
  using Depth = EditorEvent::EdgeDepth;
  // The false marks an amount that is still being dragged. The release sends the same amount once
  // more with true.
  EXPECT_EQ(only<Depth>(drain()), (std::vector<Depth>{{cable, 0.5f, false}, {cable, 0.25f, false}}));
  EXPECT_EQ(entries(), start);
  EXPECT_FLOAT_EQ(doc().edge_amount(cable), 0.25f);

  Collected release;
  // No amount comes with this release, so the last one dragged, 0.25, is what gets recorded.
  release.cable_released = true;
  apply(bass, release);
  EXPECT_EQ(entries(), start + 1);
  EXPECT_FLOAT_EQ(doc().edge_amount(cable), 0.25f);
  EXPECT_EQ(only<Depth>(drain()), (std::vector<Depth>{{cable, 0.25f, true}}));
  EXPECT_FALSE(e->edge_drag.active);
  e->undo();
  // The undo must land on the amount from before the drag, not on one of the live values in
  // between. That is why the start is kept for as long as the drag lasts.
  EXPECT_FLOAT_EQ(doc().edge_amount(cable), 1.0f);

  // Dragged and released in one call: that frame's amount is committed.
  Collected once;
  once.cable_drag = {{cable, 0.6f}};
  once.cable_released = true;
  apply(bass, once);
  EXPECT_FLOAT_EQ(doc().edge_amount(cable), 0.6f);
  e->undo();
  EXPECT_FLOAT_EQ(doc().edge_amount(cable), 1.0f);

  // A press that never moved the amount records nothing.
  const size_t still = entries();
  Collected press;
  // Equal to the amount the cable already has, so press and release together leave no trace in the
  // history.
  press.cable_drag = {{cable, 1.0f}};
  press.cable_released = true;
  apply(bass, press);
  EXPECT_EQ(entries(), still);

  // Typed amounts and the unity double-click: one entry each.
  Collected set;
  // The same cable twice in one record. Each is recorded on its own, so the undos step from 1 back
  // to 0.3 and then to the earlier 1.
  set.typed_amounts = {{cable, 0.3f}, {cable, 1.0f}};
  apply(bass, set);
  EXPECT_FLOAT_EQ(doc().edge_amount(cable), 1.0f);
  e->undo();
  EXPECT_FLOAT_EQ(doc().edge_amount(cable), 0.3f);
  e->undo();
  EXPECT_FLOAT_EQ(doc().edge_amount(cable), 1.0f);
}

// A drag that was never released has no history entry, so its live amount must not stay behind
// when another cable takes over. The first goes back to 1 and the second keeps its live 0.2.
TEST_F(Apply, ADragOfAnotherCableGivesTheFirstBackItsStart) {
  const Edge first = wire(control_out(lfo1), knob_in(bass));
  const Edge second = wire(control_out(lfo2), knob_in(lead));
  Collected a;
  a.cable_drag = {{first, 0.4f}};
  apply(bass, a);
  Collected b;
  b.cable_drag = {{second, 0.2f}};
  // The switch happens in the apply of another block, so the drag state belongs to the editor and
  // not to the block that started it.
  apply(lead, b);
  EXPECT_FLOAT_EQ(doc().edge_amount(first), 1.0f);
  EXPECT_FLOAT_EQ(doc().edge_amount(second), 0.2f);
}

// ---- The value field ----

TEST_F(Apply, TheFieldSlotIsTheHoldersAlone) {
  // The open field names bass as its block. An empty field in a record means "closed" only when it
  // comes from the block that held it.
  e->entry = controls::field::OpenEntry{"0.5", {}, bass, false};
  Facts other = facts(lead);
  apply(other, Collected{}, area(other));
  EXPECT_TRUE(e->entry.has_value()) << "a block that never held the field leaves it alone";
  Facts holder = facts(bass);
  // The same empty record as before; this flag alone makes it close the field.
  holder.holds_field = true;
  apply(holder, Collected{}, area(holder));
  EXPECT_FALSE(e->entry.has_value()) << "the holder closed it";
}

// ---- Assign ----

TEST_F(Apply, AssignRefeedsAnotherBlocksSocketInOneEntry) {
  const PortId source = control_out(lfo1);
  const PortId target = knob_in(bass);
  const Edge before_a = wire(control_out(lfo2), target);
  // Two old cables into one socket: both must go with the one click and both must return with the
  // one undo.
  const Edge before_b = wire(control_out(lfo3), target);
  Facts f = facts(lfo1);
  // Tells the apply which port the assign control of this block arms.
  f.assign_source = source;

  Collected arm;
  arm.assign_clicked = true;
  apply(f, arm, area(f));
  ASSERT_EQ(e->assign, source);
  drain();

  // Its own block's socket does nothing.
  const size_t start = entries();
  Collected own;
  // A socket on the block that owns the source, so the click is ignored and no entry is made.
  own.assign_to = knob_in(lfo1);
  apply(lfo1, own);
  EXPECT_EQ(entries(), start);

  Collected click;
  click.assign_to = target;
  apply(bass, click);
  // The new cable replaces the old ones and is not added beside them.
  EXPECT_EQ(into(target), (std::vector<Edge>{Edge{source, target}}));
  EXPECT_EQ(entries(), start + 1);
  EXPECT_EQ(last_label(), "connect");
  EXPECT_TRUE(gathered.edited);
  EXPECT_EQ(e->assign, source) << "assign mode stays armed";
  drain();

  // The assign control of the source block disarms.
  Collected off;
  // The same click as the one that armed it. With this source already armed it switches the mode
  // off.
  off.assign_clicked = true;
  apply(f, off, area(f));
  EXPECT_FALSE(e->assign.has_value());
  EXPECT_EQ(statuses(drain()), std::vector<std::string>{"assign off"});

  e->undo();
  EXPECT_EQ(into(target), (std::vector<Edge>{before_a, before_b}));
}

TEST_F(Apply, ARefusedConnectPutsTheOldCablesBack) {
  const PortId source = control_out(lfo1);
  const PortId target = knob_in(bass);
  const Edge before = wire(control_out(lfo2), target);
  e->assign = source;
  drain();
  const size_t start = entries();
  // Commands are counted from zero. With one old cable the disconnect is number 0 and the connect
  // number 1.
  e->builder.refuse_command_at(1);  // the disconnect lands, the connect is refused
  Collected click;
  click.assign_to = target;
  apply(bass, click);
  // The disconnect had already landed, so finding the old cable here proves that the transaction
  // was rolled back as a whole.
  EXPECT_EQ(into(target), std::vector<Edge>{before});
  EXPECT_EQ(entries(), start);
  EXPECT_FALSE(gathered.edited);
  EXPECT_EQ(statuses(drain()), std::vector<std::string>{"can't connect: refused by a test is not supported"});
}

// ---- Output routing ----

TEST_F(Apply, OutputPicksRouteTheRootOutput) {
  using Route = EditorEvent::RouteOutput;
  shell::OutputRig rig;
  // Two rows on the same device, so a lookup that ignores the output's name would pick up channel
  // 6 where 4 is wanted.
  rig.rows = {{"left", "Card", 6}, {"main", "Card", 4}};
  rig.active = {{"Card", 8}};
  struct Case {
    const char* what;
    Collected::OutputPick pick;
    bool with_rig = true;
    std::vector<Route> want;
  };
  // Picking the device that is already bound keeps its channel 4, while the default or another
  // device starts at channel 2. A channel pick keeps the open device and changes only the channel,
  // and without a rig there is no device to put it on.
  const Case cases[] = {
      {"the default device", Collected::OutputDefault{}, true, {{"main", std::nullopt, 2}}},
      {"the bound device keeps its channel", Collected::OutputDevice{"Card"}, true, {{"main", "Card", 4}}},
      {"another device", Collected::OutputDevice{"Other"}, true, {{"main", "Other", 2}}},
      {"a channel on the open device", Collected::OutputChannel{6}, true, {{"main", "Card", 6}}},
      {"a channel without a device", Collected::OutputChannel{6}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew for each case, so the case without a rig does not see the one before it.
    e->output_rig = c.with_rig ? std::optional(rig) : std::nullopt;
    Facts f = facts(bass);
    f.exterior = {{"main", 1}};
    Collected pick;
    pick.output_pick = c.pick;
    apply(f, pick, area(f));
    EXPECT_EQ(only<Route>(drain()), c.want);
  }
  // Not a root output, or removed this frame: nothing.
  e->output_rig = rig;
  Collected pick;
  pick.output_pick = Collected::OutputDefault{};
  // These facts have no exterior entry, so the block is not a root output and the pick is dropped.
  apply(bass, pick);
  // Taken while the block still exists. The apply must look the node up again and not rely on what
  // the facts say.
  Facts gone = facts(bass);
  gone.exterior = {{"main", 1}};
  ok(cmd::RemoveNode{bass});
  drain();
  apply(gone, pick, area(gone));
  EXPECT_TRUE(drain().empty());
}

// ---- Randomize and cells ----

TEST_F(Apply, RandomizeSaysHowManyLanesWithAFreshSeedEachPress) {
  EXPECT_EQ(randomize_status(true, 3), "randomize (full range) \u2014 3 lanes");
  EXPECT_EQ(randomize_status(false, 1), "randomize \u2014 1 lane");

  // The editor's operations with the seeds noted.
  struct Seeds final : EditorOps {
    using EditorOps::EditorOps;
    // Notes each seed and then runs the real operation, so the statuses below count lanes that
    // were really randomized.
    std::vector<uint64_t> seeds;
    std::vector<std::string> randomize_node(NodeId block, std::optional<ControlId> only, bool full,
                                            uint64_t seed) override {
      seeds.push_back(seed);
      return EditorOps::randomize_node(block, only, full, seed);
    }
  };
  const ApplySeams none;
  Seeds ops(*e, view, none);
  // The number of lanes comes from the registry, so adding a lane to the module does not break the
  // test.
  const size_t lanes = randomize::lanes_of(registry(), "sequencer").size();
  ASSERT_GE(lanes, 2u);
  for (int press = 0; press < 2; ++press) {
    // A new record for each press, since the direct call consumes the one it is given.
    Collected c;
    c.randomize = Collected::Randomize{true, ControlId{}, true};
    const Facts f = facts(lead);
    apply_block_frame(ops, *e, view, f, c, area(f));
  }
  ASSERT_EQ(ops.seeds.size(), 2u);
  // If the seed were reused, a second press would draw from the same starting point again.
  EXPECT_NE(ops.seeds[0], ops.seeds[1]);
  const std::string want = randomize_status(true, lanes);
  EXPECT_EQ(statuses(drain()), (std::vector<std::string>{want, want}));
}

TEST_F(Apply, CellWritesInsideTheArrayOnly) {
  const std::vector<const ArraySpec*> steps = registry().step_arrays("sequencer");
  ASSERT_FALSE(steps.empty());
  const ControlId lane{steps.front()->control};
  const std::vector<float> stored = e->array_of(lead, lane);
  ASSERT_FALSE(stored.empty());
  const size_t start = entries();

  Collected past;
  // The size itself is the first index outside the array, the tightest case for the bounds check.
  past.cell_set = Collected::CellSet{stored.size(), lane, 0.5f};
  apply(lead, past);
  EXPECT_EQ(entries(), start) << "a cell past the end is ignored";

  // Chosen to differ from what is stored, so the write is a real change and has to be recorded: a
  // stored 0.75 gives 0.25, anything else gives 0.75.
  const float fresh = stored[0] == 0.75f ? 0.25f : 0.75f;
  Collected inside;
  inside.cell_set = Collected::CellSet{0, lane, fresh};
  apply(lead, inside);
  EXPECT_EQ(entries(), start + 1);
  // The whole array is compared, so a write that disturbed a neighbouring cell would fail too.
  std::vector<float> want = stored;
  want[0] = fresh;
  EXPECT_EQ(e->array_of(lead, lane), want);

  // A block removed before its record is applied: nothing, whatever it asked.
  const Facts gone = facts(lead);
  ok(cmd::RemoveNode{lead});
  // Counted after the removal, which makes an entry of its own.
  const size_t removed = entries();
  Collected late;
  late.cell_set = Collected::CellSet{0, lane, 0.5f};
  late.rename = "late";
  late.randomize = Collected::Randomize{};
  late.recolor = Collected::Recolor{};
  late.select_click = false;
  late.param_sets = {{lane, 0.5f}};
  apply(gone, late, area(gone));
  EXPECT_EQ(entries(), removed);
  EXPECT_FALSE(e->selection.contains(lead));
}

// ---- Selection ----

TEST_F(Apply, APressSelectsThisBlockOrTogglesIt) {
  // A toggle adds the block at the end of the selection or takes it out, and the others keep their
  // order.
  e->selection.set_nodes(std::vector<NodeId>{bass, lead});
  Collected toggle;
  toggle.select_click = true;
  apply(lfo1, toggle);
  EXPECT_EQ(e->selection.nodes(), (std::vector<NodeId>{bass, lead, lfo1}));
  apply(bass, toggle);
  EXPECT_EQ(e->selection.nodes(), (std::vector<NodeId>{lead, lfo1}));

  e->selection.clear();
  // Blocks and a cable are selected through the same object, and a plain press on a block drops
  // the selected cable as well.
  e->selection.cable = Edge{control_out(lfo1), knob_in(bass)};
  Collected plain_click;
  plain_click.select_click = false;
  apply(lfo2, plain_click);
  EXPECT_EQ(e->selection.nodes(), std::vector<NodeId>{lfo2});
  EXPECT_FALSE(e->selection.cable.has_value());
}

// ---- Moving a block ----

TEST_F(Apply, TheDropCellRoundsHalvesAwayFromZero) {
  // The cases rely on the camera the fixture starts with, where a cell is 36 screen units. 18 is
  // then half a cell and rounds to 1, 53.9 is 1.497 cells and rounds to 1, and 90 is 2.5 cells and
  // rounds to 3.
  const Camera camera = camera_of(*e);
  struct Case {
    float x, y;
    Pos want;
  };
  const Case cases[] = {
      {18.0f, 53.9f, Pos{1, 1}},   // half a cell, just under one and a half
      {-18.0f, 0.0f, Pos{-1, 0}},  // a half below zero rounds down
      {-17.9f, -1.0f, Pos{0, 0}},  // never −0
      {72.0f, 90.0f, Pos{2, 3}},
  };
  Facts f = facts(bass);
  for (const Case& c : cases) {
    Response r;
    r.rect = Rect{c.x, c.y, c.x + 72, c.y + 72};
    const Pos cell = drop_cell(camera, f, r);
    EXPECT_EQ(cell, c.want) << c.x << ", " << c.y;
    // Needs its own check because −0 and 0 compare equal, so the comparison above cannot tell them
    // apart.
    EXPECT_FALSE((cell.x == 0 && std::signbit(cell.x)) || (cell.y == 0 && std::signbit(cell.y)));
  }
}

TEST_F(Apply, ADraggedBlockShowsItsGhostAndDropsOnItsCell) {
  // An uneven zoom and pan, so the drop cell comes out right only if the screen rect is taken back
  // through the camera.
  e->zoom = 1.4f;
  e->pan = {5.0f, 7.0f};
  ok(cmd::SetPosition{bass, Pos{2, 1}});
  drain();
  const Facts f = facts(bass);

  Response start = area(f);
  start.drag_started = true;
  apply(f, Collected{}, start);
  EXPECT_EQ(e->drag_begun, bass);
  EXPECT_EQ(surface.cursors, std::vector<bool>{false});

  // 1.6 cells right and 0.4 down on the screen: cell (4, 1).
  Response moved = area(f);
  // From cell (2, 1) this reaches (3.6, 1.4), which rounds to (4, 1). On the screen the shift is
  // 80.64 by 20.16.
  const float dx = 1.6f * 36 * e->zoom, dy = 0.4f * 36 * e->zoom;
  moved.rect = Rect{f.screen.x0 + dx, f.screen.y0 + dy, f.screen.x1 + dx, f.screen.y1 + dy};
  moved.dragged = true;
  apply(f, Collected{}, moved);
  ASSERT_TRUE(e->dragged_block.has_value());
  EXPECT_EQ(e->dragged_block->node, bass);
  // The offset is kept in screen units, measured from where the block rests.
  EXPECT_FLOAT_EQ(e->dragged_block->offset.first, dx);
  const std::vector<paint::Shape> ghosts = surface.background.of(paint::Shape::Kind::RectStroked);
  ASSERT_EQ(ghosts.size(), 1u);
  // The ghost sits on the cell the block would drop on, not under the pointer: its left edge is 5
  // + 1.4 × 144 = 206.6 and its top 7 + 1.4 × 36 = 57.4.
  const Rect want = to_screen(camera_of(*e), Rect{4 * 36, 1 * 36, 4 * 36 + 72, 1 * 36 + 72});
  EXPECT_FLOAT_EQ(ghosts[0].points[0].x, want.x0);
  EXPECT_FLOAT_EQ(ghosts[0].points[0].y, want.y0);
  EXPECT_FLOAT_EQ(ghosts[0].points[1].x, want.x1);
  EXPECT_FLOAT_EQ(ghosts[0].radius, 6.0f);  // round(4 × 1.4)
  EXPECT_EQ(ghosts[0].stroke.colour, Color32::stored(0x41, 0x42, 0x43, 0x47));
  EXPECT_FLOAT_EQ(ghosts[0].stroke.width, 1.0f);
  EXPECT_EQ(surface.cursors, (std::vector<bool>{false, true}));

  const size_t before = entries();
  // Keeps the moved rect, because the release works out the drop cell from it.
  Response stop = moved;
  stop.dragged = false;
  stop.drag_stopped = true;
  apply(f, Collected{}, stop);
  EXPECT_FALSE(e->dragged_block.has_value());
  EXPECT_EQ(node(bass).pos, (Pos{4, 1}));
  EXPECT_EQ(entries(), before + 1);
  EXPECT_EQ(last_label(), "move 1 block");
  // A plain move without an insertion target does not set the edited flag; the insertions below
  // do.
  EXPECT_FALSE(gathered.edited);
  e->undo();
  EXPECT_EQ(node(bass).pos, (Pos{2, 1}));
}

TEST_F(Apply, GhostRadiusFollowsTheZoomWithinAByte) {
  // 4 × 0.05 = 0.2 rounds down to square corners.
  EXPECT_FLOAT_EQ(ghost_radius(0.05f), 0.0f);
  EXPECT_FLOAT_EQ(ghost_radius(0.625f), 3.0f);  // 2.5 rounds away from zero
  EXPECT_FLOAT_EQ(ghost_radius(3.0f), 12.0f);
  // 4 × 100 = 400 is held at 255, the largest value a byte can take.
  EXPECT_FLOAT_EQ(ghost_radius(100.0f), 255.0f);
}

// Adds a cable from osc to filter and a loose block to drop on it. The members are initialised in
// this order, and the cable has to come last because it looks up ports on the blocks before it.
struct Inserting : Apply {
  NodeId osc = block(kRootId, "saw_osc", "osc");
  NodeId filter = block(kRootId, "svf", "filter");
  NodeId dropped = block(kRootId, "gain", "amp");
  Edge cable = wire(port(osc, PortDir::Output), port(filter, PortDir::Input));

  // `dropped` let go one cell right of where it rests, onto `target`.
  void drop_onto(place::DropTarget target) {
    // Clears the events of the wiring, so whatever is drained after the drop was sent by the drop.
    drain();
    e->insert_target = target;
    const Facts f = facts(dropped);
    Response r = area(f);
    // One cell at the starting zoom. The drop is therefore also a real move with its own history
    // entry, which the counts below include.
    r.rect = Rect{r.rect.x0 + 36, r.rect.y0, r.rect.x1 + 36, r.rect.y1};
    r.drag_stopped = true;
    apply(f, Collected{}, r);
    // The target is cleared whether or not the insertion succeeds, so a later drop cannot reuse
    // it.
    EXPECT_EQ(e->insert_target, place::DropTarget::none()) << "the target is taken";
  }
  bool has(const Edge& edge) const { return std::find(doc().edges.begin(), doc().edges.end(), edge) != doc().edges.end(); }
};

TEST_F(Inserting, ADropOnACableSplicesTheBlockIn) {
  const size_t before = entries();
  // The cable is replaced by two: from its source into the block, and from the block to its old
  // end.
  drop_onto(place::DropTarget::on_cable(cable, 2));
  EXPECT_FALSE(has(cable));
  EXPECT_TRUE(has(Edge{cable.from, port(dropped, PortDir::Input)}));
  EXPECT_TRUE(has(Edge{port(dropped, PortDir::Output), cable.to}));
  EXPECT_EQ(entries(), before + 2);  // the move, then the insertion
  EXPECT_TRUE(gathered.edited);
}

TEST_F(Inserting, ADropOnAnOutputInsertsAfterIt) {
  // The true marks an output socket. What the output fed before is now fed by the dropped block.
  drop_onto(place::DropTarget::on_socket(cable.from, true));
  EXPECT_TRUE(has(Edge{cable.from, port(dropped, PortDir::Input)}));
  EXPECT_TRUE(has(Edge{port(dropped, PortDir::Output), cable.to}));
}

TEST_F(Inserting, ADropOnAnInputFeedsIt) {
  // A sink of its own with nothing connected, so the cable found afterwards can only come from the
  // drop.
  const NodeId sink = block(kRootId, "gain", "sink");
  const PortId input = port(sink, PortDir::Input);
  drop_onto(place::DropTarget::on_socket(input, false));
  EXPECT_TRUE(has(Edge{port(dropped, PortDir::Output), input}));
}

TEST_F(Inserting, ARefusedInsertionKeepsTheMoveAndSaysWhy) {
  // The block's primary output already feeds something: no free primary path.
  wire(port(dropped, PortDir::Output), port(filter, PortDir::Input));
  // Counted after the extra cable, so the one entry expected below is the move alone.
  const size_t before = entries();
  const Pos was = node(dropped).pos;
  drop_onto(place::DropTarget::on_cable(cable, 2));
  EXPECT_EQ(entries(), before + 1);
  EXPECT_EQ(last_label(), "move 1 block");
  // Move and insertion are separate entries, so refusing the second leaves the first in place.
  EXPECT_EQ(node(dropped).pos, (Pos{was.x + 1, was.y}));
  EXPECT_TRUE(has(cable));
  const std::vector<std::string> said = statuses(drain());
  ASSERT_EQ(said.size(), 1u);
  // rfind with position 0 tests for a prefix, which leaves the wording of the reason free.
  EXPECT_EQ(said[0].rfind("can't insert amp: ", 0), 0u) << said[0];
  EXPECT_FALSE(gathered.edited);
}

// ---- Pattern bank, library, swap ----

TEST_F(Apply, PatternPicksDuplicateOrSelectByName) {
  Collected select;
  select.pattern_pick = Collected::PatternSelect{"chorus"};
  apply(lead, select);
  EXPECT_EQ(node(lead).pattern_name, "chorus");
  // Counted after the select, so only the duplicate can account for the one extra slot.
  const size_t slots = node(lead).pattern_slots().size();
  Collected copy;
  copy.pattern_pick = Collected::PatternDuplicate{};
  apply(lead, copy);
  EXPECT_EQ(node(lead).pattern_slots().size(), slots + 1);
  EXPECT_NE(node(lead).pattern_name, "chorus") << "the copy is selected";
}

TEST_F(Apply, LoadAndSwapPicksOpenTheBrowserForTheirBlock) {
  Collected load;
  load.library_pick = Collected::LibraryPick::Load;
  apply(bass, load);
  EXPECT_FALSE(e->browser_open) << "an oscillator holds no pattern to replace";
  // Load and swap share one browser. Opening it for one purpose must clear the target of the
  // other, which is checked in both directions.
  e->swap_target = bass;
  apply(lead, load);
  EXPECT_TRUE(e->browser_open);
  EXPECT_EQ(e->browser.load_target, lead);
  EXPECT_FALSE(e->swap_target.has_value());

  e->browser_open = false;
  Collected swap;
  swap.swap_kind = true;
  apply(drums, swap);
  EXPECT_FALSE(e->browser_open) << "a subgrid is not retyped";
  apply(bass, swap);
  EXPECT_TRUE(e->browser_open);
  EXPECT_EQ(e->swap_target, bass);
  EXPECT_FALSE(e->browser.load_target.has_value());

  // The save prompt is its seam's.
  std::vector<NodeId> saved;
  ApplySeams seams;
  // Given to the apply as a hook, so the test sees the request for the prompt without opening one.
  seams.open_block_save_prompt = [&](Editor&, NodeId block) { saved.push_back(block); };
  Collected save;
  save.library_pick = Collected::LibraryPick::Save;
  const Facts f = facts(lead);
  apply_block_frame(*e, view, f, save, area(f), seams);
  EXPECT_EQ(saved, std::vector<NodeId>{lead});
}

// ---- The seams of other parts ----

TEST_F(Apply, ExpressionAndCurveEditsGoThroughTheirSeamsAndAreRecorded) {
  const NodeId clip = block(kRootId, "clip", "clip 1");
  const ControlId lane = node(clip).notes.front().control;
  ApplySeams seams;
  seams.with_expr = [](const NoteLane& notes, const body::ExprEdit&) {
    NoteLane changed = notes;
    // Adds one note, so the longer lane in the document proves that the seam's result was stored
    // and not the original.
    changed.notes.push_back(NoteEvent{0, 1, 0.5f, std::nullopt, std::nullopt});
    return std::optional<NoteLane>(changed);
  };
  std::vector<ApplyStep> body;
  seams.body_step = [&](Editor&, ApplyStep step, const Facts&, Collected& c) {
    body.push_back(step);
    // A body's drag that sets a knob hands it to the knob values.
    if (step == ApplyStep::DragEdit) c.param_sets.emplace_back(ControlId{0}, 0.0f);
  };
  const size_t notes = node(clip).note_lane(lane)->notes.size();
  const size_t start = entries();
  Collected c;
  c.expr_edit = {{lane, body::ExprEdit{}}};
  c.curve_edit = {{ControlId{0}, body::CurveEdit{}}};  // no curve seam: nothing
  c.grab = Collected::Grab{};
  c.drag_edit = body::BodyEdit{};
  c.drag_released = true;
  const Facts f = facts(clip);
  apply_block_frame(*e, view, f, c, area(f), seams);
  EXPECT_EQ(node(clip).note_lane(lane)->notes.size(), notes + 1);
  EXPECT_EQ(entries(), start + 2);  // the notes, then the knob the drag handed on
  EXPECT_EQ(node(clip).param(ControlId{0}), 0.0f);
  // Only the steps with something in the record are called, in step order. The click and
  // double-click steps do not appear.
  EXPECT_EQ(body, (std::vector<ApplyStep>{ApplyStep::Grab, ApplyStep::DragEdit, ApplyStep::DragRelease}));

  // A lane the block lacks: nothing.
  Collected missing;
  // The seam would add a note to any lane it is given, so an unchanged count shows that a missing
  // lane never leads to a commit.
  missing.expr_edit = {{ControlId{999}, body::ExprEdit{}}};
  apply_block_frame(*e, view, f, missing, area(f), seams);
  EXPECT_EQ(entries(), start + 2);
}

// ---- Colour ----

TEST_F(Apply, AColourPickRecoloursTheSelectionWhenTheBlockIsInIt) {
  const Color red{200, 10, 10}, blue{10, 10, 200};
  // A pick on a selected block colours the whole selection, here bass and lfo1. A pick on lfo2,
  // which is outside it, colours that block alone and leaves the others red.
  e->selection.set_nodes(std::vector<NodeId>{bass, lfo1});
  Collected in;
  in.recolor = Collected::Recolor{red};
  apply(bass, in);
  EXPECT_EQ(node(bass).color, red);
  EXPECT_EQ(node(lfo1).color, red);
  Collected out;
  out.recolor = Collected::Recolor{blue};
  apply(lfo2, out);
  EXPECT_EQ(node(lfo2).color, blue);
  EXPECT_EQ(node(bass).color, red);
}

}  // namespace vesk::editor::canvas::apply_test
