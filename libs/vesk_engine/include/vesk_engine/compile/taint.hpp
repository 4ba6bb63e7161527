#pragma once
// The compile's voice stage: the voice contexts of the resolved graph, the seam check on every
// post module, and the size of every voice set within the voice budget. Control thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_engine/compile/error.hpp"
#include "vesk_engine/compile/resolve.hpp"
#include "vesk_engine/graph/context.hpp"
#include "vesk_node/keyboard.hpp"

namespace vesk::compile {

// One voice set as the plan will run it.
struct SetSpec {
  size_t terminal = 0;   // flat index of its terminal
  uint32_t slots = 0;    // voice slots to allocate
  VoiceConfig config;    // the terminal's voice settings
  bool gate_used = false;  // a cable leaves the terminal's "gate"
  bool operator==(const SetSpec&) const = default;
};

struct Taint {
  std::vector<graph::NodeContext> state;
  std::vector<uint8_t> per_voice;  // `Voice` of some set and not playing notes itself
  std::vector<SetSpec> sets;       // in set order
  std::vector<size_t> order;       // the sets in run order
  std::vector<size_t> phases;
  std::vector<PortId> poly_ports;  // ports carrying per-voice values, ascending, once each
  std::unordered_set<PortId> poly_set;
  size_t per_voice_count = 0;
  size_t total_slots = 0;  // 0 when no port carries per-voice values
};

// The voice stage, or `PolyIntoMono`, `SumIntoVoice` or `SeamPitch`.
dorvek::Result<Taint, CompileError> run(const Registry& registry, const CompileOptions& options,
                                        const Resolved& resolved, const Graph& graph);

// The sockets of one module: its inputs in port-table order with the modules cabled into them.
std::vector<graph::Socket> sockets_of(const Resolved& resolved, const Graph& graph, size_t module);

// The text of a seam refusal at `module` (`graph::seam_message` with the modules' names);
// `terminals` holds each set's terminal, in set order.
std::string seam_message(const graph::Seam& seam, const Resolved& resolved,
                         const std::vector<size_t>& terminals, size_t module);

}  // namespace vesk::compile
