#pragma once
// Machine-local settings files: small TOML files shared by the standalone application and every
// plug-in instance on the machine, and editable by hand. One discipline for all of them:
//   - the file is a fixed comment header (lines beginning with "#", ending with a blank line)
//     immediately followed by the record as TOML;
//   - a change is a read-modify-write of the whole record under the file's lock file
//     (`{file}.lock`), and the new content replaces the old by rename from `{file}.{pid}.tmp`, so a
//     reader sees the whole old or the whole new file and no concurrent change is lost;
//   - a missing, unreadable or broken file reads as the record's defaults;
//   - a change that leaves the record as it was writes nothing.
// The record type (default value, equality, `Serial` form), its header and the change are the
// caller's. Control threads only: `lock` and `update` wait as long as another holder keeps the lock.

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "dorvek_serial/toml.hpp"
#include "vesk_library/storage.hpp"

namespace vesk::machine_local {

namespace fs = std::filesystem;
using storage::Held;
using storage::Storage;
using storage::sidecar;
template <class T>
using Res = dorvek::Result<T, std::string>;

// The path of a machine-local file: the Config platform folder + "dorvek-vesk" + `name`; nothing
// when the backend knows no configuration folder. Creates nothing.
std::optional<fs::path> config_file(const Storage& storage, std::string_view name);

// Creates the file's folder when needed and takes its lock file, waiting while anyone holds it.
// Errors: "can't create {folder}: {e}", "can't lock {lock file}: {e}".
Res<Held> lock(const Storage& storage, const fs::path& path);

// Writes `text` (header and TOML) under a lock the caller holds: to the temporary file, synced,
// then by rename over the file; the file's temporaries left by crashed writers go first. Errors: "can't write {temporary}: {e}" (the temporary stays),
// "can't replace {file}: {e}" (the temporary goes).
Res<dorvek::Ok> write_text_locked(const Storage& storage, const fs::path& path, std::string_view text);

// The file's text for a change: nothing when it does not exist; an error when it exists but cannot
// be read ("can't read {file}: {e}").
Res<std::optional<std::string>> read_for_change(const Storage& storage, const fs::path& path);

// "can't change {file}: it does not parse ({error}) — fix or remove it": a file that exists but
// does not parse is never replaced by a change that starts from the defaults.
std::string unparsed_error(const fs::path& path, std::string_view error);

// The record as TOML after `header`, or the TOML writer's own refusal.
template <class T>
Res<std::string> toml_text(std::string_view header, const T& record) {
  auto body = dorvek::serial::catch_faults([&] {
    dorvek::serial::TomlWriter w;
    dorvek::serial::Serial<T>::write(w, record);
    return w.text();
  });
  if (!body) return dorvek::unexpected(body.error().message);
  std::string out(header);
  out += *body;
  return out;
}

// The record in the file, or its defaults when the file is missing, unreadable or broken (one bad
// value is enough: nothing of a broken file is kept). Takes no lock; never fails.
template <class T>
T read(const Storage& storage, const fs::path& path) {
  auto text = storage->read_to_string(path);
  if (!text) return T{};
  auto parsed = dorvek::serial::from_toml_text<T>(*text);
  return parsed ? std::move(*parsed) : T{};
}

// Writes the record under a lock the caller already holds.
template <class T>
Res<dorvek::Ok> write_locked(const Storage& storage, const fs::path& path, std::string_view header,
                             const T& record) {
  auto text = toml_text(header, record);
  if (!text) return dorvek::unexpected(text.error());
  return write_text_locked(storage, path, *text);
}

// Replaces the whole file under its lock (for records written whole, such as named binding sets).
template <class T>
Res<dorvek::Ok> write(const Storage& storage, const fs::path& path, std::string_view header, const T& record) {
  auto held = lock(storage, path);
  if (!held) return dorvek::unexpected(held.error());
  return write_locked(storage, path, header, record);
}

// The locked read-modify-write: `change(T&)` edits a copy of the current record and may return a
// value of its own (`dorvek::Ok` stands in for none). Writes only when the record changed. Returns
// the record after the change with the change's value. The change runs under the lock and must not
// change the same file itself.
template <class T, class Change>
auto update(const Storage& storage, const fs::path& path, std::string_view header, Change&& change) {
  using R0 = std::invoke_result_t<Change&, T&>;
  using R = std::conditional_t<std::is_void_v<R0>, dorvek::Ok, R0>;
  using Out = Res<std::pair<T, R>>;
  auto held = lock(storage, path);
  if (!held) return Out(dorvek::unexpected(held.error()));
  auto text = read_for_change(storage, path);
  if (!text) return Out(dorvek::unexpected(text.error()));
  T current{};
  if (*text) {
    auto parsed = dorvek::serial::from_toml_text<T>(**text);
    if (!parsed) return Out(dorvek::unexpected(unparsed_error(path, parsed.error().to_string())));
    current = std::move(*parsed);
  }
  T edited = current;
  R value = [&]() -> R {
    if constexpr (std::is_void_v<R0>) {
      change(edited);
      return dorvek::ok;
    } else {
      return change(edited);
    }
  }();
  if (!(edited == current)) {
    auto written = write_locked(storage, path, header, edited);
    if (!written) return Out(dorvek::unexpected(written.error()));
  }
  return Out(std::pair<T, R>(std::move(edited), std::move(value)));
}

}  // namespace vesk::machine_local
