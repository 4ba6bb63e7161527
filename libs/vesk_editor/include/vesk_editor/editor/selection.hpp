#pragma once
// The selected blocks of the current scope, in the order they were selected, with a set for
// membership, and the selected cable. Held by the editor; the canvas extends what it does.

#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_contract/id.hpp"

namespace vesk::editor {

class Selection {
 public:
  // The selected blocks in order.
  const std::vector<NodeId>& nodes() const { return order_; }
  bool contains(NodeId node) const { return members_.contains(node); }
  bool empty() const { return order_.empty() && !cable; }
  size_t size() const { return order_.size(); }

  // Nothing selected: no blocks, no cable.
  void clear();
  // The blocks become `nodes`, each once where it first appears, in the given order; the cable
  // is dropped.
  void set_nodes(std::span<const NodeId> nodes);
  // The same with `base` first, then `hits`.
  void set_nodes(std::span<const NodeId> base, std::span<const NodeId> hits);
  // A selected block is dropped, the others keeping their order; an unselected one is appended
  // and the cable dropped.
  void toggle(NodeId node);
  // Drops the blocks that no longer exist in the grid of `scope` (a grid's blocks are owned by
  // its shell; the top grid's by the root 0:0), and the cable when the document no longer holds
  // one between the same two ports. True when anything was dropped.
  bool retain_live(const Document& document, NodeId scope);

  std::optional<Edge> cable;  // the selected cable, if any

 private:
  std::vector<NodeId> order_;
  std::unordered_set<NodeId> members_;
};

}  // namespace vesk::editor
