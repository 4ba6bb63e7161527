// Value edits and the rule that sends them to the running plan.

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "vesk_editor/editor.hpp"
#include "vesk_engine/edit/morph.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_node/pattern.hpp"

namespace vesk::editor {

namespace {

// The categories whose blocks may modulate a knob.
bool modulates(Category category) {
  switch (category) {
    case Category::Phase:
    case Category::Lfo:
    case Category::Envelope:
    case Category::Math:
    case Category::Logic:
    case Category::Random: return true;
    // A category not named above is refused, so begin_assign won't start from its blocks until it
    // is listed here.
    default: return false;
  }
}

// The lane as the step body draws it: fitted to the count of the knob that sets the cycle, value i
// being stored value i modulo the stored count; unchanged without such a knob, for an empty lane,
// or when the count already matches.
std::vector<float> drawn_steps(const NodeRecord& node, const ArraySpec& spec, std::vector<float> values) {
  if (!spec.cycle_knob || values.empty()) return values;
  const std::optional<float> knob = node.param(ControlId{*spec.cycle_knob});
  // A NaN or infinite knob leaves the lane as stored. Past this check the clamps below would hide
  // it, turning NaN into one step and positive infinity into kMaxSequenceValues.
  if (!knob || !std::isfinite(*knob)) return values;
  // The bounds are applied while the count is still a double, so the cast to size_t never sees a
  // negative or oversized number. A knob at 5.6 gives 6 steps, one at 0 gives 1.
  const double rounded = std::max(1.0, std::round(static_cast<double>(*knob)));
  const auto count = static_cast<size_t>(std::min(rounded, static_cast<double>(kMaxSequenceValues)));
  if (count == values.size()) return values;
  std::vector<float> out(count);
  // A stored lane of 3 with a count of 5 draws values 0, 1, 2, 0, 1; with a count of 2 it draws 0,
  // 1.
  for (size_t i = 0; i < count; ++i) out[i] = values[i % values.size()];
  return out;
}

}  // namespace

// ---- The plan rule --------------------------------------------------------------------------

void Editor::tell_plan(const ParamRef& param, const CaptureOrigin& origin, float value) {
  // A structural parameter asks for a recompile in place of a ParamValue event, and because it
  // returns there the change is not captured either. A node the document doesn't know counts as
  // not structural, so its value still goes out.
  const NodeRecord* record = builder.doc().node(param.node);
  if (record && registry->is_structural(record->kind, param.control.value)) {
    ask_recompile();
    return;
  }
  emit(EditorEvent::ParamValue{param.node, param.control.value, value});
  capture(param, origin, value);
}

// Adds the value to the running take. It does nothing unless a deck exists and its recorder is
// recording, so callers needn't check first.
void Editor::capture(const ParamRef& param, const CaptureOrigin& origin, float value) {
  if (!gesture_deck) return;
  GestureRecorder& recorder = gesture_deck->recorder();
  if (!recorder.is_recording()) return;
  uint64_t frame = 0;
  // A controller value that brings its own frame is stamped with that frame and not with the
  // moment this method runs. Everything else takes the transport's current frame, so without a
  // transport it is not recorded.
  if (origin.kind == CaptureOrigin::Kind::Controller && origin.at_frame) {
    frame = *origin.at_frame;
  } else {
    const std::shared_ptr<Transport> transport = gesture_deck->transport();
    if (!transport) return;
    frame = transport->frames();
  }
  if (origin.kind == CaptureOrigin::Kind::Editor) recorder.param(frame, param, value);
  else recorder.controller_param(frame, param, value);
}

// ---- Knob and macro values ------------------------------------------------------------------

bool Editor::set_value(const ValueTarget& target, const ValueMode& mode, float value) {
  // Non-finite input is refused before anything is touched; a NaN would also defeat the unchanged
  // tests below, since it never equals itself. A false result is not always a refusal: an
  // unchanged controller value and a drag that ends where it began return false too.
  if (!std::isfinite(value)) return false;
  const CaptureOrigin origin = CaptureOrigin::of(mode);

  if (const auto* macro = std::get_if<ValueTarget::Macro>(&target.value)) {
    if (macro->slot >= MacroBank::kSlots) return false;
    const size_t slot = macro->slot;
    const float old = macros->get(slot);
    macros->set(slot, value);
    // Read back from the bank, because the event, the unchanged test and the morph must all work
    // from what was stored, which need not be the value passed in.
    const float stored = macros->get(slot);
    const auto* drag = std::get_if<ValueMode::Drag>(&mode.value);
    const bool controller = std::holds_alternative<ValueMode::Controller>(mode.value);
    // A controller's move is not emitted back. The last field is false only while a drag is still
    // running; a plain set and the release of a drag both send true.
    if (!controller) emit(EditorEvent::MacroValue{slot, stored, !(drag && !drag->done)});
    // An unchanged macro stops before the morph. From the editor it has still sent its event, and
    // it repaints and returns true; from a controller it does neither.
    if (stored == old) {
      if (controller) return false;
      repaint->notify();
      return true;
    }
    const Morph& morph = builder.doc().morph;
    // If this slot drives the document's morph, the macro's stored position is turned into
    // parameter values, which are written through the unrecorded setter and not as commands.
    if (morph.slot && *morph.slot == slot) {
      for (const MorphValue& write : ::vesk::writes(builder.doc(), *registry, stored)) {
        const NodeRecord* record = builder.doc().node(write.param.node);
        if (!record) continue;
        const std::optional<float> current = record->param(write.param.control);
        // Parameters that already hold their morph value are skipped, so the plan hears only about
        // the ones that move.
        if (!current || *current == write.value) continue;
        // The plan is told here even when a controller moved the macro, unlike the knob path at
        // the end of this method: the controller set the macro, not these parameters.
        if (builder.set_param_value_unrecorded(write.param, write.value)) tell_plan(write.param, origin, write.value);
      }
    }
    repaint->notify();
    return true;
  }

  const ParamRef param = std::get<ValueTarget::Param>(target.value).param;
  const NodeRecord* record = builder.doc().node(param.node);
  if (!record) return false;
  // Copied out before any edit, because a drag keeps it as its starting value and the unchanged
  // tests compare against it.
  const std::optional<float> current = record->param(param.control);
  if (!current) return false;
  const EditCommand set = cmd::SetParam{param, value};

  // A plain set has no unchanged test, so setting the same value again still applies the command.
  // If the builder refuses, the plan hears nothing.
  if (std::holds_alternative<ValueMode::Set>(mode.value)) {
    if (!builder.apply_in(current_scope(), set).has_value()) return false;
    tell_plan(param, origin, value);
    repaint->notify();
    return true;
  }

  if (const auto* drag = std::get_if<ValueMode::Drag>(&mode.value)) {
    if (!drag->done) {
      // Only the first step stores the value from before the drag. With a knob at 0.2 and steps
      // 0.3 and 0.5, start stays 0.2 while latest follows to 0.5.
      if (!knob_drag.active) knob_drag = KnobDrag{true, param, *current, value};
      knob_drag.latest = value;
      builder.set_param_value_unrecorded(param, value);
      tell_plan(param, origin, value);
      repaint->notify();
      return true;
    }
    // The drag state is cleared before any of the returns below, so a refused or unchanged release
    // can't leave a drag open for the next one.
    const KnobDrag closed = std::exchange(knob_drag, KnobDrag{});
    if (closed.active && closed.param == param) {
      // Puts the document back to the value from before the drag, so that the command applied next
      // starts from there. After a drag from 0.2 to 0.8 the document goes back to 0.2 and the
      // command then takes it to 0.8; without this step it would run from 0.8 to 0.8.
      builder.set_param_value_unrecorded(param, closed.start);
      if (closed.start == value) return false;
      // The undo entry runs from the start of the drag to the released value; the drag steps
      // already told the plan.
      if (!builder.apply_in(current_scope(), set).has_value()) return false;
      repaint->notify();
      return true;
    }
    // No drag is open for this parameter, as when a release arrives without earlier steps. It is
    // handled like a plain set, except that an unchanged value does nothing.
    if (*current == value) return false;
    if (!builder.apply_in(current_scope(), set).has_value()) return false;
    tell_plan(param, origin, value);
    repaint->notify();
    return true;
  }

  // A controller value already reached the engine: mirror it, never send it back.
  if (*current == value) {
    // An unchanged controller value is still captured, so a take keeps it, but there is nothing to
    // write or repaint.
    capture(param, origin, value);
    return false;
  }
  builder.set_param_value_unrecorded(param, value);
  // Calls capture directly because tell_plan would also emit a ParamValue or ask for a recompile.
  capture(param, origin, value);
  repaint->notify();
  return true;
}

// Loads the whole bank at once. With quiet set no events go out, but the repaint still happens.
// The morph is not run here, unlike in set_value, so parameters keep their values.
void Editor::seat_macros(const std::array<float, MacroBank::kSlots>& values, bool quiet) {
  for (size_t slot = 0; slot < MacroBank::kSlots; ++slot) {
    macros->set(slot, values[slot]);
    if (!quiet) emit(EditorEvent::MacroValue{slot, macros->get(slot), true});
  }
  repaint->notify();
}

// ---- Modulation -----------------------------------------------------------------------------

bool Editor::begin_assign(NodeId node) {
  const NodeRecord* record = builder.doc().node(node);
  if (!record) return false;
  const ModuleSpec* spec = registry->get(record->kind);
  if (!spec || !modulates(spec->category)) return false;
  // The first control output in spec order is the one armed; audio outputs and inputs are passed
  // over. If that port has no id in the document the attempt ends there, without trying a later
  // port.
  for (const PortSpec& port : spec->ports) {
    if (port.dir != PortDir::Output || port.signal != Signal::Control) continue;
    const std::optional<PortId> id = builder.doc().port_by_name(node, port.name);
    if (!id) return false;
    // Replaces an assignment that was already pending, without the "assign off" message that
    // cancel_assign sends.
    assign = *id;
    emit(EditorEvent::Status{
        fmt::format("assigning {} — click a knob's socket to modulate it, Esc to stop", record->name)});
    return true;
  }
  return false;
}

// Without a pending assignment this is silent, so it can be called whether or not one is running.
void Editor::cancel_assign() {
  if (!assign) return;
  assign.reset();
  emit(EditorEvent::Status{"assign off"});
}

void Editor::commit_edge_amount(const Edge& edge, float amount) {
  // The event goes out only once the document has taken the amount, so listeners never see a depth
  // the document refused.
  if (builder.apply_in(current_scope(), cmd::SetEdgeAmount{edge, amount}).has_value())
    emit(EditorEvent::EdgeDepth{edge, amount, true});
}

void Editor::toggle_modulation_wires() {
  show_wires = !show_wires;
  emit(EditorEvent::Status{fmt::format("modulation wires {}", show_wires ? "shown" : "hidden")});
}

// ---- Lanes ----------------------------------------------------------------------------------

std::optional<Sequence> Editor::sequence_of(const Document& document, NodeId node, ControlId control) {
  const NodeRecord* record = document.node(node);
  if (!record) return std::nullopt;
  const Sequence* sequence = record->sequence(control);
  if (!sequence) return std::nullopt;
  // Returned as a copy, so the caller can keep it after the document changes.
  return *sequence;
}

std::vector<float> Editor::array_of(NodeId node, ControlId control) const {
  const NodeRecord* record = builder.doc().node(node);
  if (!record) return {};
  std::vector<float> values;
  // A stored sequence wins over a stored array, and a control with neither starts from an empty
  // lane. The result then passes through drawn_steps, so its length can differ from what is
  // stored.
  if (const Sequence* sequence = record->sequence(control)) values = sequence_values(*sequence);
  else if (const std::vector<float>* stored = record->array(control)) values = *stored;
  if (const ArraySpec* spec = registry->array_spec(record->kind, control.value))
    values = drawn_steps(*record, *spec, std::move(values));
  return values;
}

void Editor::emit_array_edited(const ParamRef& lane) {
  const NodeRecord* record = builder.doc().node(lane.node);
  if (!record) return;
  const std::vector<float>* stored = record->array(lane.control);
  if (!stored) return;
  // Sends the array exactly as stored, not fitted to the cycle knob as array_of would return it.
  emit(EditorEvent::ArrayEdited{*stored, lane.node, lane.control.value});
}

void Editor::commit_array(NodeId scope, const ParamRef& lane, std::vector<float> values) {
  // The session pattern is aligned before the edit, an order that the other lane commits below
  // keep as well.
  align_session_pattern(lane.node);
  if (builder.apply_in(scope, cmd::SetArray{lane, std::move(values)}).has_value()) emit_array_edited(lane);
}

// Keeps a lane that is stored as a sequence a sequence: each value becomes a point at its index,
// so {0.1, 0.4} turns into points at 0 and 1. A lane without a sequence goes to commit_array as
// plain values.
void Editor::commit_pattern(NodeId scope, const ParamRef& lane, std::vector<float> values) {
  align_session_pattern(lane.node);
  const NodeRecord* record = builder.doc().node(lane.node);
  const Sequence* stored = record ? record->sequence(lane.control) : nullptr;
  if (!stored) {
    commit_array(scope, lane, std::move(values));
    return;
  }
  // This points into the document, so everything needed from it is copied out before
  // commit_sequence applies the edit.
  const auto* stored_points = std::get_if<Sequence::Points>(&stored->kind);
  Sequence::Points points;
  points.points.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    std::optional<Curve> curve;
    // Points keep their own curve by index. Writing 4 values over 3 stored points leaves the
    // fourth without one.
    if (stored_points && i < stored_points->points.size()) curve = stored_points->points[i].curve;
    points.points.push_back(Point{static_cast<float>(i), values[i], curve});
  }
  if (stored_points) points.curve = stored_points->curve;
  commit_sequence(scope, lane, Sequence(std::move(points)));
}

