#pragma once
// The wave body: one to three cycles of the wave an oscillator, LFO or phase shaper plays, over a
// baseline (across the middle, or along the bottom for a unipolar wave), and a dot on the wave for
// every sounding voice at its phase, once per cycle shown.
//
// The wave comes from the body choice's `wave_source`: a knob whose value labels are wave names
// (the label at the rounded value; an unknown label, a knob without labels or a missing knob is a
// sine) or a wave the kind fixes. A pulse's width is the first knob whose role is a ratio (26),
// else 0.5 for a square and 0.25 otherwise, kept within 0.05 … 0.95.
//
// Stateless body kind (body/body.hpp): one shared object, no grab points, no edits.
//
// GUI thread, inside one editor frame.

#include <optional>

#include "vesk_view/body/body.hpp"
#include "vesk_editor/body/lookups.hpp"

namespace vesk::editor::body::wave {

// The wave the block draws; none when the kind has no wave source.
std::optional<Wave> wave_of(const Cx& cx);
// The pulse width the block draws its square and pulse with.
float pulse_width(const Cx& cx, Wave wave);
// Whether the wave is unipolar: by the `bipolar` knob's label ("uni") when the kind has one with
// labels, else when the primary output carries phase.
bool unipolar(const Cx& cx);
// Cycles shown across a body `width` points wide: one per 30 points, 1 to 3; always 1 for noise.
int cycles(Wave wave, float width);
// The wave's level (0 … 1) at the phase p (0 … 1).
float level_at(Wave wave, float p, float pw);

class WaveBody final : public Body {
 public:
  BodyKind kind() const override { return BodyKind::Wave; }
  void draw(const Cx& cx) const override;
};
extern const WaveBody wave_body;

}  // namespace vesk::editor::body::wave
