// Where the mapping file lives and how it is loaded; changes are store.hpp's `update`.

#include "vesk_midi/store.hpp"

#include <cstdlib>

#include "vesk_library/machine_local.hpp"

namespace vesk::midi::store {

std::optional<std::filesystem::path> config_path(const storage::Storage& storage) {
  // The variable wins over the machine-local location; only when it is unset does the lookup go
  // on. It is read on each call, so a change takes effect at the next load or update.
  if (const char* set = std::getenv(kPathVariable)) return std::filesystem::path(set);
  return machine_local::config_file(storage, kFileName);
}

MidiMap load(const storage::Storage& storage) {
  const auto path = config_path(storage);
  // Having no location gives an empty map rather than an error, so a caller can't tell it from a
  // file without rows.
  if (!path) return MidiMap{};
  return machine_local::read<MidiMap>(storage, *path);
}

dorvek::Result<MidiMap, std::string> update_rows(const storage::Storage& storage,
                                                 const std::function<void(MidiMap&)>& change) {
  using Out = dorvek::Result<MidiMap, std::string>;
  const auto path = config_path(storage);
  // Without a path the change is never run, and the caller gets an error where load would return
  // an empty map.
  if (!path) return Out(dorvek::unexpected(std::string(kNoConfigFolder)));
  auto done = machine_local::update<MidiMap>(storage, *path, kMapHeader, [&](MidiMap& map) { change(map); });
  if (!done) return Out(dorvek::unexpected(std::move(done.error())));
  // Only the map half of the pair is passed on.
  return Out(std::move(done->first));
}

}  // namespace vesk::midi::store
