#pragma once
// What a committed transaction means for the running patch. The editor reads these effects after
// undo, redo, agent edits and block edits, and turns them into live value messages, or into one
// recompile when `structural` is set.

#include <span>
#include <vector>

#include "vesk_contract/id.hpp"
#include "vesk_contract/op.hpp"

namespace vesk::editor {

// Every list keeps the order the operations were journaled in, repeats included.
struct TxEffects {
  std::vector<ParamRef> params;   // the knob of every SetParamValue
  std::vector<ParamRef> arrays;   // the lane of every SetArrayValues and SetSequence
  std::vector<ParamRef> samples;  // the slot of every SetSample
  std::vector<NodeId> mutes;      // the block of every SetMuted
  std::vector<NodeId> patterns;   // the block of every SelectPattern
  std::vector<Edge> edges;        // the cable of every SetEdgeAmount
  bool structural = false;        // an operation that changes what is compiled
  bool operator==(const TxEffects&) const = default;
};

// One pass over the operations; looks nothing up and allocates only the six lists. The cosmetic
// kinds (SetPosition, SetName, SetPortName, SetParamName, SetColor, SetPatternName) leave no
// trace; every kind that is neither cosmetic nor listed above sets `structural`.
TxEffects tx_effects(std::span<const DocOp> ops);

}  // namespace vesk::editor
