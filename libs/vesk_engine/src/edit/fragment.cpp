// The copying engine and the fragment forms built on it.

#include "vesk_engine/edit/fragment.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "dorvek_serial/fatal.hpp"

namespace vesk {

namespace {

// A plain operator[] would insert a default id for an unknown key and wire the copy to the wrong
// place; this stops at the assertion instead.
template <class K, class V>
const V& mapped(const std::map<K, V>& map, const K& key) {
  const auto it = map.find(key);
  DORVEK_ASSERT(it != map.end(), "no entry found for key");
  return it->second;
}

// The smallest of the values, a NaN counting only when every value is NaN.
float min_ignoring_nan(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

}  // namespace

// Copies the roots and the contents of any subgrid among them, breadth first, under fresh ids. The
// steps depend on their order: collect the nodes, allocate ids, add ports for loose terminals,
// write the records, then the edges. The result maps source node ids to their copies.
std::map<NodeId, NodeId> copy_roots(const Document& src, const std::vector<CopyRoot>& roots, Document& dst,
                                    NodeId scope) {
  // Interiors in ascending id order: one pass over the source's (ordered) node map.
  std::map<NodeId, std::vector<NodeId>> children;
  for (const auto& [id, n] : src.nodes)
    if (n.owner && src.node(*n.owner) && src.node(*n.owner)->kind == "subgrid") children[*n.owner].push_back(id);

  std::vector<NodeId> visit;
  std::deque<NodeId> queue;
  // Roots enter the queue first, so visit[i] is roots[i] for every i below roots.size(). The
  // record loop relies on this to tell roots from interior nodes.
  for (const CopyRoot& r : roots) queue.push_back(r.node);
  while (!queue.empty()) {
    const NodeId id = queue.front();
    queue.pop_front();
    const NodeRecord* n = src.node(id);
    DORVEK_ASSERT(n != nullptr, "subtree node is live");
    visit.push_back(id);
    if (n->kind != "subgrid") continue;
    if (const auto it = children.find(id); it != children.end())
      for (NodeId child : it->second) queue.push_back(child);
  }

  std::map<NodeId, NodeId> nodes;
  std::map<PortId, PortId> ports;
  // Ids are allocated for the whole visit before a record is written, because a shell's terminal
  // can refer to a port of a node elsewhere in the list.
  for (NodeId id : visit) {
    nodes[id] = dst.alloc_node_id();
    for (const PortEntry& p : src.node(id)->ports.entries) ports[p.id] = dst.alloc_port_id();
  }

  // Terminals copied without their shell get a port on the scope they land in, in source order.
  struct Exterior {
    size_t position;
    PortEntry port;
  };
  std::vector<Exterior> exterior;
  for (const CopyRoot& r : roots) {
    const NodeRecord* n = src.node(r.node);
    // If the terminal's port is already mapped, its shell is part of the copy and no extra port is
    // needed.
    if (!n->terminal_port || ports.count(*n->terminal_port) || !n->owner) continue;
    const NodeRecord* owner = src.node(*n->owner);
    if (!owner) continue;
    const auto& entries = owner->ports.entries;
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const PortEntry& p) { return p.id == *n->terminal_port; });
    if (it == entries.end()) continue;
    if (std::any_of(exterior.begin(), exterior.end(), [&](const Exterior& x) { return x.port.id == it->id; })) continue;
    exterior.push_back({size_t(it - entries.begin()), *it});
  }
  // Ports on the landing scope follow the owner's port list rather than the order of selection:
  // roots whose ports sit at positions 2 and 0 are added as 0, then 2.
  std::stable_sort(exterior.begin(), exterior.end(),
                   [](const Exterior& a, const Exterior& b) { return a.position < b.position; });
  for (const Exterior& x : exterior) {
    const PortId port = dst.alloc_port_id();
    dst.add_port(scope, port, x.port.name, x.port.dir);
    // Filed under the source port's id, so the lookups of terminal_port and of edge ends below
    // find the new port.
    ports[x.port.id] = port;
  }

  for (size_t i = 0; i < visit.size(); ++i) {
    const NodeId id = visit[i];
    // Works on a copy of the record, so the source document keeps its own ids and owner.
    NodeRecord r = *src.node(id);
    for (PortEntry& p : r.ports.entries) p.id = mapped(ports, p.id);
    if (r.terminal_port) r.terminal_port = mapped(ports, *r.terminal_port);
    // Only roots move to the new scope and position. Interior nodes keep their position and follow
    // the copy of their owner.
    if (i < roots.size()) {
      r.owner = scope;
      r.pos = roots[i].at;
    } else {
      DORVEK_ASSERT(r.owner.has_value(), "interior node has an owner");
      r.owner = mapped(nodes, *r.owner);
    }
    dst.insert_node(mapped(nodes, id), std::move(r));
  }

