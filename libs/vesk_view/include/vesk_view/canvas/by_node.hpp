#pragma once
// Values kept by block from frame to frame, in a vector indexed by the node's slot index: a lookup
// is one index with no hashing, and the blocks of a scope, drawn in ascending id order, walk it in
// order. Each entry holds its node's generation, so a slot a later node reuses does not answer for
// the node that had it before.
//
// GUI thread; a plain value.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "vesk_contract/id.hpp"

namespace vesk::editor::canvas {

template <class T>
class ByNode {
 public:
  // The node's value, or none.
  T* find(NodeId node) {
    if (node.index >= slots_.size()) return nullptr;
    Slot& slot = slots_[node.index];
    return slot.held && slot.generation == node.generation ? &slot.value : nullptr;
  }
  bool contains(NodeId node) { return find(node) != nullptr; }

  // The node's value, a new default one when it had none.
  T& operator[](NodeId node) {
    if (node.index >= slots_.size()) slots_.resize(size_t{node.index} + 1);
    Slot& slot = slots_[node.index];
    if (!slot.held || slot.generation != node.generation) {
      if (!slot.held) ++size_;
      slot.value = T{};
      slot.held = true;
      slot.generation = node.generation;
    }
    return slot.value;
  }

  // How many nodes hold a value.
  size_t size() const { return size_; }

  // Drops the value of every node for which `drop(node, value)` answers true.
  template <class Drop>
  void erase_if(Drop&& drop) {
    for (size_t i = 0; i < slots_.size(); ++i) {
      Slot& slot = slots_[i];
      if (!slot.held || !drop(NodeId(static_cast<uint32_t>(i), slot.generation), std::as_const(slot.value))) continue;
      slot = Slot{};
      --size_;
    }
  }

  void clear() {
    slots_.clear();
    size_ = 0;
  }

 private:
  struct Slot {
    T value{};
    uint32_t generation = 0;
    bool held = false;
  };
  std::vector<Slot> slots_;
  size_t size_ = 0;
};

}  // namespace vesk::editor::canvas
