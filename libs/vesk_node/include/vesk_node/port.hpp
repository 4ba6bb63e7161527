#pragma once
// The ports of a module kind and the knobs that ride on its input ports ("param–port
// unification": a port with a knob is both a control and a socket; a cable modulates the knob
// around its authored value). Static, read-only records shared by every thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vesk_contract/id.hpp"
#include "vesk_node/units.hpp"
#include "vesk_node/vocab.hpp"

namespace vesk {

// One stored knob value of a node as its record keeps it: name, value and control.
struct ParamEntry {
  std::string_view name{};
  float value = 0;
  uint16_t control = 0;
};

// The knob's value of `control` in a node's param list (the first entry counts), or nothing.
std::optional<float> param_value(std::span<const ParamEntry> params, uint16_t control);

// A tempo-synced range: while the node's switch control is at least 0.5 the knob reads this range
// in this unit (`lfo.rate` in beats, `delay.time` in divisions).
struct KnobSync {
  float min = 0;
  float max = 0;
  uint16_t switch_control = 0;
  Unit unit = Unit::None;
};

// A knob on an input port.
struct KnobSpec {
  ModScale mod_scale = ModScale::travel(1.0f);
  std::optional<float> aux{};  // carried data (only `ladder.resonance`)
  Taper taper = Taper::Linear;
  float taper_param = 0;      // the knee of LogToZero, 0 otherwise
  std::string_view name{};      // display name; the port's name except pitch knobs ("freq")
  std::span<const std::string_view> labels{};  // stepped selector names: label i is min + i
  std::optional<std::string_view> group{};          // face grouping ("response", "envelope" …)
  std::optional<std::string_view> section{};        // "voice" or "arp" (note players only)
  std::optional<KnobSync> sync{};
  float default_value = 0;
  float min = 0;
  float max = 1;
  uint16_t control = 0;
  bool voice = false;  // carried data
  Modulation modulation = Modulation::Modulatable;
  Unit unit = Unit::None;
  uint8_t role = 0;  // what the knob does (0..33); 20 is pitch tracking

  // The knob as it stands on a node: the synced range and unit while its sync switch is on.
  KnobSpec on(std::span<const ParamEntry> params) const;
  // The label of a value (clamped, rounded from min), or nothing without labels or past the last.
  std::optional<std::string_view> label_of(float value) const;
  // The value a label names (trimmed, ASCII case ignored), or nothing.
  std::optional<float> value_of_label(std::string_view text) const;
  // How far one unit of cable moves this knob, as travel.
  float travel_per_unit() const;
};

// One port of a kind.
struct PortSpec {
  std::optional<KnobSpec> knob{};  // inputs that carry a knob only
  std::string_view name{};         // unique per direction within the kind
  std::string_view description{};
  std::span<const std::string_view> aliases{};  // former names, accepted when resolving controls
  float unfed = 0;                                 // what an uncabled input reads
  PortDir dir = PortDir::Input;
  bool needs_feed = false;     // the input carries the node's signal (silence check)
  bool reading = false;        // carried data (only `sampler.duration`)
  bool switches_mode = false;  // cabling it changes what the block does
  Signal signal = Signal::Any;
  std::optional<uint8_t> channels{};  // nothing: the usual stereo pair
};

}  // namespace vesk
