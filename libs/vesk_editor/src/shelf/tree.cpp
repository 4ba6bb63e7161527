// The library tree operations on the editor: file work through the user library, then the open
// document's identity, tags and recents, the folds and the browser's cache brought in step.

#include "vesk_editor/shelf/tree.hpp"

#include <fmt/format.h>

#include <utility>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/library.hpp"
#include "vesk_editor/shelf/browser.hpp"
#include "vesk_format/name.hpp"
#include "vesk_library/prefs.hpp"

namespace vesk::editor::shelf {

namespace {

constexpr std::array<LibraryKind, 2> kTreeShelves = {LibraryKind::patches, LibraryKind::presets};

// Puts the text on the status line and returns the same text as the error, so an operation reports
// its refusal in one step. The event gets a copy because the error then takes the string itself.
template <class T>
TreeRes<T> tree_refusal(Editor& editor, std::string text) {
  editor.emit(EditorEvent::Status{text});
  return dorvek::unexpected(std::move(text));
}

// The open document is the shelf document `name`.
bool is_open(const Editor& editor, LibraryKind shelf, std::string_view name) {
  return editor.document_ident && editor.document_ident->shelf == shelf && editor.document_ident->name == name;
}

// The open document's identity becomes `name` on the same shelf.
void retitle_open(Editor& editor, std::string name) { editor.document_ident->name = std::move(name); }

// The name under `from` rewritten under `to` ("" for the shelf's root): bass/warm/Pluck with bass →
// low is low/warm/Pluck; none when the name is not inside `from`.
std::optional<std::string> under_renamed(std::string_view name, std::string_view from, std::string_view to) {
  // The length test comes first and keeps the index in range; it also asks for at least one
  // character after the slash. The slash test stops bassline/Pluck from counting as inside bass.
  if (name.size() <= from.size() + 1 || name.substr(0, from.size()) != from || name[from.size()] != '/')
    return std::nullopt;
  const std::string_view rest = name.substr(from.size() + 1);
  if (to.empty()) return std::string(rest);
  return fmt::format("{}/{}", to, rest);
}

// The open document's identity follows a folder of its shelf that changed its path.
void follow_folder(Editor& editor, LibraryKind shelf, std::string_view from, std::string_view to) {
  // Both shelves can hold a folder of the same path, so a change on the other shelf must not
  // rename this document.
  if (!editor.document_ident || editor.document_ident->shelf != shelf) return;
  if (std::optional<std::string> moved = under_renamed(editor.document_ident->name, from, to))
    retitle_open(editor, std::move(*moved));
}

// Writes the folded set as the preferences' `collapsed` list while browser state is remembered.
void remember_folds(Editor& editor) {
  // Without attached preferences the folds live only in the browser's memory.
  if (!editor.prefs_attached) return;
  const std::set<std::string>& folded = editor.shelf_browser.collapsed;
  // Only the collapsed list is assigned. A failed write is reported, and the set in memory keeps
  // the new folds.
  auto written = prefs::Prefs::update(
      editor.storage, [&](prefs::Prefs& stored) { stored.collapsed.assign(folded.begin(), folded.end()); });
  if (!written)
    editor.emit(EditorEvent::Status{fmt::format("couldn't remember the folded folders: {}", written.error())});
}

std::string joined_tags(std::span<const std::string> tags) {
  std::string out;
  for (size_t i = 0; i < tags.size(); ++i) {
    if (i) out += ", ";
    out += tags[i];
  }
  return out;
}

// A static object, so that the returned reference stays valid after the call; it is built once, on
// first use.
const pack::Pack& no_pack() {
  static const pack::Pack empty;
  return empty;
}

}  // namespace

// Hands out a copy of the attached library, or an error text when there is none. It emits nothing
// itself: the operations below start with it and pass its error to tree_refusal().
TreeRes<userlib::UserLibrary> tree_library(const Editor& editor) {
  if (!editor.user_library) return dorvek::unexpected(std::string(kNoLibraryAttached));
  return *editor.user_library;
}

// The pack is opened through the library's storage and then installed. The first step that fails
// ends the call with its own message, before the cache is refreshed.
TreeRes<pack::PackInstall> install_pack(Editor& editor, const std::filesystem::path& folder) {
  auto library = tree_library(editor);
  if (!library) return tree_refusal<pack::PackInstall>(editor, std::move(library.error()));
  auto opened = pack::Pack::open(library->storage, folder);
  if (!opened) return tree_refusal<pack::PackInstall>(editor, std::move(opened.error()));
  auto installed = library->install_pack(*opened);
  if (!installed) return tree_refusal<pack::PackInstall>(editor, std::move(installed.error()));
  refresh_shelf_cache(editor);
  editor.emit(EditorEvent::Status{installed->summary()});
  return installed;
}

// Moves the file first, then lets the open document follow. An empty folder means the shelf's
// root. The result is the document's full name after the move, as the library reports it.
TreeRes<std::string> move_document_to(Editor& editor, LibraryKind shelf, std::string_view name,
                                      std::string_view folder) {
  auto library = tree_library(editor);
  if (!library) return tree_refusal<std::string>(editor, std::move(library.error()));
  auto moved = library->move_document(shelf, name, folder);
  if (!moved) return tree_refusal<std::string>(editor, std::move(moved.error()));
  if (is_open(editor, shelf, name)) {
    // Without the new name, the next save_document() would write to the place the document has
    // just left.
    retitle_open(editor, *moved);
    remember_recent(editor, recents::RecentDoc::shelf(shelf, *moved));
  }
  refresh_shelf_cache(editor);
  editor.emit(EditorEvent::Status{
      folder.empty() ? fmt::format("moved {} to the {} shelf's root", name, shelf_name(shelf))
                     : fmt::format("moved {} to {} ({})", name, folder, *moved)});
  return moved;
}

// The given tags replace the whole list, so an empty one clears it. The normalized list is what is
// stored, shown and returned.
TreeRes<std::vector<std::string>> set_document_tags(Editor& editor, LibraryKind shelf, std::string_view name,
                                                    std::span<const std::string> tags) {
  auto library = tree_library(editor);
  if (!library) return tree_refusal<std::vector<std::string>>(editor, std::move(library.error()));
  std::vector<std::string> normalised = userlib::normalize_tags(tags);
  auto written = library->set_tags(shelf, name, normalised);
  if (!written) return tree_refusal<std::vector<std::string>>(editor, std::move(written.error()));
  // The metadata in memory has to match the file: save_document() passes no tags, so
  // write_document() would take the old ones from here and write them back.
  if (is_open(editor, shelf, name)) editor.document_meta.tags = normalised;
  refresh_shelf_cache(editor);
  editor.emit(EditorEvent::Status{normalised.empty() ? fmt::format("{}: tags cleared", name)
                                                     : fmt::format("{}: tagged {}", name, joined_tags(normalised))});
  return normalised;
}

TreeRes<dorvek::Ok> create_shelf_folder(Editor& editor, LibraryKind shelf, std::string_view folder) {
  auto library = tree_library(editor);
  if (!library) return tree_refusal<dorvek::Ok>(editor, std::move(library.error()));
  auto made = library->create_folder(shelf, folder);
  if (!made) return tree_refusal<dorvek::Ok>(editor, std::move(made.error()));
  refresh_shelf_cache(editor);
  editor.emit(EditorEvent::Status{fmt::format("made {} on the {} shelf", folder, shelf_name(shelf))});
  return dorvek::ok;
}

// Removes the folder and reports the documents that moved up a level. The open document's identity
// and the fold state are changed only once the library has succeeded.
TreeRes<MovedDocs> delete_shelf_folder(Editor& editor, LibraryKind shelf, std::string_view folder) {
  auto library = tree_library(editor);
  if (!library) return tree_refusal<MovedDocs>(editor, std::move(library.error()));
  auto moved = library->delete_folder(shelf, folder);
  if (!moved) return tree_refusal<MovedDocs>(editor, std::move(moved.error()));
  // The library lists only the documents directly in the folder; the folders inside it move up
  // whole, so the open document follows by the path rule whichever it was in.
  const std::string parent(name::shelf_folder(folder).value_or(std::string_view{}));
  // With bass/warm deleted, the parent is bass and an open bass/warm/Pluck becomes bass/Pluck. For
  // a folder at the root the parent is empty, and bass/Pluck becomes Pluck.
  follow_folder(editor, shelf, folder, parent);
  // Drops the fold kept under the deleted path, so that a later folder of the same name does not
  // start out folded.
  set_folder_collapsed(editor, shelf, folder, false);
  refresh_shelf_cache(editor);
  editor.emit(EditorEvent::Status{
      moved->empty() ? fmt::format("deleted {}", folder)
                     : fmt::format("deleted {} \u2014 {} document(s) moved up", folder, moved->size())});
  return moved;
}

TreeRes<dorvek::Ok> rename_shelf_folder(Editor& editor, LibraryKind shelf, std::string_view from,
                                        std::string_view to) {
  auto library = tree_library(editor);
  if (!library) return tree_refusal<dorvek::Ok>(editor, std::move(library.error()));
  auto renamed = library->rename_folder(shelf, from, to);
  if (!renamed) return tree_refusal<dorvek::Ok>(editor, std::move(renamed.error()));
  // Waits for the library's rename to succeed, so a refused rename leaves the open document's
  // identity on its present path.
  follow_folder(editor, shelf, from, to);
  // Folds are keyed by path; a folded folder would spring open under its new name if its key did
  // not move with it.
  if (folder_collapsed(editor, shelf, from)) {
    // One write for the moved key.
    std::set<std::string>& folded = editor.shelf_browser.collapsed;
    folded.erase(folder_fold_key(shelf, from));
    folded.insert(folder_fold_key(shelf, to));
    remember_folds(editor);
    // The set is edited directly here, bypassing set_section_collapsed(), so the selection reset
    // done there is repeated.
    editor.shelf_browser.selected = 0;
  }
  refresh_shelf_cache(editor);
  editor.emit(EditorEvent::Status{fmt::format("renamed {} to {}", from, to)});
  return dorvek::ok;
}

// Resets the library against the given pack, then looks for the open document again if no file
// answers to its old name any more.
TreeRes<pack::PackReset> reset_library_layout(Editor& editor, const pack::Pack& factory) {
  auto library = tree_library(editor);
  if (!library) return tree_refusal<pack::PackReset>(editor, std::move(library.error()));
  auto reset = library->reset_pack(factory);
  if (!reset) return tree_refusal<pack::PackReset>(editor, std::move(reset.error()));
  // Only a document whose file the reset moved takes the name of the first row with its leaf: one
  // the reset left in place keeps its identity, so a later save cannot land on a factory file.
  if (editor.document_ident && !library->existing_document(editor.document_ident->shelf, editor.document_ident->name)) {
    // A copy, because leaf is a view into this name and must stay valid while the editor's own
    // identity is rewritten.
    const DocIdent open = *editor.document_ident;
    const std::string_view leaf = name::shelf_leaf(open.name);
    // The rows are read from the shelf folders anew, since the browser's cache is refreshed only
    // further down.
    for (const DocRow& row : library_rows(kTreeShelves, editor.shelf_dirs())) {
      // An open old/Pluck whose file now sits at bass/Pluck is found by its leaf, Pluck, on the
      // same shelf. If no row matches, the identity stays as it was.
      if (row.shelf == open.shelf && name::shelf_leaf(row.name) == leaf) {
        retitle_open(editor, row.name);
        break;
      }
    }
  }
  refresh_shelf_cache(editor);
  editor.emit(EditorEvent::Status{reset->summary()});
  return reset;
}

// With no factory pack attached, the reset runs against an empty one.
TreeRes<pack::PackReset> reset_library_layout(Editor& editor) {
  return reset_library_layout(editor, editor.factory_pack ? *editor.factory_pack : no_pack());
}

// The shelf's name leads the key, so folders with the same path on two shelves fold independently.
std::string folder_fold_key(LibraryKind shelf, std::string_view folder) {
  return fmt::format("{}/{}", shelf_name(shelf), folder);
}

bool folder_collapsed(const Editor& editor, LibraryKind shelf, std::string_view folder) {
  return editor.shelf_browser.collapsed.contains(folder_fold_key(shelf, folder));
}

void set_folder_collapsed(Editor& editor, LibraryKind shelf, std::string_view folder, bool folded) {
  set_section_collapsed(editor, folder_fold_key(shelf, folder), folded);
}

// Writes the preferences only when the set really changed, so folding a folded section costs no
// write. The selection goes back to 0 in either case.
void set_section_collapsed(Editor& editor, std::string_view key, bool folded) {
  std::set<std::string>& set = editor.shelf_browser.collapsed;
  bool changed = false;
  if (folded) {
    // The second member is true only if the key was not in the set yet.
    changed = set.emplace(key).second;
  } else if (const auto at = set.find(std::string(key)); at != set.end()) {
    set.erase(at);
    changed = true;
  }
  if (changed) remember_folds(editor);
  editor.shelf_browser.selected = 0;
}

}  // namespace vesk::editor::shelf
