#pragma once
// How a knob input's slot is formed: the knob's authored value (the base) moved by the summed
// modulation of its cables, through the knob's taper and clamped to its travel. One place for the
// rule, shared by whatever fills input slots (the plan's knob step, the test rig):
//   position p = the travel (0..1) at which the knob shows the base (the base clamped into range);
//   r = clamp(p + modulation × travel per unit, 0, 1);
//   value = the taper's value at r.

#include <span>

#include "vesk_node/port.hpp"
#include "vesk_node/vocab.hpp"

namespace vesk {

// The mapping of one modulated knob, flat and copyable so a compiled plan can hold it.
struct KnobMap {
  Taper taper = Taper::Linear;
  float knee = 0;    // LogToZero's knee, 0 otherwise
  float min = 0;
  float max = 1;
  float travel = 1;  // knob travel added per unit of modulation

  bool operator==(const KnobMap&) const = default;

  // The map of a knob as it stands on a node (pass `knob.on(params)` for a tempo-synced knob).
  static KnobMap of(const KnobSpec& knob) noexcept;

  // The travel position (0..1) of a base value, clamped into min..max first.
  // audio thread: no lock, no allocation
  float position(float base) const noexcept;
  // The value at travel `position` moved by `modulation` units, clamped to the knob's travel.
  // audio thread: no lock, no allocation
  float at(float position, float modulation) const noexcept;
  // `at(position(base), modulation)`.
  // audio thread: no lock, no allocation
  float map(float base, float modulation) const noexcept;
};

// One channel of a knob input: modulation[i] becomes map(base[i], modulation[i]) over the
// shorter of the two spans. A frame whose base and modulation repeat the previous frame's bit for
// bit reuses its result; the position is recomputed only when the base changes.
// audio thread: no lock, no allocation
void map_channel(const KnobMap& map, std::span<const float> base, std::span<float> modulation) noexcept;

}  // namespace vesk
