/*
 * Sets up the editor's state and runs the queue through which it reports to its host. The
 * constructor opens what lives in storage, then takes the builder's current position and change
 * count as the baseline for later comparison. Editor commands append events to outbox_ in the
 * order they happen, and take_outbox hands over the whole batch and leaves the queue empty.
 */
#include "vesk_editor/editor.hpp"

#include <algorithm>
#include <utility>

#include "vesk_editor/layout/seats.hpp"
#include "vesk_editor/overlays/bounce_worker.hpp"

namespace vesk::editor {

// The registry is kept by address, so it must outlive the editor. The later initialisers read the
// storage member, not the moved-from argument, so storage has to be declared ahead of them in the
// class.
Editor::Editor(GraphBuilder builder_in, const Registry& registry_in, storage::Storage storage_in)
    : builder(std::move(builder_in)),
      registry(&registry_in),
      storage(std::move(storage_in)),
      user_library(userlib::UserLibrary::open(storage)),
      sample_store(storage, kDefaultSampleRate),
      macros(std::make_shared<MacroBank>()),
      repaint(shell::RepaintNotifier::create()),
      bindings(midi::ActiveBindings::load_default(storage)),
      pulse(midi::BindingPulse::create()) {
  seats = std::make_shared<layout::PlanSeats>(registry_in);
  bindings.set_scope(midi::BindingScope::of_patch(std::nullopt));
  saved_at = builder.history_position();
  history_seen = builder.changes();
  reload_library_documents();
  // The guard's Save is the Save command: the host shell's where the shell takes it (the shell
  // knows the file a patch came from), else the document's place on its shelf or the save prompt.
  shelf_seams.save_document = [](Editor& editor) { editor.request_save(); };
}

Editor::~Editor() = default;

// Clearing first drops documents that have left the shelves; without a user library the map simply
// stays empty.
void Editor::reload_library_documents() {
  library_documents.clear();
  if (!user_library) return;
  for (const LibraryKind shelf : {LibraryKind::patches, LibraryKind::presets}) {
    for (presets::UserPreset& entry : user_library->documents(shelf).entries()) {
      // The key takes its own copy of the name before the entry is moved, since a moved-from name
      // could no longer be relied on.
      LibraryDocKey key{shelf, entry.name};
      library_documents.emplace(std::move(key), std::move(entry));
    }
  }
}

void Editor::emit(EditorEvent event) { outbox_.push_back(std::move(event)); }

// The body lives in this source file, so other files can link only against the kinds instantiated
// below; a new kind needs its own line there.
template <EditorEventKind T>
void Editor::emit(T kind) {
  outbox_.emplace_back(std::move(kind));
}
// Every kind's, for the callers that name one.
template void Editor::emit(EditorEvent::Recompile);
template void Editor::emit(EditorEvent::ParamValue);
template void Editor::emit(EditorEvent::MacroValue);
template void Editor::emit(EditorEvent::ArrayEdited);
template void Editor::emit(EditorEvent::SampleChanged);
template void Editor::emit(EditorEvent::LaunchMute);
template void Editor::emit(EditorEvent::LaunchPattern);
template void Editor::emit(EditorEvent::PatternSelected);
template void Editor::emit(EditorEvent::ArmTake);
template void Editor::emit(EditorEvent::PunchOut);
template void Editor::emit(EditorEvent::CaptureLast);
template void Editor::emit(EditorEvent::CycleLaunch);
template void Editor::emit(EditorEvent::EdgeDepth);
template void Editor::emit(EditorEvent::NotePlayed);
template void Editor::emit(EditorEvent::Status);
template void Editor::emit(EditorEvent::StatusWarning);
template void Editor::emit(EditorEvent::ToggleTransport);
template void Editor::emit(EditorEvent::PublishRig);
template void Editor::emit(EditorEvent::OpenPatch);
template void Editor::emit(EditorEvent::RouteOutput);
template void Editor::emit(EditorEvent::MidiLearnArm);
template void Editor::emit(EditorEvent::MidiLearnDisarm);
template void Editor::emit(EditorEvent::OscLearnArm);
template void Editor::emit(EditorEvent::OscLearnCleared);
template void Editor::emit(EditorEvent::BindingsChanged);
template void Editor::emit(EditorEvent::RecentsChanged);
template void Editor::emit(EditorEvent::ShellCommand);
template void Editor::emit(EditorEvent::ImportPatches);

// Adds no second Recompile while one is still waiting, so a burst of edits made through here costs
// the host one recompile per batch.
void Editor::ask_recompile() {
  const bool waiting = std::any_of(outbox_.begin(), outbox_.end(),
                                   [](const EditorEvent& e) { return e.is<EditorEvent::Recompile>(); });
  if (!waiting) outbox_.emplace_back(EditorEvent::Recompile{});
}

std::vector<EditorEvent> Editor::take_outbox() {
  std::vector<EditorEvent> out = std::move(outbox_);
  outbox_.clear();
  return out;
}

}  // namespace vesk::editor
