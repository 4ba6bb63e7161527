#pragma once
// `PresetDir`: a view of one shelf folder of patch documents (the presets shelf, or any shelf
// through `UserLibrary::documents`): its entries in browser order, their metadata, reading one and
// saving one. A saved preset carries no undo history, only a fresh root. Saves go through the safe
// document writer, so a failed save keeps the old file. Control threads only.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/storage.hpp"

namespace vesk::presets {

namespace fs = std::filesystem;
using storage::Storage;
template <class T>
using Res = dorvek::Result<T, std::string>;

// One entry of a folder view.
struct UserPreset {
  std::string name;  // shelf name relative to the view's folder
  fs::path path;
  bool operator==(const UserPreset&) const = default;
};

class PresetDir {
 public:
  PresetDir(fs::path dir, Storage storage) : dir(std::move(dir)), storage(std::move(storage)) {}

  // The library's presets shelf; nothing without a library.
  static std::optional<PresetDir> user(Storage storage);

  // The patch files below the folder (sub-folders included), ordered by `order`, then name.
  std::vector<UserPreset> entries() const;
  // The entry's metadata, empty when it cannot be read, named by its leaf when it has no name.
  PatchMeta meta(const UserPreset& entry) const;
  // `entries` with each entry's `meta`, every file read once.
  std::vector<std::pair<UserPreset, PatchMeta>> entries_with_meta() const;
  // "can't read {path}: {e}", "{path}: not a patch: {e}"; the metadata named as `meta` names it.
  Res<DecodedPatch> read(const UserPreset& entry) const;
  // Writes the document under a shelf name with a fresh history, replacing any file there; gives
  // the path. Errors: the name refusal, "can't create {}: {}", "can't write {}: {}".
  Res<fs::path> save(std::string_view name, const Document& doc, const PatchMeta& meta) const;

  fs::path dir;
  Storage storage;
};

}  // namespace vesk::presets
