#pragma once
// The keys by which a new plan's module objects find their predecessors in the running plan, so
// that a recompile keeps oscillator phases, delay lines and envelopes. A key names the module,
// hashes its kind id, and condenses everything structural about it into one number: a module of
// the same kind at the same id keeps its old object when the structure hashes match, and is handed
// the old object to take over what fits when they differ. Both hashes are SipHash-1-3 with the zero
// key over little-endian bytes, so they are equal in every process and on every run. Control
// thread only.

#include <cstdint>
#include <string_view>

#include "vesk_contract/id.hpp"
#include "vesk_contract/node_record.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_node/spec.hpp"

namespace vesk::compile {

struct NodeKey {
  NodeId node;
  uint64_t kind = 0;       // `kind_hash` of the module's kind id
  uint64_t structure = 0;  // `structure_hash` of the module
  bool operator==(const NodeKey&) const = default;
};

// The hash of a kind id: its bytes followed by one byte 0xFF.
uint64_t kind_hash(std::string_view kind);

// Everything structural about a module: each structural knob in port order (its control as 2 bytes,
// then the record's value, or the knob's default when the record holds none, as a 32-bit float),
// then each note lane reserving more than 128 notes in declaration order (its control as 2 bytes,
// then the reservation as 8). 0 when nothing was written.
uint64_t structure_hash(const ModuleSpec& spec, const Registry& registry, const NodeRecord& record);

// The key of a module object.
NodeKey node_key(NodeId node, const ModuleSpec& spec, const Registry& registry, const NodeRecord& record);

}  // namespace vesk::compile
