#pragma once
// Latency analysis: how many frames a module's output trails the patch inputs, summed along the
// slowest path of the flat graph, with every feedback loop counted once up to its delay. It only
// measures; it changes nothing. Control thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_engine/graph/flatten.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::graph {

struct Latency {
  std::vector<uint32_t> total;  // per flat module: frames at its output
  std::vector<uint32_t> own;    // per flat module: frames its own kind adds
  std::vector<std::pair<size_t, size_t>> links;  // (source, destination), one per counted cable
  std::vector<uint8_t> opens;   // per flat module: its kind opens a feedback loop
  std::vector<size_t> exits;    // the patch outputs' flat indices, in output order
  std::unordered_map<NodeId, size_t> index;                 // every flat module
  std::unordered_map<NodeId, std::vector<size_t>> subgrids;  // shell → every module below it

  // A block's latency: a module's total, a shell's largest total among its members' exits;
  // nothing for a shell without members or any other id.
  std::optional<uint32_t> node(NodeId id) const;
  // The patch latency: the largest total among `exits`, 0 without outputs.
  uint32_t grid() const;
  // The members whose signal leaves the group (a link to a non-member), ascending; the members
  // themselves when none does.
  std::vector<size_t> exits_of(std::span<const size_t> members) const;
};

// Flattens the document and measures it.
Latency of_document(const Document& doc, const Registry& registry);
Latency of_flat(const FlatGraph& flat, const Registry& registry);

// "12 ms", "2.7 ms", "1 frame", "3 frames".
std::string label(uint32_t frames, float sample_rate);

// Accumulates `own` along the links in dependency order, cutting each loop at a module that opens
// it. Modules on an uncut loop (and downstream of one) keep their own latency.
std::vector<uint32_t> propagate(const std::vector<std::pair<size_t, size_t>>& links, size_t count,
                                const std::vector<uint32_t>& own, const std::vector<uint8_t>& opens);

}  // namespace vesk::graph
