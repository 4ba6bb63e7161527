#pragma once
// The branching undo history: every committed entry becomes a node whose parent is the position it
// was made from, so undoing and then editing again starts a new branch instead of discarding the
// undone work. Each node's active child is the branch that redo follows. The tree moves its owner's
// target between any two nodes through the owner's callbacks, keeps at most `bound` live entries by
// evicting the oldest leaves of abandoned branches, and has a saved form with a version test.
//
// Generic over the entry type T: an entry's label is `history_label(entry)` (found by argument-
// dependent lookup), its saved form `dorvek::serial::Serial<T>`. One owner serialises every call.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/json.hpp"
#include "dorvek_serial/result.hpp"

namespace dorvek::history {

inline constexpr size_t kDefaultBound = 1000;
// The saved form's version this build writes and reads, and its minor number (read, not compared).
inline constexpr uint64_t kFormatVersion = 1;
inline constexpr uint64_t kFormatMinor = 1;

// Why a saved history was refused; the text is the whole message:
// "saved history uses format version 2; this build reads version 1",
// "invalid saved history: current position 4 is no live node", ….
struct FormatError {
  std::string message;
  bool operator==(const FormatError&) const = default;
};

template <class T>
struct HistoryNode {
  std::optional<size_t> parent;   // absent only for the root
  std::optional<size_t> active;   // the child redo follows
  std::vector<size_t> children;   // live children in creation order (memory only)
  std::optional<T> tx;            // absent only for the root
};

// The saved form: one element per slot (null for an evicted one) and the current position.
template <class T>
struct HistoryNodeRepr {
  std::optional<uint64_t> parent;
  std::optional<T> tx;
  std::optional<uint64_t> active;
};
template <class T>
struct HistoryRepr {
  uint64_t version = kFormatVersion;
  uint64_t minor = kFormatMinor;
  std::vector<std::optional<HistoryNodeRepr<T>>> nodes;
  uint64_t current = 0;
};

template <class T>
class History {
 public:
  using Node = HistoryNode<T>;

  // A fresh tree: the root alone, current 0.
  explicit History(size_t bound = kDefaultBound) : bound_(bound) { nodes_.emplace_back(Node{}); }

  // Appends the entry as a child of the current node, makes it the active child and the current
  // node, then evicts while over the bound, handing each evicted entry to `evict(T&&)`. Returns the
  // new node's index.
  template <class Evict>
  size_t push(T entry, Evict&& evict) {
    const size_t parent = current_;
    Node n;
    n.parent = parent;
    n.tx = std::move(entry);
    nodes_.emplace_back(std::move(n));
    ++live_;
    const size_t index = nodes_.size() - 1;
    Node& p = live(parent);
    if (p.children.empty()) leaves_.erase(parent);
    p.children.push_back(index);
    leaves_.insert(index);
    p.active = index;
    current_ = index;
    evict_over_bound(index, evict);
    return index;
  }

  // Reverts the current entry with `revert(const T&)` and moves to the parent; returns the entry
  // undone, or nothing at the root.
  template <class Revert>
  const T* undo(Revert&& revert) {
    if (current_ >= nodes_.size() || !nodes_[current_]) return nullptr;
    Node& cur = *nodes_[current_];
    if (!cur.parent) return nullptr;
    DORVEK_ASSERT(cur.tx.has_value(), "a history node besides the root holds an entry");
    revert(*cur.tx);
    const size_t undone = current_;
    live(*cur.parent).active = undone;
    current_ = *cur.parent;
    return &*nodes_[undone]->tx;
  }

  // Applies the active child's entry with `apply(const T&)` and moves to it; returns the entry
  // redone, or nothing when there is no redo.
  template <class Apply>
  const T* redo(Apply&& apply) {
    if (current_ >= nodes_.size() || !nodes_[current_]) return nullptr;
    const std::optional<size_t> next = nodes_[current_]->active;
    if (!next) return nullptr;
    Node& child = live(*next);
    DORVEK_ASSERT(child.tx.has_value(), "a history node besides the root holds an entry");
    apply(*child.tx);
    current_ = *next;
    return &*child.tx;
  }

