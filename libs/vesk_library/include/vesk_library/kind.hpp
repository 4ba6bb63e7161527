#pragma once
// The six shelves of the user library, with each one's folder, file extensions and whether it
// holds patch documents. A kind's written form, in JSON and TOML alike, is its folder word.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "dorvek_serial/json.hpp"

namespace vesk {

enum class LibraryKind : uint8_t { patches = 0, presets, gestures, sequences, bindings, samples };

// Every kind, in table order.
inline constexpr std::array<LibraryKind, 6> kLibraryKinds = {
    LibraryKind::patches,   LibraryKind::presets,  LibraryKind::gestures,
    LibraryKind::sequences, LibraryKind::bindings, LibraryKind::samples};

// The shelf folder, which is also the written form: "patches", "presets", …
std::string_view shelf_folder_name(LibraryKind kind);
// The file extensions in lookup order; the first is the one new files get. Matching is exact and
// case-sensitive ("WAV" is no sample).
std::span<const std::string_view> extensions(LibraryKind kind);
// True for the shelves of patch documents: patches and presets.
bool is_document(LibraryKind kind);
// The kind written as `word`, or nothing.
std::optional<LibraryKind> library_kind_named(std::string_view word);

}  // namespace vesk

namespace dorvek::serial {

// Read from its folder word only; any other word: "unknown variant `Presets`, expected one of
// `patches`, `presets`, `gestures`, `sequences`, `bindings`, `samples`".
template <>
struct Serial<vesk::LibraryKind> {
  static vesk::LibraryKind read(In in);
  static void write(Writer& w, vesk::LibraryKind k);
};

}  // namespace dorvek::serial
