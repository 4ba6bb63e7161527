#pragma once
// Finding a patch document by the text an agent typed: the file path rule (`patch_path`), the test
// that tells a path from a library name (`looks_like_a_patch_file`), and the search of a catalog of
// shipped and saved documents by name (`find_preset`), with the lists of names the refusals offer.
// Free functions: no state, no lock, any thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_shipped/presets.hpp"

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

}  // namespace vesk::agent
