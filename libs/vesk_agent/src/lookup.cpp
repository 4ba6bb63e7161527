/*
 * Turns the text a caller gives for a document, preset or shelf into a path, a catalog row or a
 * LibraryKind, and joins names into the lists shown in replies. document_catalog gathers the rows,
 * which the caller then passes to find_preset and the joining functions. None of them keeps state,
 * and find_preset points into the vector it was given, so that catalog must outlive the result.
 */
#include "vesk_agent/lookup.hpp"

#include <variant>

#include "dorvek_serial/text.hpp"
#include "vesk_format/name.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk::agent {

std::filesystem::path patch_path(std::string_view text) {
  std::filesystem::path path{std::string(text)};
  if (path.extension() == ".veskpatch") return path;
  // A different extension is replaced and not added to: "song" and "song.txt" both become "song"
  // with kPatchExtension.
  path.replace_extension(kPatchExtension);
  return path;
}

bool looks_like_a_patch_file(std::string_view text) {
  if (text.find('/') != std::string_view::npos) return true;
  // The standard library treats a leading dot as part of the stem, so a bare ".veskpatch" has no
  // extension and does not count as a file.
  return std::filesystem::path(std::string(text)).extension() == ".veskpatch";
}

const presets::PresetInfo* find_preset(const std::vector<presets::PresetInfo>& catalog, std::string_view name) {
  // Shipped rows are searched first, by name or stem, so a shipped preset wins over a user's
  // preset of the same name wherever the two stand in the catalog.
  for (const presets::PresetInfo& row : catalog) {
    const auto* shipped = std::get_if<presets::PresetInfo::Shipped>(&row.source);
    if (shipped && (row.name == name || shipped->stem == name)) return &row;
  }
  for (const presets::PresetInfo& row : catalog)
    if (row.name == name) return &row;
  return nullptr;
}

std::string preset_names(const std::vector<presets::PresetInfo>& catalog) {
  std::string out;
  for (const presets::PresetInfo& row : catalog) {
    if (!out.empty()) out += ", ";
    out += row.name;
  }
  return out;
}

std::string document_names(const std::vector<presets::PresetInfo>& catalog) {
  if (catalog.empty()) return "nothing is on the patches or presets shelves either";
  std::string out = "openable by name: ";
  for (size_t i = 0; i < catalog.size(); ++i) {
    if (i) out += ", ";
    out += catalog[i].label();
  }
  return out;
}

std::vector<presets::PresetInfo> document_catalog(const storage::Storage& storage) {
  const std::optional<userlib::UserLibrary> library = userlib::UserLibrary::open(storage);
  std::vector<presets::PresetInfo> rows;
  // Patches come before presets in the result. Without a library the shelf is still asked, with a
  // null user directory.
  for (LibraryKind shelf : {LibraryKind::patches, LibraryKind::presets}) {
    std::optional<presets::PresetDir> user;
    if (library) user = library->documents(shelf);
    std::vector<presets::PresetInfo> part = presets::shelf_catalog(shelf, user ? &*user : nullptr);
    rows.insert(rows.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  return rows;
}

Served<LibraryKind> document_shelf(std::string_view text) {
  if (text == shelf_folder_name(LibraryKind::patches)) return LibraryKind::patches;
  if (text == shelf_folder_name(LibraryKind::presets)) return LibraryKind::presets;
  return fail(dorvek::serial::debug_str(text) + " is not a document shelf \u2014 the tree verbs take " +
              dorvek::serial::debug_str(shelf_folder_name(LibraryKind::patches)) + " or " +
              dorvek::serial::debug_str(shelf_folder_name(LibraryKind::presets)));
}

std::vector<api::DocumentView> document_rows(const userlib::UserLibrary& library, LibraryKind kind) {
  std::vector<api::DocumentView> rows;
  if (!is_document(kind)) return rows;
  const presets::PresetDir shelf = library.documents(kind);
  for (auto& [entry, meta] : shelf.entries_with_meta()) {
    api::DocumentView row;
    row.name = entry.name;
    // A document that lies in no folder gets an empty string here.
    row.folder = std::string(name::shelf_folder(entry.name).value_or(std::string_view{}));
    row.title = std::move(meta.name);
    row.tags = std::move(meta.tags);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vesk::agent
