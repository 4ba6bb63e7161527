#pragma once
// Small constexpr builders for the port and knob declarations of the kinds in this library.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vesk_node/port.hpp"
#include "vesk_node/spec.hpp"

namespace vesk::nodes::kdecl {

constexpr PortSpec out(std::string_view name, Signal signal, std::string_view description) {
  PortSpec p;
  p.name = name;
  p.description = description;
  p.dir = PortDir::Output;
  p.signal = signal;
  return p;
}

constexpr PortSpec in(std::string_view name, Signal signal, std::string_view description) {
  PortSpec p;
  p.name = name;
  p.description = description;
  p.dir = PortDir::Input;
  p.signal = signal;
  return p;
}

constexpr PortSpec knob_in(std::string_view name, Signal signal, KnobSpec knob,
                           std::string_view description) {
  PortSpec p = in(name, signal, description);
  p.knob = knob;
  return p;
}

// A knob: name, control, default, range; the rest set by the caller.
constexpr KnobSpec knob(std::string_view name, uint16_t control, float def, float min, float max,
                        uint8_t role, Taper taper = Taper::Linear, Unit unit = Unit::None) {
  KnobSpec k;
  k.name = name;
  k.control = control;
  k.default_value = def;
  k.min = min;
  k.max = max;
  k.role = role;
  k.taper = taper;
  k.unit = unit;
  return k;
}

constexpr KnobSpec stepped(std::string_view name, uint16_t control, float def, float min, float max,
                           uint8_t role, std::span<const std::string_view> labels = {}) {
  KnobSpec k = knob(name, control, def, min, max, role, Taper::Stepped);
  k.labels = labels;
  return k;
}

constexpr KnobSpec grouped(KnobSpec k, std::string_view group) {
  k.group = group;
  return k;
}

constexpr KnobSpec with_modulation(KnobSpec k, Modulation m) {
  k.modulation = m;
  return k;
}

constexpr KnobSpec with_scale(KnobSpec k, ModScale s) {
  k.mod_scale = s;
  return k;
}

// A voice knob of a note player: structural, in its section, flagged as a voice knob.
constexpr KnobSpec voice(KnobSpec k, std::string_view section) {
  k.section = section;
  k.voice = true;
  k.modulation = Modulation::Structural;
  return k;
}

constexpr ParamSpec param_of(const KnobSpec& k) {
  return ParamSpec{k.name, k.default_value, k.min, k.max, k.control};
}

}  // namespace vesk::nodes::kdecl
