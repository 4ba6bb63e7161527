#pragma once
// The gestures of knob rows and cells, as plain arithmetic: the vertical scrub (200 points of
// travel sweep the whole range, eight times finer with Shift held when the drag began) and the
// click of a choice knob with few labels (the next label, wrapping). The GUI side keeps the scrub's
// memory per widget while the drag lasts and feeds these.
//
// Plain functions; GUI thread.

#include <optional>

#include "vesk_editor/controls/knob/face.hpp"

namespace vesk::editor::controls::knob {

// The travel of both widgets' scrub, in points.
inline constexpr float kTravel = 200.0f;
// How much finer the scrub is with Shift.
inline constexpr float kFine = 8.0f;
// Choice knobs with at least this many labels open a list rather than step.
inline constexpr size_t kListFrom = 5;

// What a scrub remembers from the start of its drag.
struct ScrubMemory {
  float start = 0;    // the position of the value when the drag began
  bool fine = false;  // Shift was held then
};
ScrubMemory scrub_start(const KnobSpec& knob, float value, bool shift);

// The value after the pointer moved dy canvas points down from where the press began; none when
// it equals the old value (or the result is not a finite number).
std::optional<float> scrub_value(const KnobSpec& knob, const ScrubMemory& memory, float dy, float travel,
                                 float old_value);

// The label index of a choice knob's value: round(clamp(value, min, max) − min), halves away from
// zero; 0 for a value that is not a finite number.
size_t label_index(const KnobSpec& knob, float value);
// A click on a choice knob of fewer than five labels: the next label's value, wrapping to the
// first after the last. None for a continuous knob and for one that opens a list.
std::optional<float> step_choice(const KnobSpec& knob, float value);

}  // namespace vesk::editor::controls::knob
