// The body interface's defaults and the drawing context's lookups.

#include "vesk_view/body/body.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include "vesk_node/pattern.hpp"

namespace vesk::editor::body {

// ---- The drawing context ----

std::span<const float> ArrayValues::values() const {
  // Sequence samples are computed on request and owned by this object, while stored and default
  // values are only viewed, so the returned span must not outlive this object or the node or spec
  // behind it.
  if (const auto* owned_values = std::get_if<std::vector<float>>(&data)) return *owned_values;
  return std::get<std::span<const float>>(data);
}

std::optional<float> Cx::knob(std::string_view name) const {
  for (const PortSpec& port : spec.ports) {
    // A port that shares the name but has no knob is passed over, and the search goes on to later
    // ports.
    if (port.name != name || !port.knob) continue;
    return param(ControlId{port.knob->control});
  }
  return std::nullopt;
}

std::optional<float> Cx::param(ControlId control) const {
  // The node's stored value wins; the default applies only when nothing is stored, and the result
  // is empty when the spec does not declare the control either.
  if (std::optional<float> stored = node.param(control)) return stored;
  if (const ParamSpec* declared = spec.param(control.value)) return declared->default_value;
  return std::nullopt;
}

std::optional<ArrayValues> Cx::array(std::string_view name) const {
  for (const ArraySpec& declaration : content.arrays) {
    if (declaration.name != name) continue;
    const ControlId control{declaration.control};
    // A sequence on the control takes precedence over a stored array, and both over the declared
    // defaults, so a declared name yields a result even on an untouched node.
    if (const Sequence* sequence = node.sequence(control))
      return ArrayValues{&declaration, sequence_values(*sequence)};
    if (const std::vector<float>* stored = node.array(control))
      return ArrayValues{&declaration, std::span<const float>(*stored)};
    return ArrayValues{&declaration, declaration.default_values};
  }
  return std::nullopt;
}

const shell::PortLive* Cx::live_at(std::string_view port_name) const {
  if (live.empty()) return nullptr;  // no reading for any port: the name need not be looked up
  // An input and an output may share a name, so the output is asked for first and any other port
  // of that name is the fallback.
  std::optional<PortId> port = node.ports.port_by_name_and_dir(port_name, PortDir::Output);
  if (!port) port = node.ports.port_by_name(port_name);
  if (!port) return nullptr;
  const auto it = live.find(*port);
  return it == live.end() ? nullptr : &it->second;
}

// For a per-voice port the first voice stands for the whole port. No voices, NaN and infinity all
// count as no reading, so callers get a finite number or nothing.
std::optional<float> Cx::live_value(std::string_view port_name) const {
  const shell::PortLive* reading = live_at(port_name);
  if (reading == nullptr) return std::nullopt;
  std::optional<float> v;
  if (!reading->per_voice)
    v = reading->last;
  else if (!reading->voices.empty())
    v = reading->voices.front().last;
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

// A drawing kept under this key may depend only on the spec, rectangle, ink and stored parameters.
// Live readings, arrays and sequences are not part of it, so a change in those does not change the
// key.
paint::KeepKey Cx::knob_key(std::string_view tag) const {
  paint::KeepKey key;
  key.add_text(tag).add(&spec).add_text(spec.id).add(rect).add(ink).add(node.params.size());
  for (const ParamValue& p : node.params) key.add(p.control.value).add(p.value);
  return key;
}

// ---- The interface's defaults ----

std::vector<BodyHandle> Body::handles(const Cx&) const { return {}; }
BodyEdit Body::drag(const Cx&, HandleId, Pt) const { return {}; }
// An override may alter the rectangle it is handed; the default leaves it as it is and claims no
// band.
std::optional<Rect> Body::axis_band(Rect&) const { return std::nullopt; }
std::optional<std::pair<float, float>> Body::pitch_window(const Cx&) const { return std::nullopt; }
bool Body::opaque_band() const { return false; }
std::optional<Rect> Body::hit(const Cx&, HandleId) const { return std::nullopt; }
BodyEdit Body::click(const Cx&, HandleId) const { return {}; }
std::optional<std::string> Body::hint(const Cx&, HandleId) const { return std::nullopt; }

}  // namespace vesk::editor::body

namespace vesk::editor::body::ink {

int32_t knob_int(const Cx& cx, std::string_view name, int32_t fallback) {
  const std::optional<float> value = cx.knob(name);
  if (!value) return fallback;
  // NaN counts as 0, not as `fallback`, which serves only a name without a knob value.
  if (std::isnan(*value)) return 0;
  const double rounded = std::round(static_cast<double>(*value));  // halves away from zero
  // The limits are compared in double, which holds both exactly, because casting an out-of-range
  // value to int32_t is undefined. Infinities end here too: +inf gives the maximum, −inf the
  // minimum.
  if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(rounded);
}

}  // namespace vesk::editor::body::ink
