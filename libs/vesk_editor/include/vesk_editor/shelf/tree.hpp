#pragma once
// The library tree from inside the editor: installing a pack, moving and tagging documents,
// making, renaming and deleting folders, putting the factory documents back in their folders, and
// folding sections of the shelf listing.
//
// Each file operation does its file work through the attached user library and keeps the editor's
// own view in step with the disk: the identity (and writable home) of the open document follows
// its file when the file moves or a folder above it changes name, its tags follow a tag change of
// its file, a moved open document becomes the newest recent, and the browser's cache is rebuilt.
// Each queues one status line, the success line or the library's refusal unchanged, and returns
// its result for callers that read it (the agent's editor road); a refusal changes nothing of the
// editor's view. Without a library every one answers "no library is attached — set a library root
// in Settings".
//
// Folds live in the browser's folded set; while browser state is remembered (`prefs_attached`)
// every change writes the whole sorted set as the preferences' `collapsed` list.
//
// Control threads only, under the editor's lock (the GUI frame or an agent worker).

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_editor/paint/color.hpp"
#include "vesk_editor/shelf/catalog.hpp"
#include "vesk_library/kind.hpp"
#include "vesk_library/pack.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::editor::shelf {

template <class T>
using TreeRes = dorvek::Result<T, std::string>;
using MovedDocs = std::vector<std::pair<std::string, std::string>>;  // (old name, new name)

inline constexpr std::string_view kNoLibraryAttached =
    "no library is attached \u2014 set a library root in Settings";

// A copy of the attached library (the storage handle shared), or the no-library line.
TreeRes<userlib::UserLibrary> tree_library(const Editor& editor);

// Opens the pack folder and installs it: the install summary.
TreeRes<pack::PackInstall> install_pack(Editor& editor, const std::filesystem::path& folder);
// The document's new name: "moved bass/Pluck to keys (keys/Pluck)", "moved bass/Pluck to the
// patches shelf's root".
TreeRes<std::string> move_document_to(Editor& editor, LibraryKind shelf, std::string_view name,
                                      std::string_view folder);
// The normalised tags written: "Pluck: tagged warm, bass", "Pluck: tags cleared".
TreeRes<std::vector<std::string>> set_document_tags(Editor& editor, LibraryKind shelf, std::string_view name,
                                                    std::span<const std::string> tags);
// "made bass on the patches shelf".
TreeRes<dorvek::Ok> create_shelf_folder(Editor& editor, LibraryKind shelf, std::string_view folder);
// The documents that moved up a level: "deleted bass — 2 document(s) moved up", "deleted bass".
// The folder's own fold is cleared.
TreeRes<MovedDocs> delete_shelf_folder(Editor& editor, LibraryKind shelf, std::string_view folder);
// "renamed bass to low"; a folded folder stays folded under its new path (folders inside keep
// their keys).
TreeRes<dorvek::Ok> rename_shelf_folder(Editor& editor, LibraryKind shelf, std::string_view from,
                                        std::string_view to);
// Puts the pack's unedited documents back in their places: the reset summary. The open
// document's identity moves only when its file is gone afterwards.
TreeRes<pack::PackReset> reset_library_layout(Editor& editor, const pack::Pack& factory);
// The same against the factory content the library was furnished with (an empty pack when the
// editor was never furnished).
TreeRes<pack::PackReset> reset_library_layout(Editor& editor);

// "patches/bass/warm": the fold key of a folder.
std::string folder_fold_key(LibraryKind shelf, std::string_view folder);
bool folder_collapsed(const Editor& editor, LibraryKind shelf, std::string_view folder);
void set_folder_collapsed(Editor& editor, LibraryKind shelf, std::string_view folder, bool folded);
// Folds or unfolds one key; a change is remembered in the preferences while browser state is
// ("couldn't remember the folded folders: {}" when that write fails; the fold holds all the same).
// In every case the browser's selection goes back to the first row.
void set_section_collapsed(Editor& editor, std::string_view key, bool folded);

}  // namespace vesk::editor::shelf

// ---- The tree's prompts, actions and menus (what the shelf browser draws them from) ----

