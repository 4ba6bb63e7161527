/*
 * Loads and saves gestures, sequences and bindings as named text files in the user library. A
 * Shelf holds the kind, noun and example word for one sort of document; its path step checks the
 * name and works out the file, and its read and write both start from there. The load and save
 * functions for gestures and sequences add decoding or encoding on top. No library handle is kept
 * between calls, and failures come back as text that already names the file or the document.
 */
#include "vesk_library/persist.hpp"

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"
#include "vesk_format/name.hpp"
#include "vesk_library/prefs.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk::persist {

using dorvek::serial::debug_str;
using storage::shown;
using userlib::UserLibrary;

Res<fs::path> Shelf::path(const Storage& storage, std::string_view name) const {
  // The name is checked before the library is opened, so a bad name is reported as such even on a
  // system without a data directory.
  if (!name::is_shelf_name(name)) return dorvek::unexpected(name::shelf_name_error(name, noun, example));
  auto library = UserLibrary::open(storage);
  if (!library) return dorvek::unexpected(fmt::format("this system has no data directory to save {}s in", noun));
  // The first extension listed for the kind is the one used for both saving and loading here.
  return name::shelf_file(library->dir(kind), name, extensions(kind)[0]);
}

Res<std::pair<fs::path, std::string>> Shelf::read(const Storage& storage, std::string_view name) const {
  auto file = path(storage, name);
  if (!file) return dorvek::unexpected(file.error());
  // Any failed read is treated as not saved, and the names that do exist are offered instead. With
  // the noun gesture and the names a and b saved, asking for c ends in: saved gestures: a, b.
  if (auto text = storage->read_to_string(*file)) return std::pair{std::move(*file), std::move(*text)};
  std::vector<std::string> saved;
  if (auto library = UserLibrary::open(storage)) saved = library->names(kind);
  if (saved.empty())
    return dorvek::unexpected(
        fmt::format("no {} is saved as {}, and nothing else is saved either", noun, debug_str(name)));
  return dorvek::unexpected(
      fmt::format("no {} is saved as {} \u2014 saved {}s: {}", noun, debug_str(name), noun, fmt::join(saved, ", ")));
}

Res<fs::path> Shelf::write(const Storage& storage, std::string_view name, std::string_view text) const {
  auto file = path(storage, name);
  if (!file) return file;
  // A name may contain folders, as pads/glass-pad does, so the file's own parent is created and
  // not just the directory of the kind.
  const fs::path parent = file->parent_path();
  if (auto made = storage->create_dir_all(parent); !made)
    return dorvek::unexpected(fmt::format("can't create {}: {}", shown(parent), made.error().message));
  if (auto written = storage.write_document(*file, text); !written) return dorvek::unexpected(written.error());
  return file;
}

Res<Gesture> load_gesture(const Storage& storage, std::string_view name) {
  auto found = kGestures.read(storage, name);
  if (!found) return dorvek::unexpected(found.error());
  auto gesture = decode_gesture(found->second);
  if (!gesture)
    return dorvek::unexpected(
        fmt::format("{} is not a valid gesture: {}", shown(found->first), gesture.error().to_string()));
  return std::move(*gesture);
}

Res<fs::path> save_gesture(const Storage& storage, std::string_view name, const Gesture& gesture) {
  return kGestures.write(storage, name, encode_gesture(gesture));
}

Res<SequenceDoc> load_sequence(const Storage& storage, std::string_view name) {
  auto found = kSequences.read(storage, name);
  if (!found) return dorvek::unexpected(found.error());
  auto sequence = decode_sequence(found->second);
  if (!sequence)
    return dorvek::unexpected(fmt::format("{} is not a valid sequence: {}", shown(found->first), sequence.error()));
  return std::move(*sequence);
}

Res<fs::path> save_sequence(const Storage& storage, std::string_view name, const SequenceDoc& sequence) {
  return kSequences.write(storage, name, encode_sequence(sequence));
}

Res<fs::path> bindings_path(const Storage& storage, std::string_view name) { return kBindings.path(storage, name); }

// Hands back the raw text with its path; parsing is left to the caller.
Res<std::pair<fs::path, std::string>> load_bindings_text(const Storage& storage, std::string_view name) {
  return kBindings.read(storage, name);
}

namespace {

std::vector<std::string> saved_names(const Storage& storage, LibraryKind kind) {
  auto library = UserLibrary::open(storage);
  // No data directory gives the same empty list as a shelf with nothing on it.
  return library ? library->names(kind) : std::vector<std::string>{};
}

}  // namespace

std::vector<std::string> saved_bindings(const Storage& storage) { return saved_names(storage, LibraryKind::bindings); }

std::vector<std::string> saved_sequences(const Storage& storage) {
  return saved_names(storage, LibraryKind::sequences);
}

std::optional<fs::path> gesture_dir(const Storage& storage) {
  auto library = UserLibrary::open(storage);
  if (!library) return std::nullopt;
  return library->dir(LibraryKind::gestures);
}

PatchMeta authored_meta(const Storage& storage, std::string_view name, std::string_view description,
                        std::optional<std::string> creator) {
  PatchMeta meta;
  meta.name = std::string(name);
  meta.description = std::string(description);
  // Preferences are loaded only when no creator is passed. An empty string counts as passed and is
  // kept.
  meta.creator = creator ? std::move(*creator) : prefs::Prefs::load(storage).creator_or_blank();
  return meta;
}

std::optional<PatchMeta> peek_meta(const Storage& storage, const fs::path& path) {
  auto bytes = storage->read(path);
  // An unreadable file gives no meta at all, and nothing is filled in from the file name.
  if (!bytes) return std::nullopt;
  return PatchMeta::peek(*bytes);
}

}  // namespace vesk::persist
