#pragma once
// The gestures of knob rows and cells: the vertical scrub (200 points of travel sweep the whole
// range, eight times finer with Shift held when the drag began) and the click of a choice knob
// (the next label, wrapping, for few labels; a popup list of them for five or more). The arithmetic
// is plain functions; `drag_scrub` and `pick` run them on a widget's response in its area
// (area.hpp), the scrub's memory kept there under the response's identity and "scrub-from" while
// the drag lasts.
//
// GUI thread.

#include <optional>

#include "vesk_view/controls/knob/face.hpp"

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

class Area;
struct Response;

// The scrub of a widget's response: a drag that starts remembers the value's position and whether
// Shift is held; while it is dragged, the pointer's vertical move from the press (screen points,
// turned into the area's units by its painter's scale) sets the value. The value and the
// response's changed flag are set only when the value changes; the memory goes when the drag stops.
void drag_scrub(Area& area, Response& response, float& value, const KnobSpec& knob, float travel);

// The click of a choice knob's response (nothing for a continuous knob): fewer than five labels
// step to the next; more open the popup list under the response's identity and "list", one button
// per label, the current one selected and its text in `ink`; a button clicked sets min + its index.
// The response is marked changed when the value changed.
void pick(Area& area, Response& response, float& value, const KnobSpec& knob, Color32 ink);

// The label index of a choice knob's value: round(clamp(value, min, max) − min), halves away from
// zero; 0 for a value that is not a finite number.
size_t label_index(const KnobSpec& knob, float value);
// A click on a choice knob of fewer than five labels: the next label's value, wrapping to the
// first after the last. None for a continuous knob and for one that opens a list.
std::optional<float> step_choice(const KnobSpec& knob, float value);

}  // namespace vesk::editor::controls::knob
