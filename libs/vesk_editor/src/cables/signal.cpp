/*
 * Finds which nodes reach the output and which lie on the path through a selection, by walking the
 * cables between the nodes that own their ports. Cables become per-node link lists first, and each
 * walk keeps a stack and a set, so a node is visited once and loops end. The activity walk also
 * descends into subgrids, while the path walk follows cables alone. The active set is cached on
 * the editor beside a copy of the facts it was computed from; the traced path is computed anew on
 * each refresh.
 */
#include "vesk_editor/cables/signal.hpp"

#include <algorithm>

#include "vesk_editor/editor.hpp"

namespace vesk::editor::cables {

namespace {

// Pushes every node of `next` not yet in `set`.
void reach(const std::vector<NodeId>& next, NodeSet& set, std::vector<NodeId>& stack) {
  for (const NodeId n : next)
    if (set.insert(n).second) stack.push_back(n);
}

// A missing node gives one shared empty list, so a reference can be returned without adding an
// entry to the map.
const std::vector<NodeId>& at(const std::unordered_map<NodeId, std::vector<NodeId>>& map, NodeId node) {
  static const std::vector<NodeId> kNone;
  const auto it = map.find(node);
  return it == map.end() ? kNone : it->second;
}

}  // namespace

// A cable with an end that no node owns is skipped. Two cables between the same nodes give a
// duplicate link, which the sets of the walks absorb.
CableIndex CableIndex::of(const Document& document) {
  CableIndex index;
  for (const Edge& cable : document.edges) {
    const std::optional<NodeId> from = document.port_owner(cable.from);
    const std::optional<NodeId> to = document.port_owner(cable.to);
    if (!from || !to) continue;
    index.feeders[*to].push_back(*from);
    index.fed[*from].push_back(*to);
  }
  return index;
}

NodeSet active_nodes(const Document& document) {
  // The walk goes upstream only: the feeders alone are indexed.
  CableIndex index;
  for (const Edge& cable : document.edges) {
    const std::optional<NodeId> from = document.port_owner(cable.from);
    const std::optional<NodeId> to = document.port_owner(cable.to);
    if (from && to) index.feeders[*to].push_back(*from);
  }
  return active_nodes(document, index);
}

// Walks upstream from the `audio_out` nodes owned by the root. The index must come from the same
// document, with its feeders filled; `fed` is not read.
NodeSet active_nodes(const Document& document, const CableIndex& index) {
  NodeSet set;
  std::vector<NodeId> stack;
  // The terminals a walk continues from inside each shell.
  std::unordered_map<NodeId, std::vector<NodeId>> terminals;
  for (const auto& [id, record] : document.nodes) {
    if (!record.owner) continue;
    if (record.kind == "audio_out" && *record.owner == kRootId && set.insert(id).second) stack.push_back(id);
    // Listed under the owning shell but not yet active: they join only if the walk reaches that
    // shell.
    if (record.kind == "audio_out" || record.kind == "port_out") terminals[*record.owner].push_back(id);
  }
  while (!stack.empty()) {
    const NodeId n = stack.back();
    stack.pop_back();
    reach(at(index.feeders, n), set, stack);
    const NodeRecord* record = document.node(n);
    // The shell's own feeders were followed just above; this continues with what feeds its outputs
    // from inside.
    if (record != nullptr && record->kind == "subgrid") reach(at(terminals, n), set, stack);
  }
  return set;
}

// Builds an index for this one walk; `path_of` shares one between its two.
NodeSet path_through(std::span<const NodeId> seeds, const Document& document, bool upstream) {
  return path_through(seeds, CableIndex::of(document), upstream);
}

NodeSet path_through(std::span<const NodeId> seeds, const CableIndex& index, bool upstream) {
  NodeSet set;
  std::vector<NodeId> stack;
  // Seeds belong to the result themselves, which `Path::traces` relies on.
  for (const NodeId seed : seeds)
    if (set.insert(seed).second) stack.push_back(seed);
  const auto& links = upstream ? index.feeders : index.fed;
  while (!stack.empty()) {
    const NodeId n = stack.back();
    stack.pop_back();
    reach(at(links, n), set, stack);
  }
  return set;
}

// With A to B to C seeded at B, both cables are traced, since B is in both sets. Another cable
// from A to D is not: D is not upstream and A is not downstream.
bool Path::traces(const Document& document, const Edge& cable) const {
  const std::optional<NodeId> to = document.port_owner(cable.to);
  const std::optional<NodeId> from = document.port_owner(cable.from);
  return (to && upstream.contains(*to)) || (from && downstream.contains(*from));
}

std::optional<Path> path_of(std::span<const NodeId> seeds, const Document& document) {
  if (seeds.empty()) return std::nullopt;
  const CableIndex index = CableIndex::of(document);
  return Path{path_through(seeds, index, true), path_through(seeds, index, false)};
}

namespace {

bool same_ports(const std::vector<PortId>& ports, const NodeRecord& record) {
  return std::equal(ports.begin(), ports.end(), record.ports.entries.begin(), record.ports.entries.end(),
                    [](PortId id, const PortEntry& e) { return id == e.id; });
}

// Whether the document holds what `source` read: a record whose revision stayed is the same; one
// whose revision moved is read again (and its revision taken when the walk's facts stayed).
bool still_holds(ActiveSource& source, const Document& document) {
  // The equal sizes keep `blocks[i++]` below in range; the blocks are then compared by position,
  // in the document's iteration order.
  if (document.edges != source.edges || document.nodes.size() != source.blocks.size()) return false;
  size_t i = 0;
  for (const auto& [id, record] : document.nodes) {
    ActiveSource::Block& b = source.blocks[i++];
    if (b.id != id) return false;
    if (b.revision == record.revision.value()) continue;
    if (b.owner != record.owner || b.kind != record.kind || !same_ports(b.ports, record)) return false;
    // Taken so that the next check can skip this record. If a later record fails, the revisions
    // already moved do no harm, because `refresh_active` then rebuilds the whole list.
    b.revision = record.revision.value();
  }
  return true;
}

}  // namespace

// Two gates before the walk: an unchanged write count returns at once, and a changed one still
// keeps the active set if cables, owners, kinds and ports are the same.
void refresh_active(Editor& editor) {
  ActiveSource& source = editor.active_source;
  const uint64_t writes = editor.builder.writes();
  if (source.writes == writes) return;
  // Read before the count is stored below, which would make every call look like a later one.
  const bool first = !source.writes;
  source.writes = writes;
  const Document& document = editor.builder.doc();
  if (!first && still_holds(source, document)) return;
  editor.active = active_nodes(document);
  // The copy must match the document just walked, or `still_holds` would vouch for an outdated
  // set.
  source.edges = document.edges;
  source.blocks.clear();
  source.blocks.reserve(document.nodes.size());
  for (const auto& [id, record] : document.nodes) {
    std::vector<PortId> ports;
    ports.reserve(record.ports.entries.size());
    for (const PortEntry& e : record.ports.entries) ports.push_back(e.id);
    source.blocks.push_back({id, record.revision.value(), record.owner, record.kind, std::move(ports)});
  }
}

// A set signal source outranks the selection. With neither, `path_of` gets no seeds and the traced
// path is emptied.
void refresh_path(Editor& editor) {
  if (editor.signal_source) {
    const NodeId seed = *editor.signal_source;
    editor.traced = path_of(std::span(&seed, 1), editor.builder.doc());
  } else {
    editor.traced = path_of(editor.selection.nodes(), editor.builder.doc());
  }
}

}  // namespace vesk::editor::cables
