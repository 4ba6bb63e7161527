#pragma once
// Retyping one block in place, computed without changing the document: the node's new content and
// the report of everything that could not be carried, and the ranked kinds a node can become.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_contract/report.hpp"

namespace vesk {

struct ModuleSpec;

// One entry of the swapped node's port table: an existing port kept (with its cables), or a new
// one that gets a fresh id when the plan is applied.
struct SwapPort {
  std::string name;
  PortDir dir = PortDir::Input;
  std::optional<PortId> id;
  bool operator==(const SwapPort&) const = default;
};

// The complete new content of a swapped node.
struct SwapPlan {
  std::vector<SwapPort> ports;  // declared ports, then tail ports
  std::vector<PortId> removed_ports;
  std::vector<ParamValue> params;  // declared knobs, then tail knobs
  std::vector<ArrayValue> arrays;
  std::vector<NoteLaneValue> notes;
  std::vector<SequenceValue> sequences;
  std::vector<SampleValue> samples;
  std::vector<std::pair<uint8_t, std::optional<ParamRef>>> macros;  // slot rewrites, nothing clears
  SwapReport report;
  std::string name;
};

// A kind a node could become, with what the swap would cost.
struct SwapCandidate {
  SwapReport report;
  const ModuleSpec* spec = nullptr;
  uint8_t compatibility = 0;  // 0..100
};

// "1 note", "3 notes"; "1 step", "8 steps".
std::string held_notes(size_t n);
std::string held_steps(size_t n);

}  // namespace vesk
