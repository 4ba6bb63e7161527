#pragma once
// Which blocks reach an audio output (the active set), and which cables carry signal into and out
// of the block in focus or the selection (the traced path). Both are walks over the document's
// cables, from the document alone (the active set walked again only when what it reads changed);
// a node is pushed only the first time it is reached, so feedback loops end.
//
// GUI thread, inside the editor's frame (any thread for the pure walks).

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_contract/id.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::editor::cables {

using NodeSet = std::unordered_set<NodeId>;

// The document's cables by the blocks they join, built once for a frame's walks.
struct CableIndex {
  std::unordered_map<NodeId, std::vector<NodeId>> feeders;  // a block: the owners of its cables' outputs
  std::unordered_map<NodeId, std::vector<NodeId>> fed;      // a block: the owners of its cables' inputs
  static CableIndex of(const Document& document);
};

// Every top-grid "audio_out" block and every block that feeds one; inside an active subgrid shell
// the walk goes on from its "port_out" and "audio_out" terminals.
NodeSet active_nodes(const Document& document);
NodeSet active_nodes(const Document& document, const CableIndex& index);

// The seeds and every block they are fed by (`upstream`), or that they feed (not `upstream`).
NodeSet path_through(std::span<const NodeId> seeds, const Document& document, bool upstream);
NodeSet path_through(std::span<const NodeId> seeds, const CableIndex& index, bool upstream);

struct Path {
  NodeSet upstream;
  NodeSet downstream;
  // The cable's input block feeds the focus, or its output block is fed by it; a port without an
  // owner counts as not found.
  bool traces(const Document& document, const Edge& cable) const;
};

// The path through the seeds, none without seeds.
std::optional<Path> path_of(std::span<const NodeId> seeds, const Document& document);

// What the active set was found from: the cables, and each block's kind, owner and ports (in the
// document's order) with the revision of its record they were read at.
struct ActiveSource {
  struct Block {
    NodeId id;
    uint64_t revision = 0;
    std::optional<NodeId> owner;
    std::string kind;
    std::vector<PortId> ports;
  };
  std::optional<uint64_t> writes;  // the builder's `writes` it was last checked at
  std::vector<Block> blocks;
  std::vector<Edge> edges;
};

// The frame's active set into `Editor::active`, walked again only when the document changed what
// the walk reads (`Editor::active_source`): not for a knob turned, a block moved or renamed.
void refresh_active(Editor& editor);
// The frame's path into `Editor::traced`: from the block that asked for its own path this frame,
// else from the selected blocks; none with neither.
void refresh_path(Editor& editor);

}  // namespace vesk::editor::cables
