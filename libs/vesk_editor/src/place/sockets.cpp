// The frame's socket table: sorted entries, a slot per port index.

#include <algorithm>
#include <stdexcept>

#include "vesk_editor/place/insert.hpp"

namespace vesk::editor::place {

const Socket& SocketTable::at(PortId port) const {
  const size_t k = position(port);
  if (k == entries_.size()) throw std::out_of_range("no socket drawn for port " + port.text());
  return entries_[k].second;
}

size_t SocketTable::searched(PortId port) const {
  const auto k = std::lower_bound(entries_.begin(), entries_.end(), port,
                                  [](const value_type& e, PortId p) { return e.first < p; });
  return k != entries_.end() && k->first == port ? static_cast<size_t>(k - entries_.begin()) : entries_.size();
}

std::pair<SocketTable::iterator, bool> SocketTable::insert(PortId port, const Socket& socket, bool assign) {
  // After the last entry (the usual case), else where the order puts it.
  size_t k = entries_.size();
  if (!entries_.empty() && !(entries_.back().first < port)) {
    if (const size_t found = position(port); found != entries_.size()) {
      if (assign) entries_[found].second = socket;
      return {begin() + found, false};
    }
    k = static_cast<size_t>(std::lower_bound(entries_.begin(), entries_.end(), port,
                                             [](const value_type& e, PortId p) { return e.first < p; }) -
                            entries_.begin());
  }
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(k), value_type{port, socket});
  // The entries after it moved one on; an index's slot follows its first entry (walked from the
  // end, so that a slot moved on is not taken for the next entry's).
  for (size_t later = entries_.size() - 1; later > k; --later) {
    const uint32_t index = entries_[later].first.index;
    if (index < kIndexed && first_[index] == later) first_[index] = static_cast<uint32_t>(later + 1);
  }
  if (port.index < kIndexed) {
    if (first_.size() <= port.index) first_.resize(static_cast<size_t>(port.index) + 1, 0);
    uint32_t& slot = first_[port.index];
    if (slot == 0 || slot - 1 > k) slot = static_cast<uint32_t>(k + 1);
  }
  return {begin() + k, true};
}

size_t SocketTable::erase(PortId port) {
  const size_t k = position(port);
  if (k == entries_.size()) return 0;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(k));
  // The entries after it moved one back.
  for (size_t later = k; later < entries_.size(); ++later) {
    const uint32_t index = entries_[later].first.index;
    if (index < kIndexed && first_[index] == later + 2) first_[index] = static_cast<uint32_t>(later + 1);
  }
  // Its index's slot, when it was that index's first: now the next of that index, or none.
  if (port.index < kIndexed && first_[port.index] == k + 1 &&
      !(k < entries_.size() && entries_[k].first.index == port.index))
    first_[port.index] = 0;
  return 1;
}

void SocketTable::clear() {
  for (const value_type& e : entries_)
    if (e.first.index < kIndexed) first_[e.first.index] = 0;
  entries_.clear();
}

}  // namespace vesk::editor::place
