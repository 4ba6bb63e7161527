/*
 * Turns drags and clicks into knob values. A drag stores its start when it begins, and each later
 * frame computes the value afresh from that start and the whole distance since the press, so
 * rounding doesn't pile up. Knobs with labels also answer to clicks: short lists step to the next
 * label, longer ones open a popup.
 */
#include "vesk_view/controls/knob/scrub.hpp"

#include <algorithm>
#include <vector>
#include <cmath>

#include "vesk_view/controls/knob/area.hpp"
#include "vesk_view/controls/knob/row.hpp"
#include "vesk_node/units.hpp"

namespace vesk::editor::controls::knob {

// Shift is read once, at the start; pressing or releasing it during the drag changes nothing.
ScrubMemory scrub_start(const KnobSpec& knob, float value, bool shift) { return {position(knob, value), shift}; }

std::optional<float> scrub_value(const KnobSpec& knob, const ScrubMemory& memory, float dy, float travel,
                                 float old_value) {
  if (!std::isfinite(dy)) return std::nullopt;
  // A fine drag stretches the travel by `kFine`; the floor of 1 keeps the division below from
  // meeting zero.
  const float span = std::max(travel * (memory.fine ? kFine : 1.0f), 1.0f);
  // Upward movement has a negative dy and raises the value: from 0.5, dy of -25 over a span of 100
  // gives 0.75.
  const float p = std::clamp(memory.start - dy / span, 0.0f, 1.0f);
  const float v = value_at(knob, p);
  if (!std::isfinite(v) || v == old_value) return std::nullopt;
  return v;
}

size_t label_index(const KnobSpec& knob, float value) {
  if (!std::isfinite(value)) return 0;
  // Keeps the clamp's bounds in order when max lies below min. The result may still exceed the
  // label count, so callers check it.
  const float hi = std::max(knob.max, knob.min);
  const float i = units::round_half_away(std::clamp(value, knob.min, hi) - knob.min);
  return i > 0 ? size_t(i) : 0;
}

std::optional<float> step_choice(const KnobSpec& knob, float value) {
  if (knob.labels.empty() || knob.labels.size() >= kListFrom) return std::nullopt;
  const float range = std::max(knob.max - knob.min, 1.0f);
  const float index = std::isfinite(value) ? units::round_half_away(value - knob.min) : 0.0f;
  float next = index + 1.0f;
  // Wraps past the range or the labels: with three labels on 0 to 2, the value goes 0, 1, 2, 0.
  if (next > range || next >= float(knob.labels.size())) next = 0.0f;
  return knob.min + next;
}

void drag_scrub(Area& area, Response& response, float& value, const KnobSpec& knob, float travel) {
  if (!response.drag_started && !response.dragged && !response.drag_stopped) return;
  const WidgetId key = widget_id(response.id, "scrub-from");
  if (response.drag_started) area.remember(key, scrub_start(knob, value, area.held().shift));
  if (response.dragged && response.press && response.pointer) {
    // If no start was kept, the current value stands in for it, at normal speed.
    const ScrubMemory memory = area.recall(key).value_or(ScrubMemory{position(knob, value), false});
    float dy = response.pointer->y - response.press->y;
    const float scale = std::fabs(area.painter().transform().scale);
    if (std::isfinite(scale) && scale > 0) dy /= scale;
    if (const auto v = scrub_value(knob, memory, dy, travel, value)) {
      value = *v;
      response.changed = true;
    }
  }
  // Comes after the last use, as a frame may report both a move and the end of the drag.
  if (response.drag_stopped) area.forget(key);
}

void pick(Area& area, Response& response, float& value, const KnobSpec& knob, Color32 ink) {
  if (knob.labels.empty()) return;
  const auto set = [&](float v) {
    if (v == value || !std::isfinite(v)) return;
    value = v;
    response.changed = true;
  };
  if (knob.labels.size() < kListFrom) {
    if (response.clicked)
      if (const auto next = step_choice(knob, value)) set(*next);
    return;
  }
  const WidgetId popup = widget_id(response.id, "list");
  if (response.clicked) area.open_popup(popup);
  if (!area.popup_open(popup)) return;
  std::vector<ListItem> items(knob.labels.size());
  const size_t current = label_index(knob, value);
  for (size_t i = 0; i < items.size(); ++i)
    items[i] = {knob.labels[i], i == current, i == current ? std::optional<Color32>(ink) : std::nullopt};
  // The list gives an index, which counts from the knob's minimum.
  if (const auto chosen = area.popup_list(popup, response.rect, items)) set(knob.min + float(*chosen));
}

}  // namespace vesk::editor::controls::knob