  // Moves to any live node: reverts up to the common ancestor, applies down to the target, and
  // leaves every node on the way as its parent's active child. False, changing nothing, when the
  // target is past the end or an empty slot.
  template <class Revert, class Apply>
  bool go_to(size_t target, Revert&& revert, Apply&& apply) {
    if (target >= nodes_.size() || !nodes_[target]) return false;
    const std::vector<size_t> up = ancestors(current_);
    const std::vector<size_t> down = ancestors(target);
    size_t common = 0;
    size_t common_at = down.size() - 1;
    for (size_t i = 0; i < down.size(); ++i) {
      if (std::find(up.begin(), up.end(), down[i]) != up.end()) {
        common = down[i];
        common_at = i;
        break;
      }
    }
    for (size_t n : up) {
      if (n == common) break;
      Node& node = live(n);
      revert(*node.tx);
      live(*node.parent).active = n;
    }
    for (size_t i = common_at; i-- > 0;) {
      Node& node = live(down[i]);
      apply(*node.tx);
      live(*node.parent).active = down[i];
    }
    current_ = target;
    return true;
  }

  // Labels along the redo path, the next redo first.
  std::vector<std::string> redo_labels() const {
    std::vector<std::string> out;
    std::optional<size_t> at = nodes_[current_]->active;
    while (at) {
      const Node& n = *nodes_[*at];
      out.emplace_back(history_label(*n.tx));
      at = n.active;
    }
    return out;
  }

  // Labels from the current node back towards the root, the current node's first.
  std::vector<std::string> undo_labels() const {
    std::vector<std::string> out;
    size_t at = current_;
    while (nodes_[at]->parent) {
      out.emplace_back(history_label(*nodes_[at]->tx));
      at = *nodes_[at]->parent;
    }
    return out;
  }

  // The entry of a node; nothing past the end, for an empty slot or for the root.
  const T* entry(size_t index) const {
    if (index >= nodes_.size() || !nodes_[index] || !nodes_[index]->tx) return nullptr;
    return &*nodes_[index]->tx;
  }

  // True when the root is the only live node.
  bool is_empty() const { return live_count() == 1; }
  size_t live_count() const { return live_; }
  size_t current() const { return current_; }
  size_t bound() const { return bound_; }
  // Slots in index order; an evicted slot is empty.
  const std::vector<std::optional<Node>>& nodes() const { return nodes_; }
  const Node* node(size_t index) const {
    return index < nodes_.size() && nodes_[index] ? &*nodes_[index] : nullptr;
  }
  // Indexes from `index` up to the root, `index` first.
  std::vector<size_t> ancestors(size_t index) const {
    std::vector<size_t> out;
    std::optional<size_t> at = index;
    while (at) {
      out.push_back(*at);
      at = live(*at).parent;
    }
    return out;
  }

  // ---- Saved form ----

  HistoryRepr<T> to_repr() const {
    HistoryRepr<T> r;
    r.current = current_;
    r.nodes.reserve(nodes_.size());
    for (const auto& slot : nodes_) {
      if (!slot) {
        r.nodes.emplace_back();
        continue;
      }
      r.nodes.push_back(HistoryNodeRepr<T>{slot->parent, slot->tx, slot->active});
    }
    return r;
  }

