/*
 * Adapts stored node records to functions that work on plain entries. The wrappers flatten the
 * record's parameters or arrays, or hand over its port entries, and pass the call on, so the rules
 * themselves stay with the callee. note_reservation does a little more and first gathers the lanes
 * to be covered.
 */
#include "vesk_node/record.hpp"

namespace vesk {

std::vector<ParamEntry> param_entries(const std::vector<ParamValue>& params) {
  std::vector<ParamEntry> out;
  out.reserve(params.size());
  for (const ParamValue& p : params) out.push_back({p.name, p.value, p.control.value});
  return out;
}

std::vector<ParamEntry> param_entries(const NodeRecord& node) { return param_entries(node.params); }

std::vector<ArrayEntry> array_entries(const std::vector<ArrayValue>& arrays) {
  std::vector<ArrayEntry> out;
  out.reserve(arrays.size());
  for (const ArrayValue& a : arrays) out.push_back({a.control.value, a.values});
  return out;
}

// Gives the knob as this node has it now, because the range can depend on a sync switch among the
// node's own parameters.
KnobSpec knob_on(const KnobSpec& knob, const NodeRecord& node) {
  const auto params = param_entries(node);
  return knob.on(params);
}

std::optional<size_t> tail_len(const ModuleSpec& spec, const VariadicSpec* tail, const NodeRecord& node) {
  return spec.tail_len(tail, node.ports.entries);
}

std::vector<const KnobSpec*> fader_knobs(const ModuleSpec& spec, const VariadicSpec& tail,
                                         const NodeRecord& node) {
  return fader_knobs(spec, tail, node.ports.entries);
}

NoteReservation note_reservation(const ArraySpec& spec, const NodeRecord& node) {
  const ControlId control{spec.control};
  // Covers the node's current lane for this control and also the lanes its stored pattern slots
  // hold for it.
  std::vector<const NoteLane*> lanes;
  lanes.push_back(node.note_lane(control));
  for (const PatternSlot& slot : node.patterns)
    for (const NoteLaneValue& v : slot.notes)
      if (v.control == control) {
        lanes.push_back(&v.lane);
        // Leaves the inner loop only: one lane is taken per slot, and the next slot is still
        // searched.
        break;
      }
  return note_reservation_of(lanes);
}

std::optional<std::pair<uint16_t, float>> carried_across_sync(const ModuleSpec& spec,
                                                              const NodeRecord& node,
                                                              uint16_t switch_control,
                                                              float new_switch_value, float tempo_bpm) {
  const auto params = param_entries(node);
  return spec.carried_across_sync(params, switch_control, new_switch_value, tempo_bpm);
}

}  // namespace vesk
