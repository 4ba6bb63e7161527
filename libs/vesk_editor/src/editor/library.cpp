// The editor's side of the user library: attachment, recents, patterns and subgrid parts.

#include "vesk_editor/editor/library.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "dorvek_serial/text.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_engine/edit/fragment.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_library/prefs.hpp"
#include "vesk_node/pattern.hpp"

namespace vesk::editor {

namespace {

// An empty std::function throws std::bad_function_call when it is called, so a hook that was left
// unset is skipped.
void run(const std::function<void()>& hook) {
  if (hook) hook();
}

// The first text, then each note, joined with "; ".
std::string with_notes(std::string text, const std::vector<std::string>& notes) {
  for (const std::string& note : notes) text += "; " + note;
  return text;
}

}  // namespace

// Returns nullopt before any editor field is set when the library cannot be opened. Otherwise the
// lines from furnishing go out as status events, the library is attached and the stored
// preferences are copied in. The caller gets the opened library back, while the editor holds its
// own object, assigned in attach_library.
std::optional<userlib::UserLibrary> attach_user_library(Editor& editor, const pack::Pack& factory,
                                                        const LibraryHooks& hooks) {
  std::optional<userlib::UserLibrary> library = userlib::UserLibrary::open(editor.storage);
  if (!library) return std::nullopt;
  for (std::string& line : library->furnish(factory)) editor.emit(EditorEvent::Status{std::move(line)});
  attach_library(editor, *library, hooks);
  // Only the address is kept, so the pack has to outlive the editor's use of this pointer.
  editor.factory_pack = &factory;

  const prefs::Prefs stored = prefs::Prefs::load(editor.storage);
  editor.bindings_panel.open = stored.bindings_panel;
  // With no stored width the panel keeps the one it has. A stored width is forced into the allowed
  // range, so a value below kPanelWidthMin comes out as kPanelWidthMin.
  if (stored.bindings_panel_width)
    editor.bindings_panel.width =
        std::clamp(static_cast<float>(*stored.bindings_panel_width), prefs::kPanelWidthMin, prefs::kPanelWidthMax);
  editor.recents = stored.recent;
  editor.shelf_browser.collapsed = std::set<std::string>(stored.collapsed.begin(), stored.collapsed.end());
  // Set last, when the stored panel state, recents and collapsed set are already in the editor.
  editor.prefs_attached = true;
  return library;
}

// The parts and user_library are in place before the documents are reloaded, and both hooks run
// after that, samples first and their views second. renders_dir changes last, so a hook that reads
// it still sees the earlier value.
void attach_library(Editor& editor, const userlib::UserLibrary& library, const LibraryHooks& hooks) {
  set_library(editor, library.parts());
  editor.user_library = library;
  editor.reload_library_documents();
  run(hooks.renew_samples);
  run(hooks.refresh_sample_views);
  editor.renders_dir = library.renders();
}

void set_library(Editor& editor, parts::Library parts) {
  // The builder gets a heap copy of its own. It must be made before the next line, which moves the
  // content out of parts.
  editor.builder.set_library(std::make_unique<parts::Library>(parts));
  editor.parts_library = std::move(parts);
}

void remember_recent(Editor& editor, recents::RecentDoc doc) {
  editor.recents.remember(std::move(doc));
  editor.emit(EditorEvent::RecentsChanged{});
}

bool load_pattern_into(Editor& editor, NodeId block, std::string_view name) {
  // On failure the loader's own message becomes the status and the block is left alone.
  auto loaded = persist::load_sequence(editor.storage, name);
  if (!loaded) {
    editor.emit(EditorEvent::Status{std::move(loaded.error())});
    return false;
  }
  return fill_pattern(editor, block, name, *loaded);
}

// True only when the commands were applied. Each way out emits one status: block not found,
// nothing that fits, failed transaction, or loaded.
bool fill_pattern(Editor& editor, NodeId block, std::string_view name, const SequenceDoc& doc) {
  const NodeRecord* node = editor.builder.doc().node(block);
  if (!node) {
    editor.emit(EditorEvent::Status{fmt::format("no block {} to load into", block.debug())});
    return false;
  }
  // A block without an owner is edited in the root scope. Scope and name are copies, so they do
  // not depend on the record once the transaction changes the document.
  const NodeId scope = node->owner.value_or(kRootId);
  const std::string block_name = node->name;
  FillCommands fill = fill_commands(block, editor.registry->arrays(node->kind), doc);
  // The transaction takes commands.front(), which needs at least one command, so an empty list has
  // to end here.
  if (fill.commands.empty()) {
    editor.emit(EditorEvent::Status{with_notes(
        fmt::format("nothing in {} lands in a {}", dorvek::serial::debug_str(name), block_name), fill.warnings)});
    return false;
  }
  const std::vector<EditCommand>& commands = fill.commands;
  const ApplyResult done = editor.builder.transact_provenanced(
      editor.builder.author(), fmt::format("load {} into {}", name, block_name), std::nullopt, [&](GraphBuilder& g) {
        ApplyResult last = g.apply_in(scope, commands.front());
        // Stops at the first command that fails and hands that result to the transaction: if the
        // second of three fails, the third is not tried.
        for (size_t i = 1; i < commands.size() && last; ++i) last = g.apply_in(scope, commands[i]);
        return last;
      });
  if (!done) {
    editor.emit(EditorEvent::Status{
        fmt::format("could not load {}: {}", dorvek::serial::debug_str(name), done.error().text())});
    return false;
  }
  editor.emit(EditorEvent::Status{with_notes(fmt::format("{} → {}", name, block_name), fill.warnings)});
  return true;
}

void save_pattern_to_library(Editor& editor, NodeId block, std::string_view name) {
  const NodeRecord* node = editor.builder.doc().node(block);
  if (!node) {
    editor.emit(EditorEvent::Status{fmt::format("no block {} to save", block.debug())});
    return;
  }
  const SequenceDoc doc = SequenceDoc::make(std::string(name), held_lanes(*node, editor.registry->arrays(node->kind)));
  // The document is validated before storage is touched, so an invalid one never replaces a saved
  // sequence.
  if (auto valid = doc.validate(); !valid) {
    editor.emit(EditorEvent::Status{"library save failed: " + valid.error().message});
    return;
  }
  if (auto saved = persist::save_sequence(editor.storage, name, doc); !saved) {
    editor.emit(EditorEvent::Status{"library save failed: " + saved.error()});
    return;
  }
  // Read again only after a successful write; a failed save leaves the list as it was.
  editor.saved_sequences = persist::saved_sequences(editor.storage);
  editor.emit(EditorEvent::Status{fmt::format("saved {} to the library", dorvek::serial::debug_str(name))});
}

void save_subgrid_to_library(Editor& editor, NodeId block, std::string_view name, std::string_view description,
                             std::optional<std::string> creator, const LibraryHooks& hooks) {
  // Checked first because the library is dereferenced below.
  if (!editor.parts_library) {
    editor.emit(EditorEvent::Status{"no library to save the subgrid into"});
    return;
  }
  const PatchMeta meta = persist::authored_meta(editor.storage, name, description, std::move(creator));
  auto saved = save_subgrid(*editor.parts_library, editor.builder.doc(), block, name, meta);
  if (!saved) {
    editor.emit(EditorEvent::Status{"library save failed: " + saved.error().message()});
    return;
  }
  // Both failure paths return earlier, so the shelf cache is refreshed only after the subgrid was
  // stored.
  run(hooks.refresh_shelf_cache);
  editor.emit(EditorEvent::Status{fmt::format("saved {} to the library", dorvek::serial::debug_str(name))});
}

}  // namespace vesk::editor
