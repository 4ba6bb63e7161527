/*
 * Interprets a knob's spec together with the values beside it: the range in force under sync,
 * labels to values and back, and the travel that one unit of modulation covers.
 */
#include "vesk_node/port.hpp"

#include <algorithm>
#include <cmath>

#include "text_util.hpp"

namespace vesk {

std::optional<float> param_value(std::span<const ParamEntry> params, uint16_t control) {
  for (const auto& p : params)
    if (p.control == control) return p.value;
  return std::nullopt;
}

KnobSpec KnobSpec::on(std::span<const ParamEntry> params) const {
  KnobSpec k = *this;
  if (sync) {
    const auto sw = param_value(params, sync->switch_control);
    // A missing switch counts as off.
    if (sw && *sw >= 0.5f) {
      k.min = sync->min;
      k.max = sync->max;
      k.unit = sync->unit;
    }
  }
  return k;
}

std::optional<std::string_view> KnobSpec::label_of(float value) const {
  if (labels.empty()) return std::nullopt;
  const float v = std::clamp(value, min, max);
  // Labels count from min: with min 1, value 3 picks the third label.
  const int32_t i = units::round_to_i32(v - min);
  if (i < 0 || static_cast<size_t>(i) >= labels.size()) return std::nullopt;
  return labels[static_cast<size_t>(i)];
}

std::optional<float> KnobSpec::value_of_label(std::string_view text) const {
  if (labels.empty()) return std::nullopt;
  const std::string_view t = detail::trim_space(text);
  for (size_t i = 0; i < labels.size(); ++i)
    if (detail::iequals_ascii(labels[i], t)) return min + static_cast<float>(i);
  return std::nullopt;
}

float KnobSpec::travel_per_unit() const {
  const float x = mod_scale.amount;
  if (mod_scale.kind == ModScale::Kind::Travel) return x;
  if (min >= max) return x;
  // The logarithmic part fills only the upper nine tenths of the travel, hence 0.9.
  if (taper == Taper::LogToZero && taper_param > 0.0f) return x * 0.9f / std::log2(max / taper_param);
  // A range of 20 to 20480 spans 10 octaves, so an amount of 1 gives 0.1 travel.
  if (taper == Taper::Log && min > 0.0f) return x / std::log2(max / min);
  if (unit == Unit::Octaves) return x / (max - min);
  return x;
}

}  // namespace vesk
