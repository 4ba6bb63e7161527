// Where new blocks go and how existing ones are tidied: the editor's side of the placement
// searches (place/spawn), of packing and of the automatic layout (place/autolayout), each move set
// applied as one undo entry.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/place/autolayout.hpp"
#include "vesk_editor/place/spawn.hpp"

namespace vesk::editor {

namespace {

// Touching edges count as meeting, and a NaN edge never meets anything.
bool meets_view(const Rect& a, const Rect& b) { return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1; }

// A cell coordinate as a whole number for ordering: truncated toward zero, saturated, NaN as 0.
int64_t whole_cell(float v) {
  if (std::isnan(v)) return 0;
  constexpr float kTop = 9.2233715e18f;  // the largest float below 2^63
  // Both limits are tested before the cast, since converting a float that does not fit into
  // int64_t is undefined behaviour.
  if (v >= kTop) return std::numeric_limits<int64_t>::max();
  if (v <= -kTop) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// A size in whole cells: a canvas length divided by 36, rounded half away from zero; NaN counts as 1.
float size_cells(float units) {
  // A length of 90 is 2.5 cells and becomes 3.
  const float c = std::round(units / kCell);
  return std::isnan(c) ? 1.0f : c;
}

// cell keeps the exact position for measuring the area, while row and col are whole numbers used
// only for ordering, so blocks at y 3.2 and 3.7 share row 3.
struct PackItem {
  NodeId id;
  Pos cell;
  uint64_t depth = 0;
  int64_t row = 0, col = 0;
  float w = 0, h = 0;
};

}  // namespace

Pos Editor::spawn_cell(Rect canvas, Pos origin) const {
  const BlockGeometry geometry(*registry, *seats);
  // Turns the canvas rectangle back into unzoomed units, undoing pan + zoom * coordinate: with pan
  // 20 and zoom 2, x 100 becomes 40. zoom must not be 0.
  const Rect visible{(canvas.x0 - pan.first) / zoom, (canvas.y0 - pan.second) / zoom,
                     (canvas.x1 - pan.first) / zoom, (canvas.y1 - pan.second) / zoom};
  const Document& doc = builder.doc();
  const NodeId scope = current_scope();
  const place::GridShapes shapes = place::shapes_of(doc, geometry, scope, origin);
  std::vector<Rect> anchors;
  for (const NodeId id : selection.nodes()) {
    const NodeRecord* node = doc.node(id);
    // A selected block in another scope is no use as an anchor, because its position belongs to a
    // different grid.
    if (node && node->owner && *node->owner == scope) anchors.push_back(geometry.block_rect_as(*node, 0, origin));
  }
  // Without a usable selection the blocks in view serve as anchors; on an empty view the list
  // stays empty.
  if (anchors.empty())
    for (const Rect& r : shapes.blocks)
      if (meets_view(r, visible)) anchors.push_back(r);
  const std::optional<Pos> found = place::slot_beside(shapes, anchors, visible);
  // When the search finds no slot, the middle of the visible area is used instead.
  const Pos at = found ? *found : Pos{(visible.x0 + visible.x1) / 2, (visible.y0 + visible.y1) / 2};
  // The shapes were built with origin added, so it is taken off again before the point becomes a
  // cell.
  return place::cell_of(at.x - origin.x, at.y - origin.y);
}

// Gives nothing when the target no longer exists.
std::optional<Pos> Editor::mixer_cell(NodeId scope, NodeId target) const {
  const Document& doc = builder.doc();
  const NodeRecord* node = doc.node(target);
  if (node == nullptr) return std::nullopt;
  const BlockGeometry geometry(*registry, *seats);
  const Rect mixer = place::kind_rect(geometry, "add");
  const Rect at = place::block_rect(geometry, *node);
  // Starts one cell to the left of the target, level with its top: for a target at x 360 and a
  // mixer 72 wide, 360 - 36 - 72 = 252.
  const Pos start{at.x0 - kCell - mixer.width(), at.y0};
  place::GridShapes shapes = place::shapes_of(doc, geometry, scope);
  shapes.cables.clear();  // the column looks at blocks only
  // If no free place is found, the starting point itself is used.
  const Pos found = place::first_free(shapes, start, 0, 12, mixer.width(), mixer.height()).value_or(start);
  return place::cell_of(found.x, found.y);
}

// Blocks that are gone or already in place are dropped, so the undo entry holds only real moves. A
// NaN position differs from any target and so always counts as a move.
bool Editor::apply_group(NodeId scope, std::span<const std::pair<NodeId, Pos>> cells, std::string label) {
  std::vector<EditCommand> moves;
  for (const auto& [id, at] : cells) {
    const NodeRecord* node = builder.doc().node(id);
    if (node && (node->pos.x != at.x || node->pos.y != at.y)) moves.emplace_back(cmd::SetPosition{id, at});
  }
  return apply_group(scope, std::move(label), std::move(moves));
}

bool Editor::pack_nodes(std::span<const NodeId> nodes) {
  const Document& doc = builder.doc();
  // Depths along the cables between listed blocks, at most one pass per block.
  std::map<NodeId, uint64_t> depth;
  for (const NodeId id : nodes) depth[id] = 0;
  // Each pass pushes a block at least one deeper than whatever feeds it, so a chain of three gets
  // depths 0, 1 and 2. In a loop of cables the depths would rise without end; the pass limit stops
  // that.
  for (size_t pass = 0; pass < nodes.size(); ++pass) {
    bool changed = false;
    for (const Edge& edge : doc.edges) {
      const auto from = doc.port_owner(edge.from);
      const auto to = doc.port_owner(edge.to);
      if (!from || !to) continue;
      const auto a = depth.find(*from);
      const auto b = depth.find(*to);
      // Skips cables that leave the listed blocks, and those whose far end is already deeper.
      if (a == depth.end() || b == depth.end() || a->second < b->second) continue;
      b->second = a->second + 1;
      changed = true;
    }
    if (!changed) break;
  }

  const BlockGeometry geometry(*registry, *seats);
  std::vector<PackItem> items;
  for (const NodeId id : nodes) {
    const NodeRecord* node = doc.node(id);
    if (node == nullptr) continue;
    const Rect r = place::block_size(geometry, *node);
    // A position that is no number counts as 0 and is never written back.
    const Pos cell{std::isfinite(node->pos.x) ? node->pos.x : 0.0f, std::isfinite(node->pos.y) ? node->pos.y : 0.0f};
    items.push_back(PackItem{id, cell, depth[id], whole_cell(node->pos.y), whole_cell(node->pos.x), size_cells(r.width()),
                             size_cells(r.height())});
  }
  if (items.size() < 2) return false;
  // Sources come before what they feed, then top to bottom, then left to right. The sort is
  // stable, so full ties keep the order they were given in.
  std::stable_sort(items.begin(), items.end(), [](const PackItem& a, const PackItem& b) {
    if (a.depth != b.depth) return a.depth < b.depth;
    if (a.row != b.row) return a.row < b.row;
    return a.col < b.col;
  });

  float left = items.front().cell.x, top = items.front().cell.y, right = left + items.front().w;
  float widest = 0, narrowest = std::numeric_limits<float>::infinity();
  for (const PackItem& item : items) {
    left = std::min(left, item.cell.x);
    top = std::min(top, item.cell.y);
    right = std::max(right, item.cell.x + item.w);
    widest = std::max(widest, item.w);
    // Blocks of zero width are left out, because the width is divided by this value below.
    if (item.w > 0) narrowest = std::min(narrowest, item.w);
  }
  // At least as wide as the widest block, so any single block fits into a row.
  const float width = std::max(right - left, widest);
  size_t per_row = items.size();
  if (std::isfinite(narrowest)) {
    const double columns = std::floor(static_cast<double>(width) / narrowest);
    if (columns >= 1 && columns < static_cast<double>(items.size())) {
      // Evens out the rows instead of filling each to the limit. With 5 blocks and 4 columns there
      // are 2 rows, and 5 over 2 rounded up gives 3 per row: 3 and 2 rather than 4 and 1.
      const auto cols = static_cast<size_t>(columns);
      const size_t rows = (items.size() + cols - 1) / cols;
      per_row = (items.size() + rows - 1) / rows;
    }
  }

  std::vector<std::pair<NodeId, Pos>> targets;
  float x = left, y = top, row_h = 0;
  size_t in_row = 0;
  for (const PackItem& item : items) {
    // A row ends when it has its share of blocks or the next one would pass the right edge. The
    // in_row test lets the first block in regardless, so no row stays empty.
    if (in_row > 0 && (in_row >= per_row || x + item.w > left + width)) {
      x = left;
      // The next row starts below the tallest block of this one, so rows do not overlap.
      y += row_h;
      row_h = 0;
      in_row = 0;
    }
    targets.emplace_back(item.id, Pos{x, y});
    x += item.w;
    row_h = std::max(row_h, item.h);
    ++in_row;
  }
  return apply_group(current_scope(), targets, fmt::format("pack {} blocks", items.size()));
}

bool Editor::pack_selection() {
  if (selection.size() < 2) return false;
  // pack_nodes counts again after dropping ids without a record, so two selected blocks may still
  // come back as false.
  const std::vector<NodeId> nodes = selection.nodes();
  return pack_nodes(nodes);
}

// The layout only proposes positions; apply_group filters out the blocks that would not move,
// though the label counts all that were placed.
bool Editor::auto_layout_nodes_anchored(NodeId scope, std::span<const NodeId> nodes, Pos anchor) {
  const BlockGeometry geometry(*registry, *seats);
  const std::vector<place::Placement> placed =
      place::compute_layout(builder.doc(), *registry, geometry, nodes, anchor.x, anchor.y);
  std::vector<std::pair<NodeId, Pos>> targets;
  targets.reserve(placed.size());
  for (const place::Placement& p : placed) targets.emplace_back(p.node, Pos{p.x, p.y});
  return apply_group(scope, targets, fmt::format("auto-layout {} blocks", placed.size()));
}

bool Editor::auto_layout_scope(NodeId scope) {
  std::vector<NodeId> nodes;
  for (const auto& [id, node] : builder.doc().nodes)
    if (node.owner && *node.owner == scope) nodes.push_back(id);
  if (nodes.empty()) return false;
  return auto_layout_nodes_anchored(scope, nodes, Pos{1, 1});
}

bool Editor::auto_layout_selection() {
  if (selection.size() < 2) return false;
  const std::vector<NodeId> nodes = selection.nodes();
  // The top-left of the selection, each axis on its own; NaN positions do not count.
  std::optional<float> x, y;
  for (const NodeId id : nodes) {
    const NodeRecord* node = builder.doc().node(id);
    if (node == nullptr) continue;
    // Each axis has its own minimum, so blocks at (4, 9) and (7, 2) give the anchor (4, 2), where
    // neither of them stands.
    if (!std::isnan(node->pos.x)) x = std::min(x.value_or(node->pos.x), node->pos.x);
    if (!std::isnan(node->pos.y)) y = std::min(y.value_or(node->pos.y), node->pos.y);
  }
  // An axis on which no block has a usable number falls back to 1, the same corner
  // auto_layout_scope uses.
  return auto_layout_nodes_anchored(current_scope(), nodes, Pos{x.value_or(1.0f), y.value_or(1.0f)});
}

}  // namespace vesk::editor
