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
#include <vector>

#include "dorvek_serial/result.hpp"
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
