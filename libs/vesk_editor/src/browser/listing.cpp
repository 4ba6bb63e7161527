// The module browser's sections: search hits, categories, recents, patterns, binding sets and
// the library's patches.

#include "vesk_editor/browser/listing.hpp"

#include <algorithm>
#include <array>

#include "vesk_contract/white_space.hpp"
#include "vesk_node/search.hpp"
#include "vesk_node/vocab.hpp"

namespace vesk::editor::browser::listing {

namespace {

// The shelves shown below the categories, in the order handed to shelf::sections().
constexpr std::array<LibraryKind, 2> kDocShelves{LibraryKind::patches, LibraryKind::presets};

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the ASCII-lower-cased `name` contains `query` (already lower case); an empty query is in
// every name.
bool name_matches(std::string_view name, std::string_view query) {
  if (query.empty()) return true;
  if (query.size() > name.size()) return false;
  // Tries each start that leaves room for the whole query. "Bass Line" holds "line" at start 5,
  // where 5 + 4 equals the name's 9 bytes. Only the name is folded here, so a capital in the query
  // would never match.
  for (size_t at = 0; at + query.size() <= name.size(); ++at) {
    size_t i = 0;
    while (i < query.size() && lower_ascii(name[at + i]) == query[i]) ++i;
    if (i == query.size()) return true;
  }
  return false;
}

bool category_passes(uint8_t filter, Category category) {
  return filter == kAllCategories || filter == static_cast<uint8_t>(category);
}

// The lower-cased description of the subgrid row, which the search looks into.
const std::string& subgrid_description_lower() {
  // Lowered once, on the first call, and then shared; the reference stays valid for later
  // searches.
  static const std::string lower = [] {
    std::string s(kSubgridDescription);
    for (char& c : s) c = lower_ascii(c);
    return s;
  }();
  return lower;
}

}  // namespace

RowItem::RowItem(Kind item) : value(std::move(item)) {}
RowItem::RowItem(Doc item) : value(std::move(item)) {}
RowItem::RowItem(Pattern item) : value(std::move(item)) {}
RowItem::RowItem(Bindings item) : value(std::move(item)) {}
RowItem::RowItem(Swap item) : value(std::move(item)) {}
RowItem::RowItem(const RowItem&) = default;
RowItem::RowItem(RowItem&&) noexcept = default;
RowItem& RowItem::operator=(const RowItem&) = default;
RowItem& RowItem::operator=(RowItem&&) noexcept = default;
RowItem::~RowItem() = default;
bool RowItem::operator==(const RowItem&) const = default;

// The subgrid is not taken from the registry, so sections() has to insert this row by hand
// wherever it belongs.
RowItem subgrid_row() { return RowItem::Kind{kSubgridKind, std::nullopt, false}; }

// Kinds that make sense only inside a subgrid; search, categories and recents all leave them out
// at the root.
bool is_port_kind(std::string_view kind) { return kind == "port_in" || kind == "port_out"; }

std::string category_title(uint8_t category) {
  std::string title(category_name(static_cast<Category>(category)));
  for (char& c : title) c = lower_ascii(c);
  return title;
}

// A query of nothing but white space becomes empty, so sections() shows the browsing layout rather
// than a search without hits.
std::string normalise_query(std::string_view query) {
  std::string out(trim_white_space(query));
  for (char& c : out) c = lower_ascii(c);
  return out;
}

// Recents can outlast what they point to. Patterns, binding sets and documents must still be on
// their shelf, and port kinds are kept only inside a subgrid.
bool recent_is_valid(const RowItem& row, bool inside, const Shelves& shelves) {
  return std::visit(
      [&](const auto& item) -> bool {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, RowItem::Kind>) {
          return inside || !is_port_kind(item.kind);
        } else if constexpr (std::is_same_v<T, RowItem::Doc>) {
          return std::find(shelves.patches.begin(), shelves.patches.end(), item.row) != shelves.patches.end();
        } else if constexpr (std::is_same_v<T, RowItem::Pattern>) {
          return std::find(shelves.sequences.begin(), shelves.sequences.end(), item.name) != shelves.sequences.end();
        } else if constexpr (std::is_same_v<T, RowItem::Bindings>) {
          return std::find(shelves.bindings.begin(), shelves.bindings.end(), item.name) != shelves.bindings.end();
        } else {
          // A swap is tied to a target block, which the plain listing does not have.
          return false;
        }
      },
      row.value);
}

