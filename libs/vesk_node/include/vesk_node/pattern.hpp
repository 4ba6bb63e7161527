#pragma once
// Pattern lanes: between the step arrays and note lanes of a sequencer-like node and the lanes of a
// sequence document. A node's arrays become `SeqLane`s when a pattern is saved or shown; a document
// lands on a node's arrays and note lanes as edit commands when it is loaded, dropped or pasted, and
// the registry is searched for the kind that hosts it best. Also the sampling of a lane's sequence
// at a step or a cycle position for the sequencer kinds and the editor's views.
//
// Everything is pure: inputs are borrowed, results are new values. Results that can partly fail
// come with a list of warnings, so one bad lane never stops the others.
//
// Lanes built here are metrical, in natural space, without bars; bipolar when the array's `min` is
// below 0; their role is the array's (`role_named`), cv when it has none; resolution at least 1.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/command.hpp"
#include "vesk_contract/node_record.hpp"
#include "vesk_contract/sequence_doc.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_node/spec.hpp"

namespace vesk {

// The role an array's name gives it: "pitch", "gate" or "cv"; nothing for any other name.
std::optional<Role> role_named(std::string_view array_name);

// ---- Lanes from arrays ----

// A step lane: a points sequence with curve step whose k-th point is (k, values[k]); resolution
// the number of values.
SeqLane steps_lane(std::string name, std::span<const float> values, const ArraySpec& array);
// A lane with this content and resolution `steps`.
SeqLane lane_of(std::string name, Sequence content, uint32_t steps, const ArraySpec& array);
// A lane of `on_ticks` of the sequence, with resolution `sequence_steps` of it.
SeqLane sequence_lane(std::string name, const Sequence& sequence, const ArraySpec& array);

// A points sequence with its k-th point moved to time k (variant, value and curve kept); a ramp or
// generator unchanged.
Sequence on_ticks(const Sequence& sequence);
// The steps a sequence covers: a points sequence's point count; a ramp's or generator's end time
// (at + dur) rounded, at least 1, saturating.
// audio thread: no lock, no allocation
uint32_t sequence_steps(const Sequence& sequence) noexcept;
// The step values: a points sequence's values; a ramp or generator sampled at 0, 1, … up to
// `sequence_steps` − 1.
// A ramp or generator from outside input may run for billions of steps; at most this many values
// are produced.
inline constexpr uint32_t kMaxSequenceValues = 65536;
std::vector<float> sequence_values(const Sequence& sequence);

// The sequence at `fraction` (0..1) of step `step`: for points, between point `step` and the next
// (0 past the last point); for a ramp or generator, at time step + fraction.
// audio thread: no lock, no allocation
float sample_head(const Sequence& sequence, size_t step, float fraction) noexcept;
// The sequence at position x (clamped to 0..1) of the span from its first to its last time.
// audio thread: no lock, no allocation
float sample_cycle(const Sequence& sequence, float x) noexcept;

// ---- Documents onto arrays ----

// One lane's step values for `array`: the lane sampled at each step's fraction of the cycle, mapped
// from travel into the array's range; or why it does not fit (its step count, or a note lane).
dorvek::Result<std::vector<float>, std::string> lane_steps(const SeqLane& lane, const ArraySpec& array,
                                                           size_t lane_index);

// Step values placed on a kind's arrays.
struct PlacedArrays {
  std::vector<std::pair<uint16_t, std::vector<float>>> arrays;  // (control, values)
  std::vector<std::string> warnings;
};
// The document's value lanes on the kind's step arrays, each array taking the first free lane of
// its role in document order.
PlacedArrays sequence_arrays(std::span<const ArraySpec> arrays, const SequenceDoc& doc);

// One note lane placed on a note-lane array, with its lane's length in bars.
struct PlacedNoteLane {
  uint16_t control = 0;
  NoteLane lane;
  std::optional<float> bars;
};
struct PlacedNotes {
  std::vector<PlacedNoteLane> lanes;
  std::vector<std::string> warnings;
};
// The note lanes on the kind's note-lane arrays, paired in order (freed for a free array).
PlacedNotes notes_with_bars(std::span<const ArraySpec> arrays, std::span<const SeqLane> lanes);

struct PlacedNoteLanes {
  std::vector<std::pair<uint16_t, NoteLane>> lanes;  // (control, lane)
  std::vector<std::string> warnings;
};
// `notes_with_bars` without the bars.
PlacedNoteLanes sequence_notes(std::span<const ArraySpec> arrays, const SequenceDoc& doc);

// Edit commands that put a document onto a node, with the warnings of placing it.
struct FillCommands {
  std::vector<EditCommand> commands;
  std::vector<std::string> warnings;
};
// SetArray per placed step array, then SetNotes per placed note lane, each followed by SetParam of
// the cycle knob (the bars) when a free note-lane array has one and the lane carries bars.
FillCommands fill_commands(NodeId node, std::span<const ArraySpec> arrays, const SequenceDoc& doc);

// Some array can hold a pattern of more than one length (max_len at least 2 and above min_len).
bool holds_pattern(std::span<const ArraySpec> arrays);
// A free note-lane array's cycle length in bars as the node stores it (its cycle knob's value).
std::optional<float> bars_of(const NodeRecord& node, const ArraySpec& array);
// The pattern a node holds now, one lane per array of its kind in table order: its note lane (or
// the array's default lane) with its bars, its drawn sequence, its step values, or the array's
// defaults.
std::vector<SeqLane> held_lanes(const NodeRecord& record, std::span<const ArraySpec> arrays);
// The kind that places the most arrays and note lanes of the document (ties: the id that sorts
// first); nothing when no kind places any.
const ModuleSpec* pattern_host(const Registry& registry, const SequenceDoc& doc);

}  // namespace vesk