namespace vesk::editor::shelf {

// The one open prompt of the shelf browser (the editor holds at most one; opening another replaces
// it). While one is open the browser shows it in place of the list.
struct ShelfPrompt {
  // A new folder (its row, when it holds one, moves in once it is made), or a folder renamed.
  struct Folder {
    std::optional<DocRow> row;
    std::string text;
    std::optional<std::string> renaming;  // the folder's old path
    LibraryKind shelf = LibraryKind::patches;
    bool operator==(const Folder&) const = default;
  };
  struct Tags {
    DocRow row;
    std::vector<std::string> tags;
    std::string text;
    bool operator==(const Tags&) const = default;
  };
  struct InstallPack {
    std::string path;
    bool operator==(const InstallPack&) const = default;
  };
  struct Import {
    std::string folder;  // "" for the shelf's root
    LibraryKind shelf = LibraryKind::patches;
    std::string path;
    bool operator==(const Import&) const = default;
  };
  std::variant<Folder, Tags, InstallPack, Import> value;
  bool operator==(const ShelfPrompt&) const = default;
};

inline constexpr float kPromptWidth = 320.0f;
inline constexpr float kPromptHeadingSize = 12.0f;
inline constexpr float kPromptWarningSize = 9.0f;
inline constexpr paint::Color32 kPromptWarning = paint::Color32::rgb(0xE8BE4A);  // 232, 190, 74
inline constexpr std::string_view kFolderNameWarning = "a folder may nest but may not leave the shelf";
inline constexpr std::string_view kFolderNameHover = "a folder, or a folder in a folder \u2014 \"bass/warm\"";
inline constexpr std::string_view kInstallPackLabel = "Install pack\u2026";
inline constexpr std::string_view kInstallPackHint =
    "the folder holding a pack.toml \u2014 its documents are copied into your library, and nothing of yours is "
    "overwritten";
inline constexpr std::string_view kImportHint =
    "the .veskpatch file to copy in, its audio along \u2014 nothing of yours is overwritten";

// "New folder on patches", "Rename bass", "Tags for Pluck", "Install pack…", "Import onto
// patches", "Import into presets · keys".
std::string prompt_heading(const ShelfPrompt& prompt);
// "Make", "Rename", "Save", "Install" or "Import".
std::string_view prompt_button(const ShelfPrompt& prompt);
// A folder prompt: its trimmed text is a shelf name; tags: always; the others: a path typed.
bool prompt_valid(const ShelfPrompt& prompt);
// A folder prompt whose trimmed text is neither blank nor a shelf name shows the warning.
bool prompt_warns(const ShelfPrompt& prompt);

// The tags prompt for the first cached library row of that shelf and name (a row known only as an
// outside recent file opens nothing); whether one opened.
bool open_tags_prompt(Editor& editor, LibraryKind shelf, std::string_view name);
// The folder prompt: a new folder, or (given a path) that folder renamed, its path typed.
void open_folder_prompt(Editor& editor, LibraryKind shelf, std::optional<std::string> path = std::nullopt);

// The one library change a frame of the shelf browser may request; the last producer wins, a drop
// replaces whatever the panel produced.
struct TreeAction {
  struct ToggleSection {
    std::string key;
    bool fold = false;
    bool operator==(const ToggleSection&) const = default;
  };
  struct Move {
    DocRow row;
    std::string folder;  // "" for the shelf's root
    bool operator==(const Move&) const = default;
  };
  struct NewFolder {
    std::optional<DocRow> row;
    LibraryKind shelf = LibraryKind::patches;
    bool operator==(const NewFolder&) const = default;
  };
  struct Tags {
    DocRow row;
    bool operator==(const Tags&) const = default;
  };
  struct RenameFolder {
    LibraryKind shelf = LibraryKind::patches;
    std::string folder;
    bool operator==(const RenameFolder&) const = default;
  };
  struct DeleteFolder {
    LibraryKind shelf = LibraryKind::patches;
    std::string folder;
    bool operator==(const DeleteFolder&) const = default;
  };
  struct InstallPack {
    bool operator==(const InstallPack&) const = default;
  };
  struct Import {
    std::string folder;
    LibraryKind shelf = LibraryKind::patches;
    bool operator==(const Import&) const = default;
  };
  struct ResetLayout {
    bool operator==(const ResetLayout&) const = default;
  };
  std::variant<ToggleSection, Move, NewFolder, Tags, RenameFolder, DeleteFolder, InstallPack, Import, ResetLayout>
      value;
  bool operator==(const TreeAction&) const = default;
};

// Carries the action out; the operations say their own lines. An import asks the shell for its
// file dialog (`ImportPatches`) while the shell answers imports, else opens the import prompt.
void dispatch_tree_action(Editor& editor, TreeAction action);
// Carries a committed prompt out with what was typed (trimmed, but for the tags text): a folder
// renamed, or made and its row moved in when the making succeeded; the tags saved with the typed
// text as one more entry; the pack installed; the file imported.
void commit_prompt(Editor& editor, ShelfPrompt prompt);

// ---- Menus ----

// One entry of a menu: its label, whether it can be chosen, and what choosing it does.
struct TreeMenuEntry {
  std::string label;
  bool enabled = true;
  TreeAction action;
  std::string hover;
};

// A row's "Move to" submenu: "(shelf root)" (enabled when the row is in a folder), each cached
// folder of its shelf in cache order (all but its own), then "New folder…".
std::vector<TreeMenuEntry> move_to_entries(const DocRow& row, std::span<const ShelfFolder> folders);
// A folder header's menu: "Import here…", "Rename…", "Delete".
std::vector<TreeMenuEntry> folder_menu_entries(LibraryKind shelf, std::string_view folder);
// The "more…" menu: "Install pack…", "Reset library layout".
std::vector<TreeMenuEntry> library_menu_entries();
inline constexpr std::string_view kLibraryMenuLabel = "more\u2026";
inline constexpr std::string_view kLibraryMenuHover = "packs, reset";
inline constexpr std::string_view kTagsEntry = "Tags\u2026";
inline constexpr std::string_view kMoveToEntry = "Move to";
inline constexpr float kRowMenuWidth = 160.0f;
inline constexpr float kLibraryMenuWidth = 180.0f;

// The shelf the chip row's "import…" and new-folder controls act on: the chip's, else patches.
LibraryKind chip_target(std::optional<LibraryKind> filter);
inline constexpr std::string_view kImportButton = "import\u2026";
// "Import patch files from anywhere on disk onto the {} shelf — …".
std::string import_button_hover(LibraryKind shelf);
// "New folder — on the {} shelf".
std::string new_folder_hover(LibraryKind shelf);

}  // namespace vesk::editor::shelf
