/*
 * Sorts the compiled-in documents into one list per shelf and builds the factory pack from those
 * lists. docs(), json() and factory() all reach them through shelves(), which does the sorting on
 * its first call. The spans and views handed out point into that static table and the embedded
 * text, so callers need not copy them to keep them while the program runs.
 */
#include "vesk_shipped/shipped.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "embedded.hpp"
#include "vesk_format/patch.hpp"

namespace vesk::shipped {

namespace {

// The catalog key: documents with an order first (smaller first), ties and the rest by stem.
struct Keyed {
  Doc doc;
  std::optional<uint32_t> order;
};

// With orders demo 2, first-pluck 2, glass-pad 3 and schroeder-reverb none, the result is that
// same sequence: the tie at 2 falls to the stem, and the missing order goes last.
bool before(const Keyed& a, const Keyed& b) {
  if (a.order.has_value() != b.order.has_value()) return a.order.has_value();
  // Past the check above, both have an order or neither has, so testing `a` alone makes reading
  // `*b.order` valid.
  if (a.order && *a.order != *b.order) return *a.order < *b.order;
  return a.doc.stem < b.doc.stem;  // string_view compares bytes
}

using Shelves = std::array<std::vector<Doc>, kLibraryKinds.size()>;

const Shelves& shelves() {
  static const Shelves built = [] {
    std::array<std::vector<Keyed>, kLibraryKinds.size()> keyed;
    for (const embedded::EmbeddedDoc& d : embedded::kAll) {
      const auto kind = library_kind_named(d.shelf);
      DORVEK_ASSERT(kind.has_value(), "every shipped document sits on a shelf");
      const auto meta = PatchMeta::peek(d.text);
      keyed[static_cast<size_t>(*kind)].push_back({{d.stem, d.text}, meta ? meta->order : std::nullopt});
    }
    Shelves out;
    for (size_t k = 0; k < keyed.size(); ++k) {
      std::stable_sort(keyed[k].begin(), keyed[k].end(), before);
      for (const Keyed& e : keyed[k]) out[k].push_back(e.doc);
    }
    return out;
  }();
  return built;
}

}  // namespace

std::span<const Doc> docs(LibraryKind shelf) { return shelves()[static_cast<size_t>(shelf)]; }

std::optional<std::string_view> json(LibraryKind shelf, std::string_view stem) {
  for (const Doc& d : docs(shelf))
    if (d.stem == stem) return d.json;
  return std::nullopt;
}

std::string_view factory_manifest() { return embedded::kManifest; }

std::string_view factory_version() { return embedded::kVersion; }

const pack::Pack& factory() {
  static const pack::Pack built = [] {
    auto manifest = pack::PackManifest::parse(embedded::kManifest);
    DORVEK_ASSERT(manifest.has_value(), "library/pack.toml parses");
    // Replaces whatever version the parsed manifest held.
    manifest->version = std::string(embedded::kVersion);
    std::vector<std::tuple<LibraryKind, std::string, std::string>> documents;
    // This list sets both the pack's shelf order and its contents: documents on a shelf not named
    // here stay out of the pack.
    for (LibraryKind kind : {LibraryKind::presets, LibraryKind::gestures, LibraryKind::sequences, LibraryKind::bindings})
      for (const Doc& d : docs(kind)) documents.emplace_back(kind, std::string(d.stem), std::string(d.json));
    return pack::Pack::make(std::move(*manifest), std::move(documents));
  }();
  return built;
}

}  // namespace vesk::shipped
