#pragma once
// The editor's side of controller bindings (the commands themselves are `Editor` members, defined
// in editor/bindings.cpp): which row a user action becomes, what the status line says, and what the
// editor remembers afterwards.
//
// Every edit of the binding set in force goes through `ActiveBindings` (vesk_midi/active.hpp): on
// the machine default it is written to the mapping file before the command returns, on a named
// set it stays in memory, the set marked edited, until the set is saved. Each edit, and each save,
// load and clear of stale rows, is wrapped in the same bookkeeping:
//   1. the patch gets its identity (`Editor::binding_patch_id`: minted once, stored in the
//      metadata, `patch_id_minted` raised and the set scoped to it);
//   2. the set's name is remembered;
//   3. the change runs;
//   4. a name that appeared, went or changed goes into `document_meta.bindings`;
//   5. `bindings_dirty` rises when the identity was minted in this run and a row of the set names
//      this patch, so the patch is saved with the identity its rows refer to;
//   6. `EditorEvent::BindingsChanged` is queued, failed edits included, and the shell rebuilds its
//      MIDI and OSC tables from the rows in force.
// Status lines are queued after that event. Binding changes never enter the undo history.

#include <cstdint>
#include <string>

namespace vesk::editor {

// The save prompt (its binding-set form asks for the name a set is saved under) is
// shelf/save.hpp's.

}  // namespace vesk::editor
