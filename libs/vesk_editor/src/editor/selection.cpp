#include "vesk_editor/editor/selection.hpp"

#include <algorithm>

namespace vesk::editor {

void Selection::clear() {
  order_.clear();
  members_.clear();
  cable.reset();
}

void Selection::set_nodes(std::span<const NodeId> nodes) {
  order_.clear();
  members_.clear();
  cable.reset();
  order_.reserve(nodes.size());
  for (const NodeId node : nodes)
    if (members_.insert(node).second) order_.push_back(node);
}

void Selection::retain_live(const Document& document, NodeId scope) {
  auto gone = [&](NodeId node) {
    const NodeRecord* record = document.node(node);
    return record == nullptr || record->owner != scope;
  };
  for (const NodeId node : order_)
    if (gone(node)) members_.erase(node);
  std::erase_if(order_, gone);
  if (cable && std::find(document.edges.begin(), document.edges.end(), *cable) == document.edges.end()) cable.reset();
}

}  // namespace vesk::editor
