#pragma once
// Importing patch files into the user library from the editor: the library view of the shelf
// browser brought up, each file copied in with its audio (the library's `import_patch`), the
// imported row selected and scrolled to, and the batch told in one status line. The host shell's
// Import… command and its file picker, dropped patch files, the browser's import prompt and the
// agent's import tool all end here.
//
// Control threads only, under the editor's lock.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "dorvek_serial/result.hpp"
#include "vesk_editor/editor/message.hpp"
#include "vesk_library/import.hpp"
#include "vesk_library/kind.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::editor::shelf {

inline constexpr std::string_view kNoLibraryToImportInto = "there is no library configured to import into";

// The test a patch passes before it is imported: a copy of its document loads into a fresh
// builder over `registry`; the load error's text when it does not. The agent's library road
// hands the library the same test.
patch_import::OpenCheck opens_with(const Registry& registry);

// Imports the files in order into the target, the browser's library view brought up first, and
// sums the batch up: one import, its own summary (a warning when audio failed to install); one
// refusal, its text (a warning); none, "nothing to import"; else "imported {n} patch(es) into your
// library", then "; refused: …" with every refusal, a warning when anything was refused or any
// audio failed to install. A refusal never stops the batch.
Message import_patches(Editor& editor, std::span<const std::filesystem::path> paths,
                       const patch_import::ImportInto& target);
// `import_patches` of one file, its summary queued as a status line (a warning when it warns).
void import_and_say(Editor& editor, const std::filesystem::path& path, const patch_import::ImportInto& target);
// One file: "there is no library configured to import into", the library's refusal unchanged, or
// the imported patch, the cache then rebuilt and its row selected.
dorvek::Result<patch_import::ImportedPatch, std::string> import_patch_into(Editor& editor,
                                                                            const std::filesystem::path& path,
                                                                            const patch_import::ImportInto& target);
// While the browser shows its library view: the search emptied, a filter on another shelf
// dropped, the shelf and every folder down to the name unfolded, and the first row of that shelf
// and name outside the recent section selected and scrolled to. Whether it was found.
bool select_shelf_row(Editor& editor, LibraryKind shelf, std::string_view name);

}  // namespace vesk::editor::shelf
