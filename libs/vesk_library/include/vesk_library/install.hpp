#pragma once
// Bringing files into the user library from outside it: a sample placed onto its shelf by
// identity (the same file installed twice is stored once, two different files never overwrite
// each other), and documents kept by earlier versions in other folders moved onto the shelves.
//
// Copies never land half-written under a real name: they go to a temporary file in the target's
// folder and are renamed in without replacing anything. Control threads only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_library/kind.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk::userlib {

// How an install by identity went.
enum class ShelfArrival : uint8_t {
  Copied,        // under the wanted name
  AlreadyThere,  // an identical file holds the name; nothing copied
  Suffixed,      // under the wanted name, "-" and the first 8 digits of its SHA-256
};

// Places `source` on the shelf under `name` unless an identical file (any sample extension) holds
// it; a different file there sends it to "{name}-{first 8 digits of sha}". Returns the shelf name it
// landed as. `sha` is the source's identity (`samples::file_sha256`). When another install puts the
// same file under the name while this one copies, it counts as `AlreadyThere`.
Res<std::pair<std::string, ShelfArrival>> shelf_install(const Storage& storage, const fs::path& shelf,
                                                        std::string_view name, const fs::path& source,
                                                        std::string_view sha);

// Copies `source` to the shelf file of `name` and `extension`, creating its folders; never onto an
// existing file, and never leaving a partial file under the name. Returns the new file.
Res<fs::path> copy_onto_shelf(const Storage& storage, const fs::path& shelf, std::string_view name,
                              std::string_view extension, const fs::path& source);

// What moving documents from former folders did; each entry is in exactly one list.
struct Migration {
  std::vector<std::pair<fs::path, fs::path>> moved;   // from, to
  std::vector<fs::path> skipped;                      // left in place: the name was taken
  std::vector<std::pair<fs::path, std::string>> failed;  // path, error

  // "moved 3 file(s) into your library — 1 could not be moved"; nothing when nothing happened.
  std::optional<std::string> summary() const;
};

// Moves the former preset, gesture and sequence folders onto their shelves, in that order.
Migration migrate(const UserLibrary& library);
// Moves the documents of `kind` found directly in `former` onto the kind's shelf.
Migration migrate_from(const UserLibrary& library, const fs::path& former, LibraryKind kind);

}  // namespace vesk::userlib
