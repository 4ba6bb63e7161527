#pragma once
// What the agent's OSC and bindings tools hand the service, and how a panel row is read back.
//
// - `OscRowArgs`: the target arguments of `osc` (bind, unbind), turned into one `[[osc]]` row by
//   `GridService::osc_row` (service.hpp, "OSC rows and binding sets"): the range and the slot are
//   checked first, then node with control, launch and randomize are resolved against the document
//   (an id text or the display name of exactly one block, stored as the block's id text; the
//   control stored as the param's name); the rest is copied as given. Which target a row names,
//   and whether it plays, is checked later (`osc_dangles` when binding, play time otherwise).
// - `OscLearnArgs`: what `osc` with learn arms; exactly one target form.
// - `BindingChange`: the one change a `bindings` call carries, by a row's key (the Bindings
//   panel's, vesk_midi/overview.hpp). The tool builds it and refuses impossible combinations
//   before any lock; the service applies it through the binding access.
// - `binding_row_view`: a panel row as the agent reads it.
//
// Plain values; no thread of their own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesk_api/replies/midi.hpp"
#include "vesk_contract/launch.hpp"
#include "vesk_midi/overview.hpp"

namespace vesk::agent {

struct OscRowArgs {
  std::string address;
  std::optional<std::string> node;
  std::optional<std::string> control;
  std::optional<uint32_t> slot;
  std::optional<std::string> transport;
  std::optional<std::string> launch;
  std::optional<std::string> randomize;
  bool take = false;
  std::optional<std::string> array;
  bool full_range = false;
  std::optional<LaunchState::Kind> state;  // on, off or toggle; toggle when absent
  std::optional<std::string> pattern;
  bool from_top = false;
  std::optional<std::string> quantize;
  std::optional<std::vector<float>> range;  // exactly [low, high] when given
  bool invert = false;
};

struct OscLearnArgs {
  std::optional<std::string> node;
  std::optional<std::string> control;
  std::optional<std::string> launch;
  std::optional<std::string> randomize;
  bool full_range = false;
  std::optional<std::string> transport;
  bool take = false;
};

struct BindingChange {
  enum class Kind : uint8_t { Range, Scale, Address, Controller, Remove, Keep, ClearUnscoped };
  Kind kind = Kind::Remove;
  std::string key;                      // every kind but ClearUnscoped
  float low = 0, high = 1;              // Range
  float scale = 1;                      // Scale
  std::string address;                  // Address
  std::optional<uint16_t> cc;           // Controller: the new source, or the row's own
  std::optional<std::string> device;    // Controller: the new filter ("" any device), or the row's own
  bool operator==(const BindingChange&) const = default;
};

// input "osc"/"midi", the action word, the row's texts, its block as "index:generation", and its
// range or its scale (at most one).
api::midi::BindingRowView binding_row_view(midi::BindingRow row);

}  // namespace vesk::agent
