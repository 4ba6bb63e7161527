// The block body region: the body's context and drawing, its handles' routing, edge scrolling,
// and the typed fields of its steps.

#include "vesk_view/canvas/typed.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "vesk_view/body/curve.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_node/pattern.hpp"
#include "vesk_node/units.hpp"

namespace vesk::editor::canvas::typed {

namespace {

using body::HandleId;
using controls::field::FieldOutcome;
using controls::field::OpenEntry;
using controls::field::Target;

// Whether a drag of `id` belongs to the drag in flight that grabbed `held`.
bool same_handle(const HandleId& held, const HandleId& id) {
  if (held.kind != id.kind || held.control != id.control) return false;
  // A handle without an index matches on kind and control alone; an indexed one must also be the
  // same item, so that neighbouring steps or points do not join the drag.
  return !id.has_index() || held.index == id.index;
}

// These kinds are surfaces to click in and not points, so body_region draws no hover ring at their
// anchor.
bool ringless(HandleId::Kind k) {
  return k == HandleId::Kind::ExprField || k == HandleId::Kind::NoteField || k == HandleId::Kind::ClipFace ||
         k == HandleId::Kind::CurveField;
}

// The result points into the given span and lasts only as long as the array behind it.
const ArraySpec* declaration(std::span<const ArraySpec> arrays, ControlId control) {
  for (const ArraySpec& a : arrays)
    if (a.control == control.value) return &a;
  return nullptr;
}

// A missing array or an index past its end reads as 0 instead of failing.
float cell(const NodeRecord& node, ControlId array, size_t index) {
  const std::vector<float>* values = node.array(array);
  return values && index < values->size() ? (*values)[index] : 0.0f;
}

// The block as the body draws it while a drag of it is in flight: the drag's working note lane or
// sequence in place of the stored one. None when the drag holds neither.
std::optional<NodeRecord> with_working_copy(const NodeRecord& record, const BodyDrag& drag) {
  if (!drag.notes && !drag.sequence) return std::nullopt;
  // Works on a copy, so the stored record is untouched until the drag's edits are applied. A
  // control with no stored lane or sequence gets one appended, which lets the body draw the first
  // edit as well.
  NodeRecord shown = record;
  if (drag.notes) {
    const auto& [control, lane] = *drag.notes;
    auto it = std::find_if(shown.notes.begin(), shown.notes.end(), [&](const NoteLaneValue& v) { return v.control == control; });
    if (it != shown.notes.end()) it->lane = lane;
    else shown.notes.push_back({control, "", lane});
  }
  if (drag.sequence) {
    const auto& [control, sequence] = *drag.sequence;
    auto it = std::find_if(shown.sequences.begin(), shown.sequences.end(),
                           [&](const SequenceValue& v) { return v.control == control; });
    if (it != shown.sequences.end()) it->sequence = sequence;
    else shown.sequences.push_back({control, "", sequence});
  }
  return shown;
}

// The expression pick the editor holds for this block.
std::optional<body::ExprPick> pick_of(const Editor& editor, NodeId block) {
  // The pick is shared by the whole editor, so one made on another block counts as none here.
  if (!editor.note_pick || editor.note_pick->block != block) return std::nullopt;
  return body::ExprPick{editor.note_pick->note, editor.note_pick->dest};
}

// The lane's place in the kind's tail, from 1; 1 when it is not a tail lane.
size_t tail_number(const body::BlockContent& content, ControlId control) {
  if (const VariadicSpec* tail = content.tail)
    for (size_t k = 0; k < std::max<size_t>(content.tail_count, 1); ++k) {
      const std::optional<uint16_t> id = tail->control_id(k);
      if (!id) break;
      if (*id == control.value) return k + 1;
    }
  return 1;
}

// The expression point the field edits, when the node still has it.
const Point* expr_target(const NodeRecord& node, const Target::ExprValue& e) {
  const NoteLane* lane = node.note_lane(e.lane);
  if (!lane || e.note >= lane->notes.size() || !lane->notes[e.note].expr) return nullptr;
  // The first lane with this destination decides. The pointer leads into the node's own points, so
  // it must not be kept across a change to them.
  for (const ExprLane& x : *lane->notes[e.note].expr)
    if (x.dest == e.dest) return e.point < x.points.size() ? &x.points[e.point] : nullptr;
  return nullptr;
}

struct BodyFrame {
  std::optional<std::pair<float, float>> press_pitch;
  body::Cx cx;
};

}  // namespace

// Without a hit area the handle gets an 11-point square around its anchor. The block's top 9
// points are kept clear if at least 9 points of handle remain: with the block at 100, a rect from
// 104 to 120 now starts at 109, while one from 104 to 115 stays as it is.
paint::Rect handle_rect(std::optional<paint::Rect> hit, Pt anchor, float block_top) {
  paint::Rect r = hit.value_or(paint::Rect{anchor.x - 5.5f, anchor.y - 5.5f, anchor.x + 5.5f, anchor.y + 5.5f});
  const float top = block_top + 9.0f;
  if (r.y0 < top && r.y1 - top >= 9.0f) r.y0 = top;
  return r;
}

// Scrolls the window while a drag holds the pointer beyond the band's left or right edge. Nothing
// is returned inside the band, or when the whole span is already in view. The negated test also
// turns away a NaN span.
std::optional<float> edge_scroll(float start, float span, const paint::Rect& band, float pointer_x, float dt_seconds) {
  if (!(span < 1.0f)) return std::nullopt;
  const float right = std::max(pointer_x - band.x1, 0.0f), left = std::max(band.x0 - pointer_x, 0.0f);
  const float overshoot = right - left;
  if (overshoot == 0.0f || std::isnan(overshoot)) return std::nullopt;
  const float s = std::clamp(span, 0.0001f, 1.0f);
  // The time step is capped at a tenth of a second, so a stalled frame cannot throw the window far
  // ahead.
  const float dt = std::min(std::max(dt_seconds, 0.0f), 0.1f);
  // The speed depends on the span, not on how far out the pointer is: 0.9 of a span per second, so
  // span 0.2 over 0.05 seconds moves 0.009.
  const float moved = start + (overshoot > 0 ? 1.0f : -1.0f) * s * 0.9f * dt;
  return std::clamp(moved, 0.0f, 1.0f - s);
}

// A name with a known role settles the matter, even if that role is not pitch. Only an unknown
// name falls back on whether the module has a pitch output.
bool pitch_array(const ModuleSpec& spec, const ArraySpec& array) {
  if (const std::optional<Role> role = role_named(array.name)) return *role == Role::Pitch;
  for (const PortSpec& p : spec.ports)
    if (p.dir == PortDir::Output && p.signal == Signal::Pitch) return true;
  return false;
}

std::string step_text(bool pitch, float value) {
  // Values are in octaves, so 12 times the value is semitones. 0.25 is 3 semitones and shows as a
  // note name; 0.26 is 3.12, off the grid, and shows as a number.
  if (pitch && std::fabs(12.0f * value - std::round(12.0f * value)) <= 0.001f) return units::note_name(value);
  return controls::field::seed_number(value);
}

// Opens a field on one step, seeded with its stored value; a step past the array's end starts from
// 0.
OpenEntry step_edit_at(const NodeRecord& node, body::steps::Lane lane, NodeId id, ControlId array, size_t index) {
  OpenEntry entry;
  entry.text = step_text(lane == body::steps::Lane::Pitch, cell(node, array, index));
  entry.target = Target{Target::ArrayStep{array, index}};
  entry.node = id;
  entry.focus_request = true;
  return entry;
}

// Draws the body, then offers each handle to the widgets and notes what happened in `collected`.
// The document is not edited here, so a frame's click, drag and double-click can still override
// one another before anything is applied.
void body_region(block::BlockCx& b) {
  const Facts& facts = b.facts;
  if (!facts.spec || !facts.body || !facts.record) return;
  Editor& editor = b.editor;
  const body::Body& body = *facts.body;
  const bool in_flight = editor.body_drag && editor.body_drag->block == facts.node;
  const paint::Rect face = b.plate.face;
  const paint::Rect inner{face.x0 + 3, face.y0 + 3, face.x1 - 3, face.y1 - 3};
  const WaveView wave = editor.wave_view_of(facts.node);

  // During a drag the body draws the drag's working copy. It is held in a local declared before
  // `cx`, so it outlives the context built from it.
  const std::optional<NodeRecord> working = in_flight ? with_working_copy(*facts.record, *editor.body_drag) : std::nullopt;
  body::Cx cx{.rect = inner, .painter = b.painter, .spec = *facts.spec, .node = working ? *working : *facts.record,
              .live = editor.live, .content = facts.content, .ink = facts.colour, .sample_rate = editor.sample_rate};
  cx.expr_pick = pick_of(editor, facts.node);
  cx.window = {wave.start, wave.span};
  cx.sample = editor.sample_view(facts.node);
  if (const auto shown = editor.displays.find(facts.node); shown != editor.displays.end()) cx.display = &shown->second;
  cx.responses = &editor.responses;
  if (in_flight) {
    // A drag in flight uses the press point, snap state and pitch window held by the editor.
    // Otherwise Alt as held now decides the line.
    cx.press = editor.body_drag->at;
    cx.line = editor.body_drag->snap;
    if (const auto it = editor.pitch_windows.find(facts.node); it != editor.pitch_windows.end())
      cx.press_pitch = it->second;
  } else {
    cx.line = b.view.input.held.alt;
  }

  // The face is covered before the body draws, since painting it later would hide the body.
  if (body.opaque_band()) b.painter.rect_filled(face, 0.0f, kOpaqueBand);
  body.draw(cx);
  paint::Rect band_rect = inner;
  const std::optional<paint::Rect> band = body.axis_band(band_rect);
  if (band) b.view.gathered.axis_bands[facts.node] = Rect{band->x0, band->y0, band->x1, band->y1};
  if (const std::optional<std::pair<float, float>> window = body.pitch_window(cx))
    b.view.gathered.pitch_windows[facts.node] = *window;

  Collected& c = b.collected;
  for (const body::BodyHandle& handle : body.handles(cx)) {
    const HandleId id = handle.id;
    const paint::Rect r = handle_rect(body.hit(cx, id), handle.anchor, b.plate.r.y0);
    const block::HandleItem item = b.widgets.body_handle(id.debug(), r, id.kind == HandleId::Kind::ExprPick);
    if (item.hovered)
      if (const std::optional<std::string> hint = body.hint(cx, id))
        editor.hover_text = fmt::format("{} \u00b7 {}", facts.record->name, *hint);
    if (item.clicked || item.drag_started) c.select_click = item.shift;
    if (item.clicked) {
      // An edit that changes nothing is not stored, so it does not replace one already collected
      // from another handle.
      const body::BodyEdit edit = body.click(cx, id);
      if (!edit.none()) c.click_edit = edit;
    }
    if ((item.hovered || item.dragged) && !ringless(id.kind))
      b.painter.circle_stroked(handle.anchor, 5.9f, {1.5f, kHandleRing});
    if (item.drag_started) c.grab = Collected::Grab{id, item.pointer.value_or(handle.anchor), item.alt};
    // While a drag is in flight, other handles are shut out. A handle starting its drag this frame
    // is let in, as its grab has only been collected and body_drag does not show it yet.
    const bool takes_part = !in_flight || same_handle(editor.body_drag->handle, id) || item.drag_started;
    if (item.dragged && takes_part && item.pointer) {
      const body::BodyEdit edit = body.drag(cx, id, *item.pointer);
      if (!edit.none()) c.drag_edit = edit;
      if (band)
        if (const std::optional<float> start = edge_scroll(wave.start, wave.span, *band, item.pointer->x,
                                                           b.widgets.frame_seconds())) {
          c.wave_view = std::pair{*start, std::clamp(wave.span, 0.0001f, 1.0f)};
          // A pointer held still outside the band sends no new input, so another frame has to be
          // asked for to keep the scrolling going.
          b.widgets.repaint();
          if (editor.repaint) editor.repaint->notify();
        }
    }
    if (item.drag_stopped) c.drag_released = true;
    if (item.double_clicked && item.hovered && item.pointer) {
      // A double-click on an empty surface makes an edit there, if the helper finds a place for
      // one; on a curve or expression point it opens a typed field instead.
      bool took = false;
      switch (id.kind) {
        case HandleId::Kind::NoteField:
          if (const auto add = body::steps::note_at(cx, *item.pointer))
            c.click_edit = body::BodyEdit{body::BodyEdit::EditNote{add->first, add->second}}, took = true;
          break;
        case HandleId::Kind::ExprField:
          if (const auto add = body::steps::expr_point_at(cx, *item.pointer))
            c.click_edit = body::BodyEdit{body::BodyEdit::EditExpr{add->first, add->second}}, took = true;
          break;
        case HandleId::Kind::CurveField:
          if (const auto add = body::curve::curve_point_at(cx, *item.pointer))
            c.click_edit = body::BodyEdit{body::BodyEdit::EditCurve{add->first, add->second}}, took = true;
          break;
        default:
          break;
      }
      if (took) {
        c.double_click_edit = true;
        // The same press may have begun a drag as well. Its traces are dropped, or the frame would
        // both apply the double-click and move something.
        c.drag_edit.reset();
        c.grab.reset();
        c.drag_released = false;
      }
      std::optional<OpenEntry> opened;
      if (id.kind == HandleId::Kind::CurvePoint) {
        // The stored record is read here, not the working copy, so the field starts from the
        // committed value. A point that no longer exists opens nothing.
        if (const std::optional<Point> p = body::curve::curve_point(*facts.record, id.control, id.index))
          opened = OpenEntry{controls::field::seed_number(p->value), Target{Target::CurveValue{id.control, id.index}},
                             facts.node, true};
      } else if (id.kind == HandleId::Kind::ExprPoint && cx.expr_pick) {
        const Target::ExprValue target{cx.expr_pick->dest, id.control, cx.expr_pick->note, id.index};
        if (const Point* p = expr_target(*facts.record, target))
          opened = OpenEntry{controls::field::seed_number(p->value), Target{target}, facts.node, true};
      }
      if (opened) {
        b.field = std::move(*opened);
        c.double_click_field = true;
        c.drag_edit.reset();
        c.grab.reset();
        c.drag_released = false;
      }
    }
    if (item.double_clicked && item.hovered && id.kind == HandleId::Kind::Step) {
      if (const std::optional<body::steps::Lane> lane =
              body::steps::lane_of_control(*facts.spec, facts.content.arrays, id.control)) {
        // The lane settles how the value is spelled: a pitch step may open as a note name, another
        // as a number.
        b.field = step_edit_at(*facts.record, *lane, facts.node, id.control, id.index);
        c.undo_click = Collected::UndoClick{id.control, id.index};
        c.double_click_field = true;
        // As with the points above, what is left of the press is dropped so that the open field is
        // not joined by a drag.
        c.drag_edit.reset();
        c.grab.reset();
        c.drag_released = false;
      }
    }
    // A double-click on a clip's face opens the clip editor on the block, at the frame's end.
    if (item.double_clicked && item.hovered && id.kind == HandleId::Kind::ClipFace)
      b.view.gathered.enter_clip = facts.node;
  }
}

namespace {

// The typed field of a body value: 46 × 13 points centred on `anchor`, moved back inside the block.
// How the entry was committed; none while it is being edited or after it was cancelled (the field
// then closed).
std::optional<FieldOutcome> field_entered(block::BlockCx& b, Pt anchor) {
  // Needs an open field in `b.field`. On Cancel the field is closed here; on a commit it stays
  // open, and the caller closes it once the value has been accepted.
  paint::Rect r{anchor.x - 23, anchor.y - 6.5f, anchor.x + 23, anchor.y + 6.5f};
  const paint::Rect& block_r = b.plate.r;
  // Each term is non-zero only past its own edge. In a block from 100 to 300, an anchor at 110
  // gives a field from 87 to 133; dx is 13 and moves it to 100 to 146.
  const float dx = std::max(block_r.x0 - r.x0, 0.0f) - std::max(r.x1 - block_r.x1, 0.0f);
  const float dy = std::max(block_r.y0 - r.y0, 0.0f) - std::max(r.y1 - block_r.y1, 0.0f);
  r = {r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy};
  const FieldOutcome outcome = b.widgets.field(r, *b.field);
  if (outcome == FieldOutcome::Cancel) b.field.reset();
  if (outcome == FieldOutcome::Editing || outcome == FieldOutcome::Cancel) return std::nullopt;
  return outcome;
}

// The typed field on a breakpoint or an expression point: anchored on the point, committed as a
// curve or expression edit while the point still exists; a point gone closes it without an edit.
void point_field(block::BlockCx& b) {
  const Facts& facts = b.facts;
  Editor& editor = b.editor;
  const paint::Rect face = b.plate.face;
  const paint::Rect inner{face.x0 + 3, face.y0 + 3, face.x1 - 3, face.y1 - 3};
  body::Cx cx{.rect = inner, .painter = b.painter, .spec = *facts.spec, .node = *facts.record, .live = editor.live,
              .content = facts.content, .ink = facts.colour, .sample_rate = editor.sample_rate};
  cx.expr_pick = pick_of(editor, facts.node);
  // body_fields calls this only for a curve or expression target, so exactly one of the two
  // pointers is set; the else branches below rely on that.
  const auto* curve = std::get_if<Target::CurveValue>(&b.field->target.what);
  const auto* expr = std::get_if<Target::ExprValue>(&b.field->target.what);
  std::optional<Point> point;
  if (curve) point = body::curve::curve_point(*facts.record, curve->control, curve->point);
  if (expr)
    if (const Point* p = expr_target(*facts.record, *expr)) point = *p;
  if (!point) {
    b.field.reset();  // removed meanwhile
    return;
  }
  // The centre of the body is the fallback when the point has no handle or hit area to anchor on.
  Pt anchor = inner.centre();
  if (curve) {
    // A curve point is found through the handle list, as its anchor is given there; an expression
    // point uses the centre of its hit area.
    for (const body::BodyHandle& h : facts.body->handles(cx))
      if (h.id == HandleId::curve_point(curve->control, curve->point)) anchor = h.anchor;
  } else if (const std::optional<paint::Rect> hit = facts.body->hit(cx, HandleId::expr_point(expr->lane, expr->point))) {
    anchor = hit->centre();
  }
  // No outcome means the entry is still being edited or was cancelled, so there is nothing to
  // commit.
  if (!field_entered(b, anchor)) return;
  controls::field::FieldSpec spec;
  if (curve) {
    spec.label = fmt::format("lane {}", tail_number(facts.content, curve->control));
    spec.range = std::pair{-1.0f, 1.0f};
  } else {
    spec.label = fmt::format("{} expression", expr_dest_name(expr->dest));
    // The lower bound depends on the destination, while curve values above run from -1 to 1.
    spec.range = std::pair{body::steps::expr_low(expr->dest), 1.0f};
  }
  const dorvek::Result<float, std::string> value = controls::field::commit(*b.field, spec, editor.tempo);
  // Text that cannot be committed leaves the field open with a warning, so the entry can be
  // corrected.
  if (!value.has_value()) {
    editor.emit(EditorEvent::StatusWarning{value.error()});
    return;
  }
  // Only the value changes; the point's `t` is passed back as it is stored.
  if (curve)
    b.collected.curve_edit = std::pair{curve->control, body::CurveEdit{curve->point, point->t, *value}};
  else
    b.collected.expr_edit = std::pair{expr->lane, body::ExprEdit{expr->point, expr->note, point->t, *value, expr->dest}};
  b.field.reset();
}

}  // namespace

// Runs the open typed field if it belongs to this block; a field on another block, or with a
// target other than a step or point, is left alone. A step's commit ends up in `cell_set`.
void body_fields(block::BlockCx& b) {
  const Facts& facts = b.facts;
  if (!b.field || !facts.spec || !facts.body || !facts.record || b.field->node != facts.node) return;
  if (std::holds_alternative<Target::CurveValue>(b.field->target.what) ||
      std::holds_alternative<Target::ExprValue>(b.field->target.what)) {
    point_field(b);
    return;
  }
  const auto* step = std::get_if<Target::ArrayStep>(&b.field->target.what);
  if (!step) return;
  Editor& editor = b.editor;
  // The step's declaration supplies the label, range and unit, so without it the text could not be
  // checked and the field closes.
  const ArraySpec* array = declaration(facts.content.arrays, step->control);
  if (!array) {
    b.field.reset();  // the declaration is gone
    return;
  }
  const paint::Rect face = b.plate.face;
  const paint::Rect inner{face.x0 + 3, face.y0 + 3, face.x1 - 3, face.y1 - 3};
  body::Cx cx{.rect = inner, .painter = b.painter, .spec = *facts.spec, .node = *facts.record, .live = editor.live,
              .content = facts.content, .ink = facts.colour, .sample_rate = editor.sample_rate};
  const std::optional<paint::Rect> hit = facts.body->hit(cx, HandleId::step(step->control, step->step));
  // A step without a hit area still gets its field, in the middle of the body.
  const Pt anchor = hit ? hit->centre() : inner.centre();
  const std::optional<FieldOutcome> outcome = field_entered(b, anchor);
  if (!outcome) return;
  const bool pitch = pitch_array(*facts.spec, *array);
  controls::field::FieldSpec spec;
  // Steps are counted from 0 in the target but from 1 in the label.
  spec.label = fmt::format("{} step {}", array->name, step->step + 1);
  spec.range = std::pair{array->min, array->max};
  spec.unit = pitch ? Unit::Octaves : Unit::None;
  const dorvek::Result<float, std::string> value = controls::field::commit(*b.field, spec, editor.tempo);
  // A rejected value keeps the field open and collects no edit; Tab does not move on either.
  if (!value.has_value()) {
    editor.emit(EditorEvent::StatusWarning{value.error()});
    return;
  }
  b.collected.cell_set = Collected::CellSet{step->step, step->control, *value};
  const std::vector<float>* stored = facts.record->array(step->control);
  // Tab commits and moves the field on to the next step, wrapping at the end: in an array of 16,
  // index 15 leads to 0. The empty check matters because the next step's value is read straight
  // from the array.
  if (*outcome == FieldOutcome::CommitTab && stored && !stored->empty()) {
    const size_t next = step->step + 1 < stored->size() ? step->step + 1 : 0;
    OpenEntry entry;
    entry.text = step_text(pitch, (*stored)[next]);
    entry.target = Target{Target::ArrayStep{step->control, next}};
    entry.node = facts.node;
    b.field = std::move(entry);
    return;
  }
  b.field.reset();
}

// Replaces just the body and fields hooks and returns the other seams as they came. The two belong
// together: body_region opens the fields that body_fields then runs.
block::BlockSeams with_body(block::BlockSeams seams) {
  seams.body = body_region;
  seams.fields = body_fields;
  return seams;
}

}  // namespace vesk::editor::canvas::typed
