/*
 * Holds the selected nodes in the order they were picked, with a set beside the list for quick
 * membership tests, and at most one cable; each change must update the list and the set together.
 */
#include "vesk_editor/editor/selection.hpp"

#include <algorithm>

namespace vesk::editor {

void Selection::clear() {
  order_.clear();
  members_.clear();
  cable.reset();
}

void Selection::set_nodes(std::span<const NodeId> nodes) { set_nodes(nodes, {}); }

// Base {1, 2} with hits {2, 3} gives 1, 2, 3.
void Selection::set_nodes(std::span<const NodeId> base, std::span<const NodeId> hits) {
  order_.clear();
  members_.clear();
  cable.reset();
  order_.reserve(base.size() + hits.size());
  for (const std::span<const NodeId> part : {base, hits})
    for (const NodeId node : part)
      if (members_.insert(node).second) order_.push_back(node);
}

void Selection::toggle(NodeId node) {
  if (members_.erase(node) != 0) {
    std::erase(order_, node);
    return;
  }
  cable.reset();
  members_.insert(node);
  order_.push_back(node);
}

bool Selection::retain_live(const Document& document, NodeId scope) {
  auto gone = [&](NodeId node) {
    const NodeRecord* record = document.node(node);
    return record == nullptr || record->owner != scope;
  };
  // The set is pruned first, while order_ still lists the nodes that are gone.
  for (const NodeId node : order_)
    if (gone(node)) members_.erase(node);
  bool changed = std::erase_if(order_, gone) != 0;
  if (cable && std::find(document.edges.begin(), document.edges.end(), *cable) == document.edges.end()) {
    cable.reset();
    changed = true;
  }
  return changed;
}

}  // namespace vesk::editor
