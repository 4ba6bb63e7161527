// The tree's prompts, the shelf browser's actions and their dispatch, and the menus' entries.

#include <fmt/format.h>

#include <utility>

#include "vesk_contract/white_space.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/shelf/import.hpp"
#include "vesk_editor/shelf/tree.hpp"
#include "vesk_format/name.hpp"

namespace vesk::editor::shelf {

namespace {

// Inherits the call operator of each lambda, so std::visit picks the one for the alternative held.
// An alternative that no lambda accepts is a compile error, which shows where a new prompt or
// action still needs handling.
template <class... F>
struct TreeOverload : F... {
  using F::operator()...;
};
// Deduces the lambdas' types from the braces, as a lambda's type cannot be spelled out at the
// point of use.
template <class... F>
TreeOverload(F...) -> TreeOverload<F...>;

// Returns an owned string, so the result does not depend on the prompt's text field.
std::string prompt_typed(std::string_view text) { return std::string(trim_white_space(text)); }

}  // namespace

std::string prompt_heading(const ShelfPrompt& prompt) {
  return std::visit(
      TreeOverload{
          [](const ShelfPrompt::Folder& p) {
            // The folder prompt serves two jobs: renaming holds the folder's present path when it
            // is a rename and is empty for a new folder.
            return p.renaming ? fmt::format("Rename {}", *p.renaming) : fmt::format("New folder on {}", shelf_name(p.shelf));
          },
          [](const ShelfPrompt::Tags& p) { return fmt::format("Tags for {}", p.row.title); },
          [](const ShelfPrompt::InstallPack&) { return std::string(kInstallPackLabel); },
          [](const ShelfPrompt::Import& p) {
            // An empty folder stands for the shelf's root, so only the shelf is named.
            return p.folder.empty() ? fmt::format("Import onto {}", shelf_name(p.shelf))
                                    : fmt::format("Import into {} \u00b7 {}", shelf_name(p.shelf), p.folder);
          },
      },
      prompt.value);
}

// The results view string literals, so they stay valid after the prompt is gone.
std::string_view prompt_button(const ShelfPrompt& prompt) {
  return std::visit(TreeOverload{
                        [](const ShelfPrompt::Folder& p) -> std::string_view { return p.renaming ? "Rename" : "Make"; },
                        [](const ShelfPrompt::Tags&) -> std::string_view { return "Save"; },
                        [](const ShelfPrompt::InstallPack&) -> std::string_view { return "Install"; },
                        [](const ShelfPrompt::Import&) -> std::string_view { return "Import"; },
                    },
                    prompt.value);
}

// Folder names must pass the shelf name check. Tags are accepted as they are, since an empty list
// is the way to clear them. A path only has to be non-blank here; whether it can be read shows
// when the prompt is committed.
bool prompt_valid(const ShelfPrompt& prompt) {
  return std::visit(TreeOverload{
                        [](const ShelfPrompt::Folder& p) { return name::is_shelf_name(trim_white_space(p.text)); },
                        [](const ShelfPrompt::Tags&) { return true; },
                        [](const ShelfPrompt::InstallPack& p) { return !trim_white_space(p.path).empty(); },
                        [](const ShelfPrompt::Import& p) { return !trim_white_space(p.path).empty(); },
                    },
                    prompt.value);
}

// Separates a bad folder name from one not typed yet: a blank field gives no warning. The other
// prompts have none to give.
bool prompt_warns(const ShelfPrompt& prompt) {
  const auto* folder = std::get_if<ShelfPrompt::Folder>(&prompt.value);
  if (!folder) return false;
  const std::string_view text = trim_white_space(folder->text);
  return !text.empty() && !name::is_shelf_name(text);
}

// Searches the browser's cached rows, so it finds only what was listed at the last refresh.
// Without a match it returns false and leaves any prompt already open in place.
bool open_tags_prompt(Editor& editor, LibraryKind shelf, std::string_view name) {
  for (const DocRow& row : editor.shelf_browser.rows) {
    // A row whose source is a file is passed over even when its shelf and name match.
    if (row.shelf != shelf || row.name != name || row.source.kind == DocSource::Kind::File) continue;
    // The field starts from the row's present tags because committing replaces the whole list;
    // starting empty would drop the tags already there.
    editor.shelf_prompt = ShelfPrompt{ShelfPrompt::Tags{row, row.tags, {}}};
    return true;
  }
  return false;
}

// A path makes this a rename with the field filled in; without one it asks for a new folder. The
// text is the full path, so bass/warm can be retyped as low/warm.
void open_folder_prompt(Editor& editor, LibraryKind shelf, std::optional<std::string> path) {
  ShelfPrompt::Folder folder;
  folder.shelf = shelf;
  if (path) {
    // Copied before the next line moves the path away.
    folder.text = *path;
    folder.renaming = std::move(path);
  }
  editor.shelf_prompt = ShelfPrompt{std::move(folder)};
}

// Turns a menu or browser action into a library operation or a prompt. Results are dropped because
// the operations put their own success or refusal on the status line. The action is held by value,
// so a handler may move its contents out.
void dispatch_tree_action(Editor& editor, TreeAction action) {
  std::visit(TreeOverload{
                 [&](TreeAction::ToggleSection& a) { set_section_collapsed(editor, a.key, a.fold); },
                 [&](TreeAction::Move& a) { (void)move_document_to(editor, a.row.shelf, a.row.name, a.folder); },
                 [&](TreeAction::NewFolder& a) {
                   // The row travels with the prompt, so that commit_prompt() can move that
                   // document into the folder once it is made.
                   editor.shelf_prompt = ShelfPrompt{ShelfPrompt::Folder{std::move(a.row), {}, std::nullopt, a.shelf}};
                 },
                 [&](TreeAction::Tags& a) { (void)open_tags_prompt(editor, a.row.shelf, a.row.name); },
                 [&](TreeAction::RenameFolder& a) { open_folder_prompt(editor, a.shelf, a.folder); },
                 [&](TreeAction::DeleteFolder& a) { (void)delete_shelf_folder(editor, a.shelf, a.folder); },
                 [&](TreeAction::InstallPack&) { editor.shelf_prompt = ShelfPrompt{ShelfPrompt::InstallPack{}}; },
                 [&](TreeAction::Import& a) {
                   // A host that does its own importing gets an event with the target; otherwise
                   // the path is asked for in a prompt.
                   if (editor.shelf_browser.host_imports) {
                     std::string on_disk;
                     // With no library attached the disk path stays empty, while shelf and folder
                     // are still passed on.
                     if (editor.user_library) {
                       std::filesystem::path dir = editor.user_library->dir(a.shelf);
                       // For the root, the shelf's own directory is used as it is; appending an
                       // empty path would add a trailing separator.
                       if (!a.folder.empty()) dir /= a.folder;
                       on_disk = dir.string();
                     }
                     editor.emit(EditorEvent::ImportPatches{std::move(on_disk), a.shelf, a.folder});
                   } else {
                     editor.shelf_prompt = ShelfPrompt{ShelfPrompt::Import{a.folder, a.shelf, {}}};
                   }
                 },
                 [&](TreeAction::ResetLayout&) { (void)reset_library_layout(editor); },
             },
             action.value);
}

// Carries out a prompt with the text it holds at this moment. It takes the prompt by value and
// does not touch editor.shelf_prompt, so closing the prompt is up to the caller.
void commit_prompt(Editor& editor, ShelfPrompt prompt) {
  std::visit(TreeOverload{
                 [&](ShelfPrompt::Folder& p) {
                   const std::string typed = prompt_typed(p.text);
                   if (p.renaming) {
                     (void)rename_shelf_folder(editor, p.shelf, *p.renaming, typed);
                     // A rename ends here; falling through would also try to create a folder under
                     // the new name.
                     return;
                   }
                   // If the folder is refused, the document stays where it is and the refusal is
                   // already on the status line.
                   if (!create_shelf_folder(editor, p.shelf, typed)) return;
                   // A row is present when the prompt came from a document's "New folder" entry; a
                   // prompt from open_folder_prompt() has none, and only the folder is made.
                   if (p.row) (void)move_document_to(editor, p.row->shelf, p.row->name, typed);
                 },
                 [&](ShelfPrompt::Tags& p) {
                   // Text still in the field counts as one more tag; an empty one is added too,
                   // and set_document_tags() normalizes the list.
                   p.tags.push_back(std::move(p.text));
                   (void)set_document_tags(editor, p.row.shelf, p.row.name, p.tags);
                 },
                 [&](ShelfPrompt::InstallPack& p) { (void)install_pack(editor, prompt_typed(p.path)); },
                 [&](ShelfPrompt::Import& p) {
                   import_and_say(editor, prompt_typed(p.path), patch_import::ImportInto{p.shelf, p.folder});
                 },
             },
             prompt.value);
}

// ---- Menus ----

std::vector<TreeMenuEntry> move_to_entries(const DocRow& row, std::span<const ShelfFolder> folders) {
  // Empty for a document at the shelf's root. For bass/Pluck it is bass, so the root and low are
  // marked available while bass, where the document already is, is not.
  const std::optional<std::string_view> own = name::shelf_folder(row.name);
  std::vector<TreeMenuEntry> entries;
  entries.push_back(TreeMenuEntry{"(shelf root)", own.has_value(), TreeAction{TreeAction::Move{row, {}}}, {}});
  for (const ShelfFolder& folder : folders) {
    // The list mixes shelves, but a move keeps the document on its own: dispatch_tree_action()
    // passes the row's shelf on.
    if (folder.first != row.shelf) continue;
    entries.push_back(TreeMenuEntry{folder.second, !(own && *own == folder.second),
                                    TreeAction{TreeAction::Move{row, folder.second}}, {}});
  }
  entries.push_back(TreeMenuEntry{"New folder\u2026", true, TreeAction{TreeAction::NewFolder{row, row.shelf}}, {}});
  return entries;
}

std::vector<TreeMenuEntry> folder_menu_entries(LibraryKind shelf, std::string_view folder) {
  // An owned copy, since the actions are kept in the menu and may outlive the view passed in.
  const std::string path(folder);
  return {
      TreeMenuEntry{"Import here\u2026", true, TreeAction{TreeAction::Import{path, shelf}},
                    "copy patch files from anywhere on disk into this folder"},
      TreeMenuEntry{"Rename\u2026", true, TreeAction{TreeAction::RenameFolder{shelf, path}}, {}},
      TreeMenuEntry{"Delete", true, TreeAction{TreeAction::DeleteFolder{shelf, path}},
                    "the documents in it move up a level; nothing is deleted but the folder"},
  };
}

// Neither action carries a shelf or folder, as both work on the library as a whole.
std::vector<TreeMenuEntry> library_menu_entries() {
  return {
      TreeMenuEntry{"Install pack\u2026", true, TreeAction{TreeAction::InstallPack{}},
                    "copy a pack's documents into your library; nothing of yours is overwritten"},
      TreeMenuEntry{"Reset library layout", true, TreeAction{TreeAction::ResetLayout{}},
                    "put every factory document you have not edited back in its default folder; anything you edited "
                    "stays where it is"},
  };
}

// With no filter set there is no single shelf to act on, so patches is the default target.
LibraryKind chip_target(std::optional<LibraryKind> filter) { return filter.value_or(LibraryKind::patches); }

std::string import_button_hover(LibraryKind shelf) {
  return fmt::format(
      "Import patch files from anywhere on disk onto the {} shelf \u2014 nothing of yours is overwritten; drop a "
      ".veskpatch here to do the same",
      shelf_name(shelf));
}

std::string new_folder_hover(LibraryKind shelf) { return fmt::format("New folder \u2014 on the {} shelf", shelf_name(shelf)); }

}  // namespace vesk::editor::shelf
