#pragma once
// Patch files outside the library, as the application opens and saves them: a file read into a
// graph builder with its metadata, the editor's patch written back through the safe document writer
// (a synced temporary renamed over the file, so a failed or interrupted save keeps the old file
// whole), and the names the save dialog suggests and accepts. The file format is vesk_format's.
//
// Control threads only.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "dorvek_serial/result.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/files.hpp"

namespace vesk::gui::patch_file {

namespace fs = std::filesystem;

inline constexpr std::string_view kExtension = "veskpatch";
inline constexpr std::string_view kFilterName = "Dorvek Vesk patch";

struct Loaded {
  GraphBuilder builder;
  PatchMeta meta;
};

// Reads the file, decodes it and builds its graph builder. Errors: "can't read {path}: {error}",
// "{path} is not a valid patch: {decoder error}", "can't load {path}: {load error}".
dorvek::Result<Loaded, std::string> load(Files& files, const Registry& registry, const fs::path& path);

// Writes the patch file through the safe writer: "can't write {path}: {error}".
dorvek::Result<dorvek::Ok, std::string> save(Files& files, const fs::path& path, const Document& document,
                                             const History& history, const PatchMeta& meta);

// The file name the save dialog suggests: the current path's file name, else "untitled.veskpatch".
std::string suggested_name(const std::optional<fs::path>& current);

// The path a save dialog's choice becomes: kept when its extension is exactly "veskpatch", else
// with its extension replaced by (or, without one, given) "veskpatch".
fs::path chosen_path(const fs::path& chosen);

// Whether the path's extension is "veskpatch" in any ASCII case.
bool has_patch_extension(const fs::path& path);

}  // namespace vesk::gui::patch_file
