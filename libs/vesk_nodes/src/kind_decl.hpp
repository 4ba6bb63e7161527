#pragma once
// The declaration builders of decl.hpp in the argument order the note, pitch and LFO kinds use
// (role before taper), with the few builders only those kinds need.

#include <cstdint>
#include <span>
#include <string_view>

#include "decl.hpp"

namespace vesk::nodes::kdecl {

using decl::param_of;

constexpr PortSpec out(std::string_view name, Signal signal, std::string_view description) {
  return decl::output(name, signal, description);
}
constexpr PortSpec in(std::string_view name, Signal signal, std::string_view description) {
  return decl::input(name, signal, description);
}
constexpr PortSpec knob_in(std::string_view name, Signal signal, KnobSpec knob, std::string_view description) {
  return decl::knob_input(name, signal, knob, description);
}

// A knob: name, control, default, range and role; the rest set by the caller.
constexpr KnobSpec knob(std::string_view name, uint16_t control, float def, float min, float max,
                        uint8_t role, Taper taper = Taper::Linear, Unit unit = Unit::None) {
  return decl::knob(name, control, def, min, max, taper, role, unit);
}
constexpr KnobSpec stepped(std::string_view name, uint16_t control, float def, float min, float max,
                           uint8_t role, std::span<const std::string_view> labels = {}) {
  return decl::with_labels(knob(name, control, def, min, max, role, Taper::Stepped), labels);
}
constexpr KnobSpec grouped(KnobSpec k, std::string_view group) { return decl::with_group(k, group); }
constexpr KnobSpec with_scale(KnobSpec k, ModScale s) { return decl::with_mod_scale(k, s); }
constexpr KnobSpec with_modulation(KnobSpec k, Modulation m) {
  k.modulation = m;
  return k;
}

// A voice knob of a note player: structural, in its section, flagged as a voice knob.
constexpr KnobSpec voice(KnobSpec k, std::string_view section) {
  k.section = section;
  k.voice = true;
  return decl::structural(k);
}

}  // namespace vesk::nodes::kdecl
