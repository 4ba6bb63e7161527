/*
 * Builds a view of one shell from a document: the nodes that shell owns directly, the edges
 * leaving them, and the document's macros and schema version. One helper fills a node's record,
 * the other resolves a port to its owning node and names. Edges with an end that cannot be
 * resolved are counted instead of listed.
 */
#include "vesk_contract/snapshot.hpp"

namespace vesk {

namespace {

NodeSnapshot node_snapshot(const Document& doc, NodeId id, const NodeRecord& r) {
  NodeSnapshot n;
  n.id = id;
  n.kind = r.kind;
  n.name = r.name;
  n.pos = r.pos;
  n.ports.reserve(r.ports.entries.size());
  for (const auto& e : r.ports.entries)
    n.ports.push_back({e.id, e.name, e.dir, doc.is_poly(e.id), doc.is_summed(e.id)});
  n.params = r.params;
  n.arrays = r.arrays;
  n.sequences = r.sequences;
  n.notes = r.notes;
  n.samples = r.samples;
  for (auto& [slot, name] : r.pattern_slots()) n.patterns.push_back(std::move(name));
  n.pattern_name = r.pattern_name;
  n.muted = r.muted;
  n.voiced_by = doc.voiced_by(id);
  return n;
}

// The end of a cable at `port`, or nothing when the port has no live owner.
std::optional<EndpointSnapshot> endpoint(const Document& doc, PortId port) {
  const auto owner = doc.port_owner(port);
  if (!owner) return std::nullopt;
  const NodeRecord* r = doc.node(*owner);
  if (!r) return std::nullopt;
  const auto port_name = r->ports.name_of(port);
  // A port its owner has no name for still gives an endpoint, with an empty port name.
  return EndpointSnapshot{*owner, r->name, port, port_name ? std::string(*port_name) : std::string()};
}

}  // namespace

GraphSnapshot GraphSnapshot::of(const Document& doc, NodeId shell) {
  GraphSnapshot s;
  for (const auto& [id, r] : doc.nodes)
    if (r.owner && *r.owner == shell) s.nodes.push_back(node_snapshot(doc, id, r));

  for (const Edge& e : doc.edges) {
    auto from = endpoint(doc, e.from);
    // Only the source's owner selects an edge; the target's is not compared. An unresolved source
    // passes this test and is counted below, whichever shell was asked for.
    if (from && doc.node(from->node)->owner != std::optional<NodeId>(shell)) continue;
    auto to = endpoint(doc, e.to);
    if (!from || !to) {
      ++s.skipped_edges;
      continue;
    }
    s.edges.push_back({std::move(*from), std::move(*to), doc.edge_amount(e)});
  }

  s.macros = doc.macros;
  s.shell = shell;
  s.schema_version = doc.schema_version;
  return s;
}

}  // namespace vesk
