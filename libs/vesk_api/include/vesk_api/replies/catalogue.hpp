#pragma once
// The module catalogue as `list_modules` answers it: one `ModuleInfo` per kind, mirroring the
// kind's static declaration (ports, knobs, array controls, primary path).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesk_api/replies/reply.hpp"

namespace vesk::api {

// One declared port. A port that declares no signal, the usual two channels and no mode switch
// is written with name, dir and, when it carries one, knob alone.
struct ModulePort {
  std::string name;
  std::string dir;  // "input" or "output"
  std::optional<std::string> knob;
  std::optional<std::string> signal;  // "audio", "control", "phase", "pitch" or "gate"
  std::optional<uint8_t> channels;    // when not the usual two
  bool switches_mode = false;
};

// One knob.
struct ModuleParam {
  uint16_t control = 0;
  std::string name;
  float min = 0;
  float max = 0;
  float default_value = 0;  // "default"
  std::string taper;        // "linear", "log", "stepped" or "log_to_zero"
  std::string unit;         // "hz", "db", "amplitude", "s", "ms", "percent", "st", "oct", "none"
  std::optional<std::string> port;
  std::optional<std::vector<std::string>> labels;  // a stepped enum selector's names, from min
};

// An array-valued control the kind declares. On a "notes" control the length bounds are the
// lane's resolution bounds and min/max the pitch window; its default is empty.
struct ModuleArray {
  uint16_t control = 0;
  std::string name;
  std::string description;
  std::string kind;  // "steps" or "notes"
  std::vector<float> default_values;  // "default"
  Uint min_len;
  Uint max_len;
  float min = 0;
  float max = 0;
};

// One module kind.
struct ModuleInfo {
  std::string kind;
  std::vector<ModulePort> ports;
  std::vector<ModuleParam> params;
  std::vector<ModuleArray> arrays;
  Nullable<std::string> primary_in;
  Nullable<std::string> primary_out;
};

}  // namespace vesk::api

VESK_API_DECLARE_REPLY_RECORD(vesk::api::ModulePort)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::ModuleParam)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::ModuleArray)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::ModuleInfo)
