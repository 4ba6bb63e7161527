#pragma once
// Gestures, sequences and controller binding sets by shelf name, the metadata of a newly authored
// patch, and a metadata peek of any patch file. Every call finds the user library afresh; without
// one, listings are empty and saves say so. Saves go through the safe document writer, so a failed
// save keeps the old file. Control threads only; nothing here locks.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/gesture.hpp"
#include "vesk_contract/sequence_doc.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/kind.hpp"
#include "vesk_library/storage.hpp"

namespace vesk::persist {

namespace fs = std::filesystem;
using storage::Storage;
template <class T>
using Res = dorvek::Result<T, std::string>;

// A shelf of documents kept by name.
struct Shelf {
  std::string_view noun;     // "gesture", shown in messages
  std::string_view example;  // shown in the name refusal
  LibraryKind kind;

  // The file of the named document; the name refusal, or "this system has no data directory to
  // save {noun}s in".
  Res<fs::path> path(const Storage& storage, std::string_view name) const;
  // The path and the whole text; a missing or unreadable file: "no gesture is saved as \"x\" —
  // saved gestures: a, b", or "no gesture is saved as \"x\", and nothing else is saved either".
  Res<std::pair<fs::path, std::string>> read(const Storage& storage, std::string_view name) const;
  // Writes the text, creating the folders and replacing any document of that name; gives the path.
  Res<fs::path> write(const Storage& storage, std::string_view name, std::string_view text) const;
};

inline constexpr Shelf kGestures{"gesture", "riser", LibraryKind::gestures};
inline constexpr Shelf kSequences{"sequence", "acid-line", LibraryKind::sequences};
inline constexpr Shelf kBindings{"binding set", "live-rig", LibraryKind::bindings};

// "{path} is not a valid gesture: {e}" when the file does not decode.
Res<Gesture> load_gesture(const Storage& storage, std::string_view name);
Res<fs::path> save_gesture(const Storage& storage, std::string_view name, const Gesture& gesture);
// "{path} is not a valid sequence: {e}" when the file does not decode.
Res<SequenceDoc> load_sequence(const Storage& storage, std::string_view name);
Res<fs::path> save_sequence(const Storage& storage, std::string_view name, const SequenceDoc& sequence);

Res<fs::path> bindings_path(const Storage& storage, std::string_view name);
Res<std::pair<fs::path, std::string>> load_bindings_text(const Storage& storage, std::string_view name);
// Names in listing order; empty without a library.
std::vector<std::string> saved_bindings(const Storage& storage);
std::vector<std::string> saved_sequences(const Storage& storage);
// The gestures shelf folder, when there is a library.
std::optional<fs::path> gesture_dir(const Storage& storage);

// Metadata of a new patch: the name, the description and the creator given, else the creator of
// the preferences (empty when unset); nothing else.
PatchMeta authored_meta(const Storage& storage, std::string_view name, std::string_view description,
                        std::optional<std::string> creator = std::nullopt);
// The metadata keys of a patch file; nothing when it cannot be read or is no patch.
std::optional<PatchMeta> peek_meta(const Storage& storage, const fs::path& path);

}  // namespace vesk::persist
