#include "vesk_agent/host.hpp"

#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>

namespace vesk::agent {

std::shared_ptr<const Document> DocumentHost::snapshot() {
  const std::unique_ptr<DocGuard> guard = document();
  return guard->builder().snapshot();
}

HistoryPath path_between(const History& history, size_t from, size_t to) {
  HistoryPath path;
  if (from == to) return path;
  const History::Tree& tree = history.tree();
  // The two points climb towards the root in turn, each node passed remembered with its place on
  // its side's climb. The first node one side reaches that the other has passed is the lowest
  // common ancestor, found after as many steps as the points lie below it, however deep they lie in
  // the tree (a release after one edit looks at two nodes, not at the whole history). A climb ends
  // at the root or at the first link that names no live node; a point that is no live node does
  // not climb at all.
  struct Climb {
    std::optional<size_t> at;
    std::vector<size_t> passed;
    std::unordered_map<size_t, size_t> place;
  };
  const auto start = [&](size_t index) {
    Climb c;
    if (tree.node(index) != nullptr) c.at = index;
    return c;
  };
  Climb up = start(from);
  Climb down = start(to);
  // One step of `mine`; where it met `other` (the place on each climb), if it did.
  const auto step = [&](Climb& mine, const Climb& other) -> std::optional<std::pair<size_t, size_t>> {
    const size_t node = *mine.at;
    mine.passed.push_back(node);
    mine.place.emplace(node, mine.passed.size() - 1);
    mine.at = tree.node(node)->parent;
    if (mine.at && tree.node(*mine.at) == nullptr) mine.at.reset();
    if (const auto hit = other.place.find(node); hit != other.place.end())
      return std::pair{mine.passed.size() - 1, hit->second};
    return std::nullopt;
  };
  // The path once the climbs meet at `up.passed[at_up]` (== `down.passed[at_down]`).
  const auto met = [&](size_t at_up, size_t at_down) {
    path.undone.assign(up.passed.begin(), up.passed.begin() + static_cast<std::ptrdiff_t>(at_up));
    path.applied.assign(std::make_reverse_iterator(down.passed.begin() + static_cast<std::ptrdiff_t>(at_down)),
                        down.passed.rend());
    return path;
  };
  while (up.at || down.at) {
    if (up.at) {
      if (const auto m = step(up, down)) return met(m->first, m->second);
    }
    if (down.at) {
      if (const auto m = step(down, up)) return met(m->second, m->first);
    }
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
