// Saving the open document to its shelf, and the save prompt's rules, openings and submit.

#include "vesk_editor/shelf/save.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "vesk_contract/white_space.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/library.hpp"
#include "vesk_format/name.hpp"
#include "vesk_library/prefs.hpp"
#include "vesk_library/userlib.hpp"
#include "vesk_node/pattern.hpp"

namespace vesk::editor {

// ---- The prompt's record ----

std::string SavePrompt::document_name() const {
  // Only the ends of the typed name are trimmed; the folder is joined as it stands. Folder bass
  // with " Pluck " gives bass/Pluck, and an empty folder gives Pluck alone.
  const std::string_view trimmed = trim_white_space(name);
  if (folder.empty()) return std::string(trimmed);
  return folder + "/" + std::string(trimmed);
}

// Splits a path held in the name at its last slash: bass/warm/Pluck leaves folder bass/warm and
// name Pluck, which document_name() joins back together. A name without a slash leaves the folder
// untouched.
void SavePrompt::seed_document(std::span<const std::string> seed) {
  if (const size_t slash = name.rfind('/'); slash != std::string::npos) {
    folder = name.substr(0, slash);
    name = name.substr(slash + 1);
  }
  tags.assign(seed.begin(), seed.end());
}

namespace shelf {

std::string_view save_prompt_title(SavePrompt::Form form) {
  switch (form) {
    case SavePrompt::Form::Document: return "Save to\u2026";
    case SavePrompt::Form::Subgrid: return "Save subgrid to library\u2026";
    case SavePrompt::Form::Pattern: return "Save pattern to library\u2026";
    case SavePrompt::Form::BindingSet: return "Save MIDI bindings as\u2026";
  }
  return "Save to\u2026";
}

// Judges the typed name alone, without the folder it will be joined to.
bool save_prompt_valid(const SavePrompt& prompt) { return name::is_shelf_name(trim_white_space(prompt.name)); }

// Takes the field's text as soon as it holds a comma, or on Enter when it holds more than white
// space. The text goes in whole, comma included, and the full list is then normalized. False means
// nothing was taken and the field keeps its text.
bool take_tag_input(SavePrompt& prompt, bool entered) {
  const bool comma = prompt.tag_input.find(',') != std::string::npos;
  if (!comma && !(entered && !trim_white_space(prompt.tag_input).empty())) return false;
  prompt.tags.push_back(std::exchange(prompt.tag_input, std::string()));
  prompt.tags = userlib::normalize_tags(prompt.tags);
  return true;
}

}  // namespace shelf

// ---- Saving ----

void Editor::request_save() {
  // When the shell keys are routed, the save goes out as a command and nothing is written here.
  if (routes_shell_keys) {
    emit(EditorEvent::ShellCommand{ShellCommand::Save});
    return;
  }
  save_document();
}

void Editor::save_document() {
  // Without an identity there is no shelf or name to write to, so the prompt has to ask for them.
  if (!document_ident) {
    open_save_prompt();
    return;
  }
  // A copy, because write_document() takes the name as a view and replaces document_ident before
  // it returns.
  const shelf::DocIdent ident = *document_ident;
  (void)write_document(ident.shelf, ident.name, std::nullopt, std::nullopt, std::nullopt);
}

// Builds the metadata, writes the file, and only then brings identity, metadata and saved position
// into line with it. A failure returns false and leaves those as they were. An argument left as
// nullopt falls back to the open document's metadata.
bool Editor::write_document(LibraryKind shelf, std::string_view name, std::optional<std::string> description,
                            std::optional<std::string> creator, std::optional<std::vector<std::string>> tags) {
  // The map is empty when no user library is attached, so the lookup below also covers that case.
  const std::map<LibraryKind, presets::PresetDir> dirs = shelf_dirs();
  const auto dir = dirs.find(shelf);
  if (dir == dirs.end()) {
    emit(EditorEvent::Status{
        fmt::format("no {} shelf available \u2014 set a library root in Settings", shelf::shelf_name(shelf))});
    // The swap parked by save_and_swap() goes with the failed save; left in place, it would run
    // after some later save that had nothing to do with it.
    swap_after_save.reset();
    return false;
  }

  PatchMeta meta;
  // A name already in the metadata wins over the shelf name. Saved as bass/Pluck, a document named
  // Lead stays Lead, while a nameless one becomes bass/Pluck, folder included.
  meta.name = document_meta.name.empty() ? std::string(name) : document_meta.name;
  // An empty description is still a given one and clears the old text; the creator below differs,
  // as an empty one is passed over.
  meta.description = description ? std::move(*description) : document_meta.description;
  if (creator && !creator->empty()) meta.creator = std::move(*creator);
  else if (!document_meta.creator.empty()) meta.creator = document_meta.creator;
  else meta.creator = prefs::Prefs::load(storage).creator_or_blank();
  meta.tags = userlib::normalize_tags(tags ? *tags : document_meta.tags);
  // This record replaces document_meta after the write, so a field not carried over here would be
  // lost from the editor as well as from the file.
  meta.bindings = document_meta.bindings;
  meta.patch_id = document_meta.patch_id;
  meta.order = document_meta.order;
  // A document opened with macro positions keeps them: writing it again must not lose them.
  meta.macro_values = document_meta.macro_values;

  auto written = dir->second.save(name, builder.doc(), meta);
  if (!written) {
    swap_after_save.reset();
    emit(EditorEvent::Status{std::move(written.error())});
    return false;
  }
  const std::string saved_name(name);
  document_meta = std::move(meta);
  remember_recent(*this, recents::RecentDoc::shelf(shelf, saved_name));
  document_ident = shelf::DocIdent{saved_name, shelf};
  saved_at = builder.history_position();
  patch_id_minted = false;
  bindings_dirty = false;
  shelf::refresh_shelf_cache(*this);
  emit(EditorEvent::Status{fmt::format("saved {} to your {} shelf", saved_name, shelf::shelf_name(shelf))});
  // Comes last because the swap may install another document. Run earlier, the lines above would
  // stamp this document's name and saved position onto the new one.
  settle_swap_after_save(true);
  return true;
}

// ---- The prompt ----

void Editor::open_save_prompt() {
  SavePrompt& p = save_prompt;
  p.name = document_ident ? document_ident->name : document_meta.name;
  p.description = document_meta.description;
  p.open = true;
  p.focus = true;
  p.form = SavePrompt::Form::Document;
  p.shelf = document_ident ? document_ident->shelf : LibraryKind::patches;
  p.folder.clear();
  p.tags.clear();
  p.tag_input.clear();
  // Must follow the clears: a name without a slash would otherwise keep the folder of the previous
  // prompt.
  p.seed_document(document_meta.tags);
  // The prompt's folder choices are read from the browser's cache, so it is brought up to date on
  // opening.
  shelf::refresh_shelf_cache(*this);
}

// A subgrid is saved as itself; another kind qualifies only if its arrays hold a pattern. An
// unknown node or one without a pattern returns before the prompt is touched.
void Editor::open_block_save_prompt(NodeId node) {
  const NodeRecord* record = builder.doc().node(node);
  if (!record) return;
  SavePrompt::Form form = SavePrompt::Form::Subgrid;
  if (record->kind != "subgrid") {
    const auto arrays = registry->arrays(record->kind);
    if (!holds_pattern(arrays)) return;
    form = SavePrompt::Form::Pattern;
  }
  SavePrompt& p = save_prompt;
  p.name = record->name;
  p.description.clear();
  p.folder.clear();
  p.tags.clear();
  p.tag_input.clear();
  p.form = form;
  p.node = node;
  p.open = true;
  p.focus = true;
}

// True means the prompt was accepted and closed, even if the save behind it then fails. False
// leaves it as it was.
bool Editor::submit_save_prompt() {
  SavePrompt& p = save_prompt;
  if (!p.open || !shelf::save_prompt_valid(p)) return false;
  const std::string name(trim_white_space(p.name));
  std::string description(trim_white_space(p.description));
  p.open = false;
  switch (p.form) {
    case SavePrompt::Form::Document: {
      std::vector<std::string> tags = std::exchange(p.tags, {});
      // Text still in the tag field counts as a last tag, even without a comma or Enter.
      tags.push_back(std::exchange(p.tag_input, std::string()));
      (void)write_document(p.shelf, p.document_name(), std::move(description), std::nullopt, std::move(tags));
      break;
    }
    case SavePrompt::Form::Subgrid: {
      LibraryHooks hooks;
      hooks.refresh_shelf_cache = [this] { shelf::refresh_shelf_cache(*this); };
      save_subgrid_to_library(*this, p.node, name, description, std::nullopt, hooks);
      break;
    }
    case SavePrompt::Form::Pattern: save_pattern_to_library(*this, p.node, name); break;
    case SavePrompt::Form::BindingSet: (void)save_bindings_as(name); break;
  }
  return true;
}

void Editor::cancel_save_prompt() {
  save_prompt.open = false;
  swap_after_save.reset();
}

shelf::SavePromptView Editor::save_prompt_view() const {
  const SavePrompt& p = save_prompt;
  shelf::SavePromptView view;
  view.title = shelf::save_prompt_title(p.form);
  view.shelf_choice = p.form == SavePrompt::Form::Document;
  view.valid = shelf::save_prompt_valid(p);
  const std::string_view trimmed = trim_white_space(p.name);
  // A blank field gets no warning, only text that fails the check.
  if (!trimmed.empty() && !view.valid) view.leaves_shelf = std::string(shelf::kLeavesShelf);
  if (!view.shelf_choice) return view;

  for (const auto& [shelf, folder] : shelf_browser.folders)
    if (shelf == p.shelf) view.folders.push_back(folder);
  // The prompt's own folder may be absent from the cached list; it is added so that the view still
  // offers it.
  if (!p.folder.empty() && std::find(view.folders.begin(), view.folders.end(), p.folder) == view.folders.end())
    view.folders.push_back(p.folder);

  // Saving replaces a file of the same name unseen: say so while the name holds another document.
  const std::string target = p.document_name();
  // Saving the open document over its own file is no replacement to warn about.
  const bool own = document_ident && document_ident->shelf == p.shelf && document_ident->name == target;
  // The joined name is checked as well, since view.valid covers only the typed part.
  if (view.valid && !own && name::is_shelf_name(target) && user_library) {
    if (storage.is_file(user_library->document_path(p.shelf, target)))
      view.replaces = fmt::format("{} is already on your {} shelf \u2014 Save replaces it", target,
                                  shelf::shelf_name(p.shelf));
  }
  return view;
}

}  // namespace vesk::editor
