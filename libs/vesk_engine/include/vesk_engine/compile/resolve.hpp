#pragma once
// Resolution: the first stages of every compile. The document is flattened, its latency measured,
// every module looked up in the registry once, its ports, patch outputs and inputs indexed by flat
// position, and its cables turned into input tables and successor lists; or the first refusal
// met is returned and nothing of the attempt survives. Control thread only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_engine/compile/error.hpp"
#include "vesk_engine/graph/context.hpp"
#include "vesk_engine/graph/flatten.hpp"
#include "vesk_engine/graph/island.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::compile {

// Where a port sits: its module's flat index and its ordinal among that module's inputs or
// outputs (counted apart, in port-table order).
struct PortRef {
  size_t module = 0;
  size_t ordinal = 0;
  bool output = false;
  bool operator==(const PortRef&) const = default;
};

// The flat graph with everything later stages look up by flat index. Borrows the document.
struct Resolved {
  graph::FlatGraph flat;
  std::vector<const ModuleSpec*> specs;
  std::vector<Cut> cuts;
  std::vector<uint8_t> terminal;     // role is `Terminal`
  std::vector<uint8_t> plays_notes;
  std::vector<graph::VoiceRole> roles;
  std::vector<size_t> outputs;        // patch outputs, in the flat graph's output order
  std::vector<std::string> output_names;  // their root port names ("" when the root lacks one)
  std::vector<uint8_t> is_output;
  std::vector<size_t> inputs;         // patch inputs, the same way
  std::vector<std::string> input_names;
  std::unordered_map<NodeId, size_t> index;
  std::unordered_map<PortId, PortRef> ports;
  std::unordered_map<size_t, size_t> input_of;  // patch input module → position in `inputs`
  uint32_t latency = 0;                          // the patch latency in frames
};

// One cable into one input.
struct Source {
  PortId port;        // the source output
  float amount = 1;   // the flat cable's depth
  uint32_t cable = 0; // its position in the flat graph's edges
  bool operator==(const Source&) const = default;
};

// What the cables say.
struct Graph {
  graph::Successors voice_successors;  // per module, over its voice-carrying outputs, per cable
  graph::Successors successors;        // per module, over its outputs that are not data ports
  std::map<std::pair<size_t, size_t>, std::vector<Source>> cable_inputs;  // (module, input) → sources
  std::unordered_set<PortId> data_ports;

  // The sources cabled into one input (empty when none).
  const std::vector<Source>& sources(size_t module, size_t input) const;
};

struct Resolution {
  Resolved resolved;
  Graph graph;
};

// Resolves a document, or returns the first refusal: an unmapped boundary block, then unknown
// kinds and mismatched port tables in flat order, a missing patch output, then dangling and
// backward cables in cable order.
dorvek::Result<Resolution, CompileError> resolve(const Document& doc, const Registry& registry,
                                                 const CompileOptions& options);

}  // namespace vesk::compile
