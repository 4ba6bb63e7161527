/*
 * Looks a part up by name across an ordered list of directories and saves parts into the first of
 * them. Loading goes front to back and stops at the first directory that gives a path for the
 * name, so the order decides which document wins. The user library builds this store with its
 * patches directory ahead of its presets directory, which means a saved part lands among the
 * patches.
 */
#include "dorvek_serial/fatal.hpp"
#include "vesk_format/name.hpp"
#include "vesk_library/parts.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk::parts {

Library::Library(std::vector<presets::PresetDir> dirs) : dirs_(std::move(dirs)) {
  DORVEK_ASSERT(!dirs_.empty(), "a part store needs a shelf to write on");
}

dorvek::Result<StoredPart, LibraryError> Library::load(std::string_view name) {
  if (!name::is_shelf_name(name)) return dorvek::unexpected(LibraryError::bad_name(std::string(name)));
  for (const auto& dir : dirs_) {
    auto path = userlib::shelf_path(dir.storage, dir.dir, name, LibraryKind::patches);
    if (!path) continue;
    auto read = dir.read(presets::UserPreset{std::string(name), *path});
    // A file that is found but doesn't read ends the search; the same name in a later directory is
    // not tried.
    if (!read) return dorvek::unexpected(LibraryError::unreadable(read.error()));
    return StoredPart{std::move(read->document), std::move(read->history), std::move(read->meta)};
  }
  return dorvek::unexpected(LibraryError::not_found(std::string(name)));
}

dorvek::Result<std::filesystem::path, LibraryError> Library::save_part(std::string_view name, const Document& doc,
                                                                       const PatchMeta& meta) {
  PatchMeta kept = meta;
  kept.macro_values.reset();  // a part never carries macro knob positions
  auto saved = dirs_.front().save(name, doc, kept);
  if (!saved) return dorvek::unexpected(LibraryError::io(saved.error()));
  return std::move(*saved);
}

}  // namespace vesk::parts

namespace vesk::userlib {

parts::Library UserLibrary::parts() const {
  return parts::Library({documents(LibraryKind::patches), documents(LibraryKind::presets)});
}

}  // namespace vesk::userlib
