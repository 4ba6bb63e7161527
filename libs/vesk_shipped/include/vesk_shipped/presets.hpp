#pragma once
// The preset catalog: the shipped documents of a shelf followed by the user's own, as rows that
// can be read, labelled and loaded the same way whichever side they come from.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/kind.hpp"
#include "vesk_library/presets.hpp"
#include "vesk_library/storage.hpp"

namespace vesk::presets {

// One row of a catalog.
struct PresetInfo {
  // A compiled-in document.
  struct Shipped {
    LibraryKind shelf = LibraryKind::presets;
    std::string stem;
  };
  // A document in the user's library, read through its storage.
  struct UserFile {
    std::filesystem::path path;
    storage::Storage storage;
  };

  std::string name;  // never empty: a document without a name of its own shows its stem's leaf
  std::string description;
  std::string creator;
  std::variant<Shipped, UserFile> source;
  LibraryKind kind = LibraryKind::presets;

  // The document text. "can't read {path}: {error}" for a user file; "nothing shipped on {shelf}
  // called \"{stem}\"" when the shipped document is missing.
  dorvek::Result<std::string, std::string> text() const;
  // The text decoded, with the metadata named by the stem (shipped) or the row's name (user file)
  // when it has no name of its own. A text that does not decode: "{label}: not a patch: {error}",
  // the label being the path for a user file.
  dorvek::Result<DecodedPatch, std::string> read() const;
  // "{shelf} / {stem}" (shipped) or "{shelf} / {name}" (user file): presets / acid-line.
  std::string label() const;
};

// A compiled-in document with its metadata, read whole; its saved undo history is left behind.
struct ShippedPatch {
  PatchMeta meta;
  Document document;
};

// The shipped document of that shelf and stem, its metadata named by the stem when it has no name
// of its own; nothing when the shelf ships nothing under that stem or its text is no patch file.
std::optional<ShippedPatch> shipped_document(LibraryKind shelf, std::string_view stem);

// A row for a shipped document of a shelf.
PresetInfo shipped_info(LibraryKind shelf, std::string_view stem, std::string_view text);

// The shipped documents of a shelf in catalog order, then, when the user's folder view of the
// shelf is given, one row per entry it lists, in its order, with the metadata it reads.
std::vector<PresetInfo> shelf_catalog(LibraryKind shelf, const PresetDir* user = nullptr);

// The presets shelf's catalog.
std::vector<PresetInfo> catalog(const PresetDir* user = nullptr);

}  // namespace vesk::presets
