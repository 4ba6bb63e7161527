#pragma once
// Randomize for step patterns: which lanes of a block are step lanes (a sequencer's pitch, gate and
// value arrays), and the roll that redraws a lane's playing steps. Pure functions over a kind's
// declaration and the values handed in; the block menu's Randomize (⌥D, ⌥⇧D for the full range),
// a controller's randomize binding and the agent's `randomize_array` all roll through here, so
// the same seed gives the same pattern whoever asks. The editor's commands over blocks and the
// selection (`Editor::roll_lanes`, `randomize_node`, `randomize_selection_with`) are in editor.hpp.
//
// How a lane rolls is decided by its name first: "pitch" rolls as pitch, "gate" as gates, "cv" as
// values. A lane of any other name rolls as the kind plays it: pitch when the kind has a pitch
// output, else gates when it has a gate output, else values. Gates only ever roll inside 0..1: a
// gate lane declared wider rolls as values.
//
// The roll:
// - a gate lane draws each playing step as 1 with the lane's present density (the mean of its
//   playing steps; 0.5 when that mean is not strictly between 0 and 1, or with the full range)
//   and 0 otherwise;
// - a value lane draws uniformly between its lowest and highest playing step (steps that are not
//   finite left out); a flat lane opens to a quarter of the declared range either side of its
//   value, kept inside the declared range; with the full range it draws across the declared range;
// - a pitch lane does the same on the semitone grid (1/12 octave), each semitone in reach equally
//   likely; a reach that holds no whole semitone sets every step to the semitone nearest its low
//   end, drawing nothing.
// Each draw takes the top 24 bits of the next SplitMix64 output as a fraction in [0, 1). One
// stream serves every lane of one roll, in lane order. Only the playing steps change.
//
// Threads: any; nothing here is shared but the counter behind `Dice::fresh`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vesk_node/registry.hpp"

namespace vesk::editor {

// A fresh 64-bit seed: the process's random keys and a counter, hashed. Never the same twice in
// one process.
struct Dice {
  static uint64_t fresh();
};

namespace randomize {

// The SplitMix64 stream a roll draws from (the dice of one randomise action); `state` is the seed
// and, after a roll, where the next lane goes on drawing.
struct Stream {
  uint64_t state = 0;

  uint64_t next() noexcept;
  // The top 24 bits of the next output as a fraction in [0, 1).
  float fraction() noexcept;
};

enum class LaneKind : uint8_t { Gate, Value, Pitch };

// One step lane the block's body draws.
struct StepLane {
  std::string_view name;
  uint16_t control = 0;
  float min = 0;  // the declared range
  float max = 1;
  std::span<const float> defaults;      // the values of a block that stores none
  std::optional<uint16_t> steps_knob;   // the knob that says how many steps play
  LaneKind kind = LaneKind::Value;
};

// How a lane named `name`, declared over [min, max], rolls on a kind.
LaneKind lane_kind(const ModuleSpec& spec, std::string_view name, float min, float max);

// The step lanes of a kind, in declaration order: the step arrays of the sequencer kinds (the lfo
// row). None for an unknown kind or a kind that draws no step pattern (a sample's slice list or a
// quantiser's scale is an array, not a lane).
std::vector<StepLane> lanes_of(const Registry& registry, std::string_view kind);

// How many steps of a lane play: the steps knob's value when the lane has one and the block holds
// it, rounded half away from zero, at least 1 and at most the lane's length; else the whole lane.
size_t playing_steps(const StepLane& lane, std::optional<float> steps_knob, size_t length);

// The lane after a roll of its first `playing` steps (at most its length), the rest kept.
std::vector<float> roll(const StepLane& lane, std::span<const float> current, size_t playing, bool full_range,
                        Stream& stream);

}  // namespace randomize
}  // namespace vesk::editor
