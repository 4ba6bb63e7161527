/*
 * Turns shipped documents and the user's own files into rows of one type, and turns a row back
 * into text or a decoded patch. A row keeps no document text, only where to find it: text() looks
 * it up in the shipped table or reads it through the row's storage, and read() decodes what text()
 * returned. Shipped rows are made once per process and copied into each catalog; user rows are
 * made anew on each call.
 */
#include "vesk_shipped/presets.hpp"

#include <fmt/format.h>

#include <array>

#include "dorvek_serial/text.hpp"
#include "vesk_shipped/shipped.hpp"

namespace vesk::presets {

namespace {

// Joins several lambdas into one visitor, so std::visit picks the lambda by the alternative held.
// An alternative added to `source` without a lambda for it in text() does not compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::optional<ShippedPatch> shipped_document(LibraryKind shelf, std::string_view stem) {
  const auto text = shipped::json(shelf, stem);
  if (!text) return std::nullopt;
  auto decoded = decode_patch_meta(*text);
  if (!decoded) return std::nullopt;
  return ShippedPatch{decoded->meta.or_stem(stem), std::move(decoded->document)};
}

PresetInfo shipped_info(LibraryKind shelf, std::string_view stem, std::string_view text) {
  // Text whose metadata does not read still gets a row: empty metadata, named from the stem.
  const PatchMeta meta = PatchMeta::peek(text).value_or(PatchMeta{}).or_stem(stem);
  return PresetInfo{meta.name, meta.description, meta.creator, PresetInfo::Shipped{shelf, std::string(stem)}, shelf};
}

dorvek::Result<std::string, std::string> PresetInfo::text() const {
  return std::visit(
      Overloaded{
          [](const Shipped& s) -> dorvek::Result<std::string, std::string> {
            if (auto text = shipped::json(s.shelf, s.stem)) return std::string(*text);
            return dorvek::unexpected(
                fmt::format("nothing shipped on {} called {}", shelf_folder_name(s.shelf), dorvek::serial::debug_str(s.stem)));
          },
          [](const UserFile& u) -> dorvek::Result<std::string, std::string> {
            auto text = u.storage->read_to_string(u.path);
            if (!text) return dorvek::unexpected(fmt::format("can't read {}: {}", storage::shown(u.path), text.error().message));
            return std::move(*text);
          }},
      source);
}

dorvek::Result<DecodedPatch, std::string> PresetInfo::read() const {
  // `this->` is needed: the local `text` hides the method of that name from its own initializer
  // on.
  auto text = this->text();
  if (!text) return dorvek::unexpected(text.error());
  auto decoded = decode_patch_meta(*text);
  if (!decoded) {
    const std::string where = std::holds_alternative<UserFile>(source)
                                  ? storage::shown(std::get<UserFile>(source).path)
                                  : label();
    return dorvek::unexpected(fmt::format("{}: not a patch: {}", where, decoded.error().to_string()));
  }
  // A UserFile has no stem, so the row's name stands in for it. The view points into this row,
  // which outlives its use here.
  const std::string_view stem =
      std::holds_alternative<Shipped>(source) ? std::string_view(std::get<Shipped>(source).stem) : std::string_view(name);
  decoded->meta = decoded->meta.or_stem(stem);
  return std::move(*decoded);
}

std::string PresetInfo::label() const {
  const std::string_view shelf =
      shelf_folder_name(std::holds_alternative<Shipped>(source) ? std::get<Shipped>(source).shelf : kind);
  const std::string_view what =
      std::holds_alternative<Shipped>(source) ? std::string_view(std::get<Shipped>(source).stem) : std::string_view(name);
  return fmt::format("{} / {}", shelf, what);
}

namespace {

// The rows of the shipped documents, read once per process.
const std::vector<PresetInfo>& shipped_rows(LibraryKind shelf) {
  using Rows = std::array<std::vector<PresetInfo>, kLibraryKinds.size()>;
  // The first call fills the rows of every shelf, whichever one was asked for. Rows are indexed by
  // the enum's value, so the values in kLibraryKinds must stay below its size.
  static const Rows rows = [] {
    Rows built;
    for (LibraryKind kind : kLibraryKinds)
      for (const shipped::Doc& d : shipped::docs(kind))
        built[static_cast<size_t>(kind)].push_back(shipped_info(kind, d.stem, d.json));
    return built;
  }();
  return rows[static_cast<size_t>(shelf)];
}

}  // namespace

std::vector<PresetInfo> shelf_catalog(LibraryKind shelf, const PresetDir* user) {
  // A copy, so that adding user rows leaves the shared shipped rows as they were.
  std::vector<PresetInfo> out = shipped_rows(shelf);
  if (user) {
    for (const UserPreset& entry : user->entries()) {
      PatchMeta meta = user->meta(entry);
      // Each user row holds its own Storage, so text() can read the file without going back to the
      // PresetDir.
      out.push_back(PresetInfo{std::move(meta.name), std::move(meta.description), std::move(meta.creator),
                               PresetInfo::UserFile{entry.path, user->storage}, shelf});
    }
  }
  return out;
}

std::vector<PresetInfo> catalog(const PresetDir* user) { return shelf_catalog(LibraryKind::presets, user); }

}  // namespace vesk::presets
