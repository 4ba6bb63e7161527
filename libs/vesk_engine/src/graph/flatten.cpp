#include "vesk_engine/graph/flatten.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "dorvek_serial/fatal.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::graph {

FlatRole flat_role(std::string_view kind, bool nested) {
  if (kind == "subgrid") return FlatRole::Subgrid;
  const auto dir = kinds::boundary_dir(kind);
  // "port_in"/"port_out" are boundaries anywhere; the audio blocks only inside a subgrid.
  if (!dir || (!nested && !kind.starts_with("port_"))) return FlatRole::Module;
  return *dir == PortDir::Output ? FlatRole::ExitTerminal : FlatRole::EntryTerminal;
}

FlatRole flat_role(std::string_view kind, NodeId owner) { return flat_role(kind, owner != kRootId); }

std::vector<std::pair<size_t, std::optional<std::vector<FlatEdge>>>> Splice::descending() const {
  std::vector<std::pair<size_t, std::optional<std::vector<FlatEdge>>>> out;
  out.reserve(dropped.size() + replaced.size());
  for (size_t i : dropped) out.emplace_back(i, std::nullopt);
  for (const auto& [i, edges] : replaced) out.emplace_back(i, edges);
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  return out;
}

Splice splice_terminal(const std::vector<FlatEdge>& edges, bool entry, PortId exterior, PortId own) {
  const PortId fed = entry ? exterior : own;
  const PortId leaving = entry ? own : exterior;
  Splice s;
  std::vector<const FlatEdge*> sources;
  for (size_t i = 0; i < edges.size(); ++i) {
    if (edges[i].to != fed) continue;
    s.dropped.push_back(i);
    sources.push_back(&edges[i]);
  }
  for (size_t i = 0; i < edges.size(); ++i) {
    const FlatEdge& e = edges[i];
    if (e.from != leaving) continue;
    std::vector<FlatEdge> made;
    made.reserve(sources.size());
    for (const FlatEdge* src : sources) {
      FlatEdge n;
      n.from = src->from;
      n.to = e.to;
      n.amount = src->amount * e.amount;
      n.via.reserve(src->via.size() + e.via.size());
      n.via = src->via;
      n.via.insert(n.via.end(), e.via.begin(), e.via.end());
      made.push_back(std::move(n));
    }
    s.replaced.emplace_back(i, std::move(made));
  }
  return s;
}

namespace {

// The root's ports that audio blocks at the root stand for: (position, port, block) for every
// block of `kind` owned by the root, in id order; unresolved blocks go to `unmapped`.
std::vector<std::pair<PortId, NodeId>> root_terminals(const Document& doc, const NodeRecord& root,
                                                      std::string_view kind,
                                                      std::vector<NodeId>& unmapped) {
  struct Kept {
    size_t position;
    PortId port;
    NodeId node;
  };
  std::vector<Kept> kept;
  for (const auto& [id, rec] : doc.nodes) {
    if (id == kRootId || rec.owner != kRootId || rec.kind != kind) continue;
    std::optional<PortTable::Found> entry;
    if (rec.terminal_port) entry = root.ports.entry_of(*rec.terminal_port);
    if (!entry) {
      unmapped.push_back(id);
      continue;
    }
    kept.push_back({entry->position, *rec.terminal_port, id});
  }
  // Stable, so two blocks on one root port keep their id order.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Kept& a, const Kept& b) { return a.position < b.position; });
  std::vector<std::pair<PortId, NodeId>> out;
  out.reserve(kept.size());
  for (const Kept& k : kept) out.emplace_back(k.port, k.node);
  return out;
}

struct Terminal {
  const NodeRecord* record;
  NodeId id;
  bool entry;
};

constexpr size_t kNoShell = std::numeric_limits<size_t>::max();

}  // namespace

FlatGraph flatten(const Document& doc) {
  const NodeRecord* root = doc.node(kRootId);
  DORVEK_ASSERT(root != nullptr, "every document holds its root");

  FlatGraph g;
  g.outputs = root_terminals(doc, *root, "audio_out", g.unmapped);
  g.inputs = root_terminals(doc, *root, "audio_in", g.unmapped);

  // Children of every owner in id order, gathered once so that the walk stays linear however
  // many shells there are. A node owned by itself or inside an ownership cycle is never reached
  // from the root and so never visited.
  std::map<NodeId, std::vector<NodeId>> children;
  for (const auto& [id, rec] : doc.nodes)
    if (id != kRootId && rec.owner) children[*rec.owner].push_back(id);

  // The walk: (shell, index of its `subgrids` entry or kNoShell for the root). `parent[k]` is the
  // entry of the shell enclosing entry k, so a module is added to every shell on its path.
  std::vector<size_t> parent;
  std::vector<Terminal> terminals;
  std::vector<std::pair<NodeId, size_t>> stack{{kRootId, kNoShell}};
  while (!stack.empty()) {
    const auto [shell, entry] = stack.back();
    stack.pop_back();
    const auto it = children.find(shell);
    if (it == children.end()) continue;
    const bool nested = shell != kRootId;
    for (NodeId id : it->second) {
      const NodeRecord& rec = doc.nodes.at(id);
      switch (flat_role(rec.kind, nested)) {
        case FlatRole::Subgrid:
          g.subgrids.emplace_back(id, std::vector<NodeId>{});
          parent.push_back(entry);
          stack.emplace_back(id, g.subgrids.size() - 1);
          break;
        case FlatRole::ExitTerminal:
          terminals.push_back({&rec, id, false});
          break;
        case FlatRole::EntryTerminal:
          terminals.push_back({&rec, id, true});
          break;
        case FlatRole::Module:
          g.nodes.push_back({id, &rec});
          for (size_t k = entry; k != kNoShell; k = parent[k]) g.subgrids[k].second.push_back(id);
          break;
      }
    }
  }

  g.edges.reserve(doc.edges.size());
  for (const Edge& e : doc.edges) g.edges.push_back({{e}, e.from, e.to, doc.edge_amount(e)});

  for (const Terminal& t : terminals) {
    if (t.record->ports.entries.empty() || !t.record->terminal_port) {
      g.unmapped.push_back(t.id);
      continue;
    }
    const PortId exterior = *t.record->terminal_port;
    const PortId own = t.record->ports.entries.front().id;
    Splice s = splice_terminal(g.edges, t.entry, exterior, own);

    const size_t n = g.edges.size();
    std::vector<uint8_t> dropped(n, 0);
    std::vector<size_t> replacement(n, kNoShell);
    for (size_t i : s.dropped) dropped[i] = 1;
    for (size_t k = s.replaced.size(); k-- > 0;) replacement[s.replaced[k].first] = k;  // first match

    std::vector<FlatEdge> rebuilt;
    rebuilt.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      if (dropped[i]) continue;
      if (replacement[i] != kNoShell) {
        for (FlatEdge& e : s.replaced[replacement[i]].second) rebuilt.push_back(std::move(e));
        continue;
      }
      rebuilt.push_back(std::move(g.edges[i]));
    }
    std::erase_if(rebuilt, [&](const FlatEdge& e) {
      return e.from == exterior || e.to == exterior || e.from == own || e.to == own;
    });
    g.edges = std::move(rebuilt);
  }
  return g;
}

}  // namespace vesk::graph
