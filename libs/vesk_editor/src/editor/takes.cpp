// The editor's side of performing into the patch: the record key, landing a take, capturing the
// last bars played, the knob morph's slot and ends, and the sample rate of the running audio.

#include <cmath>

#include <fmt/format.h>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/place/spawn.hpp"
#include "vesk_engine/analysis/sample_take.hpp"
#include "vesk_engine/edit/morph.hpp"

namespace vesk::editor {

// While a take is recording the key only asks to punch out. Otherwise it picks a target and arms,
// or emits one status line saying why not.
void Editor::toggle_record_arm() {
  if (recording != 0) {
    emit(EditorEvent::PunchOut{});
    return;
  }
  const Document& doc = builder.doc();
  const NodeId scope = current_scope();
  std::vector<NodeId> chosen;
  // Selected blocks that belong to another scope do not count, so they neither become the target
  // nor trigger the refusal below.
  for (const NodeId id : selection.nodes()) {
    const NodeRecord* node = doc.node(id);
    if (node && node->owner == scope) chosen.push_back(id);
  }
  if (chosen.size() > 1) {
    emit(EditorEvent::Status{fmt::format("{} blocks are selected \u2014 a take records into one sequencer, freezes "
                                         "one keyboard, or makes a curve with nothing selected",
                                         chosen.size())});
    return;
  }
  // With nothing chosen, the scope's lone keyboard is tried. If that gives no target either, the
  // refusal check is skipped and arm_for is called without one.
  const std::optional<NodeId> target =
      chosen.empty() ? take::lone_keyboard(doc, scope) : std::optional<NodeId>(chosen.front());
  if (target)
    if (std::optional<std::string> refusal = take::refuse_arm(doc, *registry, *target)) {
      emit(EditorEvent::Status{std::move(*refusal)});
      return;
    }
  emit(EditorEvent::ArmTake{take::arm_for(doc, *registry, record_arm, target)});
}

// Returns what landed, or nullopt after emitting the reason.
std::optional<RecordOutcome> Editor::land_recording(const ArmedRecord& armed, double beats, const Capture& capture,
                                                    std::optional<LiveTake> live) {
  // Cleared before landing is tried, so a failed landing also ends the recording state.
  recording = 0;
  take_phase.reset();
  const BlockGeometry geometry(*registry, *seats);
  const place::SpawnPlaces places(geometry);
  const std::optional<std::filesystem::path> root =
      user_library ? std::optional<std::filesystem::path>(user_library->root) : std::nullopt;
  take::TakeLanding landing_of;
  landing_of.live = std::move(live);
  landing_of.sources = sample_sources();
  landing_of.library = user_library;
  if (macros) landing_of.macros = macros->values();
  landing_of.curve_knobs = curve_knobs;
  auto landed = take::land(builder, *registry, places, current_scope(), armed, beats, capture, landing_of);
  if (!landed) {
    emit(EditorEvent::Status{landed.error()});
    return std::nullopt;
  }
  for (const ParamRef& lane : landed->arrays) emit_array_edited(lane);
  // A Steps take is announced only through the edited arrays above; every other kind also asks for
  // a recompile.
  if (landed->kind != RecordOutcome::Kind::Steps) ask_recompile();
  if (landed->kind == RecordOutcome::Kind::Audio)
    if (const auto slot = take::sample_control(builder.doc(), *registry, landed->node)) {
      // The store adopts the new sample before the views are refreshed and the change is
      // announced, so whoever reacts to either finds it there.
      if (const SampleRef* ref = builder.doc().node(slot->first)->sample(ControlId{slot->second}))
        sample_store.adopt(*ref, document_dir, root);
      refresh_sample_views();
      emit(EditorEvent::SampleChanged{slot->first, slot->second});
    }
  emit(EditorEvent::Status{landed->summary()});
  // The summary and the node are read before the outcome is moved out below.
  landing = LandingHighlight{landed->node, 0.0f};
  return std::move(*landed);
}

// Only finds the keyboard and requests the capture through an event; land_capture puts the result
// into the patch.
void Editor::capture_last() {
  auto keyboard = phrase::keyboard_for(builder.doc(), current_scope(), selection.nodes());
  if (!keyboard) {
    emit(EditorEvent::Status{keyboard.error()});
    return;
  }
  // An unset length and a length of 0 both fall back to 4 bars.
  const uint32_t bars = record_arm.length_bars && *record_arm.length_bars != 0 ? *record_arm.length_bars : 4;
  emit(EditorEvent::CaptureLast{*keyboard, bars});
}

// The recompile is asked for before the launch of the new clip is emitted. A failure is shown and
// returned without either happening.
dorvek::Result<phrase::Captured, std::string> Editor::land_capture(NodeId keyboard, const CapturedBars& captured) {
  const BlockGeometry geometry(*registry, *seats);
  const place::SpawnPlaces places(geometry);
  auto landed = phrase::land_phrase(builder, *registry, places, current_scope(), keyboard, captured);
  if (!landed) {
    emit(EditorEvent::Status{landed.error()});
    return landed;
  }
  ask_recompile();
  emit(EditorEvent::CycleLaunch{landed->clip});
  emit(EditorEvent::Status{landed->summary()});
  return landed;
}

// Slots count from 0 but are shown from 1, so slot 0 reads "macro 1". No slot removes the
// assignment.
TextResult Editor::assign_morph(std::optional<uint8_t> slot) {
  const std::string label = slot ? fmt::format("morph on macro {}", *slot + 1) : std::string("unassign morph");
  const NodeId scope = current_scope();
  const ApplyResult done = builder.transact(Author::human(), label, [&](GraphBuilder& g) {
    return g.apply_in(scope, cmd::AssignMorph{slot});
  });
  if (!done) {
    emit(EditorEvent::Status{done.error().text()});
    return dorvek::unexpected(done.error().text());
  }
  std::string text = slot ? fmt::format("morph rides macro {}", *slot + 1) : std::string("morph unassigned");
  emit(EditorEvent::Status{text});
  return text;
}

// Stores the current value of the patch's knobs as one end of the morph. Every refusal is both
// shown and returned, including the one for a patch without knobs.
TextResult Editor::capture_morph(MorphEnd end) {
  std::vector<MorphValue> values = vesk::capture(builder.doc(), *registry);
  if (values.empty()) {
    std::string text = "nothing to capture \u2014 this patch has no knobs";
    emit(EditorEvent::Status{text});
    return dorvek::unexpected(std::move(text));
  }
  // Counted now because the values are moved into the command below.
  const size_t count = values.size();
  const NodeId scope = current_scope();
  const ApplyResult done =
      builder.transact(Author::human(), fmt::format("capture morph {}", morph_end_debug(end)), [&](GraphBuilder& g) {
        return g.apply_in(scope, cmd::SetMorphEnd{end, std::move(values)});
      });
  if (!done) {
    emit(EditorEvent::Status{done.error().text()});
    return dorvek::unexpected(done.error().text());
  }
  std::string text = fmt::format("captured morph {} ({} knobs)", morph_end_debug(end), count);
  emit(EditorEvent::Status{text});
  return text;
}

// Ignores zero, negative, infinite and NaN rates and keeps the rate it had.
void Editor::set_sample_rate(float rate) {
  if (!std::isfinite(rate) || !(rate > 0)) return;
  sample_rate = rate;
  // The editor's own rate is updated in any case; the store is rebuilt only when its rate differs,
  // since that means renewing the samples and refreshing their views.
  if (rate == sample_store.sample_rate()) return;
  sample_store = samples::SampleStore(storage, rate);
  renew_samples();
  refresh_sample_views();
}

}  // namespace vesk::editor
