// The block frame application: one block's interactions of a frame, step by step.

#include "vesk_view/canvas/apply.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "vesk_editor/canvas/camera.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/place/spawn.hpp"
#include "vesk_node/pattern.hpp"
#include "vesk_node/record.hpp"

namespace vesk::editor::canvas {

namespace {

// Canvas units per grid cell. `ghost_rect` multiplies a cell by it, so cell (2, 1) lies 72 right
// of and 36 below `facts.origin`.
constexpr float kApplyCell = 36.0f;

Pos layer_pos(Pt p) { return Pos{p.x, p.y}; }

// Mapping two opposite corners is enough because the transform is an offset and one scale, so a
// rectangle's sides stay parallel to the axes.
Rect layer_rect(const paint::Transform& t, const Rect& r) {
  const Pt a = t.apply(Pt{r.x0, r.y0});
  const Pt b = t.apply(Pt{r.x1, r.y1});
  return Rect{a.x, a.y, b.x, b.y};
}

// The three points take the whole transform, while the radius is a length and takes the scale
// alone. `climb` is a copy, so the collected route keeps its layer coordinates.
cables::Climb layer_climb(const paint::Transform& t, cables::Climb climb) {
  climb.knee = t.apply(climb.knee);
  climb.foot = t.apply(climb.foot);
  climb.tip = t.apply(climb.tip);
  climb.radius *= t.scale;
  return climb;
}

// Empties one of the record's lists, keeping its room: a record written again frame after frame
// (what a block at rest hands on) then allocates nothing.
template <class T>
void release(std::vector<T>& list) {
  list.clear();
}

// An edit may have removed a cable while a drag still names it, so `follow_cable_amount` asks this
// before it starts a drag or restores an amount.
bool holds_cable(const Document& doc, const Edge& cable) {
  return std::find(doc.edges.begin(), doc.edges.end(), cable) != doc.edges.end();
}

// `ApplyStep::CableDrag`: a cable's amount follows the pointer, written live.
void follow_cable_amount(BlockOps& ops, Editor& editor, const Edge& cable, float amount) {
  // A reference into the editor: what is assigned here lasts from frame to frame until
  // `commit_cable_amount` takes it.
  EdgeDrag& drag = editor.edge_drag;
  // True on the first frame of a drag, and also when the pointer has gone over to another cable
  // without a release in between.
  if (!drag.active || drag.edge != cable) {
    const Document& doc = editor.builder.doc();
    if (!holds_cable(doc, cable)) return;
    // A drag of another cable that never saw its release gives its cable back its start amount,
    // so no unrecorded amount outlives it.
    if (drag.active && holds_cable(doc, drag.edge) && doc.edge_amount(drag.edge) != drag.start) {
      // With cable A dragged from 0.5 to 0.8 and then cable B seized, A is written back to 0.5
      // here before `drag` is overwritten and its start amount lost.
      ops.set_edge_amount_unrecorded(drag.edge, drag.start);
      ops.emit(EditorEvent::EdgeDepth{drag.edge, drag.start, false});
    }
    // Read again: the write above may have given the builder a document of its own.
    const float now = editor.builder.doc().edge_amount(cable);
    // Start and latest begin equal, so a release before any movement counts as no change in
    // `commit_cable_amount`.
    drag = EdgeDrag{true, cable, now, now};
  }
  // A pointer at rest reports the same amount again; stopping here spares the document a write and
  // the listeners an event.
  if (amount == drag.latest) return;
  drag.latest = amount;
  ops.set_edge_amount_unrecorded(cable, amount);
  ops.emit(EditorEvent::EdgeDepth{cable, amount, false});
}

// `ApplyStep::CableRelease`: the whole drag becomes one entry from its start amount to its last.
void commit_cable_amount(BlockOps& ops, Editor& editor) {
  // The drag is taken out of the editor before anything else, so it is over on each path below,
  // the early return included.
  const EdgeDrag drag = std::exchange(editor.edge_drag, EdgeDrag{});
  // A drag that never moved the amount leaves no entry that would undo nothing.
  if (!drag.active || drag.latest == drag.start) return;
  // The live writes have already left the document at the last amount. For a drag from 0.2 to 0.7
  // the document holds 0.7, so 0.2 is put back first and the recorded change then runs from 0.2 to
  // 0.7, which lets undo return to 0.2.
  ops.set_edge_amount_unrecorded(drag.edge, drag.start);
  ops.commit_edge_amount(drag.edge, drag.latest);
}

// `ApplyStep::AssignTarget`: the assign source feeds the clicked knob socket, replacing the cables
// into it, all in one transaction.
void assign_target(BlockOps& ops, Editor& editor, FrameView& view, const Facts& facts, const Collected& collected,
               PortId target) {
  const Document& doc = editor.builder.doc();
  // This check stands before the look at `editor.assign`, so clicking a socket that takes no cable
  // explains itself even when no assignment is under way.
  for (const ModSocket& socket : collected.mod_sockets) {
    if (socket.port != target || socket.cable_socket) continue;
    const NodeRecord* record = doc.node(facts.node);
    ops.emit(EditorEvent::Status{no_cable_socket(record ? record->name : "", socket.knob ? socket.knob->name : "")});
    return;
  }
  // Nothing happens without a chosen source, or when the click lands on the source port itself.
  if (!editor.assign || *editor.assign == target) return;
  const PortId source = *editor.assign;
  const std::optional<NodeId> from = doc.port_owner(source);
  const std::optional<NodeId> to = doc.port_owner(target);
  // Two ports that both lack an owning block are turned away as well; a pair with one owner
  // missing may go on.
  if ((from && to && *from == *to) || (!from && !to)) return;  // a block never modulates itself
  const NodeId scope = editor.current_scope();
  // The cables to replace are copied out first, because each Disconnect below changes `doc.edges`
  // and would upset a loop running over it.
  std::vector<Edge> into;
  for (const Edge& cable : doc.edges)
    if (cable.to == target) into.push_back(cable);
  ops.begin("connect");
  // Holds the first refusal from either kind of command. One is enough to roll the whole
  // transaction back, so a refused Connect also brings back the cables already disconnected.
  std::optional<ApplyError> refused;
  for (const Edge& cable : into) {
    ApplyResult done = ops.apply_in(scope, cmd::Disconnect{cable});
    if (!done) {
      refused = std::move(done).error();
      break;
    }
  }
  // Connecting comes after the old cables are gone, and is skipped if one of them could not be
  // removed.
  if (!refused) {
    ApplyResult done = ops.apply_in(scope, cmd::Connect{source, target});
    if (!done) refused = std::move(done).error();
  }
  if (refused) {
    ops.rollback();
    ops.emit(EditorEvent::Status{fmt::format("can't connect: {}", refused->text())});
    return;
  }
  ops.commit();
  view.gathered.edited = true;
}

// `ApplyStep::OutputPick`: a root output's routing.
void route_output_pick(BlockOps& ops, const Editor& editor, const Facts& facts, const Collected::OutputPick& pick) {
  // `facts.exterior` is dereferenced just below, so a block without one must leave here.
  if (std::holds_alternative<std::monostate>(pick) || !facts.exterior) return;
  const auto& [name, index] = *facts.exterior;
  const std::optional<shell::OutputRig>& rig = editor.output_rig;
  // Points into `rig->rows`, at the first row bound to this output; it stays null when there is no
  // rig or no such row.
  const shell::OutputBinding* current = nullptr;
  if (rig) {
    for (const shell::OutputBinding& row : rig->rows)
      if (row.binds(name, index)) {
        current = &row;
        break;
      }
  }
  // The channel an output starts from when none is chosen: index 0 gives 0, index 1 gives 2, index
  // 3 gives 6. The index is widened first so that the doubling is done in 64 bits.
  const uint64_t paired = 2 * static_cast<uint64_t>(index);
  if (std::holds_alternative<Collected::OutputDefault>(pick)) {
    ops.emit(EditorEvent::RouteOutput{name, std::nullopt, paired});
  } else if (const auto* device = std::get_if<Collected::OutputDevice>(&pick)) {
    // Picking the device the output is already bound to keeps its present channel; another device
    // starts at the paired channel.
    const uint64_t channel = current && current->device == device->name ? current->channel : paired;
    ops.emit(EditorEvent::RouteOutput{name, device->name, channel});
  } else if (const auto* channel = std::get_if<Collected::OutputChannel>(&pick)) {
    // A channel pick names no device, so the route uses the rig's active one and there is nothing
    // to send without it.
    if (!rig || !rig->active) return;
    ops.emit(EditorEvent::RouteOutput{name, rig->active->first, channel->first});
  }
}

// `ApplyStep::KnobValues`: knob values, with the companions a flipped sync switch carries.
void apply_knob_values(BlockOps& ops, Editor& editor, FrameView& view, const Facts& facts,
               std::vector<std::pair<ControlId, float>>& sets) {
  const NodeRecord* record = editor.builder.doc().node(facts.node);
  if (!record) return;
  // The count before companions are appended. The loop stops at it, so a companion is not itself
  // examined for a further one, and indexing rather than iterating keeps the loop valid when
  // `sets` grows.
  const size_t own = sets.size();
  if (const ModuleSpec* spec = editor.registry->get(record->kind)) {
    for (size_t i = 0; i < own; ++i) {
      const auto carried = carried_across_sync(*spec, *record, sets[i].first.value, sets[i].second, editor.tempo);
      if (!carried) continue;
      // A value already in the list for the same control wins over the carried one, so no control
      // is added twice.
      const bool named = std::any_of(sets.begin(), sets.end(),
                                     [&](const auto& set) { return set.first.value == carried->first; });
      if (!named) sets.emplace_back(ControlId{carried->first}, carried->second);
    }
  }
  // A flipped sync switch is recorded at once with its companion, even while a button is held:
  // the knob drag in flight keeps one knob, so live writes of two would leave the companion out of
  // the history and the drag's record holding the companion's value.
  const bool held = view.surface.buttons_down() && sets.size() == own;
  // One knob turned with a button down gives `held` true and a live write without a transaction. A
  // sync switch with its companion has `own` 1 and size 2, so `held` is false and both values go
  // into one "set param" entry.
  const bool grouped = sets.size() >= 2 && !held;
  if (grouped) ops.begin("set param");
  for (const auto& [control, value] : sets) ops.set_value(ParamRef{facts.node, control}, held, value);
  if (grouped) ops.commit();
}

// `ApplyStep::BlockMove`: the block area's own drag moves the block.
void move_dragged_block(BlockOps& ops, Editor& editor, FrameView& view, const Facts& facts, const Response& response) {
  const NodeId block = facts.node;
  // The three flags are tested one after another rather than as alternatives, so a response
  // carrying several of them in one frame has each handled in order: start, drag, stop.
  if (response.drag_started) {
    editor.drag_begun = block;
    ops.grab_cursor(false);
  }
  const Camera camera = camera_of(editor);
  if (response.dragged) {
    ops.grab_cursor(true);
    // The offset is how far the block's rectangle in this frame lies from its resting place in
    // `facts.screen`.
    editor.dragged_block =
        Editor::MovedBlock{block, {response.rect.x0 - facts.screen.x0, response.rect.y0 - facts.screen.y0}};
    // The outline takes its cell from `drop_cell`, the same function the release uses, so it shows
    // the cell the drop will ask for.
    const Rect ghost = ghost_rect(camera, facts, drop_cell(camera, facts, response));
    view.surface.painter().rect_stroked(paint::Rect{ghost.x0, ghost.y0, ghost.x1, ghost.y1},
                                        ghost_radius(camera.zoom), paint::Stroke{1.0f, kGhostOutline});
  }
  // While the drag goes on, just the preview state above changes; the document is first touched at
  // the release.
  if (!response.drag_stopped) return;
  editor.dragged_block.reset();
  const Pos cell = drop_cell(camera, facts, response);
  // The move is made before the transaction below begins, so rolling back a refused insertion does
  // not by itself take the move back.
  const bool placed = ops.drop_block(block, cell);
  // The target is emptied whether or not the drop was accepted, so it cannot linger into the next
  // drag.
  const place::DropTarget target = std::exchange(editor.insert_target, place::DropTarget::none());
  if (!placed || target.kind == place::DropTarget::Kind::None) return;
  const NodeId scope = facts.scope;
  // The label is a string of its own, so it can still be used in the message after the edits or
  // the rollback.
  const std::string label = Editor::node_label(editor.builder.doc(), block);
  ops.begin(fmt::format("insert {}", label));
  EditDone done = dorvek::Ok{};
  switch (target.kind) {
    case place::DropTarget::Kind::Cable: done = ops.splice(scope, target.cable, block); break;
    case place::DropTarget::Kind::Input: {
      // The dropped cell is the fallback. The mixer's cell replaces it when the target port has an
      // owner and `mixer_cell` finds a place.
      Pos at = cell;
      if (const std::optional<NodeId> owner = editor.builder.doc().port_owner(target.port))
        if (const std::optional<Pos> mixer = ops.mixer_cell(scope, *owner)) at = *mixer;
      done = ops.drop_on_input(scope, target.port, at, block);
      break;
    }
    case place::DropTarget::Kind::Output: done = ops.insert_after_output(scope, target.port, block); break;
    case place::DropTarget::Kind::None: break;
  }
  if (!done) {
    ops.rollback();
    ops.emit(EditorEvent::Status{fmt::format("can't insert {}: {}", label, done.error().text())});
    return;
  }
  ops.commit();
  view.gathered.edited = true;
}

}  // namespace

// Both a click on such a socket and the refusals gathered for the frame take their text from here,
// so the two read alike. For "Osc" and "Pitch" it gives "Osc · Pitch is not modulatable — no cable
// socket".
std::string no_cable_socket(std::string_view block, std::string_view knob) {
  return fmt::format("{} \u00b7 {} is not modulatable \u2014 no cable socket", block, knob);
}

// One lane is singular and any other count plural, zero included: (false, 1) gives "randomize — 1
// lane" and (true, 0) gives "randomize (full range) — 0 lanes".
std::string randomize_status(bool full_range, size_t lanes) {
  return fmt::format("{} \u2014 {} lane{}", full_range ? "randomize (full range)" : "randomize", lanes,
                     lanes == 1 ? "" : "s");
}

// The offset is chosen so that the corner of `facts.rect`, once scaled, lands on the corner of
// `response.rect`. At zoom 2 with corners 10 and 100 the offset is 80, and 80 + 2 × 10 = 100.
// Positions mapped through it therefore follow a block that is being dragged.
paint::Transform block_layer(const Facts& facts, const Response& response, float zoom) {
  return paint::Transform{{response.rect.x0 - zoom * facts.rect.x0, response.rect.y0 - zoom * facts.rect.y0}, zoom};
}

// Goes from the screen to the canvas, then to a position relative to `facts.origin`, since cells
// are counted from that origin and not from the canvas's own.
Pos drop_cell(const Camera& camera, const Facts& facts, const Response& response) {
  const Pt corner = to_canvas(camera, Pt{response.rect.x0, response.rect.y0});
  return place::cell_of(corner.x - facts.origin.x, corner.y - facts.origin.y);
}

// The way back from a cell to the screen: with an origin of 100, cell 2 starts at 100 + 36 × 2 =
// 172 on the canvas. The size comes from `facts.rect`, in canvas units, and is scaled along with
// the corner.
Rect ghost_rect(const Camera& camera, const Facts& facts, Pos cell) {
  const float x = facts.origin.x + kApplyCell * cell.x;
  const float y = facts.origin.y + kApplyCell * cell.y;
  return to_screen(camera, Rect{x, y, x + facts.rect.width(), y + facts.rect.height()});
}

// A whole number within 0 … 255: zoom 1.5 gives 6, zoom 0.1 rounds 0.4 down to 0, and zoom 100 is
// held at 255.
float ghost_radius(float zoom) { return std::clamp(std::round(4.0f * zoom), 0.0f, 255.0f); }

// The order of the steps matters. Geometry is gathered first, then edits are applied, and the
// block's own move comes last. `facts` and `c` describe the block as it was drawn while the
// document may change between steps, so many steps ask `live()` again instead of keeping an
// earlier record. Apart from a few that run each time, a step is announced through `ops.step` just
// when its input is present.
void apply_block_frame(BlockOps& ops, Editor& editor, FrameView& view, const Facts& facts, Collected& c,
                       const Response& response) {
  const NodeId block = facts.node;
  const NodeId scope = facts.scope;
  Gathered& gathered = view.gathered;
  // The block as the document holds it now: an earlier step or block may have removed it.
  const auto live = [&]() -> const NodeRecord* { return editor.builder.doc().node(block); };

  if (!std::holds_alternative<std::monostate>(c.pattern_pick)) {
    ops.step(ApplyStep::PatternPick);
    if (std::holds_alternative<Collected::PatternDuplicate>(c.pattern_pick))
      ops.pattern_command(cmd::DuplicatePattern{block, std::nullopt});
    else if (const auto* select = std::get_if<Collected::PatternSelect>(&c.pattern_pick))
      ops.select_pattern_named(block, select->name);
  }

  ops.step(ApplyStep::LayerTransform);
  // One transform serves the sockets, anchor, routes and opaque areas below, so they agree with
  // each other and with `response.rect`.
  const paint::Transform layer = block_layer(facts, response, editor.zoom);

  if (!c.sockets.empty()) {
    ops.step(ApplyStep::Sockets);
    for (const Collected::Socket& socket : c.sockets)
      gathered.sockets.insert_or_assign(socket.port, place::Socket{layer_pos(layer.apply(socket.at)), socket.output});
  }
  if (c.anchor) {
    ops.step(ApplyStep::Anchor);
    gathered.anchors.push_back(place::Phantom{block, layer_pos(layer.apply(c.anchor->at)), c.anchor->output});
  }
  if (!c.routes.empty()) {
    ops.step(ApplyStep::Routes);
    for (const auto& [cable, climb] : c.routes) gathered.route_overrides.insert_or_assign(cable, layer_climb(layer, climb));
  }
  if (!c.opaque.empty()) {
    ops.step(ApplyStep::Opaque);
    for (const Rect& r : c.opaque) gathered.rects.push_back(layer_rect(layer, r));
  }
  // An empty field is stored too when this block held the entry, which closes it. A block that
  // neither has nor held one must not touch `editor.entry`, which may belong to another.
  if (c.field || facts.holds_field) {
    ops.step(ApplyStep::Field);
    editor.entry = std::move(c.field);
  }
  if (c.cable_drag) {
    ops.step(ApplyStep::CableDrag);
    follow_cable_amount(ops, editor, c.cable_drag->first, c.cable_drag->second);
  }
  // Runs after the drag step, so when the last movement and the release fall in one frame, the
  // commit already sees the final amount.
  if (c.cable_released) {
    ops.step(ApplyStep::CableRelease);
    commit_cable_amount(ops, editor);
  }
  if (c.assign_clicked) {
    ops.step(ApplyStep::AssignControl);
    // A second click on the control of the block that is the current source ends the assignment;
    // otherwise this block becomes the source.
    if (editor.assign && facts.assign_source && *editor.assign == *facts.assign_source) ops.cancel_assign();
    else ops.begin_assign(block);
  }
  if (c.assign_to) {
    ops.step(ApplyStep::AssignTarget);
    assign_target(ops, editor, view, facts, c, *c.assign_to);
  }
  if (!c.typed_amounts.empty()) {
    ops.step(ApplyStep::TypedAmounts);
    for (const auto& [cable, amount] : c.typed_amounts) ops.commit_edge_amount(cable, amount);
  }
  const bool refuses = std::any_of(c.mod_sockets.begin(), c.mod_sockets.end(),
                                   [](const ModSocket& s) { return !s.cable_socket; });
  if (refuses) {
    ops.step(ApplyStep::Refusals);
    const NodeRecord* record = live();
    // Looked up once and possibly null, in which case the message has an empty block name. A later
    // refusal for the same port replaces the earlier one.
    for (const ModSocket& socket : c.mod_sockets)
      if (!socket.cable_socket)
        gathered.refusals.insert_or_assign(
            socket.port, no_cable_socket(record ? record->name : "", socket.knob ? socket.knob->name : ""));
  }
  ops.step(ApplyStep::ModSockets);
  gathered.mod_sockets.insert(facts.knob_sockets.begin(), facts.knob_sockets.end());

  ops.step(ApplyStep::BlockRect);
  // This is the rectangle as the frame showed it; the move step further down does not update it
  // when the block lands in another cell.
  gathered.block_rects.insert_or_assign(block, response.rect);
  if (facts.is_shell) gathered.shells.emplace_back(block, response.rect);

  if (!std::holds_alternative<std::monostate>(c.output_pick)) {
    ops.step(ApplyStep::OutputPick);
    if (live()) route_output_pick(ops, editor, facts, c.output_pick);
  }
  if (c.library_pick != Collected::LibraryPick::None) {
    ops.step(ApplyStep::LibraryPick);
    if (const NodeRecord* record = live()) {
      if (c.library_pick == Collected::LibraryPick::Save) {
        ops.open_block_save_prompt(block);
      } else if (holds_pattern(editor.registry->arrays(record->kind))) {
        ops.open_load_browser(block);
      }
    }
  }
  if (c.rename) {
    ops.step(ApplyStep::Rename);
    if (live()) ops.rename_node(block, *c.rename);
  }
  if (c.array_replace) {
    ops.step(ApplyStep::ArrayReplace);
    // The values are moved out, leaving the optional engaged around an emptied list; the release
    // step at the end resets it.
    if (live()) ops.commit_pattern(scope, ParamRef{block, c.array_replace->first}, std::move(c.array_replace->second));
  }
  if (c.randomize) {
    ops.step(ApplyStep::Randomize);
    if (live()) {
      const Collected::Randomize& r = *c.randomize;
      // The seed is drawn through `ops` and handed back to it, so the implementation of `BlockOps`
      // decides the outcome and can make it repeatable.
      const uint64_t seed = ops.fresh_seed();
      const std::vector<std::string> lanes =
          ops.randomize_node(block, r.all ? std::nullopt : std::optional<ControlId>(r.lane), r.full_range, seed);
      ops.emit(EditorEvent::Status{randomize_status(r.full_range, lanes.size())});
    }
  }
  if (c.warp_pick) {
    ops.step(ApplyStep::WarpPick);
    if (live()) {
      Message said = ops.warp_sample(block, *c.warp_pick);
      if (said.warning) ops.emit(EditorEvent::StatusWarning{std::move(said.text)});
      else ops.emit(EditorEvent::Status{std::move(said.text)});
    }
  }
  if (c.cell_set) {
    ops.step(ApplyStep::CellSet);
    if (live()) {
      const Collected::CellSet& set = *c.cell_set;
      std::vector<float> values = ops.array_of(block, set.array);
      // The array is read afresh and may be shorter than the one the index was taken from; an
      // index beyond its end changes nothing.
      if (set.index < values.size()) {
        values[set.index] = set.value;
        ops.commit_pattern(scope, ParamRef{block, set.array}, std::move(values));
      }
    }
  }
  if (c.expr_edit) {
    ops.step(ApplyStep::ExprEdit);
    // Each link may be absent: the block, the lane, or a changed lane from `with_expr`. The lane
    // is committed when all three are there.
    if (const NodeRecord* record = live())
      if (const NoteLane* lane = record->note_lane(c.expr_edit->first))
        if (std::optional<NoteLane> changed = ops.with_expr(*lane, c.expr_edit->second))
          ops.commit_notes(scope, ParamRef{block, c.expr_edit->first}, std::move(*changed));
  }
  if (c.curve_edit) {
    ops.step(ApplyStep::CurveEdit);
    // The present sequence may itself be absent and is passed on as such; a commit follows when
    // `with_curve` returns one.
    if (live())
      if (std::optional<Sequence> changed = ops.with_curve(
              Editor::sequence_of(editor.builder.doc(), block, c.curve_edit->first), c.curve_edit->second))
        ops.commit_sequence(scope, ParamRef{block, c.curve_edit->first}, std::move(*changed));
  }
  if (c.focus) {
    ops.step(ApplyStep::Focus);
    editor.signal_source = block;
  }
  if (c.select_click) {
    ops.step(ApplyStep::PressSelection);
    if (live()) {
      // The flag's value picks the mode: true toggles this block and leaves the others alone,
      // false leaves it as the one selected block.
      if (*c.select_click) {
        editor.selection.toggle(block);
      } else {
        editor.selection.clear();
        editor.selection.set_nodes(std::span<const NodeId>(&block, 1));
      }
    }
  }
  // An undo click also passes through here, so the stale drag is dealt with before the undo itself
  // runs in the next step.
  if (c.double_click_edit || c.double_click_field || c.undo_click) {
    ops.step(ApplyStep::StaleDrag);
    ops.body_step(ApplyStep::StaleDrag, facts, c);
  }
  if (c.undo_click) {
    ops.step(ApplyStep::DoubleClickUndo);
    ops.body_step(ApplyStep::DoubleClickUndo, facts, c);
  }
  // Grab, drag, click and release follow in this order, so a gesture that begins and ends within
  // one frame is still applied from its start to its end.
  if (c.grab) {
    ops.step(ApplyStep::Grab);
    ops.body_step(ApplyStep::Grab, facts, c);
  }
  if (c.wave_view) {
    ops.step(ApplyStep::WaveView);
    if (live()) ops.set_wave_view(block, c.wave_view->first, c.wave_view->second);
  }
  if (c.drag_edit) {
    ops.step(ApplyStep::DragEdit);
    ops.body_step(ApplyStep::DragEdit, facts, c);
  }
  if (c.click_edit) {
    ops.step(ApplyStep::ClickEdit);
    ops.body_step(ApplyStep::ClickEdit, facts, c);
  }
  if (c.drag_released) {
    ops.step(ApplyStep::DragRelease);
    ops.body_step(ApplyStep::DragRelease, facts, c);
  }
  if (!c.param_sets.empty()) {
    ops.step(ApplyStep::KnobValues);
    apply_knob_values(ops, editor, view, facts, c.param_sets);
  }
  if (c.pack || c.auto_layout || c.swap_kind) {
    ops.step(ApplyStep::LayoutPicks);
    if (c.pack) ops.pack_selection();
    if (c.auto_layout) ops.auto_layout_selection();
    // `live()` is called after packing and layout, which may have edited the document. A block of
    // kind "subgrid" is not offered a swap.
    if (const NodeRecord* record = live(); c.swap_kind && record && record->kind != "subgrid") {
      ops.open_swap_browser(block);
    }
  }
  if (c.recolor) {
    ops.step(ApplyStep::ColourPick);
    if (live()) {
      // A block inside the selection passes its colour to the whole selection; one outside it is
      // coloured alone and the selection keeps its colours.
      if (editor.selection.contains(block)) ops.recolor_selection(c.recolor->colour);
      else ops.recolor_nodes(block, c.recolor->colour);
    }
  }
  if (response.drag_started || response.dragged || response.drag_stopped) {
    ops.step(ApplyStep::BlockMove);
    move_dragged_block(ops, editor, view, facts, response);
  }

  ops.step(ApplyStep::Release);
  // Without this, a record handed on to another frame would have its values applied a second time.
  release(c.param_sets);
  release(c.typed_amounts);
  release(c.sockets);
  release(c.routes);
  release(c.mod_sockets);
  release(c.opaque);
  // Still engaged after its values were moved out above, so it has to be reset or an empty list
  // would be committed when the record is used again.
  c.array_replace.reset();
}

void apply_block_frame(Editor& editor, FrameView& view, const Facts& facts, Collected& collected,
                       const Response& response, const ApplySeams& seams) {
  EditorOps ops(editor, view, seams);
  apply_block_frame(ops, editor, view, facts, collected, response);
}

std::function<void(Editor&, FrameView&, const Facts&, Collected&, const Response&)> block_frame_seam(
    ApplySeams seams) {
  // The closure owns the seams, so the returned function can outlive the caller's copy and be
  // called once per block.
  return [seams = std::move(seams)](Editor& editor, FrameView& view, const Facts& facts, Collected& collected,
                                    const Response& response) {
    apply_block_frame(editor, view, facts, collected, response, seams);
  };
}

// ---- The operations over the editor ---------------------------------------------------------

void EditorOps::emit(EditorEvent event) { editor_.emit(std::move(event)); }

void EditorOps::pattern_command(const EditCommand& command) { (void)editor_.pattern_command(command); }

void EditorOps::select_pattern_named(NodeId block, std::string_view name) {
  (void)editor_.select_pattern_named(block, name);
}

void EditorOps::set_edge_amount_unrecorded(const Edge& cable, float amount) {
  (void)editor_.builder.set_edge_amount_unrecorded(cable, amount);
}

void EditorOps::commit_edge_amount(const Edge& cable, float amount) { editor_.commit_edge_amount(cable, amount); }

void EditorOps::begin_assign(NodeId block) { (void)editor_.begin_assign(block); }

void EditorOps::cancel_assign() { editor_.cancel_assign(); }

// Each transaction begun by a step is recorded under the human author, as these are the user's own
// interactions.
void EditorOps::begin(std::string label) { editor_.builder.begin(Author::human(), std::move(label)); }

ApplyResult EditorOps::apply_in(NodeId scope, const EditCommand& command) {
  return editor_.builder.apply_in(scope, command);
}

void EditorOps::commit() { (void)editor_.builder.commit(); }

void EditorOps::rollback() { editor_.builder.rollback(); }

void EditorOps::open_block_save_prompt(NodeId block) {
  // A seam that was not set is an empty function, and calling one throws; here it means that no
  // prompt opens.
  if (seams_.open_block_save_prompt) seams_.open_block_save_prompt(editor_, block);
}

void EditorOps::open_load_browser(NodeId block) { editor_.open_load_browser(block); }

void EditorOps::open_swap_browser(NodeId block) { editor_.open_swap_browser(block); }

void EditorOps::rename_node(NodeId block, std::string_view name) { editor_.rename_node(block, name); }

void EditorOps::commit_pattern(NodeId scope, const ParamRef& lane, std::vector<float> values) {
  editor_.commit_pattern(scope, lane, std::move(values));
}

uint64_t EditorOps::fresh_seed() { return Dice::fresh(); }

std::vector<std::string> EditorOps::randomize_node(NodeId block, std::optional<ControlId> only, bool full_range,
                                                   uint64_t seed) {
  // The stream is built anew from the seed on each call, so no state carries over from one
  // randomize to the next.
  randomize::Stream dice{seed};
  return editor_.randomize_node(block, only, full_range, dice);
}

Message EditorOps::warp_sample(NodeId block, bool warp) { return editor_.warp_sample(block, warp); }

std::vector<float> EditorOps::array_of(NodeId block, ControlId array) { return editor_.array_of(block, array); }

std::optional<NoteLane> EditorOps::with_expr(const NoteLane& lane, const body::ExprEdit& edit) {
  // Without the seam the result is empty, which the expression step reads as no change and commits
  // nothing. `with_curve` follows the same rule.
  return seams_.with_expr ? seams_.with_expr(lane, edit) : std::nullopt;
}

void EditorOps::commit_notes(NodeId scope, const ParamRef& lane, NoteLane notes) {
  (void)editor_.commit_notes(scope, lane, std::move(notes));
}

std::optional<Sequence> EditorOps::with_curve(const std::optional<Sequence>& curve, const body::CurveEdit& edit) {
  return seams_.with_curve ? seams_.with_curve(curve, edit) : std::nullopt;
}

void EditorOps::commit_sequence(NodeId scope, const ParamRef& lane, Sequence sequence) {
  editor_.commit_sequence(scope, lane, std::move(sequence));
}

void EditorOps::body_step(ApplyStep step, const Facts& facts, Collected& collected) {
  // All the steps delegated to the block's body come through here; with no seam set they are still
  // announced but have no effect.
  if (seams_.body_step) seams_.body_step(editor_, step, facts, collected);
}

void EditorOps::set_wave_view(NodeId block, float start, float span) { editor_.set_wave_view(block, start, span); }

// The flag turns round on the way: `live` means the drag is still going on, while
// `ValueMode::drag` is given true for a value that is final.
void EditorOps::set_value(const ParamRef& knob, bool live, float value) {
  (void)editor_.set_value(ValueTarget::knob(knob), ValueMode::drag(!live), value);
}

void EditorOps::pack_selection() { (void)editor_.pack_selection(); }

void EditorOps::auto_layout_selection() { (void)editor_.auto_layout_selection(); }

void EditorOps::recolor_selection(std::optional<Color> colour) { (void)editor_.recolor_selection(colour); }

// The span covers the parameter itself, so it is valid for the length of this call and no longer.
void EditorOps::recolor_nodes(NodeId block, std::optional<Color> colour) {
  (void)editor_.recolor_nodes(std::span<const NodeId>(&block, 1), colour);
}

void EditorOps::grab_cursor(bool grabbing) { view_.surface.grab_cursor(grabbing); }

bool EditorOps::drop_block(NodeId block, Pos cell) { return editor_.drop_block(block, cell.x, cell.y); }

std::optional<Pos> EditorOps::mixer_cell(NodeId scope, NodeId target) { return editor_.mixer_cell(scope, target); }

EditDone EditorOps::drop_on_input(NodeId scope, PortId input, Pos cell, NodeId block) {
  place::LandResult landed = place::drop_on_input(editor_.builder, *editor_.registry, scope, input, cell, block);
  // The caller needs success or the error alone, so the value of a successful landing is dropped
  // and the error is moved across into the other result type.
  if (!landed) return dorvek::unexpected(std::move(landed).error());
  return dorvek::Ok{};
}

EditDone EditorOps::insert_after_output(NodeId scope, PortId output, NodeId block) {
  return place::insert_after_output(editor_.builder, *editor_.registry, scope, output, block);
}

EditDone EditorOps::splice(NodeId scope, const Edge& cable, NodeId block) {
  return place::splice(editor_.builder, *editor_.registry, scope, cable, block);
}

}  // namespace vesk::editor::canvas
