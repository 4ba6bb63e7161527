#pragma once
// What the agent reads about controller bindings: every binding in play as the Bindings panel
// lists it, the active binding set as stored (knob, launch, randomize and take rows), the
// machine's MIDI inputs, and the controller an identify window found.
//
// Sources are one number everywhere: 0 to 127 a control change, 128 pitch bend, 129 channel
// aftertouch; as text "cc74", "pitch_bend", "aftertouch". Members the tables
// leave out when absent are left out, never written as null; the nullable ones are always written.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesk_api/replies/reply.hpp"

namespace vesk::api::midi {

// One binding, OSC or MIDI, as a row of the Bindings panel.
struct BindingRowView {
  std::string input;
  std::string action;
  std::string key;
  std::string source;
  std::optional<std::string> device;
  std::string target;
  std::optional<std::string> detail;
  std::optional<std::string> node;
  std::optional<std::string> dangling;
  std::optional<std::array<float, 2>> range;
  std::optional<float> scale;
};

// Every binding in play.
struct BindingsView {
  std::optional<std::string> bindings;
  std::vector<BindingRowView> rows;
  std::vector<BindingRowView> unscoped;
  bool panel = false;
  std::optional<std::string> went;
  std::optional<std::string> changed;
};

// One knob mapping.
struct MidiMappingView {
  Nullable<std::string> device;
  uint32_t cc = 0;
  std::string source;
  std::string node;
  std::string control;
  float scale = 1;
  bool invert = false;
  Nullable<std::string> dangling;
};

// One launch binding: a node row (scene absent) or a scene row (node null).
struct MidiLaunchView {
  Nullable<std::string> device;
  uint32_t cc = 0;
  std::string source;
  Nullable<std::string> node;
  std::optional<std::string> scene;
  std::string state;
  std::optional<std::string> pattern;
  bool from_top = false;
  Nullable<std::string> quantize;
  Nullable<std::string> dangling;
};

// One randomize binding.
struct MidiRandomizeView {
  Nullable<std::string> device;
  uint32_t cc = 0;
  std::string source;
  std::string node;
  std::optional<std::string> array;
  bool full_range = false;
  Nullable<std::string> dangling;
};

// One take binding: no target, so it resolves on every patch.
struct MidiTakeView {
  Nullable<std::string> device;
  uint32_t cc = 0;
  std::string source;
};

// The active binding set as stored. `config_path` is null without a configuration folder.
struct MidiMappingsView {
  std::optional<std::string> bindings;
  bool unsaved = false;
  Nullable<std::string> config_path;
  std::vector<MidiMappingView> mappings;
  std::vector<MidiLaunchView> launches;
  std::vector<MidiRandomizeView> randomizes;
  std::vector<MidiTakeView> takes;
};

// One MIDI input port of this machine.
struct MidiDeviceInfo {
  std::string name;
  std::string id;
};

// The controller that moved most during an identify window.
struct IdentifiedCc {
  std::string device;
  uint32_t cc = 0;
  std::string source;
  float span = 0;
  float value = 0;
  uint32_t events = 0;
};

}  // namespace vesk::api::midi

namespace vesk::api {
using midi::BindingsView;
using midi::MidiMappingsView;
}  // namespace vesk::api

VESK_API_DECLARE_REPLY_RECORD(vesk::api::midi::BindingRowView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::midi::BindingsView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::midi::MidiMappingView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::midi::MidiLaunchView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::midi::MidiRandomizeView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::midi::MidiTakeView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::midi::MidiMappingsView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::midi::MidiDeviceInfo)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::midi::IdentifiedCc)
