#pragma once
// Where a block goes when nobody chose its place (a module picked from a menu, a mixer put in
// front of an input, the companions that come with a module, a landed take or phrase, an agent's
// add without coordinates): a place that overlaps no block and that no cable crosses, searched in
// canvas units (36 to a grid cell) over the block rectangles of one grid. One search for every
// caller: the editor's commands and the agent's service both come here. Reads the document only,
// except `add_placed`, which adds through the edit layer.
//
// Block sizes come from a `BlockGeometry` the caller hands in, read with every knob-shelf fold
// closed and at origin (0, 0), so that the canvas, the camera and placement agree to the unit.
//
// Control thread (the GUI thread, or the agent under the document's lock).

#include <optional>
#include <string_view>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_engine/edit/apply.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/take_landing.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::editor::place {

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
// Rectangles with grid cell (0, 0) at `origin`.
GridShapes shapes_of(const Document& doc, const BlockGeometry& geometry, NodeId grid, Pos origin = {});

// The rectangle of one block: folds closed, origin (0, 0).
Rect block_rect(const BlockGeometry& geometry, const NodeRecord& node);
// The block's size: its rectangle (folds closed) moved to (0, 0), whatever its position, even one
// that is not a number.
Rect block_size(const BlockGeometry& geometry, const NodeRecord& node);
// The size of a fresh block of `kind` (no tail ports, folds closed); 72 by 72 for a kind the
// registry does not know.
Rect kind_rect(const BlockGeometry& geometry, std::string_view kind);

// The cell of a place in canvas units: each coordinate divided by 36 and rounded half away from
// zero, never a negative zero.
Pos cell_of(float x, float y);

// Whether a block of size (w, h) at (x, y) overlaps no block (touching edge to edge is fine) and no
// cable crosses it.
bool slot_fits(const GridShapes& shapes, float x, float y, float w, float h);
// `slot_fits`, with the block also wholly inside `region`.
bool slot_fits_in(const GridShapes& shapes, const Rect& region, float x, float y, float w, float h);

// The first fitting place of the column (x, y + 36 i) for i in [from, to).
std::optional<Pos> first_free(const GridShapes& shapes, Pos start, int from, int to, float w, float h);

// The ring beside the anchors' bounding box: for k = 0..11, right of it (one empty cell between),
// then below it at its left edge (one empty cell between), one cell further right each time; the
// first place that fits (wholly inside `region`, when one is given). Nothing without anchors.
std::optional<Pos> ring_beside(const GridShapes& shapes, const std::vector<Rect>& anchors, float w, float h,
                               const std::optional<Rect>& region = std::nullopt);

// A place inside `region` beside the anchors for a block as wide as the widest anchor and as tall
// as the tallest; nothing without anchors or when none fits.
std::optional<Pos> slot_beside(const GridShapes& shapes, const std::vector<Rect>& anchors, const Rect& region);

// The cell beside `block` (beside every block of the grid when `block` is not in it); (0, 0) in an
// empty grid or when nothing fits.
Pos cell_beside(const Document& doc, const BlockGeometry& geometry, NodeId grid, NodeId block);

// The cell for a new block in `grid`: to the right of or below everything in it; (0, 0) in an
// empty grid or when nothing fits.
Pos spawn_cell_for(const Document& doc, const BlockGeometry& geometry, NodeId grid);
// The same over the grid's shapes measured already (`shapes_of`, origin (0, 0)).
Pos spawn_cell_in(const GridShapes& shapes);

// This search handed to the edit layer's landings (takes and captured phrases place their new
// blocks through it); the geometry must outlive it.
class SpawnPlaces final : public BlockPlaces {
 public:
  explicit SpawnPlaces(const BlockGeometry& geometry) : geometry_(&geometry) {}
  Pos spawn_cell_for(const Document& doc, NodeId grid) const override;
  Pos cell_beside(const Document& doc, NodeId grid, NodeId block) const override;

 private:
  const BlockGeometry* geometry_;
};

// The cell of a companion of `main`: its declared offset from the main block when that place is
// free, else the first free place in the column under the main block, else the offset place anyway;
// (0, 0) when the main block does not exist.
Pos companion_cell(const Document& doc, const BlockGeometry& geometry, NodeId grid, NodeId main,
                   const Companion& companion);
// The same over the grid's shapes measured already, as the document stands (`shapes_of`, origin
// (0, 0)).
Pos companion_cell_in(const GridShapes& shapes, const Document& doc, const BlockGeometry& geometry, NodeId main,
                      const Companion& companion);

// Adds `kind` at `at` in `grid` with its declared companions cabled, each placed by
// `companion_cell`; inside the caller's open transaction, else as one transaction of its own.
NewId add_placed(GraphBuilder& builder, const Registry& registry, const BlockGeometry& geometry, NodeId grid,
                 std::string_view kind, Pos at);

}  // namespace vesk::editor::place
