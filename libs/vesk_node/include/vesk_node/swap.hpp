#pragma once
// Kind swap, the pure part: which kind pairs may be swapped in place, how the ports and params of
// the old kind map onto the new one, and how well a new kind fits as a replacement. Carrying out a
// swap (moving cables, copying knob values, the report and the undo entry) is the edit layer's.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_node/spec.hpp"

namespace vesk {

// How an old kind A maps onto a new kind B. Port indices are positions in the kinds' port
// lists; params are control ids.
struct KindMatch {
  std::vector<std::pair<size_t, size_t>> ports;      // paired by equal name and direction
  std::vector<std::pair<size_t, size_t>> rescued;    // primary-path ports paired across names
  std::vector<size_t> dropped_ports;                 // A's ports without a counterpart, ascending
  std::vector<size_t> new_ports;                     // B's ports nothing maps onto, ascending
  std::vector<std::pair<uint16_t, uint16_t>> params; // paired by equal name
  std::vector<uint16_t> dropped_params;              // in A's order
  std::vector<uint16_t> new_params;                  // in B's order
  bool operator==(const KindMatch&) const = default;
};

// Why two kinds cannot be swapped, or nothing when they can.
std::optional<std::string_view> swappable(std::string_view a, std::string_view b);

// The mapping by names, with the primary input and output rescued across names.
KindMatch match_kinds(const ModuleSpec& a, const ModuleSpec& b);

// Whether a cable touches the old node's port of this name and direction.
using CabledPort = std::function<bool(std::string_view name, PortDir dir)>;

// The mapping by names, with the rescues following the node's cables: a cabled port of A goes to
// B's primary port of its direction.
KindMatch match_kinds_with_cables(const ModuleSpec& a, const ModuleSpec& b, const CabledPort& cabled);
// The same for a node of a document: a port is cabled when an edge has it at either end.
KindMatch match_kinds_with_cables(const ModuleSpec& a, const ModuleSpec& b, const Document& doc,
                                  NodeId node);

// How well B replaces A, 0..100: ports 50, params 20, category 20, primary signals 10.
uint8_t swap_compatibility(const ModuleSpec& a, const ModuleSpec& b);

}  // namespace vesk
