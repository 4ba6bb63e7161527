// Sketches of grids: built from the document, cached per scope and history position, painted flat.

#include "vesk_editor/canvas/sketch.hpp"

#include <algorithm>
#include <unordered_map>

#include "vesk_editor/canvas/colors.hpp"
#include "vesk_editor/canvas/frame.hpp"
#include "vesk_editor/layout/seats.hpp"
#include "vesk_editor/paint/plate.hpp"
#include "vesk_editor/place/insert.hpp"

namespace vesk::editor::canvas {

namespace {

// A block's port anchors: inputs down its left edge, outputs down its right, port i of n on one
// side at (i + 1)·h/(n + 1).
void anchor_ports(const NodeRecord& node, const Rect& r, std::unordered_map<PortId, paint::Pt>& anchors) {
  size_t inputs = 0, outputs = 0;
  for (const PortEntry& e : node.ports.entries) (e.dir == PortDir::Input ? inputs : outputs) += 1;
  size_t in_i = 0, out_i = 0;
  const float h = r.height();
  for (const PortEntry& e : node.ports.entries) {
    const bool input = e.dir == PortDir::Input;
    const size_t n = input ? inputs : outputs;
    const size_t i = input ? in_i++ : out_i++;
    const float y = r.y0 + static_cast<float>(i + 1) * h / static_cast<float>(n + 1);
    anchors.insert_or_assign(e.id, paint::Pt{input ? r.x0 : r.x1, y});
  }
}

paint::Pt mapped(const MinimapGeometry& g, float x, float y) {
  return {g.screen.x0 + (x - g.world.x0) * g.scale, g.screen.y0 + (y - g.world.y0) * g.scale};
}

}  // namespace

std::optional<Rect> Sketch::extent() const {
  if (blocks.empty()) return std::nullopt;
  return bounds;
}

Sketch build_sketch(const Document& document, const Registry& registry, NodeId scope) {
  Sketch sketch;
  std::unordered_map<PortId, paint::Pt> anchors;
  std::unordered_map<NodeId, size_t> index;  // block → its entry in `blocks`
  for (const auto& [id, node] : document.nodes) {
    if (node.owner != scope) continue;
    const Rect r = layout::block_rect_as(registry, node, 0, Pos{0.0f, 0.0f});
    sketch.bounds.x0 = std::min(sketch.bounds.x0, r.x0);
    sketch.bounds.y0 = std::min(sketch.bounds.y0, r.y0);
    sketch.bounds.x1 = std::max(sketch.bounds.x1, r.x1);
    sketch.bounds.y1 = std::max(sketch.bounds.y1, r.y1);
    index.emplace(id, sketch.blocks.size());
    sketch.blocks.push_back({id, r, block_colour(registry, node), document.effectively_muted(id)});
    anchor_ports(node, r, anchors);
  }
  for (const Edge& e : document.edges) {
    const std::optional<NodeId> owner = document.port_owner(e.from);
    if (!owner) continue;
    const auto block = index.find(*owner);
    if (block == index.end()) continue;
    const auto from = anchors.find(e.from), to = anchors.find(e.to);
    if (from == anchors.end() || to == anchors.end()) continue;
    const SketchBlock& source = sketch.blocks[block->second];
    const float m = source.muted ? 0.34f : 1.0f;
    const Signal signal = place::port_signal(document, registry, e.from);
    const float k = signal == Signal::Phase || signal == Signal::Gate ? 0.62f : 1.0f;
    sketch.cables.push_back({from->second, to->second, source.colour.times(m * k)});
  }
  return sketch;
}

void Sketch::paint(paint::Painter& painter, const MinimapGeometry& geometry,
                   std::span<const NodeId> highlighted) const {
  for (const SketchBlock& b : blocks) {
    const bool lit = std::find(highlighted.begin(), highlighted.end(), b.id) != highlighted.end();
    const float tone = b.muted ? 1.0f : lit ? 0.92f : 0.72f;
    const paint::Pt a = mapped(geometry, b.rect.x0, b.rect.y0), c = mapped(geometry, b.rect.x1, b.rect.y1);
    paint::Rect r{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
    const paint::Pt centre = r.centre();
    if (r.width() < 2.0f) r.x0 = centre.x - 1.0f, r.x1 = centre.x + 1.0f;
    if (r.height() < 2.0f) r.y0 = centre.y - 1.0f, r.y1 = centre.y + 1.0f;
    painter.rect_filled(r, 0.0f, paint::Color32::rgb(0x24272c).times(tone));
    if (b.muted) painter.rect_filled(r, 0.0f, kSketchVeil);
    if (lit) paint::plate::ring(painter, r, b.colour.times(0.7f), 0.0f, 1.0f);
  }
  for (const SketchCable& c : cables)
    painter.line(mapped(geometry, c.from.x, c.from.y), mapped(geometry, c.to.x, c.to.y), paint::Stroke{1.0f, c.colour});
}

const Sketch& Sketches::of(const Document& document, const Registry& registry, uint64_t position, NodeId scope) {
  if (built_for != position) {
    by_scope.clear();
    built_for = position;
  }
  if (const auto it = by_scope.find(scope); it != by_scope.end()) return it->second;
  return by_scope.emplace(scope, build_sketch(document, registry, scope)).first->second;
}

void Sketches::clear() {
  built_for.reset();
  by_scope.clear();
}

}  // namespace vesk::editor::canvas