  // Verifies a saved form and builds the tree from it, with the default bound.
  static Result<History, FormatError> from_repr(HistoryRepr<T> r) {
    auto invalid = [](std::string detail) {
      return unexpected(FormatError{"invalid saved history: " + std::move(detail)});
    };
    if (r.version != kFormatVersion)
      return unexpected(FormatError{"saved history uses format version " + std::to_string(r.version) +
                                    "; this build reads version " + std::to_string(kFormatVersion)});
    const size_t count = r.nodes.size();
    auto is_live = [&](uint64_t i) { return i < count && r.nodes[i].has_value(); };
    auto active_ok = [&](size_t self, const HistoryNodeRepr<T>& n) {
      if (!n.active) return true;
      return is_live(*n.active) && r.nodes[*n.active]->parent == std::optional<uint64_t>(self);
    };
    auto redo_link = [](size_t self, uint64_t active) {
      return "node " + std::to_string(self) + "'s redo link (" + std::to_string(active) + ") is no child";
    };
    for (size_t i = 0; i < count; ++i) {
      if (!r.nodes[i]) continue;
      const HistoryNodeRepr<T>& n = *r.nodes[i];
      if (i == 0) {
        if (n.parent || n.tx) return invalid("the root sentinel carries a parent or ops");
      } else {
        if (!n.parent || !n.tx) return invalid("node " + std::to_string(i) + " is missing its parent or ops");
        if (*n.parent >= i || !is_live(*n.parent))
          return invalid("node " + std::to_string(i) + " has a broken parent link (" + std::to_string(*n.parent) + ")");
      }
      if (!active_ok(i, n)) return invalid(redo_link(i, *n.active));
    }
    if (!is_live(r.current)) return invalid("current position " + std::to_string(r.current) + " is no live node");
    if (count == 0 || !r.nodes[0]) return invalid("the tree has no root sentinel");

    History h(kDefaultBound);
    h.nodes_.clear();
    h.nodes_.reserve(count);
    for (auto& slot : r.nodes) {
      if (!slot) {
        h.nodes_.emplace_back();
        continue;
      }
      Node n;
      n.parent = slot->parent;
      n.active = slot->active;
      n.tx = std::move(slot->tx);
      h.nodes_.emplace_back(std::move(n));
    }
    for (size_t i = 0; i < count; ++i)
      if (h.nodes_[i] && h.nodes_[i]->parent) h.nodes_[*h.nodes_[i]->parent]->children.push_back(i);
    h.live_ = 0;
    for (size_t i = 0; i < count; ++i) {
      if (!h.nodes_[i]) continue;
      ++h.live_;
      if (i > 0 && h.nodes_[i]->children.empty()) h.leaves_.insert(h.leaves_.end(), i);
    }
    h.current_ = r.current;
    return h;
  }

 private:
  Node& live(size_t index) {
    DORVEK_ASSERT(index < nodes_.size() && nodes_[index].has_value(), "a history link names a live node");
    return *nodes_[index];
  }
  const Node& live(size_t index) const {
    DORVEK_ASSERT(index < nodes_.size() && nodes_[index].has_value(), "a history link names a live node");
    return *nodes_[index];
  }

  template <class Evict>
  void evict_over_bound(size_t fresh, Evict& evict) {
    while (live_ - 1 > bound_) {
      auto leaf = leaves_.begin();
      if (leaf != leaves_.end() && *leaf == fresh) ++leaf;
      if (leaf == leaves_.end()) return;  // one straight line: never trimmed
      const size_t victim = *leaf;
      leaves_.erase(leaf);
      Node gone = std::move(*nodes_[victim]);
      nodes_[victim].reset();
      --live_;
      Node& parent = live(*gone.parent);
      std::erase(parent.children, victim);
      if (parent.children.empty() && *gone.parent != 0) leaves_.insert(*gone.parent);
      if (parent.active == victim)
        parent.active = parent.children.empty() ? std::nullopt : std::optional<size_t>(parent.children.back());
      DORVEK_ASSERT(gone.tx.has_value(), "an evicted history node holds an entry");
      evict(std::move(*gone.tx));
    }
  }

  std::vector<std::optional<Node>> nodes_;
  size_t current_ = 0;
  size_t bound_ = kDefaultBound;
  // Kept with the slots, so that a push costs the same however many entries came and went before
  // it: the number of live slots (the root's included), and the live nodes besides the root that
  // have no children, the eviction candidates, oldest first.
  size_t live_ = 1;
  std::set<size_t> leaves_;
};

}  // namespace dorvek::history

// ---- JSON forms -------------------------------------------------------------------------------
//
// {"version":1,"minor":1,"nodes":[{"parent":null,"tx":null,"active":1},…],"current":1}. Reading
// checks "version" before anything else; in a node object a missing key reads as null.

