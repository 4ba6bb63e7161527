#include "vesk_agent/host.hpp"

#include <algorithm>
#include <unordered_map>

namespace vesk::agent {

std::shared_ptr<const Document> DocumentHost::snapshot() {
  const std::unique_ptr<DocGuard> guard = document();
  return guard->builder().snapshot();
}

namespace {

// `index` and its live ancestors up to the root (or the first evicted link), `index` first.
std::vector<size_t> chain(const History::Tree& tree, size_t index) {
  std::vector<size_t> out;
  std::optional<size_t> at = index;
  while (at) {
    const auto* node = tree.node(*at);
    if (node == nullptr) break;
    out.push_back(*at);
    at = node->parent;
  }
  return out;
}

}  // namespace

HistoryPath path_between(const History& history, size_t from, size_t to) {
  HistoryPath path;
  if (from == to) return path;
  const std::vector<size_t> up = chain(history.tree(), from);
  const std::vector<size_t> down = chain(history.tree(), to);
  // Where each node of the second chain sits in it, so the walk up from the first point finds
  // the common ancestor in one pass.
  std::unordered_map<size_t, size_t> at_down;
  at_down.reserve(down.size());
  for (size_t i = 0; i < down.size(); ++i) at_down.emplace(down[i], i);
  for (size_t i = 0; i < up.size(); ++i) {
    const auto found = at_down.find(up[i]);
    if (found == at_down.end()) continue;
    const auto meet = down.begin() + static_cast<std::ptrdiff_t>(found->second);
    path.undone.assign(up.begin(), up.begin() + static_cast<std::ptrdiff_t>(i));
    path.applied.assign(std::make_reverse_iterator(meet), down.rend());
    return path;
  }
  path.undone = {from};
  path.applied = {to};
  path.connected = false;
  return path;
}

std::vector<DocOp> path_ops(const History& history, const HistoryPath& path) {
  std::vector<DocOp> ops;
  const auto append = [&](size_t index) {
    if (const TransactionRecord* entry = history.entry(index))
      ops.insert(ops.end(), entry->ops.begin(), entry->ops.end());
  };
  for (size_t index : path.undone) append(index);
  for (size_t index : path.applied) append(index);
  return ops;
}

}  // namespace vesk::agent
