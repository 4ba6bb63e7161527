// Importing patch files from the editor: the browser brought up, the batch run, its line.

#include "vesk_editor/shelf/import.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <vector>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/shelf/browser.hpp"
#include "vesk_editor/shelf/tree.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_format/name.hpp"

namespace vesk::editor::shelf {

namespace {

// Imports patch files into the user library, selects what arrived in the browser and sums up the
// outcome as one message. Each path goes through import_patch_into, which refreshes the cache
// before select_shelf_row looks for the new row, because that search covers cached rows only.
// Selection works only in the library view, so import_patches brings that view up before the first
// file.
bool library_view_open(const ShelfBrowser& browser) {
  return browser.open && !browser.sample_target && !browser.gestures;
}

// Such a patch did get imported; the failed audio turns the message into a warning, not a refusal.
bool audio_failed(const patch_import::ImportedPatch& patch) { return !patch.installed.failed.empty(); }

}  // namespace

patch_import::OpenCheck opens_with(const Registry& registry) {
  // The returned check holds this pointer, so the registry must outlive it. The graph is built
  // only to see whether it can be, then thrown away.
  const Registry* reg = &registry;
  return [reg](const DecodedPatch& patch) -> std::optional<std::string> {
    auto builder = GraphBuilder::from_document(*reg, patch.document);
    if (!builder) return builder.error().text();
    return std::nullopt;
  };
}

Message import_patches(Editor& editor, std::span<const std::filesystem::path> paths,
                       const patch_import::ImportInto& target) {
  // A library view that is already open is not reopened, since opening would reset it.
  if (!library_view_open(editor.shelf_browser)) open_library_browser(editor);
  std::vector<patch_import::ImportedPatch> imported;
  std::vector<std::string> refused;
  for (const std::filesystem::path& path : paths) {
    // A refused file does not stop the rest. After several imports, the last one found in the list
    // stays selected.
    auto one = import_patch_into(editor, path, target);
    if (one) imported.push_back(std::move(*one));
    else refused.push_back(std::move(one.error()));
  }
  // A lone result speaks in its own words; mixed or multiple results get a count, as in "imported
  // 2 patches into your library; refused: " and the reasons. When several files are all refused,
  // the count reads 0.
  if (imported.size() == 1 && refused.empty()) return Message{imported.front().summary(), audio_failed(imported.front())};
  if (imported.empty() && refused.size() == 1) return Message::warn(std::move(refused.front()));
  if (imported.empty() && refused.empty()) return Message{"nothing to import", false};
  std::string text = fmt::format("imported {} patch{} into your library", imported.size(), imported.size() == 1 ? "" : "es");
  bool warn = !refused.empty();
  if (!refused.empty()) {
    text += "; refused: ";
    for (size_t i = 0; i < refused.size(); ++i) {
      if (i) text += "; ";
      text += refused[i];
    }
  }
  for (const patch_import::ImportedPatch& patch : imported) warn = warn || audio_failed(patch);
  return Message{std::move(text), warn};
}

void import_and_say(Editor& editor, const std::filesystem::path& path, const patch_import::ImportInto& target) {
  Message said = import_patches(editor, std::span<const std::filesystem::path>(&path, 1), target);
  if (said.warning) editor.emit(EditorEvent::StatusWarning{std::move(said.text)});
  else editor.emit(EditorEvent::Status{std::move(said.text)});
}

dorvek::Result<patch_import::ImportedPatch, std::string> import_patch_into(Editor& editor,
                                                                            const std::filesystem::path& path,
                                                                            const patch_import::ImportInto& target) {
  if (!editor.user_library) return dorvek::unexpected(std::string(kNoLibraryToImportInto));
  auto imported = patch_import::import_patch(*editor.user_library, editor.sample_store, path, target,
                                             opens_with(*editor.registry));
  // A failed import leaves the cache and the selection as they were. After a successful one the
  // selection's result is ignored, since the patch is imported whether or not its row can be
  // shown.
  if (!imported) return imported;
  refresh_shelf_cache(editor);
  (void)select_shelf_row(editor, imported->kind, imported->name);
  return imported;
}

bool select_shelf_row(Editor& editor, LibraryKind shelf, std::string_view name) {
  ShelfBrowser& browser = editor.shelf_browser;
  if (!library_view_open(browser)) return false;
  // A leftover query could hide the row, so it goes; the shelf filter is dropped only when it
  // names another shelf.
  browser.query.clear();
  if (browser.shelf_filter && *browser.shelf_filter != shelf) browser.shelf_filter.reset();
  set_section_collapsed(editor, shelf_name(shelf), false);
  if (const std::optional<std::string_view> folder = name::shelf_folder(name)) {
    // Unfolds every level down to the folder itself: "a/b/c" opens "a", "a/b" and, once no slash
    // is left, the whole path. The break comes before npos + 1 could restart the search.
    for (size_t slash = folder->find('/');; slash = folder->find('/', slash + 1)) {
      set_folder_collapsed(editor, shelf, folder->substr(0, slash), false);
      if (slash == std::string_view::npos) break;
    }
  }
  const std::vector<LibraryKind> shelves = browser.shelves();
  const std::vector<Section> listed = sections(browser.rows, browser.folders, browser.query, browser.shelf_filter,
                                               shelves, browser.recent, browser.collapsed);
  // The selection counts rows on display, not positions in browser.rows, so folded and hidden
  // sections add nothing. With two recents showing, the third row of the first shelf section is 4.
  size_t at = 0;
  for (const Section& section : listed) {
    if (!section.visible || section.collapsed) continue;
    for (const size_t index : section.rows) {
      const DocRow& row = browser.rows[index];
      // The recent section has no shelf, so a copy of the row there is counted but passed over in
      // favour of the one on its shelf.
      if (section.shelf && row.shelf == shelf && row.name == name) {
        browser.selected = at;
        browser.scroll_to_selected = true;
        return true;
      }
      ++at;
    }
  }
  return false;
}

}  // namespace vesk::editor::shelf