// Builds the plain listing. A query gives one untitled section of hits; without one come the
// recents and then the categories. Matching patterns, bindings and documents follow in both cases.
// Sections without rows are left out, so every section returned has at least one.
std::vector<Section> sections(const Registry& registry, std::optional<NodeId> scope, std::string_view query,
                              uint8_t filter, std::span<const RowItem> recents, const Shelves& shelves) {
  const bool inside = scope.has_value();
  const std::string q = normalise_query(query);
  const bool all = filter == kAllCategories;
  // The subgrid row counts as part of Structure, so a filter on any other category hides it.
  const bool subgrid_offered = all || filter == kStructure;
  std::vector<Section> out;

  if (!q.empty()) {
    Section found;
    const std::vector<Hit> hits = search_hits(registry, q);
    // One more than the hits, for the subgrid row that may join them.
    found.rows.reserve(hits.size() + 1);
    for (const Hit& hit : hits) {
      if (!inside && is_port_kind(hit.spec->id)) continue;
      if (!category_passes(filter, hit.spec->category)) continue;
      found.rows.emplace_back(RowItem::Kind{hit.spec->id, hit.knob, kinds::is_boundary_terminal(hit.spec->id)});
    }
    if (subgrid_offered) {
      // A query that begins the subgrid's own name puts its row first; a match inside a keyword or
      // the description only appends it after the registry's hits.
      if (kSubgridKind.starts_with(q)) {
        found.rows.insert(found.rows.begin(), subgrid_row());
      } else {
        const bool by_word = std::any_of(std::begin(kSubgridKeywords), std::end(kSubgridKeywords),
                                         [&](std::string_view word) { return word.find(q) != std::string_view::npos; });
        if (by_word || subgrid_description_lower().find(q) != std::string::npos) found.rows.push_back(subgrid_row());
      }
    }
    if (!found.rows.empty()) out.push_back(std::move(found));
  } else {
    // Recents mix categories, so they are shown only when no category filter is set.
    if (all && !recents.empty()) {
      Section recent{"recent", {}};
      for (const RowItem& row : recents)
        if (recent_is_valid(row, inside, shelves)) recent.rows.push_back(row);
      if (!recent.rows.empty()) out.push_back(std::move(recent));
    }
    // Where the categories begin: 1 after a recents section, otherwise 0. The rotation below needs
    // it to leave the recents on top.
    const size_t first_category = out.size();
    std::optional<size_t> structure;
    for (const auto& [category, specs] : registry.specs_by_category()) {
      if (!category_passes(filter, category)) continue;
      Section section{category_title(static_cast<uint8_t>(category)), {}};
      section.rows.reserve(specs.size() + 1);
      for (const ModuleSpec* spec : specs) {
        if (!inside && is_port_kind(spec->id)) continue;
        section.rows.emplace_back(RowItem::Kind{spec->id, std::nullopt, kinds::is_boundary_terminal(spec->id)});
      }
      if (category == Category::Structure) {
        // Terminals move to the front while both groups keep the registry's order. The subgrid row
        // is added after the sort so that it stays last.
        std::stable_sort(section.rows.begin(), section.rows.end(), [](const RowItem& a, const RowItem& b) {
          return a.as<RowItem::Kind>()->terminal && !b.as<RowItem::Kind>()->terminal;
        });
        section.rows.push_back(subgrid_row());
        // This index is the section's coming position. It holds because the subgrid row was just
        // added, so the section cannot be empty and is pushed next.
        structure = out.size();
      }
      if (!section.rows.empty()) out.push_back(std::move(section));
    }
    // Even when the registry has no Structure modules, the subgrid must be on offer, so it gets a
    // section of its own.
    if (!structure && subgrid_offered) {
      structure = out.size();
      out.push_back(Section{category_title(kStructure), {subgrid_row()}});
    }
    // Inside a subgrid, Structure moves ahead of the other categories. With recent, A, B,
    // Structure, C the rotation covers positions 1 to 3 and gives recent, Structure, A, B, C.
    if (inside && structure && *structure != first_category)
      std::rotate(out.begin() + static_cast<ptrdiff_t>(first_category),
                  out.begin() + static_cast<ptrdiff_t>(*structure), out.begin() + static_cast<ptrdiff_t>(*structure) + 1);
  }

  // Shelf rows belong to no module category, so a category filter hides them. An empty query
  // matches every name.
  if (all) {
    Section patterns{"patterns", {}};
    for (const std::string& name : shelves.sequences)
      if (name_matches(name, q)) patterns.rows.emplace_back(RowItem::Pattern{name});
    if (!patterns.rows.empty()) out.push_back(std::move(patterns));
    Section bindings{"bindings", {}};
    for (const std::string& name : shelves.bindings)
      if (name_matches(name, q)) bindings.rows.emplace_back(RowItem::Bindings{name});
    if (!bindings.rows.empty()) out.push_back(std::move(bindings));
    for (const shelf::Section& from : shelf::sections(shelves.patches, {}, q, std::nullopt, kDocShelves, {}, {})) {
      if (from.rows.empty()) continue;
      Section section{from.title, {}};
      section.rows.reserve(from.rows.size());
      // The shelf sections hold indexes into shelves.patches, so they must be resolved against the
      // same list that was passed in.
      for (const size_t index : from.rows) section.rows.emplace_back(RowItem::Doc{shelves.patches[index]});
      out.push_back(std::move(section));
    }
  }
  return out;
}

// Counts rows across section borders: with sections of 3 and 4 rows, index 5 is row 2 of the
// second. The result points into `sections` and is valid only as long as they are; an index past
// the end gives null.
const RowItem* row_at(std::span<const Section> sections, size_t index) {
  for (const Section& section : sections) {
    if (index < section.rows.size()) return &section.rows[index];
    index -= section.rows.size();
  }
  return nullptr;
}

// Titles are not counted, which matches row_at(): the indexes below this number are exactly those
// that find a row.
size_t row_count(std::span<const Section> sections) {
  size_t n = 0;
  for (const Section& section : sections) n += section.rows.size();
  return n;
}

}  // namespace vesk::editor::browser::listing
