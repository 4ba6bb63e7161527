#pragma once
// Finding a patch document by the text an agent typed: the file path rule (`patch_path`), the test
// that tells a path from a library name (`looks_like_a_patch_file`), and the search of a catalog of
// shipped and saved documents by name (`find_preset`), with the lists of names the refusals offer;
// reading a shelf argument of the library's tree verbs (`document_shelf`) and listing a shelf's
// documents as rows (`document_rows`). Free functions: no state, no lock, any thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_agent/error.hpp"
#include "vesk_api/replies/library.hpp"
#include "vesk_library/kind.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_shipped/presets.hpp"

namespace vesk::userlib {
class UserLibrary;
}

namespace vesk::agent {

// The patch file extension, without its dot.
inline constexpr std::string_view kPatchExtension = "veskpatch";

// The text as a patch file path: unchanged when its extension is exactly "veskpatch", else with
// its extension replaced by it (a missing one added): song.json → song.veskpatch, a.tar.gz →
// a.tar.veskpatch. Relative paths stay relative.
std::filesystem::path patch_path(std::string_view text);

// True when the text holds a "/" anywhere or its extension is exactly "veskpatch" (a name that only
// starts with a dot has none). An empty text is false.
bool looks_like_a_patch_file(std::string_view text);

// The first shipped row whose name or stem equals `name`, else the first row of any kind whose
// name equals it; null when none does. Exact, case-sensitive comparison.
const presets::PresetInfo* find_preset(const std::vector<presets::PresetInfo>& catalog, std::string_view name);

// Every row's name in catalog order, joined by ", " (empty for no rows).
std::string preset_names(const std::vector<presets::PresetInfo>& catalog);

// "openable by name: {labels}" with the rows' labels joined by ", ", or "nothing is on the patches
// or presets shelves either" for no rows.
std::string document_names(const std::vector<presets::PresetInfo>& catalog);

// The shipped and saved documents of the patches shelf, then of the presets shelf (only the
// shipped ones without a user library).
std::vector<presets::PresetInfo> document_catalog(const storage::Storage& storage);

// The shelf a tree verb names: exactly "patches" or "presets"; any other text is refused with
// "{text:?} is not a document shelf — the tree verbs take \"patches\" or \"presets\"".
Served<LibraryKind> document_shelf(std::string_view text);

// One row per document of a document shelf, in listing order: the shelf name, its folder part, the
// title the file gives itself (its leaf when it names none) and its tags. Empty for the other
// shelves, without touching the library; an unreadable file still gives a row.
std::vector<api::DocumentView> document_rows(const userlib::UserLibrary& library, LibraryKind kind);

}  // namespace vesk::agent
