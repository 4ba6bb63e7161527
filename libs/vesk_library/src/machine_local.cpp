/*
 * Reads, locks and replaces small per-machine text files. A change is meant to run as lock,
 * read_for_change, then write_text_locked, with the Held value kept alive throughout. The new text
 * is written to a temporary and renamed over the old, so a failed write leaves the old file as it
 * was.
 */
#include "vesk_library/machine_local.hpp"

namespace vesk::machine_local {

using storage::shown;

std::optional<fs::path> config_file(const Storage& storage, std::string_view name) {
  auto dir = storage->platform_dir(storage::PlatformDir::Config);
  if (!dir) return std::nullopt;
  return *dir / "dorvek-vesk" / std::string(name);
}

Res<Held> lock(const Storage& storage, const fs::path& path) {
  const fs::path folder = path.parent_path();
  // A bare file name has an empty parent, and there is no folder to make.
  if (!folder.empty()) {
    if (auto made = storage->create_dir_all(folder); !made)
      return dorvek::unexpected(fmt::format("can't create {}: {}", shown(folder), made.error().message));
  }
  // The lock sits on a file of its own because the data file is replaced by rename, and a lock on
  // the replaced file would not cover its successor.
  const fs::path lock_file = sidecar(path, "lock");
  auto held = storage->lock(lock_file);
  if (!held) return dorvek::unexpected(fmt::format("can't lock {}: {}", shown(lock_file), held.error().message));
  return std::move(*held);
}

// Takes no lock itself. The temporary's name varies only by process id, so two writers of one path
// within a process would share it; the lock keeps them apart.
Res<dorvek::Ok> write_text_locked(const Storage& storage, const fs::path& path, std::string_view text) {
  const fs::path tmp = sidecar(path, fmt::format("{}.tmp", storage->process_id()));
  // Temporaries of this file that a crashed writer left behind go first (never a live one's).
  (void)storage::remove_leftovers(storage.backend(), path.parent_path().empty() ? fs::path(".") : path.parent_path(),
                                  storage::named(path.filename().string()));
  // Synced before the rename, so a crash just after it finds the new file whole, not empty.
  auto written = [&]() -> IoResult {
    auto file = storage->create(tmp);
    if (!file) return dorvek::unexpected(file.error());
    if (auto w = (*file)->write({reinterpret_cast<const uint8_t*>(text.data()), text.size()}); !w) return w;
    if (auto f = (*file)->flush(); !f) return f;
    return (*file)->sync();
  }();
  if (!written) return dorvek::unexpected(fmt::format("can't write {}: {}", shown(tmp), written.error().message));
  if (auto r = storage->rename(tmp, path); !r) {
    (void)storage->remove_file(tmp);
    return dorvek::unexpected(fmt::format("can't replace {}: {}", shown(path), r.error().message));
  }
  return dorvek::ok;
}

// A missing file succeeds with an empty optional, meaning start afresh. An unreadable one is an
// error, so existing settings aren't mistaken for absent ones and written over.
Res<std::optional<std::string>> read_for_change(const Storage& storage, const fs::path& path) {
  auto text = storage->read_to_string(path);
  if (text) return std::optional<std::string>(std::move(*text));
  if (text.error().not_found()) return std::optional<std::string>();
  // Text that is not UTF-8 does not parse; any other failure is the reading's own.
  if (text.error().code == 0) return dorvek::unexpected(unparsed_error(path, text.error().message));
  return dorvek::unexpected(fmt::format("can't read {}: {}", shown(path), text.error().message));
}

std::string unparsed_error(const fs::path& path, std::string_view error) {
  return fmt::format("can't change {}: it does not parse ({}) \u2014 fix or remove it", shown(path), error);
}

}  // namespace vesk::machine_local
