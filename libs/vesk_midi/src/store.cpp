// Where the mapping file lives and how it is loaded; changes are store.hpp's `update`.

#include "vesk_midi/store.hpp"

#include <cstdlib>

namespace vesk::midi::store {

std::optional<std::filesystem::path> config_path(const storage::Storage& storage) {
  if (const char* set = std::getenv(kPathVariable)) return std::filesystem::path(set);
  return machine_local::config_file(storage, kFileName);
}

MidiMap load(const storage::Storage& storage) {
  const auto path = config_path(storage);
  if (!path) return MidiMap{};
  return machine_local::read<MidiMap>(storage, *path);
}

}  // namespace vesk::midi::store
