// The shelf browser's cache and openers, the library button's rule and a row's subtitle.

#include "vesk_editor/shelf/browser.hpp"

#include <array>
#include <utility>
#include <variant>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/keys.hpp"
#include "vesk_editor/samples/sampling.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk::editor::shelf {

namespace {

// Fills the shelf browser's cached rows, recents and folders, and opens the browser on the
// library, on gestures or on samples for one block. An opener resets the browser, refreshes the
// cache, then sets what its own view needs; the reset clears those settings, so it has to come
// first. The recent list holds positions in the row list, so whoever replaces the rows must
// replace or clear the recents too.
constexpr std::array<LibraryKind, 2> kLibraryShelves = {LibraryKind::patches, LibraryKind::presets};

// The resets every opening shares.
void reset_for_opening(ShelfBrowser& browser) {
  browser.open = true;
  browser.focus_search = true;
  browser.query.clear();
  browser.selected = 0;
  browser.scroll_to_selected = false;
  // With no sample target and no gestures flag the browser is in library view. The set of
  // collapsed sections is not touched, so folding carries over from one opening to the next.
  browser.shelf_filter.reset();
  browser.sample_target.reset();
  browser.gestures = false;
  browser.drag.reset();
}

}  // namespace

std::vector<LibraryKind> ShelfBrowser::shelves() const {
  if (gestures) return {LibraryKind::gestures};
  if (sample_target) return {LibraryKind::samples};
  return {kLibraryShelves.begin(), kLibraryShelves.end()};
}

void refresh_shelf_cache(Editor& editor) {
  ShelfBrowser& browser = editor.shelf_browser;
  std::vector<DocRow> rows = library_rows(kLibraryShelves, editor.shelf_dirs());
  // Rows below this count come from the shelves; recent files are appended after them, so the name
  // lookup below stops here.
  const size_t library_count = rows.size();
  // Pruning needs the shelf rows alone and must precede the loop, which then finds a row for each
  // shelf entry left.
  prune_recents(editor.recents, rows, editor.storage);

  std::vector<size_t> recent;
  recent.reserve(editor.recents.entries.size());
  for (const recents::RecentDoc& doc : editor.recents.entries) {
    // A recent file gets a row of its own at the end. With 10 shelf rows and the recents file,
    // shelf row 3, file, the positions become 10, 3, 11.
    if (const auto* file = std::get_if<recents::RecentDoc::Path>(&doc.entry)) {
      rows.push_back(DocRow::file(editor.storage, file->path));
      recent.push_back(rows.size() - 1);
      continue;
    }
    const auto& entry = std::get<recents::RecentDoc::Shelf>(doc.entry);
    for (size_t i = 0; i < library_count; ++i) {
      if (rows[i].shelf == entry.kind && rows[i].name == entry.name) {
        recent.push_back(i);
        break;
      }
    }
  }
  browser.rows = std::move(rows);
  browser.recent = std::move(recent);

  // Folders are fetched apart from the rows, since a folder with no documents has no row to reveal
  // it. Without a user library the list is empty.
  std::vector<ShelfFolder> folders;
  if (editor.user_library)
    for (const LibraryKind shelf : kLibraryShelves)
      for (std::string& folder : editor.user_library->shelf_folders(shelf)) folders.emplace_back(shelf, std::move(folder));
  browser.folders = std::move(folders);
}

void open_library_browser(Editor& editor, std::optional<LibraryKind> initial) {
  reset_for_opening(editor.shelf_browser);
  refresh_shelf_cache(editor);
  // Set after the reset, which clears the filter; no value leaves both library shelves listed.
  editor.shelf_browser.shelf_filter = initial;
}

void open_gesture_browser(Editor& editor) {
  ShelfBrowser& browser = editor.shelf_browser;
  reset_for_opening(browser);
  refresh_shelf_cache(editor);
  browser.gestures = true;
  browser.rows = gesture_catalog(editor.storage);
  // The recents just built point into the library rows that were replaced above, so they cannot
  // stay.
  browser.recent.clear();
  browser.folders.clear();
}

bool open_sample_browser_on(Editor& editor, NodeId block) {
  const NodeRecord* node = editor.builder.doc().node(block);
  // A missing block, or one whose kind has no samples in the registry, is refused before the
  // browser is touched, so an open view stays as it was.
  if (!node || editor.registry->samples(node->kind).empty()) {
    editor.emit(EditorEvent::Status{"that block does not play a file"});
    return false;
  }
  std::vector<DocRow> rows;
  if (editor.user_library) {
    const std::vector<userlib::ListedDoc> listing =
        userlib::shelf_listing(editor.storage, editor.user_library->dir(LibraryKind::samples), LibraryKind::samples);
    rows = sample_shelf_rows(editor.storage, listing);
  }
  ShelfBrowser& browser = editor.shelf_browser;
  reset_for_opening(browser);
  refresh_shelf_cache(editor);
  browser.sample_target = block;
  browser.rows = std::move(rows);
  // The folders from the refresh can stay: they belong to patches and presets, and sections()
  // skips them when its only shelf is samples.
  browser.recent.clear();
  return true;
}

void shelf_key_hooks(Editor& editor, KeyHooks& hooks) {
  // The hooks keep this pointer, so the editor must outlive them. The open flag and the writable
  // home are copies taken now and need another call to follow later changes.
  Editor* e = &editor;
  hooks.shelf_open = editor.shelf_browser.open;
  hooks.open_shelf_browser = [e](bool presets) {
    open_library_browser(*e, presets ? std::optional<LibraryKind>(LibraryKind::presets) : std::nullopt);
  };
  hooks.open_gesture_browser = [e] { open_gesture_browser(*e); };
  hooks.open_sample_browser_on = [e](NodeId block) { (void)open_sample_browser_on(*e, block); };
  hooks.save_document = [e] { e->save_document(); };
  hooks.open_save_prompt = [e] { e->open_save_prompt(); };
  if (editor.document_ident)
    hooks.writable_home =
        std::pair{std::string(shelf_name(editor.document_ident->shelf)), editor.document_ident->name};
  else hooks.writable_home.reset();
}

bool library_button_shown(const Editor& editor) { return editor.scope_path.empty() && !editor.open_clip; }

void press_library_button(Editor& editor) { open_library_browser(editor); }

// The name stands in for an empty description. A description "warm pad" with the tags "slow" and
// "wide" gives "warm pad  ·  slow wide".
std::string row_subtitle(const DocRow& row) {
  std::string line = row.description.empty() ? row.name : row.description;
  if (row.tags.empty()) return line;
  line += "  \u00b7  ";
  for (size_t i = 0; i < row.tags.size(); ++i) {
    if (i) line += ' ';
    line += row.tags[i];
  }
  return line;
}

}  // namespace vesk::editor::shelf
