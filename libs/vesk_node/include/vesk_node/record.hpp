#pragma once
// Reading a document's node records against the kind descriptions: the record's values as the
// lightweight views the module specs take, and the record-level forms of the ModuleSpec operations.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vesk_contract/node_record.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_node/spec.hpp"

namespace vesk {

// The record's knob values (names borrowed from the record).
std::vector<ParamEntry> param_entries(const NodeRecord& node);
std::vector<ParamEntry> param_entries(const std::vector<ParamValue>& params);
// The record's live arrays (values borrowed from the record).
std::vector<ArrayEntry> array_entries(const std::vector<ArrayValue>& arrays);

// The knob as it stands on the node (`KnobSpec::on` over the node's stored values).
KnobSpec knob_on(const KnobSpec& knob, const NodeRecord& node);

// How many tail ports the node has, or nothing when its ports do not fit the kind.
std::optional<size_t> tail_len(const ModuleSpec& spec, const VariadicSpec* tail, const NodeRecord& node);

// The fader knobs of the node's tail lanes.
std::vector<const KnobSpec*> fader_knobs(const ModuleSpec& spec, const VariadicSpec& tail,
                                         const NodeRecord& node);

// The note capacity to reserve for this note-lane control of the node: its live lane and the lane
// of each pattern slot, the largest count of playable notes rounded up to a power of two within
// 128..4096 (128 when the node holds no lane for the control).
NoteReservation note_reservation(const ArraySpec& spec, const NodeRecord& node);

// `ModuleSpec::carried_across_sync` over the node's stored values.
std::optional<std::pair<uint16_t, float>> carried_across_sync(const ModuleSpec& spec,
                                                              const NodeRecord& node,
                                                              uint16_t switch_control,
                                                              float new_switch_value, float tempo_bpm);

}  // namespace vesk
