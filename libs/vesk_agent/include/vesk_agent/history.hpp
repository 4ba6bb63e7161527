#pragma once
// The shared undo history as the agent reads it: `op_summary`, the one-line text of a primitive
// document operation that the change feed lists, and the change feed's cursors.
//
// A cursor names a history node and the history it belongs to: the host's history epoch (how many
// times the live history was replaced, by a loaded patch or a replaced document) times 2^32 plus
// the node id. Epoch 0 gives the plain node id. A cursor of another epoch no longer names anything
// in the live tree, whatever its node number.

#include <cstdint>
#include <optional>
#include <string>

#include "vesk_contract/op.hpp"

namespace vesk::agent {

// "connect 3:1 -> 4:2", "set param 7:0.2 0.5 -> 1", …; nothing for the two id allocations.
std::optional<std::string> op_summary(const DocOp& op);

struct HistoryCursor {
  uint64_t epoch = 0;
  uint64_t node = 0;
  bool operator==(const HistoryCursor&) const = default;
};

inline uint64_t encode_cursor(HistoryCursor c) { return (c.epoch << 32) | (c.node & 0xffffffffu); }
inline HistoryCursor decode_cursor(uint64_t cursor) { return HistoryCursor{cursor >> 32, cursor & 0xffffffffu}; }

}  // namespace vesk::agent
