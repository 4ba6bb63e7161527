// The interaction state around the canvas: drags cancelled under a changing document, knob-group
// folds, sampler windows, MIDI and OSC learn, and selections made by id or cancelled bands.

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "vesk_editor/editor.hpp"
#include "vesk_midi/resolve.hpp"

namespace vesk::editor {

namespace {

// A knob group index fits the 8-bit fold mask below this.
constexpr uint32_t kFoldGroups = 8;

// Whether the document still holds exactly the value a drag last wrote: the same bits, and a
// number (a NaN never matches, so nothing is put back over it).
bool holds(float document, float written) {
  return !std::isnan(document) && std::bit_cast<uint32_t>(document) == std::bit_cast<uint32_t>(written);
}

}  // namespace

// ---- Drags in flight ------------------------------------------------------------------------

void Editor::cancel_gestures() {
  // The band ends where it is: the selection it saved is not restored.
  band.reset();
  band_cancelled = false;
  assign.reset();
  pointer.reset();
  dragged_block.reset();
  body_drag.reset();  // its working copy would write over what changed
  insert_target = place::DropTarget::none();

  if (const EdgeDrag drag = std::exchange(edge_drag, EdgeDrag{}); drag.active) {
    const Document& doc = builder.doc();
    const bool cabled = std::find(doc.edges.begin(), doc.edges.end(), drag.edge) != doc.edges.end();
    if (cabled && holds(doc.edge_amount(drag.edge), drag.latest) &&
        builder.set_edge_amount_unrecorded(drag.edge, drag.start))
      emit(EditorEvent::EdgeDepth{drag.edge, drag.start, false});
  }
  if (const KnobDrag drag = std::exchange(knob_drag, KnobDrag{}); drag.active) {
    const NodeRecord* record = builder.doc().node(drag.param.node);
    const std::optional<float> current = record ? record->param(drag.param.control) : std::nullopt;
    if (current && holds(*current, drag.latest) && builder.set_param_value_unrecorded(drag.param, drag.start))
      tell_plan(drag.param, CaptureOrigin::editor(), drag.start);
  }
}

// ---- Folds and sampler windows --------------------------------------------------------------

void Editor::set_fold_open(NodeId node, std::string_view group, bool open) {
  const NodeRecord* record = builder.doc().node(node);
  if (!record) return;
  const ModuleSpec* spec = registry->get(record->kind);
  if (!spec) return;
  const std::optional<uint32_t> index = seats->fold_index(*spec, group);
  if (!index || *index >= kFoldGroups) return;
  const auto bit = static_cast<uint8_t>(1u << *index);
  if (open) {
    fold_masks[node] |= bit;
    last_opened_fold = node;
    return;
  }
  if (const auto it = fold_masks.find(node); it != fold_masks.end()) it->second &= static_cast<uint8_t>(~bit);
}

WaveView Editor::wave_view_of(NodeId node) const {
  const auto it = wave_views.find(node);
  return it == wave_views.end() ? WaveView{} : it->second;
}

void Editor::set_wave_view(NodeId node, float start, float span) {
  if (!std::isfinite(start) || !std::isfinite(span)) return;  // no window to show
  const WaveView asked{start, span};
  const auto it = wave_views.find(node);
  if (it == wave_views.end() ? asked == WaveView{} : it->second == asked) return;
  if (span >= 1.0f) wave_views.erase(node);
  else wave_views[node] = asked;

  const NodeRecord* record = builder.doc().node(node);
  if (!record) return;
  const WaveView view = wave_view_of(node);
  for (const SampleDecl& slot : registry->samples(record->kind))
    sample_views->rebuild(node, slot.control, record->sample(ControlId{slot.control}), view);
  repaint->notify();
}

// ---- MIDI and OSC learn ---------------------------------------------------------------------

void Editor::start_midi_learn(const ParamRef& knob) {
  if (const std::optional<std::string> why = midi::refusal(builder.doc(), knob, *registry)) {
    emit(EditorEvent::Status{fmt::format("can't MIDI learn: {}", *why)});
    return;
  }
  clear_osc_learn();
  midi_learn = MidiLearn{true, knob};
  emit(EditorEvent::MidiLearnArm{knob});
}

void Editor::start_osc_learn(const OscLearnTarget& target) {
  if (target.kind == OscLearnTarget::Kind::Knob) {
    if (const std::optional<std::string> why = midi::refusal(builder.doc(), target.knob, *registry)) {
      emit(EditorEvent::Status{fmt::format("can't bind OSC: {}", *why)});
      return;
    }
  }
  if (midi_learn.armed) {
    midi_learn.armed = false;
    emit(EditorEvent::MidiLearnDisarm{});
  }
  osc_learn = target;
  osc_picker = OscPicker{};
  emit(EditorEvent::OscLearnArm{target});
  emit(EditorEvent::Status{
      "Bind OSC: move a control on the sender and press Enter, or type an address (Esc cancels)"});
}

void Editor::clear_osc_learn() {
  if (!osc_learn) return;
  osc_learn.reset();
  osc_picker = OscPicker{};
  emit(EditorEvent::OscLearnCleared{});
}

// ---- Selections -----------------------------------------------------------------------------

void Editor::select_nodes(std::span<const NodeId> nodes) {
  std::vector<NodeId> held;
  held.reserve(nodes.size());
  for (const NodeId node : nodes)
    if (builder.doc().node(node)) held.push_back(node);
  selection.set_nodes(held);
  repaint->notify();
}

void Editor::cancel_marquee() {
  if (!band || band_cancelled) return;
  selection.set_nodes(*band);
  band->clear();
  band_cancelled = true;
  emit(EditorEvent::Status{"band cancelled"});
}

// ---- The computer keyboard ------------------------------------------------------------------

std::function<void(const KeyboardNote&)> Editor::note_sink() {
  return [this](const KeyboardNote& note) { emit(EditorEvent::NotePlayed{note}); };
}

}  // namespace vesk::editor
