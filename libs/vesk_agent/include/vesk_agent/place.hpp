#pragma once
// Where a block goes when nobody chose its place (an agent's add without coordinates, a landed take,
// a companion that comes with a module): a place that overlaps no block and that no cable crosses,
// searched in canvas units (36 to a grid cell) over the block rectangles of one grid. Reads the
// document and the registry only, except `add_placed`, which adds through the edit layer.
//
// Block sizes come from the editor's `BlockGeometry` with every knob-shelf fold closed. The seat
// plan of block bodies is not here yet, so a block's content height counts as nothing: a block is
// as tall as its footprint, at least two cells, or its extra port rows.
//
// Control thread, under the document's lock.

#include <optional>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_editor/editor/geometry.hpp"
#include "vesk_engine/edit/apply.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::agent::place {

using editor::Rect;

// A straight cable segment from a source block's right edge to a destination block's left edge.
struct Segment {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The block rectangles (every block the grid's shell owns, in node order) and cable segments (both
// ends in the grid, in cable order) of one grid, in canvas units.
struct GridShapes {
  std::vector<Rect> blocks;
  std::vector<Segment> cables;
};
GridShapes shapes_of(const Document& doc, const Registry& registry, NodeId grid);

// The rectangle of one block (folds closed, origin (0, 0)).
Rect block_rect(const Registry& registry, const NodeRecord& node);

// Whether a block of size (w, h) at (x, y) overlaps no block (touching edge to edge is fine) and no
// cable crosses it.
bool slot_fits(const GridShapes& shapes, float x, float y, float w, float h);

// The first fitting place of the ring beside the anchors' bounding box: for k = 0..11, right of it
// (one empty cell between), then below it (one empty cell between), moving one cell right each time.
std::optional<Pos> ring_beside(const GridShapes& shapes, const std::vector<Rect>& anchors, float w, float h);

// The cell (x, y) for a new block in `grid`: to the right of or below everything in it; (0, 0) in an
// empty grid or when nothing fits.
Pos spawn_cell_for(const Document& doc, const Registry& registry, NodeId grid);

// The cell of a companion of `main`: its declared offset from the main block when that place is
// free, else the first free place in the column under the main block, else the offset place anyway;
// (0, 0) when the main block does not exist.
Pos companion_cell(const Document& doc, const Registry& registry, NodeId grid, NodeId main,
                   const Companion& companion);

// Adds `kind` at `at` in `grid` with its declared companions cabled, each placed by
// `companion_cell`; inside the caller's open transaction, else as one transaction of its own.
NewId add_placed(GraphBuilder& builder, const Registry& registry, NodeId grid, std::string_view kind, Pos at);

}  // namespace vesk::agent::place
