/*
 * Turns drags and steps on a knob into values; a drag is measured from the position scrub_start
 * stored, not from the previous move, so rounding does not build up along the way.
 */
#include "vesk_editor/controls/knob/scrub.hpp"

#include <algorithm>
#include <cmath>

#include "vesk_node/units.hpp"

namespace vesk::editor::controls::knob {

ScrubMemory scrub_start(const KnobSpec& knob, float value, bool shift) { return {position(knob, value), shift}; }

std::optional<float> scrub_value(const KnobSpec& knob, const ScrubMemory& memory, float dy, float travel,
                                 float old_value) {
  if (!std::isfinite(dy)) return std::nullopt;
  const float span = std::max(travel * (memory.fine ? kFine : 1.0f), 1.0f);
  // Moving up (a negative dy) raises the value: from start 0.5 with a span of 200, a dy of -50
  // gives 0.75.
  const float p = std::clamp(memory.start - dy / span, 0.0f, 1.0f);
  const float v = value_at(knob, p);
  if (!std::isfinite(v) || v == old_value) return std::nullopt;
  return v;
}

size_t label_index(const KnobSpec& knob, float value) {
  if (!std::isfinite(value)) return 0;
  // std::clamp needs a low bound no higher than its high one, so a max below min collapses to min.
  const float hi = std::max(knob.max, knob.min);
  const float i = units::round_half_away(std::clamp(value, knob.min, hi) - knob.min);
  return i > 0 ? size_t(i) : 0;
}

std::optional<float> step_choice(const KnobSpec& knob, float value) {
  if (knob.labels.empty() || knob.labels.size() >= kListFrom) return std::nullopt;
  const float range = std::max(knob.max - knob.min, 1.0f);
  const float index = std::isfinite(value) ? units::round_half_away(value - knob.min) : 0.0f;
  float next = index + 1.0f;
  if (next > range || next >= float(knob.labels.size())) next = 0.0f;
  return knob.min + next;
}

}  // namespace vesk::editor::controls::knob
