// The camera: fits and zoom steps.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "vesk_editor/editor.hpp"

namespace vesk::editor {

namespace {

// The negated comparisons also count a rectangle with NaN edges as empty.
bool empty_viewport(const Rect& r) { return !(r.x1 > r.x0) || !(r.y1 > r.y0); }

std::pair<float, float> centre(const Rect& r) { return {(r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f}; }

long percent(float zoom) { return std::lround(static_cast<double>(zoom) * 100.0); }

}  // namespace

std::string zoom_line(float zoom) { return fmt::format("zoom {}%", percent(zoom)); }

std::string framed_line(size_t count, float zoom) {
  return fmt::format("framed {} block{} at {}%", count, count == 1 ? "" : "s", percent(zoom));
}

// Ids that are not in the document are skipped; if none is left, the result is nothing rather than
// an empty rectangle.
std::optional<Rect> Editor::block_bounds(std::span<const NodeId> nodes) const {
  const BlockGeometry geometry(*registry, *seats);
  const Pos origin{view_rect.x0, view_rect.y0};
  std::optional<Rect> bounds;
  for (const NodeId id : nodes) {
    const NodeRecord* record = builder.doc().node(id);
    if (!record) continue;
    const Rect r = geometry.block_rect_as(*record, 0, origin);
    if (!bounds) {
      bounds = r;
      continue;
    }
    bounds->x0 = std::min(bounds->x0, r.x0);
    bounds->y0 = std::min(bounds->y0, r.y0);
    bounds->x1 = std::max(bounds->x1, r.x1);
    bounds->y1 = std::max(bounds->y1, r.y1);
  }
  return bounds;
}

size_t Editor::frame_bounds_in(std::optional<Rect> bounds, size_t count, Rect viewport) {
  if (empty_viewport(viewport)) {
    // No fit can be worked out yet, so the request is kept and set_viewport repeats it once there
    // is room.
    frame_pending = true;
    return 0;
  }
  if (!bounds) {
    // With nothing to frame, the view goes back to 100% around its centre.
    zoom_by(1.0f / zoom);
    return 0;
  }
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float room = 2.0f * kFrameMargin;
  // A flat side gives infinity, so the other side decides; the cap of 1.0 below keeps the result
  // finite and never enlarges small blocks.
  const float zx = bounds->width() > 0 ? std::max(viewport.width() - room, 1.0f) / bounds->width() : kInf;
  const float zy = bounds->height() > 0 ? std::max(viewport.height() - room, 1.0f) / bounds->height() : kInf;
  const float fit = std::max(std::min({zx, zy, 1.0f}), kMinZoom);
  const auto [cx, cy] = centre(viewport);
  const auto [bx, by] = centre(*bounds);
  zoom = fit;
  // A point is drawn at zoom times its position plus pan. With cx 500, fit 0.5 and bx 600, pan is
  // 200, and 0.5 * 600 + 200 is 500 again.
  pan = {cx - fit * bx, cy - fit * by};
  emit(EditorEvent::Status{framed_line(count, fit)});
  return count;
}

void Editor::zoom_to_fit() {
  // A single selected block does not count: the whole scope is framed then.
  if (selection.size() >= 2) {
    const std::vector<NodeId> chosen = selection.nodes();
    frame_bounds_in(block_bounds(chosen), chosen.size(), view_rect);
    return;
  }
  zoom_to_fit_scope();
}

void Editor::zoom_to_fit_nodes(std::span<const NodeId> nodes) {
  frame_bounds_in(block_bounds(nodes), nodes.size(), view_rect);
}

void Editor::zoom_to_fit_scope() {
  const NodeId scope = current_scope();
  std::vector<NodeId> members;
  for (const auto& [id, record] : builder.doc().nodes)
    if (record.owner == scope) members.push_back(id);
  frame_bounds_in(members.empty() ? std::nullopt : block_bounds(members), members.size(), view_rect);
}

void Editor::zoom_by(float factor) {
  const float old = zoom;
  const float next = std::clamp(old * factor, kMinZoom, kMaxZoom);
  const auto [cx, cy] = centre(view_rect);
  // Keeps the point at the centre of the view in place: with cx 500 and pan 100, going from zoom 1
  // to 2 gives a pan of -300.
  pan = {cx - next * (cx - pan.first) / old, cy - next * (cy - pan.second) / old};
  zoom = next;
  emit(EditorEvent::Status{zoom_line(next)});
}

void Editor::frame_revealed(NodeId node) {
  if (empty_viewport(view_rect)) {
    pending_reveal = node;
    return;
  }
  pending_reveal.reset();
  // The block is framed left of the open panel, in at least 40% of the canvas.
  Rect room = view_rect;
  const float panel = bindings_panel.open ? bindings_panel.width + 16.0f : 0.0f;
  // On a canvas from 0 to 1000, a panel 300 wide leaves 684; one 700 wide would leave 284, so the
  // floor of 400 applies.
  room.x1 = std::max(view_rect.x1 - panel, view_rect.x0 + 0.4f * view_rect.width());
  const NodeId chosen[] = {node};
  frame_bounds_in(block_bounds(chosen), 1, room);
}

void Editor::set_viewport(Rect viewport) {
  view_rect = viewport;
  if (empty_viewport(viewport)) return;
  if (frame_pending) {
    frame_pending = false;
    zoom_to_fit();
  }
  // Runs after the pending fit, so a waiting reveal has the last word. The exchange empties the
  // request first, and a block deleted in the meantime is dropped.
  if (const std::optional<NodeId> revealed = std::exchange(pending_reveal, std::nullopt)) {
    if (builder.doc().node(*revealed)) frame_revealed(*revealed);
  }
}

}  // namespace vesk::editor
