// The body steps of the block frame application: the body drag, its working copy and its one
// recorded edit, clicks recorded at once, and the double-click's undo of its first click.

#include "vesk_view/canvas/body_edits.hpp"

#include <cmath>
#include <utility>

#include "vesk_view/body/curve.hpp"
#include "vesk_view/body/steps.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_node/pattern.hpp"
#include "vesk_node/sample/warp.hpp"

namespace vesk::editor::canvas {

namespace body_steps {

using body::BodyEdit;

// Applies a block body's edits to the editor, one ApplyStep at a time. Grab opens a BodyDrag, drag
// edits replace or paint its working copy, and DragRelease takes the drag away and records the
// copy, while click edits are recorded straight away. A drag edit that removes a note or point is
// recorded early and closes the drag, so the release finds nothing to record twice. Release also
// notes a single changed cell with its history position, which lets a double-click undo just that
// entry. Knob values take another path, through c.param_sets.
ParamRef lane_of(const Facts& facts, ControlId control) { return ParamRef{facts.node, control}; }

bool drag_here(const Editor& editor, const Facts& facts) {
  return editor.body_drag && editor.body_drag->block == facts.node;
}

// The block's note lane of the control: its stored lane, else the declaration's default; none for
// a missing block or a control that declares no note lane.
std::optional<NoteLane> note_lane_of(const Editor& editor, const Facts& facts, ControlId control) {
  const NodeRecord* record = editor.builder.doc().node(facts.node);
  if (!record) return std::nullopt;
  // A stored lane wins over the declared default, so the default serves only until the block has a
  // lane of its own.
  if (const NoteLane* stored = record->note_lane(control)) return *stored;
  for (const ArraySpec& a : facts.content.arrays)
    if (a.control == control.value && a.kind == ArrayKind::Notes) return a.default_lane();
  return std::nullopt;
}

// The point count of the note's expression lane of the destination (0 when it has none).
size_t expr_points(const NoteLane& lane, size_t note, ExprDest dest) {
  if (note >= lane.notes.size() || !lane.notes[note].expr) return 0;
  for (const ExprLane& e : *lane.notes[note].expr)
    if (e.dest == dest) return e.points.size();
  return 0;
}

// A missing sequence counts as 0 points, so adding the first breakpoint is never taken for a
// removal.
size_t curve_points(const std::optional<Sequence>& s) { return s ? body::curve::frozen_points(*s).size() : 0; }

// A note edit of a drag. A note index the lane no longer holds (an undo or another edit removed
// it) ends the drag without an edit: only a double-click adds notes. A note shortened to nothing
// is recorded at once and ends the drag; otherwise the edited lane is the working copy.
void drag_note(Editor& editor, const Facts& facts, const BodyEdit::EditNote& e, const BodyEdit& edit) {
  const std::optional<NoteLane> lane = note_lane_of(editor, facts, e.control);
  if (!lane || !e.edit.note || *e.edit.note >= lane->notes.size()) {
    editor.body_drag.reset();
    return;
  }
  // The edit is applied to the lane in the document, not to the working copy, so each edit of a
  // drag replaces the one before it instead of adding to it.
  NoteLane changed = body::steps::with_note(*lane, e.edit);
  // Written as a negated comparison so that a NaN length also counts as nothing.
  if (!(changed.notes[*e.edit.note].len > 0)) {
    (void)editor.commit_notes(facts.scope, lane_of(facts, e.control), body::steps::sounding_only(changed));
    editor.body_drag.reset();
    return;
  }
  // A removal above is recorded even with no drag open, but any other change has nowhere to be
  // kept.
  if (!editor.body_drag) return;
  editor.body_drag->notes.emplace(e.control, std::move(changed));
  editor.body_drag->last = edit;
}

// An expression-point edit of a drag: a point removed is recorded at once and ends the drag.
void drag_expr(Editor& editor, const Facts& facts, const BodyEdit::EditExpr& e, const BodyEdit& edit) {
  const std::optional<NoteLane> lane = note_lane_of(editor, facts, e.control);
  // A note index that is out of range is just ignored here; unlike in drag_note, the drag stays
  // open.
  if (!lane || e.edit.note >= lane->notes.size()) return;
  NoteLane changed = body::steps::with_expr(*lane, e.edit);
  // Only the edited note's lane for this destination is counted, since a drop there is what marks
  // a removal.
  if (expr_points(changed, e.edit.note, e.edit.dest) < expr_points(*lane, e.edit.note, e.edit.dest)) {
    (void)editor.commit_notes(facts.scope, lane_of(facts, e.control), std::move(changed));
    editor.body_drag.reset();
    return;
  }
  if (!editor.body_drag) return;
  editor.body_drag->notes.emplace(e.control, std::move(changed));
  editor.body_drag->last = edit;
}

// A breakpoint edit of a drag: a breakpoint removed is recorded at once and ends the drag.
void drag_curve(Editor& editor, const Facts& facts, const BodyEdit::EditCurve& e, const BodyEdit& edit) {
  if (!editor.builder.doc().node(facts.node)) return;
  const std::optional<Sequence> stored = Editor::sequence_of(editor.builder.doc(), facts.node, e.control);
  // Starts from the stored sequence each time, as the note edits do, so the working copy never
  // feeds back into the next edit.
  Sequence changed = body::curve::with_curve(stored, e.edit);
  if (curve_points(changed) < curve_points(stored)) {
    editor.commit_sequence(facts.scope, lane_of(facts, e.control), std::move(changed));
    editor.body_drag.reset();
    return;
  }
  if (!editor.body_drag) return;
  editor.body_drag->sequence.emplace(e.control, std::move(changed));
  editor.body_drag->last = edit;
}

// Whether the two lists differ in exactly one cell (NaN counting as different), and which.
std::optional<size_t> one_cell_changed(std::span<const float> before, std::span<const float> after) {
  if (before.size() != after.size()) return std::nullopt;
  std::optional<size_t> changed;
  for (size_t i = 0; i < after.size(); ++i) {
    if (before[i] == after[i]) continue;
    // A second difference settles it: the change is more than one cell.
    if (changed) return std::nullopt;
    changed = i;
  }
  return changed;
}

// Paints one cell of the working copy, and the cells between it and the last one painted.
// body_drag must be set, as it is dereferenced unchecked; drag_edit tests it first.
void set_step(Editor& editor, const Facts& facts, const BodyEdit::SetStep& edit) {
  BodyDrag& drag = *editor.body_drag;
  // The working copy is taken from the stored array at the first step and painted on from then, so
  // earlier cells of the stroke are kept.
  if (!drag.array) drag.array.emplace(edit.control, editor.array_of(facts.node, edit.control));
  if (drag.array->first != edit.control) return;  // the drag paints one lane
  std::vector<float>& cells = drag.array->second;
  // A fast pointer can skip cells between two edits, so the gap is filled on a straight line. This
  // needs a previous step on the same lane, at another index that was within the array.
  if (drag.last)
    if (const auto* before = std::get_if<BodyEdit::SetStep>(&drag.last->what);
        before && before->control == edit.control && before->index != edit.index && before->index < cells.size()) {
      const auto from = static_cast<double>(before->index), to = static_cast<double>(edit.index);
      // Both ends are left out, as they hold painted values. From index 2 at 0 to index 6 at 1, lo
      // is 3 and hi is 6, so cells 3, 4 and 5 get 0.25, 0.5 and 0.75; signed differences make
      // leftward strokes work too.
      const size_t lo = std::min(before->index, edit.index) + 1, hi = std::max(before->index, edit.index);
      for (size_t c = lo; c < hi && c < cells.size(); ++c)
        cells[c] = static_cast<float>(before->value + (edit.value - before->value) * (static_cast<double>(c) - from) /
                                                          (to - from));
    }
  // An index past the end paints nothing yet is still remembered as the last edit; the size test
  // above keeps it from starting a later line.
  if (edit.index < cells.size()) cells[edit.index] = edit.value;
  drag.last = BodyEdit{edit};
}

// Sends one drag edit to its handler. Knob, note, expression and curve edits come before the
// body_drag test, because knobs need no drag and the others can record a removal without one.
void drag_edit(Editor& editor, const Facts& facts, Collected& c, const BodySteps& seams) {
  const BodyEdit edit = *c.drag_edit;
  if (const auto* knob = std::get_if<BodyEdit::SetKnob>(&edit.what)) {
    c.param_sets.emplace_back(knob->control, knob->value);
    return;
  }
  if (const auto* note = std::get_if<BodyEdit::EditNote>(&edit.what)) return drag_note(editor, facts, *note, edit);
  if (const auto* expr = std::get_if<BodyEdit::EditExpr>(&edit.what)) return drag_expr(editor, facts, *expr, edit);
  if (const auto* curve = std::get_if<BodyEdit::EditCurve>(&edit.what)) return drag_curve(editor, facts, *curve, edit);
  if (!editor.body_drag) return;
  BodyDrag& drag = *editor.body_drag;
  if (const auto* step = std::get_if<BodyEdit::SetStep>(&edit.what)) {
    set_step(editor, facts, *step);
  } else if (const auto* resize = std::get_if<BodyEdit::Resize>(&edit.what)) {
    // Resizes the stored array, not the working copy, so shrinking eight cells to four and growing
    // back within one drag restores all eight.
    drag.array.emplace(resize->control, resized(editor.array_of(facts.node, resize->control), resize->length));
    drag.last = edit;
  } else if (const auto* ramp = std::get_if<BodyEdit::Ramp>(&edit.what)) {
    const size_t length = std::max<size_t>(editor.array_of(facts.node, ramp->control).size(), 1);
    // The sampled values fill the working copy only while dragging; release reads the ramp itself
    // from last and records that.
    drag.array.emplace(ramp->control, sequence_values(ramp_lane(ramp->from, ramp->to, length)));
    drag.last = edit;
  } else if (const auto* marker = std::get_if<BodyEdit::MoveMarker>(&edit.what)) {
    float at = marker->position;
    // Snapping needs both the flag set at the grab and a supplied function; without either the
    // position is used as given.
    if (drag.snap && seams.snap_to_zero_crossing) at = seams.snap_to_zero_crossing(editor, facts.node, at);
    if (!drag.array) drag.array.emplace(marker->control, editor.array_of(facts.node, marker->control));
    // A drag keeps to the array it first touched; a marker of another control is ignored.
    if (drag.array->first != marker->control) return;
    warp::move_marker(drag.array->second, marker->marker, at);
    drag.last = edit;
  }
}

void click_edit(Editor& editor, const Facts& facts, Collected& c) {
  const BodyEdit& edit = *c.click_edit;
  if (const auto* knob = std::get_if<BodyEdit::SetKnob>(&edit.what)) {
    c.param_sets.emplace_back(knob->control, knob->value);
  } else if (const auto* resize = std::get_if<BodyEdit::Resize>(&edit.what)) {
    if (!editor.builder.doc().node(facts.node)) return;
    editor.commit_pattern(facts.scope, lane_of(facts, resize->control),
                          resized(editor.array_of(facts.node, resize->control), resize->length));
  } else if (const auto* note = std::get_if<BodyEdit::EditNote>(&edit.what)) {
    // The lane passes through sounding_only before it is recorded, as it does when a note drag is
    // released.
    if (const std::optional<NoteLane> lane = note_lane_of(editor, facts, note->control))
      (void)editor.commit_notes(facts.scope, lane_of(facts, note->control),
                                body::steps::sounding_only(body::steps::with_note(*lane, note->edit)));
  } else if (const auto* pick = std::get_if<BodyEdit::PickExpr>(&edit.what)) {
    // Picking only changes what the editor has selected; nothing is committed.
    if (editor.builder.doc().node(facts.node)) editor.note_pick = NotePick{facts.node, pick->note, pick->dest};
  } else if (const auto* expr = std::get_if<BodyEdit::EditExpr>(&edit.what)) {
    if (const std::optional<NoteLane> lane = note_lane_of(editor, facts, expr->control);
        lane && expr->edit.note < lane->notes.size())
      (void)editor.commit_notes(facts.scope, lane_of(facts, expr->control), body::steps::with_expr(*lane, expr->edit));
  } else if (const auto* curve = std::get_if<BodyEdit::EditCurve>(&edit.what)) {
    if (!editor.builder.doc().node(facts.node)) return;
    editor.commit_sequence(facts.scope, lane_of(facts, curve->control),
                           body::curve::with_curve(Editor::sequence_of(editor.builder.doc(), facts.node, curve->control),
                                                   curve->edit));
  }
}

void release(Editor& editor, const Facts& facts) {
  // The drag is taken out before any test, so it ends even when it belongs to another block or its
  // block is gone.
  std::optional<BodyDrag> taken = std::exchange(editor.body_drag, std::nullopt);
  if (!taken || taken->block != facts.node) return;
  if (!editor.builder.doc().node(facts.node)) return;
  // Must come before the array case: a ramp drag fills the array as well, and would otherwise be
  // recorded as plain cells instead of a ramp.
  if (taken->last)
    if (const auto* ramp = std::get_if<BodyEdit::Ramp>(&taken->last->what)) {
      const size_t length = std::max<size_t>(editor.array_of(facts.node, ramp->control).size(), 1);
      editor.commit_sequence(facts.scope, lane_of(facts, ramp->control), ramp_lane(ramp->from, ramp->to, length));
      return;
    }
  if (taken->array) {
    const auto& [control, values] = *taken->array;
    // Read before the commit, since afterwards the stored array would match the values and no
    // changed cell could be found.
    const std::vector<float> stored = editor.array_of(facts.node, control);
    const std::optional<size_t> cell = one_cell_changed(stored, values);
    editor.commit_pattern(facts.scope, lane_of(facts, control), values);
    // The history position is read after the commit, so it names the new entry. A release that
    // changed no cell, or several, forgets the earlier click, and a double-click then undoes
    // nothing.
    if (cell)
      editor.last_click = LastClick{facts.node, control, *cell, editor.builder.history_position()};
    else
      editor.last_click.reset();
    return;
  }
  // At most one working copy is recorded, tried in the order array, notes, sequence.
  if (taken->notes) {
    (void)editor.commit_notes(facts.scope, lane_of(facts, taken->notes->first),
                              body::steps::sounding_only(taken->notes->second));
    return;
  }
  if (taken->sequence)
    editor.commit_sequence(facts.scope, lane_of(facts, taken->sequence->first), std::move(taken->sequence->second));
}

void undo_click(Editor& editor, const Facts& facts, const Collected::UndoClick& asked) {
  // The remembered click is used up by any request, matching or not, so one click cannot be undone
  // twice.
  const std::optional<LastClick> click = std::exchange(editor.last_click, std::nullopt);
  if (!click || click->block != facts.node || click->array != asked.lane || click->index != asked.index) return;
  // If anything was recorded or undone since the click, the position differs and undo would take
  // back some other entry.
  if (editor.builder.history_position() != click->position) return;
  const TransactionRecord* entry = editor.builder.history().entry(click->position);
  if (!entry) return;
  // The effects are worked out from the entry before undo, so the pointer into the history is not
  // read after the history has moved.
  TxEffects effects = tx_effects(entry->ops);
  if (!editor.builder.undo()) return;
  editor.announce(std::move(effects));
}

}  // namespace body_steps

// Repeats the stored cells to fill the new length: 1, 2, 3 resized to five gives 1, 2, 3, 1, 2. An
// empty source gives zeros.
std::vector<float> resized(std::span<const float> stored, size_t count) {
  std::vector<float> out(count, 0.0f);
  if (!stored.empty())
    for (size_t i = 0; i < count; ++i) out[i] = stored[i % stored.size()];
  return out;
}

Sequence ramp_lane(float from, float to, size_t length) {
  Sequence::Ramp ramp;
  ramp.from = from;
  ramp.to = to;
  ramp.at = 0.0f;
  // A length of 0 is treated as 1, so the ramp always has a duration above zero.
  ramp.dur = static_cast<float>(std::max<size_t>(length, 1));
  return Sequence{ramp};
}

// Each call performs one step, so the order of steps is the caller's. Steps whose request is
// absent from c do nothing.
void body_step(Editor& editor, ApplyStep step, const Facts& facts, Collected& c, const BodySteps& seams) {
  switch (step) {
    case ApplyStep::StaleDrag:
      editor.body_drag.reset();
      break;
    case ApplyStep::DoubleClickUndo:
      if (c.undo_click) body_steps::undo_click(editor, facts, *c.undo_click);
      break;
    case ApplyStep::Grab:
      if (c.grab) {
        const body::HandleId& h = c.grab->handle;
        // Grabbing a note or its end also picks that note, keeping the destination picked before,
        // or Pressure when there was none.
        if (h.kind == body::HandleId::Kind::Note || h.kind == body::HandleId::Kind::NoteEnd)
          editor.note_pick = NotePick{facts.node, h.index,
                                      editor.note_pick ? editor.note_pick->dest : ExprDest::Pressure};
        BodyDrag drag;
        drag.handle = c.grab->handle;
        drag.block = facts.node;
        drag.at = c.grab->at;
        // Alt is read once, at the grab, so pressing or releasing it later in the drag does not
        // change snapping.
        drag.snap = c.grab->alt;
        editor.body_drag = std::move(drag);
      }
      break;
    case ApplyStep::DragEdit:
      if (c.drag_edit) body_steps::drag_edit(editor, facts, c, seams);
      break;
    case ApplyStep::ClickEdit:
      if (c.click_edit) body_steps::click_edit(editor, facts, c);
      break;
    case ApplyStep::DragRelease:
      if (c.drag_released) body_steps::release(editor, facts);
      break;
    default:
      break;
  }
}

ApplySeams with_body_steps(ApplySeams seams, BodySteps body) {
  // A with_expr or with_curve already supplied is kept, and only empty ones are filled in;
  // body_step, by contrast, is always replaced.
  if (!seams.with_expr)
    seams.with_expr = [](const NoteLane& lane, const body::ExprEdit& edit) -> std::optional<NoteLane> {
      // The note may be gone by the time the edit arrives, so an index out of range yields no
      // lane.
      if (edit.note >= lane.notes.size()) return std::nullopt;
      return body::steps::with_expr(lane, edit);
    };
  if (!seams.with_curve)
    seams.with_curve = [](const std::optional<Sequence>& curve, const body::CurveEdit& edit) -> std::optional<Sequence> {
      return body::curve::with_curve(curve, edit);
    };
  // The closure owns the BodySteps it was given, so the returned seams do not depend on the
  // caller's copy.
  seams.body_step = [body = std::move(body)](Editor& editor, ApplyStep step, const Facts& facts, Collected& c) {
    body_step(editor, step, facts, c, body);
  };
  return seams;
}

}  // namespace vesk::editor::canvas
