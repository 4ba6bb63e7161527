#pragma once
// The module browser's rows and sections: everything that can go on the grid being viewed (the
// registry's kinds by category, the subgrid row, saved patterns, saved binding sets, the patches
// and presets of the user library), searched and filtered, as an ordered list of titled sections.
// The insert menu lists the same sections. `sections` reads only what it is handed and keeps no
// state; the editor builds the list every frame the browser is open (`Editor::listing`).
//
// Control threads only (the thread that holds the editor).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vesk_contract/id.hpp"
#include "vesk_editor/shelf/catalog.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::editor::browser::listing {

// The category filter as one byte: 0 to 16 a category in registry order, 17 every category.
inline constexpr uint8_t kAllCategories = 17;
// The one filter byte that is the Structure category.
inline constexpr uint8_t kStructure = 16;

// The kind id of the subgrid row. Not a registry kind: an empty shell gets its own look and size.
inline constexpr std::string_view kSubgridKind = "subgrid";
inline constexpr std::string_view kSubgridDescription = "An empty subgrid shell - group modules behind one block.";
// The words the subgrid row is also found by.
inline constexpr std::string_view kSubgridKeywords[] = {"group", "container", "macro", "nest"};

// One row of the palette. Two rows are equal when they are the same variant with every field
// equal (a kind matched through a knob differs from the same kind without one). Kind ids are
// registry text, valid for the life of the process, and shared rather than copied.
struct RowItem {
  // A module kind, or the subgrid row.
  struct Kind {
    std::string_view kind;
    std::optional<std::string_view> knob;  // the knob a search matched the kind through
    bool terminal = false;                 // a boundary terminal: it grows an exterior port
    bool operator==(const Kind&) const = default;
  };
  // A patch or preset of the user library.
  struct Doc {
    shelf::DocRow row;
    bool operator==(const Doc&) const = default;
  };
  // A saved sequence.
  struct Pattern {
    std::string name;
    bool operator==(const Pattern&) const = default;
  };
  // A saved binding set.
  struct Bindings {
    std::string name;
    bool operator==(const Bindings&) const = default;
  };
  // A kind the swap target can be retyped into.
  struct Swap {
    std::string note;  // "drop-in — …" or the swap report's summary
    std::string_view kind;
    uint32_t compatibility = 0;  // 0 to 100
    bool operator==(const Swap&) const = default;
  };
  using Value = std::variant<Kind, Doc, Pattern, Bindings, Swap>;
  Value value;

  // Made, copied, moved, compared and destroyed in listing.cpp: the variant's constructors and
  // tables would otherwise be built again by every unit that lists or hands on rows.
  RowItem(Kind item);
  RowItem(Doc item);
  RowItem(Pattern item);
  RowItem(Bindings item);
  RowItem(Swap item);
  RowItem(const RowItem&);
  RowItem(RowItem&&) noexcept;
  RowItem& operator=(const RowItem&);
  RowItem& operator=(RowItem&&) noexcept;
  ~RowItem();

  template <class V>
  const V* as() const {
    return std::get_if<V>(&value);
  }
  bool operator==(const RowItem&) const;
};

// The subgrid row: kind "subgrid", no knob, not a terminal.
RowItem subgrid_row();

// A titled group of rows; the search results are one section with an empty title, drawn without
// a header.
struct Section {
  std::string title;
  std::vector<RowItem> rows;
  bool operator==(const Section&) const = default;
};

// The note of a swap candidate that carries everything over.
inline constexpr std::string_view kDropIn = "drop-in \u2014 every cable and knob carries over";

// "port_in" and "port_out": offered only while a subgrid is being viewed.
bool is_port_kind(std::string_view kind);
// The section title of a category byte (0 to 16): its name in ASCII lower case ("note i/o").
std::string category_title(uint8_t category);
// The query as normal mode searches with it: Unicode white space trimmed from both ends, ASCII
// letters lower-cased.
std::string normalise_query(std::string_view query);

// What the listing draws from besides the registry: the cached shelf lists, each in the order
// its source gave.
struct Shelves {
  std::span<const std::string> sequences;
  std::span<const shelf::DocRow> patches;
  std::span<const std::string> bindings;
};

// The sections of normal mode. `scope` is the subgrid shell being viewed, none at the top grid;
// `query` is taken as typed and normalised here; `filter` is a category byte (17: all).
// - With a query: one untitled section of the registry's search hits in rank order (port kinds
//   only inside a subgrid, only the filter's category), the subgrid row first when "subgrid"
//   starts with the query, else last when the query is in one of its words or its description
//   (filter all or Structure only).
// - Without: "recent" (filter all; the still valid recents), one section per category with rows
//   (Structure sorted boundary terminals first, then the subgrid row; a "structure" of the subgrid
//   row alone when the registry listed none), "structure" moved to the front inside a subgrid.
// - Then, with the filter at all, "patterns", "bindings" and the catalog's sections of the patch
//   rows, each only when it has rows.
std::vector<Section> sections(const Registry& registry, std::optional<NodeId> scope, std::string_view query,
                              uint8_t filter, std::span<const RowItem> recents, const Shelves& shelves);

// Whether a remembered row may show under "recent": a kind unless it is a port kind at the top
// grid; a document, pattern or binding set the cached lists still hold; never a swap.
bool recent_is_valid(const RowItem& row, bool inside, const Shelves& shelves);

// The row at `index`, counting the rows of every section in order; none at or past the total.
const RowItem* row_at(std::span<const Section> sections, size_t index);
// How many rows the sections hold in all.
size_t row_count(std::span<const Section> sections);

}  // namespace vesk::editor::browser::listing
