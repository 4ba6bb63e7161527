#pragma once
// The editor and the user library: attaching the library once the host shell's window exists
// (the factory content installed, the stored preferences taken over, the parts handed to the edit
// layer), the recent documents, and patterns and subgrids between blocks and the library's
// shelves. Results are status lines in the outbox, never errors thrown at the caller.
//
// The factory content comes from the caller (the shells pass `vesk::factory()`); what the library
// browser keeps of its own (the sample views, the shelf listing) is reached through
// `LibraryHooks`, an empty hook doing nothing.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vesk_contract/id.hpp"
#include "vesk_contract/sequence_doc.hpp"
#include "vesk_library/parts.hpp"
#include "vesk_library/recents.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk::editor {

class Editor;

struct LibraryHooks {
  std::function<void()> renew_samples;         // reload the sample store's entries
  std::function<void()> refresh_sample_views;  // rebuild the waveform views
  std::function<void()> refresh_shelf_cache;   // the library browser's cached listing
};

// Opens the user library from the editor's storage, furnishes it with `factory` (each line the
// furnishing reports one status line), attaches it and takes over the stored preferences: the
// bindings panel's open flag, its width when one is stored (clamped to 220..640), the recents and
// the folded sections. Gives the opened library; none, with nothing changed, when it cannot be
// opened.
std::optional<userlib::UserLibrary> attach_user_library(Editor& editor, const pack::Pack& factory,
                                                        const LibraryHooks& hooks = {});
// The library becomes the editor's: its parts, its patches and presets shelves' documents, the
// sample store renewed, its renders folder.
void attach_library(Editor& editor, const userlib::UserLibrary& library, const LibraryHooks& hooks = {});
// The parts go to the edit layer (a copy) and replace the editor's own.
void set_library(Editor& editor, parts::Library parts);
// Remembers the document and queues `RecentsChanged`, also when it was already the latest.
void remember_recent(Editor& editor, recents::RecentDoc doc);

// Loads the sequence of that name from the library into the block; whether it landed.
bool load_pattern_into(Editor& editor, NodeId block, std::string_view name);
// Writes the document's lanes into the block as one undo entry "load {name} into {block}" in the
// block's own grid, the status saying what landed and what did not fit; nothing fitting, or a
// refused edit, leaves no undo entry.
bool fill_pattern(Editor& editor, NodeId block, std::string_view name, const SequenceDoc& doc);
// Saves the block's lanes to the sequences shelf as `name`: "saved \"riff\" to the library", the
// saved names refreshed; or "library save failed: …".
void save_pattern_to_library(Editor& editor, NodeId block, std::string_view name);
// Saves a subgrid shell with its interior as a library part.
void save_subgrid_to_library(Editor& editor, NodeId block, std::string_view name, std::string_view description,
                             std::optional<std::string> creator, const LibraryHooks& hooks = {});

}  // namespace vesk::editor
