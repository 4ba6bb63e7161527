#pragma once
// Patch files on disk: the one writer every caller uses (a temporary file beside the target,
// synced, then renamed over it, so a failed write keeps the old file whole) and the reader.

#include <filesystem>
#include <functional>
#include <string>

#include "dorvek_serial/result.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/files.hpp"

namespace vesk {

// The temporary a patch file is written to before it replaces `path`: "{name}.{pid}.tmp" beside it.
std::filesystem::path temporary_beside(const std::filesystem::path& path);

// Writes text to the temporary beside `path`, syncs and closes it, then moves it in with
// `rename_in` (temporary, path); on failure the temporary is removed and the error is returned.
// First it removes the leftovers of crashed saves beside `path` (`Files::remove_leftovers_beside`).
using RenameIn = std::function<IoResult(const std::filesystem::path& from, const std::filesystem::path& to)>;
IoResult write_through_temporary(Files& files, const std::filesystem::path& path, std::string_view text,
                                 const RenameIn& rename_in);

// Writes text to `path` through a synced temporary and a rename; on failure the temporary is
// removed and the error reads "can't write {path}: {error}".
dorvek::Result<dorvek::Ok, std::string> replace_file(Files& files, const std::filesystem::path& path,
                                                     std::string_view text);

// Writes the patch file (`encode_patch_file`) with `replace_file`.
dorvek::Result<dorvek::Ok, std::string> write_patch_file(Files& files, const std::filesystem::path& path,
                                                         const Document& doc, const History& history,
                                                         const PatchMeta& meta);

// Reads and decodes a patch file: "can't read {path}: {error}", or "{path}: not a patch: {reader's
// error with its line and column}".
dorvek::Result<DecodedPatch, std::string> read_patch_file(Files& files, const std::filesystem::path& path);

}  // namespace vesk