void Editor::commit_sequence(NodeId scope, const ParamRef& lane, Sequence sequence) {
  align_session_pattern(lane.node);
  const auto applied = builder.apply_in(scope, cmd::SetSequence{lane, std::move(sequence)});
  if (!applied.has_value()) {
    emit(EditorEvent::Status{fmt::format("the curve did not land: {}", applied.error().debug())});
    return;
  }
  // Listeners get the lane through array_of, read after the edit, so they see plain values fitted
  // to the cycle knob and not the sequence itself.
  emit(EditorEvent::ArrayEdited{array_of(lane.node, lane.control), lane.node, lane.control.value});
}

dorvek::Result<dorvek::Ok, std::string> Editor::commit_notes(NodeId scope, const ParamRef& lane, NoteLane notes) {
  align_session_pattern(lane.node);
  const auto applied = builder.apply_in(scope, cmd::SetNotes{lane, std::move(notes)});
  if (applied.has_value()) {
    // No ArrayEdited goes out for notes; the recompile is what brings them into effect.
    emit(EditorEvent::Recompile{});  // notes are compiled into the plan
    return dorvek::Ok{};
  }
  const ApplyError& error = applied.error();
  // A NoteLane error brings its own wording; other errors are put into a general sentence.
  std::string message = error.as<ApplyError::NoteLane>()
                            ? error.as<ApplyError::NoteLane>()->why
                            : fmt::format("the note did not land: {}", error.debug());
  emit(EditorEvent::Status{message});
  // The event above took a copy of the message, so it can be moved to the caller here.
  return dorvek::unexpected(std::move(message));
}

}  // namespace vesk::editor
