/*
 * Puts files on the library's shelves without replacing what is there, and moves documents from
 * former folders into the library. Both routes share copy_new, which copies to a temporary and
 * renames it in only if the target name is free. shelf_install tells files apart by content hash,
 * so installing the same sample twice gives one copy, while migrate sorts its results into moved,
 * skipped and failed.
 */
#include "vesk_library/install.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "dorvek_serial/text.hpp"
#include "vesk_format/name.hpp"
#include "vesk_library/samples/decode.hpp"
#include "userlib_text.hpp"

namespace vesk::userlib {

namespace {

std::string cant_copy(const fs::path& from, const fs::path& to, const IoError& e) {
  return fmt::format("can't copy {} to {}: {}", storage::shown(from), storage::shown(to), e.message);
}

// Copies `from` to `to` through a temporary file beside `to`, renamed in only when nothing is at
// `to`. On failure the temporary goes and `to` is as it was.
dorvek::Result<dorvek::Ok, IoError> copy_new(const Storage& storage, const fs::path& from, const fs::path& to) {
  // With the process id, the counter keeps temporaries of parallel copies apart. The first copy to
  // "kick.wav" in process 4121 uses ".kick.wav.4121.0.tmp". Staying in the target's folder keeps
  // the rename on one volume.
  static std::atomic<uint64_t> counter{0};
  const fs::path temp = to.parent_path() / fmt::format(".{}.{}.{}.tmp", to.filename().string(),
                                                       storage->process_id(), counter.fetch_add(1));
  if (auto copied = storage->copy(from, temp); !copied) {
    (void)storage->remove_file(temp);
    return dorvek::unexpected(copied.error());
  }
  // The name is claimed here, not by an earlier look at the folder, so a file that appears during
  // the copy is still not replaced.
  if (auto renamed = storage->rename_new(temp, to); !renamed) {
    (void)storage->remove_file(temp);
    return dorvek::unexpected(renamed.error());
  }
  return dorvek::ok;
}

// The file already holding a name on the samples shelf (any sample extension), and whether it is
// the file with identity `sha` (a file that cannot be hashed counts as another).
struct Holder {
  bool taken = false;
  bool same = false;
};
// Hashes the file only when the name is taken. The default Holder, with both flags false, means
// the name is free.
Holder holder_of(const Storage& storage, const fs::path& shelf, std::string_view name, std::string_view sha) {
  const auto there = shelf_path(storage, shelf, name, LibraryKind::samples);
  if (!there) return {};
  const auto hash = samples::file_sha256(storage, *there);
  return {true, hash && *hash == sha};
}

}  // namespace

// Makes missing parent folders first, since `name` may contain folders. A taken target comes back
// as an error, which shelf_install then looks into.
Res<fs::path> copy_onto_shelf(const Storage& storage, const fs::path& shelf, std::string_view name,
                              std::string_view extension, const fs::path& source) {
  const fs::path target = name::shelf_file(shelf, name, extension);
  if (auto made = storage->create_dir_all(target.parent_path()); !made)
    return dorvek::unexpected(cant("create", target.parent_path(), made.error()));
  if (auto copied = copy_new(storage, source, target); !copied)
    return dorvek::unexpected(cant_copy(source, target, copied.error()));
  return target;
}

// Settles on one of two names: the wanted one, or that name with the start of the hash. Either is
// used if free, or reported as AlreadyThere if it holds the same content. The caller must pass the
// source's own hash as `sha`, as it isn't computed or checked here.
Res<std::pair<std::string, ShelfArrival>> shelf_install(const Storage& storage, const fs::path& shelf,
                                                        std::string_view name, const fs::path& source,
                                                        std::string_view sha) {
  if (!name::is_shelf_name(name)) return dorvek::unexpected(name::shelf_name_error(name, "sample", "kick"));
  const std::string ext = source.extension().string();
  // The extension includes its dot, so a size below 2 covers both "kick" (empty) and "kick." (just
  // the dot).
  if (ext.size() < 2 || !dorvek::serial::valid_utf8(ext))
    return dorvek::unexpected(fmt::format("{} has no file extension, so there is no name it could keep on the shelf",
                                          storage::shown(source)));
  const std::string_view extension = std::string_view(ext).substr(1);

  // A copy refused because the same file landed under the name meanwhile (another install of it)
  // is that install's success.
  auto copy_as = [&](std::string shelf_name, ShelfArrival arrival) -> Res<std::pair<std::string, ShelfArrival>> {
    auto copied = copy_onto_shelf(storage, shelf, shelf_name, extension, source);
    if (copied) return std::pair{std::move(shelf_name), arrival};
    // shelf_name is still intact here, because it is moved from only on the success return above.
    if (holder_of(storage, shelf, shelf_name, sha).same) return std::pair{std::move(shelf_name), ShelfArrival::AlreadyThere};
    return dorvek::unexpected(copied.error());
  };

  const Holder wanted = holder_of(storage, shelf, name, sha);
  if (!wanted.taken) return copy_as(std::string(name), ShelfArrival::Copied);
  if (wanted.same) return std::pair{std::string(name), ShelfArrival::AlreadyThere};

  // For "kick" and a hash starting "3fa9c1d27b", this gives "kick-3fa9c1d2". The suffix comes from
  // the content, so installing the same file again reaches the same name and finds it there, where
  // a running number would pile up copies.
  std::string alternative = fmt::format("{}-{}", name, sha.substr(0, 8));
  const Holder other = holder_of(storage, shelf, alternative, sha);
  if (!other.taken) return copy_as(std::move(alternative), ShelfArrival::Suffixed);
  if (other.same) return std::pair{std::move(alternative), ShelfArrival::AlreadyThere};
  return dorvek::unexpected(fmt::format("{} is taken by another file", dorvek::serial::debug_str(alternative)));
}

// ---- Migration ---------------------------------------------------------------------------------

std::optional<std::string> Migration::summary() const {
  std::vector<std::string> parts;
  if (!moved.empty()) parts.push_back(fmt::format("moved {} file(s) into your library", moved.size()));
  if (!skipped.empty()) parts.push_back(fmt::format("left {} where they were (name already taken)", skipped.size()));
  if (!failed.empty()) parts.push_back(fmt::format("{} could not be moved", failed.size()));
  if (parts.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(parts, " \u2014 "));
}

// Runs migrate_from for each former folder and joins the results. A base folder the platform
// doesn't provide is passed over, not reported as a failure.
Migration migrate(const UserLibrary& library) {
  struct Former {
    storage::PlatformDir base;
    fs::path under;
    LibraryKind kind;
  };
  const Former formers[] = {
      {storage::PlatformDir::Home, "Library/Audio/Presets/Dorvek/Dorvek Vesk", LibraryKind::presets},
      {storage::PlatformDir::Data, "dorvek-vesk/gestures", LibraryKind::gestures},
      {storage::PlatformDir::Data, "dorvek-vesk/sequences", LibraryKind::sequences},
  };
  Migration all;
  for (const Former& f : formers) {
    const auto base = library.storage->platform_dir(f.base);
    if (!base) continue;
    Migration one = migrate_from(library, *base / f.under, f.kind);
    all.moved.insert(all.moved.end(), one.moved.begin(), one.moved.end());
    all.skipped.insert(all.skipped.end(), one.skipped.begin(), one.skipped.end());
    all.failed.insert(all.failed.end(), one.failed.begin(), one.failed.end());
  }
  return all;
}

// Handles files directly inside `former`; folders in it are not entered. One file's failure is
// noted and the loop goes on to the next.
Migration migrate_from(const UserLibrary& library, const fs::path& former, LibraryKind kind) {
  Migration out;
  const fs::path dest = library.dir(kind);
  // Without this, each file would find itself at the target and be reported as skipped.
  if (same_path(former.native(), dest.native())) return out;
  auto listed = library.storage->list(former);
  // A folder that can't be listed, as when it never existed, counts as nothing to migrate.
  if (!listed) return out;
  const auto exts = extensions(kind);
  std::vector<fs::path> entries;
  for (const auto& e : *listed) {
    if (e.is_dir) continue;
    const std::string ext = fs::path(e.name).extension().string();
    if (ext.size() < 2) continue;
    if (std::find(exts.begin(), exts.end(), std::string_view(ext).substr(1)) != exts.end()) entries.push_back(e.path);
  }
  // Gives the results a fixed order, whatever order the listing came in.
  std::sort(entries.begin(), entries.end());

  const Storage& storage = library.storage;
  for (const fs::path& entry : entries) {
    const fs::path target = dest / entry.filename();
    if (storage->stat(target)) {
      out.skipped.push_back(entry);
      continue;
    }
    // Made inside the loop so that the shelf folder isn't created when there is nothing to move.
    if (auto made = storage->create_dir_all(dest); !made) {
      out.failed.emplace_back(entry, cant("create", dest, made.error()));
      continue;
    }
    // The stat above saves work but can't reserve the name; this non-replacing rename is what
    // protects a file arriving in between.
    auto renamed = storage->rename_new(entry, target);
    if (renamed) {
      out.moved.emplace_back(entry, target);
      continue;
    }
    if (renamed.error().already_exists()) {  // a file arrived there meanwhile
      out.skipped.push_back(entry);
      continue;
    }
    // Another volume: copy in without replacing, then remove the original.
    if (auto copied = copy_new(storage, entry, target); !copied) {
      if (copied.error().already_exists()) out.skipped.push_back(entry);
      else out.failed.emplace_back(entry, cant_copy(entry, target, copied.error()));
      continue;
    }
    // Both copies exist if this fails. The entry is reported as failed, and a later run will find
    // the target taken and skip it.
    if (auto removed = storage->remove_file(entry); !removed) {
      out.failed.emplace_back(entry, cant("remove", entry, removed.error()));
      continue;
    }
    out.moved.emplace_back(entry, target);
  }
  return out;
}

}  // namespace vesk::userlib
