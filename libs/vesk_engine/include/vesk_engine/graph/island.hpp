#pragma once
// Feedback loops of the flat graph: the strongly connected components, a module order around
// them, how each loop runs (once per block through a "block_delay", or frame by frame as an
// island closed by a one-frame delay), and the refusal of loops that cannot run. Nodes are flat
// indices. Every walk uses an explicit stack, so chains of any length are safe. Control thread only.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_engine/graph/flatten.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::graph {

// Per module, the flat indices its cables lead to, one entry per cable (duplicates allowed).
using Successors = std::vector<std::vector<size_t>>;

// One step of the module order.
struct Component {
  enum class Kind : uint8_t {
    Single,     // one module on no loop; runs once per block
    Island,     // runs frame by frame, every member per frame in `order`
    BlockLoop,  // runs once per block each, in `order`; every loop passes a "block_delay"
  };
  Kind kind = Kind::Single;
  std::vector<size_t> order;   // the members (one for `Single`)
  std::vector<size_t> delays;  // `Island`: the members whose cut is unit or block, in order

  bool operator==(const Component&) const = default;
};

// Why a loop cannot run.
struct Refusal {
  enum class Kind : uint8_t {
    Cycle,   // `members`: the loop's component, ascending
    Coarse,  // `members`: the island in per-frame order; `node` runs at `granularity`
  };
  Kind kind = Kind::Cycle;
  std::vector<size_t> members;
  Granularity granularity;
  size_t node = 0;

  bool operator==(const Refusal&) const = default;
};

// Tarjan's algorithm: per module, its component id (the smallest flat index in the component).
std::vector<size_t> components_of(const Successors& successors, size_t count);

// The component ids in an order where each follows every component with a cable into it.
std::vector<size_t> condensation_order(const std::vector<size_t>& components, size_t count,
                                       const Successors& successors);

// The run order as components, or the first loop that cannot run. `cuts` per module.
dorvek::Result<std::vector<Component>, Refusal> schedule(const Successors& successors,
                                                         const std::vector<Cut>& cuts,
                                                         const Registry& registry,
                                                         const std::vector<FlatNode>& nodes);

// The modules' display names joined with ", ".
std::string join(const std::vector<size_t>& indices, const std::vector<FlatNode>& nodes);

// The user's text for a refusal.
std::string message(const Refusal& refusal, const std::vector<FlatNode>& nodes);

// A warning about the cost of running `frame_modules` modules once per sample, or nothing.
std::optional<std::string> budget_warning(size_t frame_modules, size_t largest_island, size_t voices);

// The output ports whose kind declares them data ports (a value about the module's data, such
// as the sampler's "duration"): cables from them neither close a loop nor carry latency.
std::unordered_set<PortId> document_data_ports(const std::vector<FlatNode>& nodes,
                                               const Registry& registry);

}  // namespace vesk::graph
