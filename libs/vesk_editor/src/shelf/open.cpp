// Document swaps behind the unsaved-work guard: the gate, carrying a swap out, the guard's texts
// and answers, installing an opened document, and inserting a saved patch as a subgrid.

#include "vesk_editor/shelf/open.hpp"

#include <fmt/format.h>

#include <utility>

#include "dorvek_serial/text.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/place/autolayout.hpp"
#include "vesk_midi/map.hpp"

namespace vesk::editor {

namespace {

// The cell a layout of a fresh document starts from, as the editor's own layouts do.
constexpr float kLayoutAnchor = 1.0f;

}  // namespace

std::string shelf::Swap::what() const {
  if (std::holds_alternative<New>(value)) return "starting a new patch";
  if (std::holds_alternative<Close>(value)) return "closing the window";
  if (const auto* row = std::get_if<Row>(&value)) return "opening " + row->row.title;
  const std::filesystem::path& path = std::get<Path>(value).path;
  if (!path.has_filename()) return "opening a file";
  return "opening " + dorvek::serial::utf8_lossy(path.filename().native());
}

// ---- The gate ----

bool Editor::has_unsaved_work() const {
  return dirty() || bindings_dirty || (bindings.name() && bindings.edited());
}

void Editor::guard_swap(shelf::Swap swap) {
  if (!has_unsaved_work()) {
    perform_swap(std::move(swap));
    return;
  }
  pending_swap = std::move(swap);
}

void Editor::new_patch() { guard_swap(shelf::Swap{shelf::Swap::New{}}); }

void Editor::open_path(std::filesystem::path path) { guard_swap(shelf::Swap{shelf::Swap::Path{std::move(path)}}); }

void Editor::request_close() { guard_swap(shelf::Swap{shelf::Swap::Close{}}); }

void Editor::perform_swap(shelf::Swap swap) {
  if (std::holds_alternative<shelf::Swap::New>(swap.value)) {
    replace_document(shelf::empty_patch(*registry), std::nullopt, PatchMeta{}, std::nullopt);
    return;
  }
  if (std::holds_alternative<shelf::Swap::Close>(swap.value)) {
    close_approved = true;  // the host closes its window on its next look
    return;
  }
  if (auto* row = std::get_if<shelf::Swap::Row>(&swap.value)) {
    auto read = row->row.read(storage);
    if (!read) {
      emit(EditorEvent::Status{std::move(read.error())});
      return;
    }
    const std::filesystem::path& file = row->row.source.path;
    std::optional<std::filesystem::path> folder;
    if (file.has_parent_path()) folder = file.parent_path();
    replace_document(std::move(read->document), shelf::DocIdent{row->row.name, row->row.shelf}, std::move(read->meta),
                     std::move(folder));
    return;
  }
  emit(EditorEvent::OpenPatch{std::get<shelf::Swap::Path>(swap.value).path.string()});
}

// ---- The guard ----

std::optional<shelf::GuardPrompt> Editor::guard_prompt() const {
  if (!pending_swap) return std::nullopt;
  const std::string what = pending_swap->what();
  const std::string label = document_ident ? document_ident->label() : std::string("this patch");
  const bool changed = dirty() || bindings_dirty;
  const std::optional<std::string>& set = bindings.name();
  std::string reason;
  if (!changed && set) reason = fmt::format("{} discards the unsaved MIDI bindings in {}", what, *set);
  else if (changed && set && bindings.edited())
    reason = fmt::format("{} discards unsaved changes and the unsaved MIDI bindings in {}", what, *set);
  else reason = fmt::format("{} discards unsaved changes", what);
  shelf::GuardPrompt prompt;
  prompt.title = fmt::format("Save {} first?", label);
  if (std::holds_alternative<shelf::Swap::Close>(pending_swap->value))
    prompt.body = fmt::format("{} \u2014 nothing of this patch is kept once the window closes.", reason);
  else
    prompt.body = fmt::format(
        "{} \u2014 history starts fresh with the new document, so undo will not bring this one back.", reason);
  // Only the bindings to save: Save needs no way of saving the document.
  prompt.can_save = static_cast<bool>(shelf_seams.save_document) || !changed;
  return prompt;
}

void Editor::answer_guard(shelf::GuardAnswer answer) {
  switch (answer) {
    case shelf::GuardAnswer::Save:
      save_and_swap();
      return;
    case shelf::GuardAnswer::Discard:
      discard_and_swap();
      return;
    case shelf::GuardAnswer::Cancel:
      pending_swap.reset();
      swap_after_save.reset();
      return;
  }
}

void Editor::save_and_swap() {
  std::optional<shelf::Swap> swap = std::exchange(pending_swap, std::nullopt);
  if (!swap) return;
  if (bindings.name() && bindings.edited()) save_bindings();
  if (!dirty() && !bindings_dirty) {
    perform_swap(std::move(*swap));
    return;
  }
  if (!shelf_seams.save_document) return;  // never offered: the swap goes
  swap_after_save = std::move(swap);
  shelf_seams.save_document(*this);
}

void Editor::discard_and_swap() {
  std::optional<shelf::Swap> swap = std::exchange(pending_swap, std::nullopt);
  if (!swap) return;
  // The revert runs inside the binding bookkeeping: the patch id minted first, a name that went
  // or changed followed into the metadata, `bindings_dirty` raised when the reverted rows name a
  // minted id, `BindingsChanged` queued.
  if (bindings.name() && bindings.edited()) with_bindings([](midi::ActiveBindings& set) { set.revert(); });
  perform_swap(std::move(*swap));
}

void Editor::settle_swap_after_save(bool written) {
  std::optional<shelf::Swap> swap = std::exchange(swap_after_save, std::nullopt);
  if (swap && written) perform_swap(std::move(*swap));
}

// ---- Installing a document ----

void Editor::replace_document(Document document, std::optional<shelf::DocIdent> ident, PatchMeta meta,
                              std::optional<std::filesystem::path> folder) {
  // Laid out here, before it has a history, so that opening it leaves the history empty.
  if (place::is_unpositioned(document, kRootId)) {
    const BlockGeometry geometry(*registry, *seats);
    (void)place::apply_layout_to_document(document, *registry, geometry, kRootId, kLayoutAnchor, kLayoutAnchor);
  }
  auto built = GraphBuilder::from_document(*registry, std::move(document));
  if (!built) {
    const std::string label = ident ? ident->label() : std::string("a new patch");
    emit(EditorEvent::Status{fmt::format("can't open {}: {}", label, built.error().text())});
    return;
  }
  // The folder changes only with the document: a refused one leaves the open document's.
  document_dir = std::move(folder);
  std::string status =
      ident ? fmt::format("opened {}", ident->label()) : std::string("new patch \u2014 one audio_out, nothing else");
  adopt_opened(std::move(*built), std::move(ident), std::move(meta), std::move(status));
}

void Editor::adopt_opened(GraphBuilder opened, std::optional<shelf::DocIdent> ident, PatchMeta meta,
                          std::string status) {
  // Installed as it came: a document opened here was laid out before it had a history, and one
  // the agent built keeps the places it gave (an unplaced one gets no undo entry it never made).
  set_document(std::move(opened), false);
  ++history_epoch;
  history_seen = builder.changes();
  pending_mutes.clear();
  assign.reset();
  document_ident = std::move(ident);
  document_meta = std::move(meta);
  saved_at = builder.history_position();
  patch_id_minted = false;
  bindings_dirty = false;
  midi::BindingScope scope = midi::BindingScope::of_patch(document_meta.patch_id);
  const bool rescoped = !(bindings.scope() == scope);
  bindings.set_scope(std::move(scope));
  if (rescoped) emit(EditorEvent::BindingsChanged{});
  ask_recompile();
  if (document_ident) {
    recents.remember(recents::RecentDoc::shelf(document_ident->shelf, document_ident->name));
    emit(EditorEvent::RecentsChanged{});
  }
  follow_document_bindings();
  if (host_macros) seat_macros(document_meta.macro_values.value_or(std::array<float, MacroBank::kSlots>{}), false);
  emit(EditorEvent::Status{std::move(status)});
}

void Editor::set_document_meta(PatchMeta meta) {
  document_meta = std::move(meta);
  patch_id_minted = false;
  bindings_dirty = false;
  bindings.set_scope(midi::BindingScope::of_patch(document_meta.patch_id));
  follow_document_bindings();
}

std::map<LibraryKind, presets::PresetDir> Editor::shelf_dirs() const {
  std::map<LibraryKind, presets::PresetDir> dirs;
  if (!user_library) return dirs;
  for (const LibraryKind shelf : {LibraryKind::patches, LibraryKind::presets})
    dirs.emplace(shelf, user_library->documents(shelf));
  return dirs;
}

// ---- Inserting a saved patch ----

std::optional<NodeId> Editor::insert_document(const shelf::DocRow& row, float x, float y) {
  const std::string label = shelf::DocIdent{row.name, row.shelf}.label();
  auto read = row.read(storage);
  if (!read) {
    emit(EditorEvent::Status{std::move(read.error())});
    return std::nullopt;
  }
  auto inserted = builder.insert_document_as_subgrid(current_scope(), std::move(read->document), row.title, Pos{x, y});
  if (!inserted) {
    emit(EditorEvent::Status{fmt::format("can't insert {}: {}", label, inserted.error().text())});
    return std::nullopt;
  }
  ask_recompile();
  emit(EditorEvent::Status{fmt::format("inserted {} as a subgrid", label)});
  return *inserted;
}

}  // namespace vesk::editor
