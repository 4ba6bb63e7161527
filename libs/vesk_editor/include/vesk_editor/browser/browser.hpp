#pragma once
// The module browser's state beside the editor's open flag and swap target (`Editor::browser_open`,
// `Editor::swap_target`): the search text, the category filter, the selected row, the block a
// saved pattern loads into, the row being dragged out, where picked rows land, and the six rows
// used last. What the browser does lives on the `Editor` (its "module browser" section,
// src/browser/browser.cpp): opening and closing, the shelf lists it draws from
// (`refresh_shelves`), the listing by mode (`listing`), and what a row does (`add_item`,
// `browser_activate_selected`, `add_kind`, `add_sequence`). Here besides: the size of a dragged
// row's ghost and the hover text of the companions switch.
//
// Control threads only (the thread that holds the editor).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesk_contract/id.hpp"
#include "vesk_contract/node_record.hpp"
#include "vesk_editor/browser/listing.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::editor::browser {

using listing::RowItem;

// The rows remembered as used last, at most.
inline constexpr size_t kRecentRows = 6;

struct Browser {
  std::optional<RowItem> carried;  // a row dragged out of the panel, not yet dropped
  std::string query;               // the search field's text
  std::vector<RowItem> recents;    // newest first, at most six; they live as long as the editor
  // The selected row, counted from 0 across the rows of every section of the listing.
  size_t selected = 0;
  std::optional<NodeId> load_target;  // set: a saved pattern picked loads into this block
  bool focus_request = false;         // the search field takes the keyboard next frame
  uint8_t filter = listing::kAllCategories;
  Pos place{};  // the grid cell picked rows land at: recorded when the browser opened to add

  // Records a row as used: a swap row is dropped; otherwise every equal row leaves the list, the
  // row goes to the front and rows past the sixth go.
  void remember(RowItem row);
};

// A width and a height in canvas units.
struct GhostSize {
  float width = 0;
  float height = 0;
  bool operator==(const GhostSize&) const = default;
};

// The ghost of a dragged row, in canvas units (36 a cell): a patch 72 × 72, a pattern 180 × 108,
// a binding set 36 × 36; a kind (or a swap row's kind) the size of a fresh block of it, as the
// block geometry gives it (footprint width; the largest of its content in whole cells, 2 and its
// footprint height); a kind the registry does not know, as the subgrid row, 72 × 72.
GhostSize ghost_size(const BlockGeometry& geometry, const Registry& registry, const RowItem& row);

// The hover text of the companions switch: one line "{kind} + {port} → {companion}" per companion
// rule of the registry, sorted byte-wise, an empty line, then what switching it off does.
std::string companion_hint(const Registry& registry);

}  // namespace vesk::editor::browser
