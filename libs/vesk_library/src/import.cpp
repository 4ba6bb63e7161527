/*
 * Brings a patch file from anywhere on disk into the user library, along with the audio it refers
 * to. import_patch validates the source, lets place choose a free name or find an identical copy,
 * has install_audio put the samples on their shelf and repoint the document, and writes the
 * document last. Checks that can refuse the patch come before the first folder is made, so a
 * refused file leaves the library untouched.
 */
#include "vesk_library/import.hpp"

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"
#include "vesk_format/name.hpp"

namespace vesk::patch_import {

namespace {

// Counts the plain name too, so the last one tried ends in "-999".
constexpr int kMostCandidates = 999;

}  // namespace

std::string ImportInto::name(std::string_view name) const {
  return folder.empty() ? std::string(name) : fmt::format("{}/{}", folder, name);
}

// `already` is tested first, since that path never sets asked_name. Installed audio is appended
// whichever line was picked.
std::string ImportedPatch::summary() const {
  std::string line = already      ? fmt::format("{} is already in your library", name)
                     : !asked_name ? fmt::format("imported {} into your library", name)
                                   : fmt::format("imported {} into your library as {} \u2014 the name was taken",
                                                 *asked_name, name);
  if (installed.empty()) return line;
  return fmt::format("{}; {}", line, installed.summary());
}

// Tries "pad", then "pad-2", "pad-3" and so on, stopping at the first name that is free or whose
// file holds exactly these bytes. A file that can't be read counts as taken by something else.
// Nothing is written here; the caller does that.
Res<Placement> place(const storage::Storage& storage, const fs::path& shelf, const ImportInto& into,
                     std::string_view stem, std::string_view extension, std::string_view bytes) {
  for (int n = 1; n <= kMostCandidates; ++n) {
    const std::string candidate = n == 1 ? std::string(stem) : fmt::format("{}-{}", stem, n);
    std::string shelf_name = into.name(candidate);
    fs::path path = name::shelf_file(shelf, shelf_name, extension);
    if (!storage.is_file(path)) return Placement{std::move(shelf_name), std::move(path), false};
    const auto there = storage->read(path);
    if (there && *there == bytes) return Placement{std::move(shelf_name), std::move(path), true};
  }
  return dorvek::unexpected(
      fmt::format("{} is taken {} times over \u2014 something is wrong", dorvek::serial::debug_str(stem), kMostCandidates));
}

// Without a samples shelf the result is empty and the document keeps its references, so the import
// still goes on.
samples::bundle::Installed install_audio(const userlib::UserLibrary& library, samples::SampleStore& store,
                                         Document& document, const fs::path& path) {
  const auto shelf = library.ensure(LibraryKind::samples);
  if (!shelf) return {};
  // The patch's own folder is passed along with the library root, because the source still lies
  // outside the library.
  store.load_document_with(document, path.parent_path(), library.root, nullptr);
  samples::bundle::Installed installed = samples::bundle::install(document, store, *shelf);
  // Changes the document in memory; the file gets the new references only when import_patch
  // encodes it again.
  for (const auto& r : installed.repoints)
    samples::bundle::repoint_reference(document, r.control.node, r.control.control, r.reference);
  return installed;
}

// `check` may be empty; when set, the text it returns is the reason for refusing the patch.
Res<ImportedPatch> import_patch(const userlib::UserLibrary& library, samples::SampleStore& store, const fs::path& path,
                                const ImportInto& into, const OpenCheck& check) {
  const std::string shown = storage::shown(path);
  if (!is_document(into.kind))
    return dorvek::unexpected(fmt::format("the {} shelf does not hold patches", shelf_folder_name(into.kind)));
  const std::string_view extension = extensions(into.kind).front();
  if (path.extension() != fmt::format(".{}", extension))
    return dorvek::unexpected(fmt::format("{} is not a .{} file", shown, extension));

  const storage::Storage& storage = library.storage;
  auto bytes = storage->read(path);
  if (!bytes) return dorvek::unexpected(fmt::format("can't read {}: {}", shown, bytes.error().message));
  auto decoded = decode_patch_meta(*bytes);
  if (!decoded) return dorvek::unexpected(fmt::format("{} is not a valid patch: {}", shown, decoded.error().to_string()));
  DecodedPatch patch = std::move(decoded).value();
  if (check)
    if (auto refusal = check(patch))
      return dorvek::unexpected(fmt::format("{} can't be opened here: {}", shown, *refusal));

  // The stem becomes the shelf name, so bytes that aren't UTF-8 are replaced before the name is
  // judged.
  const std::string stem = dorvek::serial::utf8_lossy(path.stem().string());
  if (!name::is_shelf_name(stem)) return dorvek::unexpected(name::shelf_name_error(stem, "patch", "my-pluck"));

  auto folder = into.folder.empty() ? library.ensure(into.kind) : library.create_folder(into.kind, into.folder);
  if (!folder) return dorvek::unexpected(std::move(folder).error());

  const fs::path shelf = library.dir(into.kind);
  // Compares the source bytes as read, before install_audio can alter the decoded document.
  auto placed = place(storage, shelf, into, stem, extension, *bytes);
  if (!placed) return dorvek::unexpected(std::move(placed).error());

  ImportedPatch out;
  out.kind = into.kind;
  out.installed = install_audio(library, store, patch.document, path);
  out.name = std::move(placed->name);
  out.path = std::move(placed->path);
  // The audio step has already run by now, so importing a patch again can still bring in its
  // samples while the document itself is left alone.
  if (placed->identical) {
    out.already = true;
    return out;
  }

  // With no repoints the original bytes are kept exactly; otherwise the document must be encoded
  // again, or the new references would be lost. The move is fine because `bytes` isn't used
  // afterwards.
  const std::string text =
      out.installed.repoints.empty() ? std::move(*bytes) : encode_patch_file(patch.document, patch.history, patch.meta);
  if (auto written = storage.create_document(out.path, text); !written)
    return dorvek::unexpected(fmt::format("can't write {}: {}", storage::shown(out.path), written.error().message));
  // Set only when a suffix was needed: asking for "bass/pad" and getting "bass/pad-2" records
  // "bass/pad".
  if (std::string asked = into.name(stem); asked != out.name) out.asked_name = std::move(asked);
  return out;
}

}  // namespace vesk::patch_import
