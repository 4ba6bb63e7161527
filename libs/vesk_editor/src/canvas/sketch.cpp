// Sketches of grids: built from the document, cached per scope and checked per history position against
// the records' revisions, painted flat.

#include "vesk_editor/canvas/sketch.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

#include "vesk_editor/canvas/colors.hpp"
#include "vesk_editor/layout/seats.hpp"

namespace vesk::editor::canvas {

namespace {

// Editions are handed out once in the process, so that a picture kept under one is never taken
// for another sketch's.
uint64_t next_edition() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

template <class T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

std::optional<Rect> Sketch::extent() const {
  if (blocks.empty()) return std::nullopt;
  return bounds;
}

Sketch build_sketch(const Document& document, const Registry& registry, NodeId scope) {
  Sketches once;
  return once.of(document, registry, 0, scope);
}

const Sketches::Footprint& Sketches::footprint_of(const Registry& registry, NodeId id, const NodeRecord& node) {
  auto [at, fresh] = footprints_.try_emplace(id);
  Footprint& footprint = at->second;
  const uint64_t revision = node.revision.value();
  if (!fresh && footprint.revision == revision) return footprint;
  Footprint found;
  found.revision = revision;
  found.rect = layout::block_rect_as(registry, node, 0, Pos{0.0f, 0.0f});
  found.colour = block_colour(registry, node);
  // The port anchors: inputs down the left edge, outputs down the right, port i of n on one side
  // at (i + 1)·h/(n + 1).
  size_t inputs = 0, outputs = 0;
  for (const PortEntry& e : node.ports.entries) (e.dir == PortDir::Input ? inputs : outputs) += 1;
  size_t in_i = 0, out_i = 0;
  const Rect& r = found.rect;
  const float h = r.height();
  // The outputs' kinds of signal (a cable's colour reads its output's; an input keeps Any), the
  // kind looked up once.
  const ModuleSpec* module = outputs > 0 ? registry.get(node.kind) : nullptr;
  const VariadicSpec* tail = module ? registry.variadic(node.kind) : nullptr;
  found.ports.reserve(node.ports.entries.size());
  for (const PortEntry& e : node.ports.entries) {
    const bool input = e.dir == PortDir::Input;
    const size_t n = input ? inputs : outputs;
    const size_t i = input ? in_i++ : out_i++;
    const float y = r.y0 + static_cast<float>(i + 1) * h / static_cast<float>(n + 1);
    const Signal signal = !input && module ? module->port_signal(tail, e.name, e.dir) : Signal::Any;
    found.ports.push_back({e.id, paint::Pt{input ? r.x0 : r.x1, y}, signal});
  }
  const auto same_port = [](const Port& a, const Port& b) {
    return a.id == b.id && same_bits(a.at, b.at) && a.signal == b.signal;
  };
  const bool same = !fresh && same_bits(found.rect, footprint.rect) && found.colour == footprint.colour &&
                    std::equal(found.ports.begin(), found.ports.end(), footprint.ports.begin(), footprint.ports.end(), same_port);
  found.content = same ? footprint.content : ++contents_;
  footprint = std::move(found);
  return footprint;
}

Sketch Sketches::build(const Document& document, const std::vector<Source::Block>& blocks) const {
  Sketch sketch;
  sketch.edition = next_edition();
  std::unordered_map<PortId, paint::Pt> anchors;
  std::unordered_map<NodeId, size_t> index;  // block → its entry in `blocks`
  for (const Source::Block& b : blocks) {
    const Footprint& footprint = footprints_.at(b.id);
    const Rect r = footprint.rect;
    sketch.bounds.x0 = std::min(sketch.bounds.x0, r.x0);
    sketch.bounds.y0 = std::min(sketch.bounds.y0, r.y0);
    sketch.bounds.x1 = std::max(sketch.bounds.x1, r.x1);
    sketch.bounds.y1 = std::max(sketch.bounds.y1, r.y1);
    index.emplace(b.id, sketch.blocks.size());
    sketch.blocks.push_back({b.id, r, footprint.colour, b.muted});
    for (const Port& p : footprint.ports) anchors.insert_or_assign(p.id, p.at);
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
    // The output's signal as its block's record names it (its first entry of the port).
    const std::vector<Port>& ports = footprints_.at(source.id).ports;
    const auto port = std::find_if(ports.begin(), ports.end(), [&](const Port& p) { return p.id == e.from; });
    const Signal signal = port == ports.end() ? Signal::Any : port->signal;
    const float k = signal == Signal::Phase || signal == Signal::Gate ? 0.62f : 1.0f;
    sketch.cables.push_back({from->second, to->second, source.colour.times(m * k)});
  }
  return sketch;
}

const Sketch& Sketches::of(const Document& document, const Registry& registry, uint64_t position, NodeId scope) {
  if (built_for != position) {
    built_for = position;
    // The sketches of grids gone with their subgrid blocks go too.
    std::erase_if(by_scope, [&](const auto& entry) { return entry.first != kRootId && !document.node(entry.first); });
    std::erase_if(sources_, [&](const auto& entry) { return entry.first != kRootId && !document.node(entry.first); });
  }
  auto sketch = by_scope.find(scope);
  Source& source = sources_[scope];
  if (sketch != by_scope.end() && source.checked == position) return sketch->second;
  // The scope's blocks as the sketch would show them now, each found again only where its
  // record's revision moved.
  std::vector<Source::Block> blocks;
  for (const auto& [id, node] : document.nodes) {
    if (node.owner != scope) continue;
    blocks.push_back({id, footprint_of(registry, id, node).content, document.effectively_muted(id)});
  }
  source.checked = position;
  if (sketch != by_scope.end() && blocks == source.blocks && document.edges == source.edges) return sketch->second;
  Sketch built = build(document, blocks);
  source.blocks = std::move(blocks);
  source.edges = document.edges;
  // The footprints of blocks no longer in the document go once they outnumber its blocks.
  if (footprints_.size() > 2 * document.nodes.size() + 16)
    std::erase_if(footprints_, [&](const auto& entry) { return !document.node(entry.first); });
  if (sketch == by_scope.end()) return by_scope.emplace(scope, std::move(built)).first->second;
  sketch->second = std::move(built);
  return sketch->second;
}

void Sketches::clear() {
  built_for.reset();
  by_scope.clear();
  sources_.clear();
  footprints_.clear();
}

}  // namespace vesk::editor::canvas
