#pragma once
// What `osc` answers: the active binding set's OSC rows, each flagged with whether it resolves,
// plus, where a shell owns a listener, its state, the pending learn and the unbound addresses it
// has heard. Members the tables leave out when absent are left out, never written as null.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesk_api/replies/reply.hpp"

namespace vesk::api::osc {

// One OSC binding. Exactly one target is set: node with control (a knob), slot (a macro),
// transport, launch, randomize, or take.
struct OscBindingView {
  std::string address;
  std::optional<std::string> node;
  std::optional<std::string> control;
  std::optional<uint8_t> slot;
  std::optional<std::string> macro_name;
  std::optional<std::string> transport;
  std::optional<std::string> launch;
  std::optional<std::string> randomize;
  bool take = false;
  std::optional<std::string> array;
  bool full_range = false;
  std::optional<std::string> state;
  std::optional<std::string> pattern;
  bool from_top = false;
  std::optional<std::string> quantize;
  std::optional<std::array<float, 2>> range;
  bool invert = false;
  std::optional<std::string> dangling;

  // Targets a macro: the slot and its player's name ("Macro 3" for slot 2).
  void set_macro(uint8_t s);
};

// The standalone application's listener.
struct OscServerView {
  bool enabled = false;
  std::string state = "off";
  uint16_t port = 0;
  uint64_t received = 0;
  uint64_t parse_errors = 0;
  std::optional<std::string> last_unmatched;
  std::optional<std::string> failure;
};

// A pending learn: what the next unmatched address binds to.
struct OscLearnView {
  std::optional<std::string> node;
  std::optional<std::string> control;
  std::optional<std::string> launch;
  std::optional<std::string> randomize;
  bool full_range = false;
  std::optional<std::string> transport;
  bool take = false;
  std::string label;
};

// One unbound address the listener heard; a bang has no value.
struct OscSeenView {
  std::string address;
  std::optional<float> value;
  float activity = 0;
  uint64_t messages = 0;
  float age_seconds = 0;
};

struct OscBindingsView {
  std::optional<std::string> bindings;
  bool unsaved = false;
  Nullable<std::string> config_path;
  std::vector<OscBindingView> rows;
  std::optional<OscServerView> server;
  std::optional<OscLearnView> learning;
  std::vector<OscSeenView> seen;
  std::optional<std::string> note;
};

}  // namespace vesk::api::osc

namespace vesk::api {
using osc::OscBindingsView;
}  // namespace vesk::api

VESK_API_DECLARE_REPLY_RECORD(vesk::api::osc::OscBindingView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::osc::OscServerView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::osc::OscLearnView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::osc::OscSeenView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::osc::OscBindingsView)
