#pragma once
// Subgrid flattening: the nested patch document becomes one flat graph of real modules joined by
// cables. Subgrid shells and their boundary blocks ("port_in", "port_out", and "audio_in" /
// "audio_out" inside a subgrid) disappear; every chain of cables through a boundary becomes one
// cable whose depth is the product of the depths along the chain. Control thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk_contract/document.hpp"

namespace vesk::graph {

// The part a block plays in flattening. The two terminal roles come first: a role at or after
// `Subgrid` is not a boundary terminal.
enum class FlatRole : uint8_t { ExitTerminal, EntryTerminal, Subgrid, Module };

// "port_out"/"port_in" are terminals anywhere; "audio_out"/"audio_in" only when nested;
// "subgrid" is a shell; everything else is a module.
FlatRole flat_role(std::string_view kind, bool nested);
// The same, nested when the owner is any shell but the root.
FlatRole flat_role(std::string_view kind, NodeId owner);

// One cable of the flat graph.
struct FlatEdge {
  std::vector<Edge> via;  // the document cables it stands for, outermost source first
  PortId from;            // the output the signal leaves
  PortId to;              // the input it enters
  float amount = 1.0f;    // product of the depths along `via`
  bool operator==(const FlatEdge&) const = default;
};

// One real module; its position in `FlatGraph::nodes` is its flat index.
struct FlatNode {
  NodeId id;
  const NodeRecord* record = nullptr;  // borrowed from the document
};

// The flattened patch. Borrows the document's records: it must not outlive the document.
struct FlatGraph {
  // The root's own modules in id order, then the subgrids' contents depth first, the subgrid
  // with the highest id first.
  std::vector<FlatNode> nodes;
  std::vector<FlatEdge> edges;
  // Per shell in the order met: every module nested anywhere below it, in walk order.
  std::vector<std::pair<NodeId, std::vector<NodeId>>> subgrids;
  // Root "audio_out" blocks with the root port they stand for, in root port order.
  std::vector<std::pair<PortId, NodeId>> outputs;
  // Root "audio_in" blocks, the same way.
  std::vector<std::pair<PortId, NodeId>> inputs;
  // Blocks whose exterior port does not resolve: root outputs, root inputs, then boundary blocks.
  std::vector<NodeId> unmapped;
};

// What splicing one boundary block does to an edge list (indices into the list before it).
struct Splice {
  std::vector<size_t> dropped;  // the cables that fed the boundary
  // Per cable that left the boundary: its replacements, one per feeding cable (empty: it goes).
  std::vector<std::pair<size_t, std::vector<FlatEdge>>> replaced;

  // Every affected index with its replacement (nothing for a dropped cable), highest index
  // first (stable), so a caller can edit a cable list from the end.
  std::vector<std::pair<size_t, std::optional<std::vector<FlatEdge>>>> descending() const;
};

// Flattens a document. Never fails: unresolvable boundaries go to `unmapped`, and cables to
// ports of no module stay for the caller to refuse. Never recurses, so any nesting depth is safe.
FlatGraph flatten(const Document& doc);

// The splice of one boundary block: `exterior` is the shell port it stands for, `own` its own
// port (the first of its table).
Splice splice_terminal(const std::vector<FlatEdge>& edges, bool entry, PortId exterior, PortId own);

}  // namespace vesk::graph
