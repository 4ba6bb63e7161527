/*
 * Selects blocks with a rubber band: begin_band sets the starting nodes aside, and drive_band then
 * hands them to the selection together with the blocks the band now touches. The starting set is
 * not altered by driving, so each call works from the same base. Without a started band, or once
 * it is cancelled, driving does nothing.
 */
#include "vesk_view/canvas/selection.hpp"

#include <algorithm>

#include "vesk_editor/editor.hpp"

namespace vesk::editor::canvas {

std::vector<NodeId> band_hits(const Document& document, const BlockGeometry& geometry,
                              const std::map<NodeId, uint8_t>& fold_masks, NodeId scope, const Rect& band,
                              Pos origin) {
  std::vector<NodeId> hits;
  for (const auto& [id, record] : document.nodes) {
    if (record.owner != scope) continue;
    const auto fold = fold_masks.find(id);
    const Rect r = geometry.block_rect_as(record, fold == fold_masks.end() ? 0 : fold->second, origin);
    // The comparisons include equality, so a block that merely touches the band's edge is hit.
    if (r.x0 <= band.x1 && band.x0 <= r.x1 && r.y0 <= band.y1 && band.y0 <= r.y1) hits.push_back(id);
  }
  return hits;
}

void begin_band(Editor& editor, bool shift) {
  editor.band = shift ? editor.selection.nodes() : std::vector<NodeId>{};
  editor.band_cancelled = false;
}

void drive_band(Editor& editor, paint::Pt start, paint::Pt pointer, Pos origin) {
  if (!editor.band || editor.band_cancelled) return;
  // The corners are sorted so that a drag in any direction works: from (50, 40) to (10, 90) gives
  // 10, 40, 50, 90.
  const Rect band{std::min(start.x, pointer.x), std::min(start.y, pointer.y), std::max(start.x, pointer.x),
                  std::max(start.y, pointer.y)};
  const BlockGeometry geometry(*editor.registry, *editor.seats);
  const std::vector<NodeId> hits =
      band_hits(editor.builder.doc(), geometry, editor.fold_masks, editor.current_scope(), band, origin);
  editor.selection.set_nodes(*editor.band, hits);
}

}  // namespace vesk::editor::canvas