  for (const Edge& e : src.edges) {
    const auto from = ports.find(e.from);
    const auto to = ports.find(e.to);
    // A cable with just one end in the copy is left out.
    if (from == ports.end() || to == ports.end()) continue;
    dst.add_edge_with_amount(Edge{from->second, to->second}, src.edge_amount(e));
  }
  return nodes;
}

// Takes the direct members of the scope as roots, with positions unchanged; deeper levels come
// along through their subgrids.
std::map<NodeId, NodeId> copy_scope(const Document& src, NodeId src_scope, Document& dst, NodeId dst_scope) {
  std::vector<CopyRoot> roots;
  for (const auto& [id, n] : src.nodes)
    if (id != kRootId && n.owner == src_scope) roots.push_back({id, n.pos});
  return copy_roots(src, roots, dst, dst_scope);
}

NodeId copy_subtree(const Document& src, NodeId node, Document& dst, NodeId scope, Pos at) {
  return mapped(copy_roots(src, {CopyRoot{node, at}}, dst, scope), node);
}

// Accepts "subgrid 12" but neither "subgrid " without a digit nor "subgrid 2b".
bool is_default_shell_name(std::string_view name) {
  constexpr std::string_view stem = "subgrid ";
  if (name.size() <= stem.size() || name.substr(0, stem.size()) != stem) return false;
  return std::all_of(name.begin() + stem.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

NodeId copy_shell_as_part(const Document& src, NodeId shell, Document& dst, NodeId scope, Pos at,
                          std::string_view name) {
  const NodeId copy = copy_subtree(src, shell, dst, scope, at);
  const NodeRecord* landed = dst.node(copy);
  DORVEK_ASSERT(landed != nullptr, "the copy just landed");
  // Only a default name is replaced by the part's name; a shell with a name of its own keeps it.
  if (is_default_shell_name(landed->name)) dst.set_name(copy, std::string(name));
  return copy;
}

std::optional<NodeId> insertable_shell(const Document& doc) {
  std::optional<NodeId> only;
  size_t count = 0;
  for (const auto& [id, n] : doc.nodes)
    if (id != kRootId && n.owner == kRootId) {
      only = id;
      ++count;
    }
  // The count is tested first, since `only` is empty when the root has no members and must not be
  // dereferenced then.
  if (count != 1 || doc.node(*only)->kind != "subgrid") return std::nullopt;
  return only;
}

// Ids that no longer exist and bare terminals are skipped, so the result may be an empty document.
Document fragment_of(const Document& doc, const std::vector<NodeId>& selection) {
  std::vector<CopyRoot> roots;
  for (NodeId id : selection) {
    const NodeRecord* n = doc.node(id);
    if (!n || n->kind == "port_in" || n->kind == "port_out") continue;
    roots.push_back({id, n->pos});
  }
  if (!roots.empty()) {
    float min_x = roots.front().at.x;
    float min_y = roots.front().at.y;
    for (const CopyRoot& r : roots) {
      min_x = min_ignoring_nan(min_x, r.at.x);
      min_y = min_ignoring_nan(min_y, r.at.y);
    }
    // Shifts the selection so that its smallest x and y become 0: positions (10, 40) and (30, 20)
    // turn into (0, 20) and (20, 0).
    for (CopyRoot& r : roots) r.at = Pos{r.at.x - min_x, r.at.y - min_y};
  }
  Document out = Document::create();
  copy_roots(doc, roots, out, kRootId);
  return out;
}

std::string encode_fragment(const Document& fragment) {
  // A fresh history of one entry is not written, and empty metadata writes no key.
  return encode_patch_file(fragment, History{}, PatchMeta{});
}

std::string fragment_text(const Document& doc, const std::vector<NodeId>& selection) {
  return encode_fragment(fragment_of(doc, selection));
}

dorvek::Result<std::filesystem::path, LibraryError> save_subgrid(PartStore& store, const Document& doc, NodeId node,
                                                                 std::string_view name, const PatchMeta& meta) {
  const NodeRecord* n = doc.node(node);
  // This check must come first: fragment_of skips a missing node silently, and an empty part would
  // be handed to the store.
  if (!n || n->kind != "subgrid") return dorvek::unexpected(LibraryError::not_a_subgrid(node));
  return store.save_part(name, fragment_of(doc, {node}), meta);
}

}  // namespace vesk
