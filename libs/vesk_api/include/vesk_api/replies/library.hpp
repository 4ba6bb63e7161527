#pragma once
// The user library as the library tools answer it: every shelf with its names, folders, documents
// and factory names (`LibraryView`), the installed packs (`PackView`, also `list_packs`' rows) and
// the preset catalogue's rows (`PresetView`).

#include <optional>
#include <string>
#include <vector>

#include "vesk_api/replies/reply.hpp"

namespace vesk::api {

// One document on a shelf, as the library tree lists it.
struct DocumentView {
  std::string name;    // shelf name, folder included ("basses/acid-line")
  std::string folder;  // empty at the shelf root
  std::string title;
  std::vector<std::string> tags;
};

// One shelf: a folder under the root holding one kind of document. Only the patches and presets
// shelves carry documents and shipped names.
struct ShelfView {
  std::string kind;  // the folder name: "patches", "presets", "gestures", …
  std::string extension;
  std::string path;
  Uint count;
  std::vector<std::string> names;
  std::vector<std::string> folders;
  std::vector<DocumentView> documents;
  std::vector<std::string> shipped;
};

// One installed pack, as `packs.toml` records it.
struct PackView {
  std::string name;
  std::string version;
};

// Everything the user has saved, shelf by shelf.
struct LibraryView {
  std::string root;
  std::vector<ShelfView> shelves;
  std::vector<PackView> packs;
};

// One preset of the catalogue: a factory row has a slug, a user row the path it was read from.
struct PresetView {
  std::string name;
  std::string description;
  std::string creator;
  std::string source;  // "factory" or "user"
  std::optional<std::string> slug;
  std::optional<std::string> path;
};

}  // namespace vesk::api

VESK_API_DECLARE_REPLY_RECORD(vesk::api::DocumentView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::ShelfView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::PackView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::LibraryView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::PresetView)
