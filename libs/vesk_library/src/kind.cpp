/*
 * Ties each library kind to its folder name and file extensions, with lookups in both directions
 * and a serialized form. The folder name, the word library_kind_named accepts and the serialized
 * string all come from kNames, so changing an entry there changes all three.
 */
#include "vesk_library/kind.hpp"

namespace vesk {

namespace {

// Indexed by the enum's numeric value, so the order must match LibraryKind; swapping two entries
// would send files to the wrong shelf.
constexpr std::array<std::string_view, 6> kNames = {"patches",   "presets",  "gestures",
                                                    "sequences", "bindings", "samples"};
constexpr std::string_view kPatch[] = {"veskpatch"};
constexpr std::string_view kGesture[] = {"veskgesture"};
constexpr std::string_view kSequence[] = {"vesksequence"};
constexpr std::string_view kBinding[] = {"veskmap"};
constexpr std::string_view kSample[] = {"wav", "aiff", "aif", "flac", "mp3"};

}  // namespace

std::string_view shelf_folder_name(LibraryKind kind) { return kNames[static_cast<size_t>(kind)]; }

// The first extension matters: imports and pack documents use it for the files they write. Patches
// and presets share one.
std::span<const std::string_view> extensions(LibraryKind kind) {
  switch (kind) {
    case LibraryKind::patches:
    case LibraryKind::presets: return kPatch;
    case LibraryKind::gestures: return kGesture;
    case LibraryKind::sequences: return kSequence;
    case LibraryKind::bindings: return kBinding;
    case LibraryKind::samples: return kSample;
  }
  return {};
}

bool is_document(LibraryKind kind) { return kind == LibraryKind::patches || kind == LibraryKind::presets; }

std::optional<LibraryKind> library_kind_named(std::string_view word) {
  for (size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == word) return static_cast<LibraryKind>(i);
  return std::nullopt;
}

}  // namespace vesk

namespace dorvek::serial {

// The position found in kNames is cast back to the enum, the reverse of shelf_folder_name.
vesk::LibraryKind Serial<vesk::LibraryKind>::read(In in) {
  return static_cast<vesk::LibraryKind>(read_unit_enum(in, vesk::kNames));
}

void Serial<vesk::LibraryKind>::write(Writer& w, vesk::LibraryKind k) { w.string(vesk::shelf_folder_name(k)); }

}  // namespace dorvek::serial