namespace dorvek::serial {

template <class T>
struct Serial<history::HistoryNodeRepr<T>> {
  static history::HistoryNodeRepr<T> read(In in) {
    using R = history::HistoryNodeRepr<T>;
    static constexpr auto desc = record<R>("HistoryNodeRepr", "", field("parent", &R::parent),
                                           field("tx", &R::tx), field("active", &R::active));
    return read_record(in, desc);
  }
  static void write(Writer& w, const history::HistoryNodeRepr<T>& n) {
    w.begin_object();
    w.key("parent");
    Serial<std::optional<uint64_t>>::write(w, n.parent);
    w.key("tx");
    Serial<std::optional<T>>::write(w, n.tx);
    w.key("active");
    Serial<std::optional<uint64_t>>::write(w, n.active);
    w.end_object();
  }
};

template <class T>
struct Serial<history::HistoryRepr<T>> {
  static history::HistoryRepr<T> read(In in) {
    if (in.node.kind != JNode::Kind::Object) invalid_type(in, "struct HistoryRepr");
    const JNode* version = nullptr;
    const JNode* minor = nullptr;
    const JNode* nodes = nullptr;
    const JNode* current = nullptr;
    for (const auto& [key, value] : in.node.members) {
      const JNode** slot = key == "version" ? &version
                           : key == "minor" ? &minor
                           : key == "nodes" ? &nodes
                           : key == "current" ? &current
                                              : nullptr;
      if (!slot) continue;
      if (*slot) duplicate_field(value, key);
      *slot = &value;
    }
    history::HistoryRepr<T> r;
    if (!version) missing_field(in.node, "version");
    r.version = Serial<uint64_t>::read(in.at(*version));
    if (r.version != history::kFormatVersion)
      fail_on(*version, "saved history uses format version " + std::to_string(r.version) + "; this build reads version " +
           std::to_string(history::kFormatVersion));
    if (!nodes) missing_field(in.node, "nodes");
    if (!current) missing_field(in.node, "current");
    r.minor = minor ? Serial<uint64_t>::read(in.at(*minor)) : 0;
    r.nodes = Serial<std::vector<std::optional<history::HistoryNodeRepr<T>>>>::read(in.at(*nodes));
    r.current = Serial<uint64_t>::read(in.at(*current));
    return r;
  }
  static void write(Writer& w, const history::HistoryRepr<T>& r) {
    w.begin_object();
    w.key("version");
    w.uint(r.version);
    w.key("minor");
    w.uint(r.minor);
    w.key("nodes");
    Serial<std::vector<std::optional<history::HistoryNodeRepr<T>>>>::write(w, r.nodes);
    w.key("current");
    w.uint(r.current);
    w.end_object();
  }
};

// The tree reads through its saved form and its verification; a refused tree is a reader fault
// whose message is the history's own text.
template <class T>
struct Serial<history::History<T>> {
  static history::History<T> read(In in) {
    auto tree = history::History<T>::from_repr(Serial<history::HistoryRepr<T>>::read(in));
    if (!tree) fail_on(in.node, tree.error().message);
    return std::move(tree).value();
  }
  // Written slot by slot, without copying the entries.
  static void write(Writer& w, const history::History<T>& h) {
    w.begin_object();
    w.key("version");
    w.uint(history::kFormatVersion);
    w.key("minor");
    w.uint(history::kFormatMinor);
    w.key("nodes");
    w.begin_array();
    for (const auto& slot : h.nodes()) {
      if (!slot) {
        w.null();
        continue;
      }
      w.begin_object();
      w.key("parent");
      Serial<std::optional<uint64_t>>::write(w, to_u64(slot->parent));
      w.key("tx");
      if (slot->tx) Serial<T>::write(w, *slot->tx);
      else w.null();
      w.key("active");
      Serial<std::optional<uint64_t>>::write(w, to_u64(slot->active));
      w.end_object();
    }
    w.end_array();
    w.key("current");
    w.uint(h.current());
    w.end_object();
  }

 private:
  static std::optional<uint64_t> to_u64(std::optional<size_t> v) {
    return v ? std::optional<uint64_t>(*v) : std::nullopt;
  }
};

}  // namespace dorvek::serial
