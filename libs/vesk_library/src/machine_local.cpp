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
  if (!folder.empty()) {
    if (auto made = storage->create_dir_all(folder); !made)
      return dorvek::unexpected(fmt::format("can't create {}: {}", shown(folder), made.error().message));
  }
  const fs::path lock_file = sidecar(path, "lock");
  auto held = storage->lock(lock_file);
  if (!held) return dorvek::unexpected(fmt::format("can't lock {}: {}", shown(lock_file), held.error().message));
  return std::move(*held);
}

Res<dorvek::Ok> write_text_locked(const Storage& storage, const fs::path& path, std::string_view text) {
  const fs::path tmp = sidecar(path, fmt::format("{}.tmp", storage->process_id()));
  if (auto w = storage->write(tmp, text); !w)
    return dorvek::unexpected(fmt::format("can't write {}: {}", shown(tmp), w.error().message));
  if (auto r = storage->rename(tmp, path); !r) {
    (void)storage->remove_file(tmp);
    return dorvek::unexpected(fmt::format("can't replace {}: {}", shown(path), r.error().message));
  }
  return dorvek::ok;
}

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
