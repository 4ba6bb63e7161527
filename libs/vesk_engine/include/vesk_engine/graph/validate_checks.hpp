#pragma once
// The checks validation runs, in its order: the nodes one by one, the stored cables, the root
// output and the macro slots, then the flat graph, which ends with the dead-path analysis.
// Each appends its findings to the caller's list.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk_engine/graph/flatten.hpp"
#include "vesk_engine/graph/island.hpp"
#include "vesk_engine/graph/validate.hpp"

namespace vesk::graph::validate {

// A block's display name as a quoted string literal.
std::string quoted_name(std::string_view name);
// The quoted display name when it begins with the kind id, else the kind id, a space and the
// quoted name: vca "Amp", but just "vca 2".
std::string label(const NodeRecord& record);

namespace nodes {
void check_nodes(const Document& doc, const Registry& registry, Diagnostics& out);
}  // namespace nodes

namespace edges {
void check_edges(const Document& doc, Diagnostics& out);
void check_audio_out(const Document& doc, Diagnostics& out);
void check_macros(const Document& doc, Diagnostics& out);
}  // namespace edges

// Each port of a flat module: its flat index and direction.
struct PortSlot {
  size_t module = 0;
  PortDir dir = PortDir::Input;
};
using PortTableIndex = std::unordered_map<PortId, PortSlot>;
using CablePorts = std::vector<std::pair<PortId, PortId>>;

namespace flat {
void check_flat_graph(const Document& doc, const Registry& registry, Diagnostics& out);
// The first flat cable from module `from` to module `to`, in flat cable order.
std::optional<Edge> first_edge_between(const CablePorts& cables, const PortTableIndex& ports, size_t from,
                                       size_t to);
}  // namespace flat

namespace deadpath {

// Why an input can only be zero, in this order.
enum class ZeroCause : uint8_t { Unpatched, KnobAtZero, DepthZero, SourcesSilent };

// One flat cable into an input: the source module and the cable's depth.
struct Incoming {
  PortId input;
  size_t source = 0;
  float depth = 1.0f;
};

// Why the input (with its declaration) is always zero, or nothing when it can carry a signal.
// `incoming` is sorted by input port.
std::optional<ZeroCause> zero_cause(const NodeRecord& record, PortId input, const PortSpec& decl,
                                    const std::vector<Incoming>& incoming, const std::vector<uint8_t>& alive);
// The remedy text of a dead input.
std::string local_reason(const PortSpec& decl, ZeroCause cause);

void check(const Document& doc, const Registry& registry, const std::vector<FlatNode>& modules,
           const CablePorts& cables, const PortTableIndex& ports, const Successors& successors,
           Diagnostics& out);

}  // namespace deadpath

}  // namespace vesk::graph::validate
