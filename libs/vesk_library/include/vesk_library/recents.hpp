#pragma once
// The ring of documents last opened or saved, newest first, at most eight. A plain list owned by
// whoever holds it (the editor); it is stored as `recent` in the preferences.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dorvek_serial/json.hpp"
#include "vesk_library/kind.hpp"

namespace vesk::recents {

// One remembered document: a name on a shelf of the user library, or a file anywhere on disk.
struct RecentDoc {
  struct Shelf {
    LibraryKind kind;
    std::string name;  // the shelf name, folders included: "pads/glass-pad"
  };
  struct Path {
    std::filesystem::path path;
  };
  std::variant<Shelf, Path> entry;

  static RecentDoc shelf(LibraryKind kind, std::string_view name);
  static RecentDoc path(std::filesystem::path path);

  // Same form and: the same kind and byte-for-byte name, or paths with the same components
  // (/a//b/x and /a/b/x are one). A shelf entry never equals a file entry.
  bool operator==(const RecentDoc& o) const;
};

struct Recents {
  static constexpr size_t kCapacity = 8;
  std::vector<RecentDoc> entries;  // newest first

  // Moves the entry to the front, dropping any equal one and whatever falls past the eighth.
  void remember(RecentDoc doc);
  bool operator==(const Recents&) const = default;
};

}  // namespace vesk::recents

namespace dorvek::serial {

// A table { kind, name } or { path }: the shelf form is tried first (both keys present and valid),
// then the file form; a table that fits neither is refused.
template <>
struct Serial<vesk::recents::RecentDoc> {
  static vesk::recents::RecentDoc read(In in);
  // Refuses a path that is not UTF-8 ("path contains invalid UTF-8 characters").
  static void write(Writer& w, const vesk::recents::RecentDoc& d);
};

// The list of entries (an array of tables).
template <>
struct Serial<vesk::recents::Recents> {
  static vesk::recents::Recents read(In in);
  static void write(Writer& w, const vesk::recents::Recents& r);
};

}  // namespace dorvek::serial
