#pragma once
// The machine's mapping file, "midi.toml": one file shared by the standalone application and every
// plug-in instance on the machine, never part of a patch. There is no cache here: `load` reads
// the rows as they are, and every change is one `update`, a locked read-modify-write that re-reads
// the file, runs one edit on the rows of one scope (scope.hpp), and writes the whole file (header
// and rows, by rename) only when the rows changed. Rows another process wrote meanwhile are
// therefore never lost, and the caller replaces its copy with the rows `update` returns.
//
// The file is `VESK_MIDI_CONFIG` when that is set (any value, also an empty one, used unchanged),
// else "midi.toml" in the machine-local configuration folder (vesk_library's machine_local.hpp,
// which also holds the lock file, the temporary-file write and the refusal to change a file that
// exists but does not parse). Any thread but the audio thread; `update` waits for the lock.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "dorvek_serial/result.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_midi/map.hpp"
#include "vesk_midi/scope.hpp"

namespace vesk::midi::store {

inline constexpr std::string_view kFileName = "midi.toml";
inline constexpr const char* kPathVariable = "VESK_MIDI_CONFIG";
inline constexpr std::string_view kNoConfigFolder = "no platform config directory";

// The mapping file's path; nothing when the variable is unset and the platform has no
// configuration folder.
std::optional<std::filesystem::path> config_path(const storage::Storage& storage);

// The rows in the file, in file order. A missing path, a missing, unreadable or broken file all
// give an empty map; nothing is reported.
MidiMap load(const storage::Storage& storage);

// The locked read-modify-write under `update` (machine_local.hpp's, compiled once in store.cpp):
// `change` runs once on the rows as they are on disk unless an error comes first; the rows now in
// the file, or the error text.
dorvek::Result<MidiMap, std::string> update_rows(const storage::Storage& storage,
                                                 const std::function<void(MidiMap&)>& change);

// Runs `edit(MidiMap&)` on the rows of `scope` as they are on disk now, under the file's lock, and
// writes them back if they changed. Returns the rows now in the file with what the edit returned
// (`dorvek::Ok` for an edit that returns nothing), or the error text: "no platform config
// directory" (the edit does not run), or machine_local's "can't create …", "can't lock …",
// "can't read …", "can't change …: it does not parse (…) — fix or remove it" (the edit does not
// run), "can't write …", "can't replace …" (the file keeps its content).
template <class Edit>
auto update(const storage::Storage& storage, const BindingScope& scope, Edit&& edit) {
  using R0 = std::invoke_result_t<Edit&, MidiMap&>;
  using R = std::conditional_t<std::is_void_v<R0>, dorvek::Ok, R0>;
  using Out = dorvek::Result<std::pair<MidiMap, R>, std::string>;
  std::optional<R> value;
  auto rows = update_rows(storage, [&](MidiMap& map) {
    if constexpr (std::is_void_v<R0>) {
      edit_scoped(map, scope, edit);
      value.emplace(dorvek::ok);
    } else {
      value.emplace(edit_scoped(map, scope, edit));
    }
  });
  if (!rows) return Out(dorvek::unexpected(std::move(rows.error())));
  return Out(std::pair<MidiMap, R>(std::move(*rows), std::move(*value)));
}

}  // namespace vesk::midi::store
