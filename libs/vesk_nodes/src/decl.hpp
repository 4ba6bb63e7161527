#pragma once
// Small constant builders for kind declarations, so that each kind file reads like its table.

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "vesk_node/node.hpp"
#include "vesk_node/port.hpp"
#include "vesk_node/spec.hpp"

namespace vesk::nodes::decl {

// A knob: display name, control, default, range, taper, role and unit.
constexpr KnobSpec knob(std::string_view name, uint16_t control, float def, float min, float max,
                        Taper taper, uint8_t role, Unit unit = Unit::None) {
  KnobSpec k;
  k.name = name;
  k.control = control;
  k.default_value = def;
  k.min = min;
  k.max = max;
  k.taper = taper;
  k.role = role;
  k.unit = unit;
  return k;
}

// The "freq" knob of a pitch port: 0.01 … 20000 Hz on a log taper, one unit of cable an octave.
constexpr KnobSpec freq_knob(uint16_t control, float def) {
  KnobSpec k = knob("freq", control, def, 0.01f, 20000, Taper::Log, 0, Unit::Hz);
  k.mod_scale = ModScale::natural(1.0f);
  return k;
}

// The pitch-tracking knob: 0 … 1, default 1.
constexpr KnobSpec track_knob(uint16_t control) {
  return knob("track", control, 1, 0, 1, Taper::Linear, 20);
}

constexpr KnobSpec with_group(KnobSpec k, std::string_view group) {
  k.group = group;
  return k;
}
constexpr KnobSpec with_mod_scale(KnobSpec k, ModScale scale) {
  k.mod_scale = scale;
  return k;
}
constexpr KnobSpec with_labels(KnobSpec k, std::span<const std::string_view> labels) {
  k.labels = labels;
  return k;
}
constexpr KnobSpec structural(KnobSpec k) {
  k.modulation = Modulation::Structural;
  return k;
}

// An input without a knob.
constexpr PortSpec input(std::string_view name, Signal signal, std::string_view description) {
  PortSpec p;
  p.name = name;
  p.description = description;
  p.dir = PortDir::Input;
  p.signal = signal;
  return p;
}
// An input that carries the node's signal (the silence check reads it).
constexpr PortSpec fed_input(std::string_view name, Signal signal, std::string_view description) {
  PortSpec p = input(name, signal, description);
  p.needs_feed = true;
  return p;
}
// An input carrying a knob.
constexpr PortSpec knob_input(std::string_view name, Signal signal, const KnobSpec& k,
                              std::string_view description) {
  PortSpec p = input(name, signal, description);
  p.knob = k;
  return p;
}
constexpr PortSpec with_aliases(PortSpec p, std::span<const std::string_view> aliases) {
  p.aliases = aliases;
  return p;
}
// An output.
constexpr PortSpec output(std::string_view name, Signal signal, std::string_view description) {
  PortSpec p;
  p.name = name;
  p.description = description;
  p.dir = PortDir::Output;
  p.signal = signal;
  return p;
}

// A stepped knob: name, control, default, range, role and the names of its steps.
constexpr KnobSpec stepped(std::string_view name, uint16_t control, float def, float min, float max,
                           uint8_t role, std::span<const std::string_view> labels = {}) {
  return with_labels(knob(name, control, def, min, max, Taper::Stepped, role), labels);
}
// The knob with another modulation kind.
constexpr KnobSpec with_modulation(KnobSpec k, Modulation m) {
  k.modulation = m;
  return k;
}
// A voice knob of a note player: structural, in its section, flagged as a voice knob.
constexpr KnobSpec voice(KnobSpec k, std::string_view section) {
  k.section = section;
  k.voice = true;
  return structural(k);
}

// The param that mirrors a knob.
constexpr ParamSpec param_of(const KnobSpec& k) {
  return ParamSpec{k.name, k.default_value, k.min, k.max, k.control};
}

// How many of the ports carry a knob.
constexpr size_t knob_count(std::span<const PortSpec> ports) {
  size_t n = 0;
  for (const PortSpec& p : ports) n += p.knob ? 1 : 0;
  return n;
}

// A kind's param list, derived from its ports: one param per knob, in port order.
template <const auto& Ports>
constexpr auto params_of() {
  std::array<ParamSpec, knob_count(Ports)> out{};
  size_t i = 0;
  for (const PortSpec& p : Ports)
    if (p.knob) out[i++] = param_of(*p.knob);
  return out;
}

// A constructor that default-builds a node type.
template <class T>
std::unique_ptr<Node> make() {
  return std::make_unique<T>();
}

}  // namespace vesk::nodes::decl
