/*
 * Finds cells for blocks that are added to a grid. The document's blocks and cables are first
 * turned into rectangles and segments, candidate positions are then tested against these shapes,
 * and the position found is rounded to a whole cell. Searches run in a fixed order and give up
 * after a set number of steps, so the same shapes give the same cell. The functions that take
 * ready-made shapes let a caller test against shapes it has already gathered.
 */
#include "vesk_editor/place/spawn.hpp"

#include <algorithm>
#include <cmath>

namespace vesk::editor::place {

namespace {

// The float epsilon: a cable closer to parallel with a side than this runs along it.
constexpr float kParallel = 1.1920929e-7f;

bool owned_by(const NodeRecord& node, NodeId grid) { return node.owner && *node.owner == grid; }

// The Liang-Barsky clip: whether the segment crosses the rectangle.
bool crosses(const Segment& s, float left, float top, float right, float bottom) {
  // The segment is walked as t from 0 to 1, and each pair narrows the part that lies inside one
  // side. From (0,0) to (10,0) against x 2..4 and y -1..1, the left side gives t0 = 0.2 and the
  // right side t1 = 0.4, so it crosses.
  const float dx = s.x1 - s.x0;
  const float dy = s.y1 - s.y0;
  const float pairs[4][2] = {
      {-dx, s.x0 - left}, {dx, right - s.x0}, {-dy, s.y0 - top}, {dy, bottom - s.y0}};
  float t0 = 0.0f, t1 = 1.0f;
  for (const auto& pq : pairs) {
    const float p = pq[0], q = pq[1];
    // Parallel with this side: dividing by p would be meaningless, so only the side the segment
    // lies on counts. A negative q means wholly outside.
    if (std::fabs(p) <= kParallel) {
      if (q < 0) return false;
      continue;
    }
    const float r = q / p;
    // A negative p means the segment enters across this side, a positive one that it leaves. Once
    // the entry lies after the exit, nothing is left inside.
    if (p < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  return true;
}

// `rects` must not be empty, since the first one seeds the result; ring_beside checks that before
// it calls.
Rect bounds_of(const std::vector<Rect>& rects) {
  Rect b = rects.front();
  for (const Rect& r : rects) {
    b.x0 = std::min(b.x0, r.x0);
    b.y0 = std::min(b.y0, r.y0);
    b.x1 = std::max(b.x1, r.x1);
    b.y1 = std::max(b.y1, r.y1);
  }
  return b;
}

// The largest width and the largest height among `rects`.
std::pair<float, float> largest(const std::vector<Rect>& rects) {
  // The two maxima may come from different rectangles: 4 by 1 and 2 by 3 give 4 by 3, a slot that
  // would hold either.
  float w = 0, h = 0;
  for (const Rect& r : rects) {
    w = std::max(w, r.width());
    h = std::max(h, r.height());
  }
  return {w, h};
}

bool inside(const Rect& region, float x, float y) {
  return region.x0 <= x && x <= region.x1 && region.y0 <= y && y <= region.y1;
}

}  // namespace

Rect block_rect(const BlockGeometry& geometry, const NodeRecord& node) {
  return geometry.block_rect_as(node, 0, Pos{});
}

// The size alone, moved to the origin. A position that is infinite or not a number would spoil the
// width and height, so such a block is measured on a copy placed at the default position.
Rect block_size(const BlockGeometry& geometry, const NodeRecord& node) {
  Rect r;
  if (std::isfinite(node.pos.x) && std::isfinite(node.pos.y)) {
    r = geometry.block_rect_as(node, 0, Pos{});
  } else {
    NodeRecord placed = node;  // rare: a position that is no number
    placed.pos = Pos{};
    r = geometry.block_rect_as(placed, 0, Pos{});
  }
  return Rect{0, 0, r.width(), r.height()};
}

Rect kind_rect(const BlockGeometry& geometry, std::string_view kind) {
  NodeRecord probe;
  probe.kind = std::string(kind);
  return geometry.block_rect_as(probe, 0, Pos{});
}

Pos cell_of(float x, float y) {
  // std::round rounds halves away from zero; adding 0 turns -0 into 0.
  return Pos{std::round(x / kCell) + 0.0f, std::round(y / kCell) + 0.0f};
}

// Gathers what a new block must keep clear of. A cable counts only when both its ends belong to
// blocks of this grid, and it is taken as a straight line from the middle of the source's right
// side to the middle of the target's left side.
GridShapes shapes_of(const Document& doc, const BlockGeometry& geometry, NodeId grid, Pos origin) {
  GridShapes shapes;
  for (const auto& [id, node] : doc.nodes)
    if (owned_by(node, grid)) shapes.blocks.push_back(geometry.block_rect_as(node, 0, origin));
  for (const Edge& edge : doc.edges) {
    const auto from = doc.port_owner(edge.from);
    const auto to = doc.port_owner(edge.to);
    if (!from || !to) continue;
    const NodeRecord* a = doc.node(*from);
    const NodeRecord* b = doc.node(*to);
    if (!a || !b || !owned_by(*a, grid) || !owned_by(*b, grid)) continue;
    const Rect ra = geometry.block_rect_as(*a, 0, origin);
    const Rect rb = geometry.block_rect_as(*b, 0, origin);
    shapes.cables.push_back(Segment{ra.x1, (ra.y0 + ra.y1) / 2, rb.x0, (rb.y0 + rb.y1) / 2});
  }
  return shapes;
}

bool slot_fits(const GridShapes& shapes, float x, float y, float w, float h) {
  // The slot is drawn in by half a unit because touching counts as a hit below. A slot at x 0 with
  // width 10 is tested as 0.5 to 9.5, so a neighbour starting at 10 leaves it free.
  const float left = x + 0.5f, top = y + 0.5f, right = x + w - 0.5f, bottom = y + h - 0.5f;
  for (const Rect& r : shapes.blocks)
    if (r.x0 <= right && r.y0 <= bottom && left <= r.x1 && top <= r.y1) return false;
  for (const Segment& s : shapes.cables)
    if (crosses(s, left, top, right, bottom)) return false;
  return true;
}

bool slot_fits_in(const GridShapes& shapes, const Rect& region, float x, float y, float w, float h) {
  const float left = x + 0.5f, top = y + 0.5f, right = x + w - 0.5f, bottom = y + h - 0.5f;
  if (!inside(region, left, top) || !inside(region, right, bottom)) return false;
  return slot_fits(shapes, x, y, w, h);
}

// Walks straight down from `start` one cell at a time, with `from` included and `to` left out.
std::optional<Pos> first_free(const GridShapes& shapes, Pos start, int from, int to, float w, float h) {
  for (int i = from; i < to; ++i) {
    const Pos at{start.x, start.y + kCell * static_cast<float>(i)};
    if (slot_fits(shapes, at.x, at.y, w, h)) return at;
  }
  return std::nullopt;
}

std::optional<Pos> ring_beside(const GridShapes& shapes, const std::vector<Rect>& anchors, float w, float h,
                               const std::optional<Rect>& region) {
  if (anchors.empty()) return std::nullopt;
  const Rect b = bounds_of(anchors);
  const auto fits = [&](Pos at) {
    return region ? slot_fits_in(shapes, *region, at.x, at.y, w, h) : slot_fits(shapes, at.x, at.y, w, h);
  };
  // Each step tries the right side first, then the row below. Right candidates keep the top of the
  // anchors' bounds and move further right; those below start at its left edge and move right too.
  // That makes at most 24 tests.
  for (int k = 0; k < 12; ++k) {
    const float step = kCell * static_cast<float>(k);
    const Pos right{b.x1 + kCell + step, b.y0};
    if (fits(right)) return right;
    const Pos below{b.x0 + step, b.y1 + kCell};
    if (fits(below)) return below;
  }
  return std::nullopt;
}

std::optional<Pos> slot_beside(const GridShapes& shapes, const std::vector<Rect>& anchors, const Rect& region) {
  const auto [w, h] = largest(anchors);
  return ring_beside(shapes, anchors, w, h, region);
}

Pos cell_beside(const Document& doc, const BlockGeometry& geometry, NodeId grid, NodeId block) {
  const GridShapes shapes = shapes_of(doc, geometry, grid);
  if (shapes.blocks.empty()) return Pos{};
  const NodeRecord* node = doc.node(block);
  // The named block is the anchor if it belongs to this grid; otherwise the search goes around the
  // grid's blocks as a whole.
  const std::vector<Rect> anchors =
      node && owned_by(*node, grid) ? std::vector<Rect>{block_rect(geometry, *node)} : shapes.blocks;
  const auto [w, h] = largest(anchors);
  const std::optional<Pos> found = ring_beside(shapes, anchors, w, h);
  return found ? cell_of(found->x, found->y) : Pos{};
}

Pos spawn_cell_for(const Document& doc, const BlockGeometry& geometry, NodeId grid) {
  return spawn_cell_in(shapes_of(doc, geometry, grid));
}

Pos spawn_cell_in(const GridShapes& shapes) {
  if (shapes.blocks.empty()) return Pos{};
  const auto [w, h] = largest(shapes.blocks);
  const std::optional<Pos> found = ring_beside(shapes, shapes.blocks, w, h);
  return found ? cell_of(found->x, found->y) : Pos{};
}

Pos SpawnPlaces::spawn_cell_for(const Document& doc, NodeId grid) const {
  return place::spawn_cell_for(doc, *geometry_, grid);
}

Pos SpawnPlaces::cell_beside(const Document& doc, NodeId grid, NodeId block) const {
  return place::cell_beside(doc, *geometry_, grid, block);
}

Pos companion_cell(const Document& doc, const BlockGeometry& geometry, NodeId grid, NodeId main,
                   const Companion& companion) {
  // Checked before the shapes are gathered, which walks the whole document.
  if (doc.node(main) == nullptr) return Pos{};
  return companion_cell_in(shapes_of(doc, geometry, grid), doc, geometry, main, companion);
}

Pos companion_cell_in(const GridShapes& shapes, const Document& doc, const BlockGeometry& geometry, NodeId main,
                      const Companion& companion) {
  const NodeRecord* host = doc.node(main);
  if (host == nullptr) return Pos{};
  const Rect main_rect = block_rect(geometry, *host);
  const Rect size = kind_rect(geometry, companion.kind);
  const float w = size.width(), h = size.height();
  // The companion's offset is in cells, counted from the main block's own cell, hence the scaling
  // before the test.
  const Pos preferred{(host->pos.x + companion.offset_x) * kCell, (host->pos.y + companion.offset_y) * kCell};
  Pos found = preferred;
  // When the preferred place is taken, twelve rows are tried under the main block's left edge, the
  // first one cell below it. If these are full as well, the preferred place is used even though it
  // overlaps.
  if (!slot_fits(shapes, preferred.x, preferred.y, w, h))
    found = first_free(shapes, Pos{main_rect.x0, main_rect.y1 + kCell}, 0, 12, w, h).value_or(preferred);
  return cell_of(found.x, found.y);
}

NewId add_placed(GraphBuilder& builder, const Registry& registry, const BlockGeometry& geometry, NodeId grid,
                 std::string_view kind, Pos at) {
  // The callback measures against the document the builder hands it, so the main block is looked
  // up there. It holds `geometry` by reference, which must stay alive while the builder may call
  // it.
  return builder.add_with_companions_by(
      grid, kind, registry, at, grid,
      [&geometry](const Document& doc, const Registry&, NodeId in, NodeId main, const Companion& companion) {
        return companion_cell(doc, geometry, in, main, companion);
      });
}

}  // namespace vesk::editor::place
