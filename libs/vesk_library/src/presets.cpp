/*
 * Lists, reads and saves patch files in one directory, which is held together with the storage
 * that reaches it. Listings come from the user library's helpers, while reading and saving go
 * through the patch file functions. Metadata taken from a file is completed with the entry's name
 * through or_stem, so the listing, the single lookup and the full read agree on it.
 */
#include "vesk_library/presets.hpp"

#include <fmt/format.h>

#include "vesk_format/name.hpp"
#include "vesk_library/patch_file.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk::presets {

using storage::shown;

namespace {
constexpr std::string_view kPatchExtension = "veskpatch";
}  // namespace

std::optional<PresetDir> PresetDir::user(Storage storage) {
  auto library = userlib::UserLibrary::open(storage);
  if (!library) return std::nullopt;
  return library->documents(LibraryKind::presets);
}

std::vector<UserPreset> PresetDir::entries() const {
  const std::string_view exts[] = {kPatchExtension};
  std::vector<UserPreset> out;
  for (auto& doc : userlib::list_dir(storage, dir, exts)) out.push_back(UserPreset{std::move(doc.name), std::move(doc.path)});
  return out;
}

std::vector<std::pair<UserPreset, PatchMeta>> PresetDir::entries_with_meta() const {
  const std::string_view exts[] = {kPatchExtension};
  std::vector<std::pair<UserPreset, PatchMeta>> out;
  for (auto& listed : userlib::list_dir_with_meta(storage, dir, exts)) {
    // An entry without metadata stays in the list with a blank meta completed from its name. The
    // name has to be read here, before the next statement moves it out.
    PatchMeta meta = listed.meta.value_or(PatchMeta{}).or_stem(listed.doc.name);
    out.emplace_back(UserPreset{std::move(listed.doc.name), std::move(listed.doc.path)}, std::move(meta));
  }
  return out;
}

PatchMeta PresetDir::meta(const UserPreset& entry) const {
  std::optional<PatchMeta> meta;
  // A file that can't be read ends up like one without metadata: blank, then completed from the
  // entry's name.
  if (auto bytes = storage->read(entry.path)) meta = PatchMeta::peek(*bytes);
  return meta.value_or(PatchMeta{}).or_stem(entry.name);
}

Res<DecodedPatch> PresetDir::read(const UserPreset& entry) const {
  // The patch file functions take a mutable reference, which a const method can't give to its own
  // member, so a copy is passed.
  Storage files = storage;
  auto patch = read_patch_file(files, entry.path);
  if (!patch) return patch;
  patch->meta = patch->meta.or_stem(entry.name);
  return patch;
}

// Replaces a document already saved under the same name, as the write ends in a rename over it.
Res<fs::path> PresetDir::save(std::string_view name, const Document& doc, const PatchMeta& meta) const {
  if (!name::is_shelf_name(name)) return dorvek::unexpected(name::shelf_name_error(name, "document", "Glass Pad"));
  const fs::path path = name::shelf_file(dir, name, kPatchExtension);
  const fs::path parent = path.parent_path();
  if (auto made = storage->create_dir_all(parent); !made)
    return dorvek::unexpected(fmt::format("can't create {}: {}", shown(parent), made.error().message));
  Storage files = storage;
  // A preset keeps no undo history: a fresh tree, its root alone.
  if (auto written = write_patch_file(files, path, doc, History{}, meta); !written)
    return dorvek::unexpected(written.error());
  return path;
}

}  // namespace vesk::presets

namespace vesk::userlib {

presets::PresetDir UserLibrary::documents(LibraryKind kind) const { return presets::PresetDir(dir(kind), storage); }

}  // namespace vesk::userlib
