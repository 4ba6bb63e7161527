#pragma once
// The shelf catalog: the documents of the user library as rows the shelf views list and search,
// grouped into foldable sections (the recent documents, each shelf's top level, each folder), and
// the reading of the document behind a chosen row. It keeps no state: the shelf browser owns the
// cached rows, the folders, the recent rows' indexes and the folded keys, and asks `sections` for
// the listing every frame.
//
// Shelves are shown by their lower-case plural names ("patches", "presets", "gestures",
// "sequences", "bindings", "samples"); a library document's label is "{shelf} / {name}".
//
// Control threads only (the thread that holds the editor).

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/kind.hpp"
#include "vesk_library/presets.hpp"
#include "vesk_library/recents.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::editor::shelf {

namespace fs = std::filesystem;

// The shelf's name in texts: "patches", "presets", …
std::string_view shelf_name(LibraryKind shelf);

// Where a row's document lives.
struct DocSource {
  enum class Kind : uint8_t {
    Library,  // a document file inside a shelf folder of the user library
    File,     // a patch file anywhere on disk, known because it is a recent document
  };
  Kind kind = Kind::Library;
  fs::path path;

  static DocSource library(fs::path path) { return DocSource{Kind::Library, std::move(path)}; }
  static DocSource file(fs::path path) { return DocSource{Kind::File, std::move(path)}; }
  // The same kind, and paths equal component by component (a//b and a/b are one).
  bool operator==(const DocSource& o) const { return kind == o.kind && path == o.path; }
};

// The document behind a row, as opening it needs it: no undo history.
struct RowDocument {
  Document document;
  PatchMeta meta;  // named by the leaf of the row's name when the file gives no name
};

// One document row of the listing.
struct DocRow {
  DocSource source;
  // Library rows: the shelf-relative name without extension ("bass/warm/Pluck"); file rows: the
  // file stem.
  std::string name;
  std::string title;        // the metadata name, else the leaf of `name`
  std::string description;  // a file row without one shows its parent folder
  std::string creator;
  std::vector<std::string> tags;
  LibraryKind shelf = LibraryKind::patches;  // file rows are always on the patches shelf

  // The row of a patch file outside the library: its metadata when it reads (else empty), its
  // stem as the title when the metadata has no name, its parent folder as the description when
  // it has none.
  static DocRow file(const storage::Storage& storage, const fs::path& path);

  // The row's document and metadata; the file's undo history is dropped. Errors: "can't read
  // {path}: {system error}", "{name} is not a patch: {decoder error}".
  dorvek::Result<RowDocument, std::string> read(const storage::Storage& storage) const;

  bool operator==(const DocRow&) const = default;
};

// The identity of a library document: its shelf-relative name and shelf.
struct DocIdent {
  std::string name;
  LibraryKind shelf = LibraryKind::patches;

  // "{shelf} / {name}": "patches / bass/warm/Pluck".
  std::string label() const;
  bool operator==(const DocIdent&) const = default;
};

// One foldable group of the listing.
struct Section {
  // "recent"; the shelf's name for its top level; "{shelf} · {folder}" for a folder.
  std::string title;
  std::vector<size_t> rows;           // indexes into the row list, in row-list order
  std::optional<std::string> folder;  // a folder section's folder path
  bool collapsed = false;             // its own fold key is folded
  bool visible = true;                // no enclosing section is folded: its header shows
  std::optional<LibraryKind> shelf;   // none for the recent section

  // The key that names it among the folded: "recent", "patches", "patches/bass/warm".
  std::string fold_key() const;
  bool operator==(const Section&) const = default;
};

// A folder of a shelf, by its path relative to the shelf.
using ShelfFolder = std::pair<LibraryKind, std::string>;

// The ordered listing: the recent section (at most five matching rows of `recents`, newest first,
// on the `filter` shelf when one is given), then for each shelf of `shelves` (only `filter` when
// given) its top level and its folders in byte order (bass, bass-x, bass/warm). While `query`
// holds more than white space, only matching rows are listed, folds are ignored and folders
// without a match are left out. A query matches a row when each of its words (split at white
// space, ASCII case ignored) is in the row's name, title, description or creator, or in one of its
// tags. `folders` names every folder of the listed shelves, empty ones included.
std::vector<Section> sections(std::span<const DocRow> rows, std::span<const ShelfFolder> folders,
                              std::string_view query, std::optional<LibraryKind> filter,
                              std::span<const LibraryKind> shelves, std::span<const size_t> recents,
                              const std::set<std::string>& folded);

// Whether the row matches the query (the rule `sections` applies).
bool matches_query(const DocRow& row, std::string_view query);

// The rows of the library documents of the shelves, in the order given, each shelf's in its
// folder view's order; a shelf without a folder view gives none.
std::vector<DocRow> library_rows(std::span<const LibraryKind> shelves,
                                 const std::map<LibraryKind, presets::PresetDir>& dirs);

// The rows of the gestures shelf, each described by what it holds ("1 lane", "3 notes",
// "2 lanes · 1 note", "unreadable — not a gesture file"); empty without a gestures folder.
std::vector<DocRow> gesture_catalog(const storage::Storage& storage);

// Drops the recent entries the rows no longer back: a shelf entry without a library row of the
// same shelf and name, a file entry whose file is gone. The rest keep their order.
void prune_recents(recents::Recents& recents, std::span<const DocRow> rows, const storage::Storage& storage);

// The document a new patch starts from: one "audio_out" block on the top grid.
Document empty_patch(const Registry& registry);

}  // namespace vesk::editor::shelf
