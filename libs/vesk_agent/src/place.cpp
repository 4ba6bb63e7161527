/*
 * Finds free spots for new blocks on a grid. Block rectangles and straight cable segments are
 * gathered in units scaled by kCell, candidate corners are tested against them, and the chosen
 * corner is rounded back to whole cells at the end. One search looks around everything the grid
 * holds, the other near one main block, and add_placed passes the latter to the builder as a
 * callback. Both searches try a fixed number of spots and still return a position when none is
 * free.
 */
#include "vesk_agent/place.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk::agent::place {

using editor::kCell;

namespace {

// No seat plan yet: a block's content adds no height of its own.
struct NoSeats final : editor::SeatHeights {
  float content_h(const ModuleSpec&, const NodeRecord&, uint8_t) const override { return 0.0f; }
  bool body_fills_block(const ModuleSpec&, const NodeRecord&, uint8_t) const override { return false; }
};

const NoSeats kNoSeats;

bool owned_by(const NodeRecord& node, NodeId grid) { return node.owner && *node.owner == grid; }

Pos to_cell(float x, float y) {
  // Half away from zero, and never a negative zero.
  return Pos{std::round(x / kCell) + 0.0f, std::round(y / kCell) + 0.0f};
}

// The Liang-Barsky clip: whether the segment crosses the rectangle.
bool crosses(const Segment& s, float left, float top, float right, float bottom) {
  // Points on the segment are its start plus t times (dx, dy), with t from 0 to 1; each edge trims
  // that range. From (0,5) to (10,5) against left 4, top 0, right 6, bottom 10, the range shrinks
  // to 0.4..0.6, so it crosses.
  const float dx = s.x1 - s.x0;
  const float dy = s.y1 - s.y0;
  const float pairs[4][2] = {
      {-dx, s.x0 - left}, {dx, right - s.x0}, {-dy, s.y0 - top}, {dy, bottom - s.y0}};
  float t0 = 0.0f, t1 = 1.0f;
  for (const auto& pq : pairs) {
    const float p = pq[0], q = pq[1];
    // Parallel to this edge, so q / p has no meaning; the sign of q alone says whether the whole
    // segment lies outside.
    if (std::fabs(p) <= std::numeric_limits<float>::epsilon()) {
      if (q < 0) return false;
      continue;
    }
    const float r = q / p;
    if (p < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  return true;
}

Rect bounds_of(const std::vector<Rect>& rects) {
  // Needs at least one rectangle, because front() on an empty vector is undefined; ring_beside
  // returns early for that case.
  Rect b = rects.front();
  for (const Rect& r : rects) {
    b.x0 = std::min(b.x0, r.x0);
    b.y0 = std::min(b.y0, r.y0);
    b.x1 = std::max(b.x1, r.x1);
    b.y1 = std::max(b.y1, r.y1);
  }
  return b;
}

}  // namespace

Rect block_rect(const Registry& registry, const NodeRecord& node) {
  return editor::BlockGeometry(registry, kNoSeats).block_rect_as(node, 0, Pos{});
}

GridShapes shapes_of(const Document& doc, const Registry& registry, NodeId grid) {
  GridShapes shapes;
  for (const auto& [id, node] : doc.nodes)
    if (owned_by(node, grid)) shapes.blocks.push_back(block_rect(registry, node));
  for (const Edge& edge : doc.edges) {
    // A cable counts only if both ends resolve to blocks this grid owns.
    const auto from = doc.port_owner(edge.from);
    const auto to = doc.port_owner(edge.to);
    if (!from || !to) continue;
    const NodeRecord* a = doc.node(*from);
    const NodeRecord* b = doc.node(*to);
    if (!a || !b || !owned_by(*a, grid) || !owned_by(*b, grid)) continue;
    const Rect ra = block_rect(registry, *a);
    const Rect rb = block_rect(registry, *b);
    // The cable runs from the middle of the source's right side to the middle of the target's left
    // side.
    shapes.cables.push_back(Segment{ra.x1, (ra.y0 + ra.y1) / 2, rb.x0, (rb.y0 + rb.y1) / 2});
  }
  return shapes;
}

bool slot_fits(const GridShapes& shapes, float x, float y, float w, float h) {
  // The comparisons below count touching as overlap, so the slot is shrunk by half a unit per
  // side. With x = 0 and w = 100, right is 99.5, and a block starting at 100 does not collide.
  const float left = x + 0.5f, top = y + 0.5f, right = x + w - 0.5f, bottom = y + h - 0.5f;
  for (const Rect& r : shapes.blocks)
    if (r.x0 <= right && r.y0 <= bottom && left <= r.x1 && top <= r.y1) return false;
  for (const Segment& s : shapes.cables)
    if (crosses(s, left, top, right, bottom)) return false;
  return true;
}

std::optional<Pos> ring_beside(const GridShapes& shapes, const std::vector<Rect>& anchors, float w, float h) {
  if (anchors.empty()) return std::nullopt;
  const Rect b = bounds_of(anchors);
  // Both candidates move right by one cell per step; on the same step the one beside the anchors
  // wins over the one below.
  for (int k = 0; k < 12; ++k) {
    const float step = kCell * static_cast<float>(k);
    const Pos right{b.x1 + kCell + step, b.y0};
    if (slot_fits(shapes, right.x, right.y, w, h)) return right;
    const Pos below{b.x0 + step, b.y1 + kCell};
    if (slot_fits(shapes, below.x, below.y, w, h)) return below;
  }
  return std::nullopt;
}

Pos spawn_cell_for(const Document& doc, const Registry& registry, NodeId grid) {
  const GridShapes shapes = shapes_of(doc, registry, grid);
  if (shapes.blocks.empty()) return Pos{};
  // The size to find room for pairs the widest width with the tallest height, perhaps from
  // different blocks: 4x2 and 2x6 give 4x6.
  float w = 0, h = 0;
  for (const Rect& r : shapes.blocks) {
    w = std::max(w, r.width());
    h = std::max(h, r.height());
  }
  const std::optional<Pos> found = ring_beside(shapes, shapes.blocks, w, h);
  return found ? to_cell(found->x, found->y) : Pos{};
}

Pos companion_cell(const Document& doc, const Registry& registry, NodeId grid, NodeId main,
                   const Companion& companion) {
  const NodeRecord* host = doc.node(main);
  if (host == nullptr) return Pos{};
  const Rect main_rect = block_rect(registry, *host);
  // Two by two cells is the size for a kind the registry does not know; otherwise a blank record
  // of that kind is measured.
  float w = 2 * kCell, h = 2 * kCell;
  if (registry.get(companion.kind) != nullptr) {
    NodeRecord probe;
    probe.kind = std::string(companion.kind);
    const Rect r = block_rect(registry, probe);
    w = r.width();
    h = r.height();
  }
  // Positions and offsets count cells while the shapes are scaled, so 3 plus an offset of 2
  // becomes 5 * kCell.
  const Pos preferred{(host->pos.x + companion.offset_x) * kCell, (host->pos.y + companion.offset_y) * kCell};
  const GridShapes shapes = shapes_of(doc, registry, grid);
  Pos found = preferred;
  if (!slot_fits(shapes, preferred.x, preferred.y, w, h)) {
    // Goes down the column under the main block, aligned to its left edge, starting one cell below
    // it. If all twelve spots are taken, found stays at preferred, overlap or not.
    for (int k = 0; k < 12; ++k) {
      const Pos under{main_rect.x0, main_rect.y1 + kCell + kCell * static_cast<float>(k)};
      if (slot_fits(shapes, under.x, under.y, w, h)) {
        found = under;
        break;
      }
    }
  }
  return to_cell(found.x, found.y);
}

NewId add_placed(GraphBuilder& builder, const Registry& registry, NodeId grid, std::string_view kind, Pos at) {
  return builder.add_with_companions_by(
      grid, kind, registry, at, grid,
      [](const Document& doc, const Registry& sizing, NodeId in, NodeId main, const Companion& companion) {
        return companion_cell(doc, sizing, in, main, companion);
      });
}

}  // namespace vesk::agent::place
