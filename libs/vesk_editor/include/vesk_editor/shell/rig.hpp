#pragma once
// The records with which the shell tells the editor about the machine: where the patch's root
// output ports are heard (`OutputBinding` rows, one `[[audio_out]]` row of the application's
// settings file each, gathered with the device list in an `OutputRig`), and the gauges of the
// strip. The shell owns the settings behind them and publishes them to the editor
// (`Editor::set_output_rig`; the gauges it writes into the editor every frame).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dorvek_serial/json.hpp"

namespace vesk::editor::shell {

// One row of the output rig: the root port `port` plays on `device` from channel `channel`.
struct OutputBinding {
  std::string port;     // the root port's name, or its zero-based index in decimal
  std::string device;   // the output device's name as the device list gives it
  uint64_t channel = 0; // the first channel of the pair, counted from 0

  // The pair as text: "4–5" for channel 4.
  std::string pair() const;
  // Whether the row names this root port: `port` equals its name exactly, or its index in decimal.
  // A row "2" thus binds the third port, unless some port is named "2": the caller that has the
  // port list asks `binds_among`.
  bool binds(std::string_view port_name, size_t port_index) const;
  bool operator==(const OutputBinding&) const = default;
};

// The row's root port among the root output ports named `port_names` (in port order): the first
// port named exactly as the row says; failing that, the port whose index the row writes in
// decimal; nothing when neither is there (an index past the ports binds nothing).
std::optional<size_t> binds_among(const OutputBinding& row, const std::vector<std::string>& port_names);

// What the shell publishes about its outputs.
struct OutputRig {
  std::vector<std::string> devices;   // the output devices present, by name
  std::vector<OutputBinding> rows;    // the routing table in force
  std::optional<std::pair<std::string, uint32_t>> active;  // the running device and its channels
  bool operator==(const OutputRig&) const = default;
};

// The machine gauges of the strip, rewritten whole by the shell every frame.
struct Gauges {
  std::array<uint64_t, 2> memory{};  // the resident-memory sample, as the memory probe gives it
  uint32_t audio_running = 0;        // 1 while an audio stream runs
  std::array<uint32_t, 3> load{};    // the audio-load reading, as the load cell gives it
  bool flag = false;                 // cleared by the shell on each write
  bool operator==(const Gauges&) const = default;
};

}  // namespace vesk::editor::shell

namespace dorvek::serial {

// A table { port, device, channel } (all three required), or an array of exactly those three
// values in that order; anything else: "invalid type: …, expected struct OutputBinding". A
// channel below 0 or past u64 is refused by the integer reader.
template <>
struct Serial<vesk::editor::shell::OutputBinding> {
  static vesk::editor::shell::OutputBinding read(In in);
  static void write(Writer& w, const vesk::editor::shell::OutputBinding& row);
};

}  // namespace dorvek::serial
