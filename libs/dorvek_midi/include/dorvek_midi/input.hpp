#pragma once
// MIDI input: listing the input ports and identifying a controller. Identification opens every
// input port for a few seconds while the user moves the control to be mapped, and reports the
// source (control change, pitch bend or channel pressure) whose values spread the widest.
//
// Every operation takes the client name the product gives its MIDI clients and the `MidiSystem`
// to use (the machine's by default). Without a MIDI service each fails with its text.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dorvek_midi/message.hpp"
#include "dorvek_midi/system.hpp"
#include "dorvek_serial/result.hpp"

namespace dorvek::midi {

// One input port as listed: the service's unique identifier and the display name ("<unnamed>"
// when the service cannot give one).
struct MidiPort {
  std::string id;
  std::string name;
  bool operator==(const MidiPort&) const = default;
};

inline constexpr std::string_view kUnnamedPort = "<unnamed>";

// An error of this library: one text, which is also its display text.
struct MidiError {
  std::string message;
  const std::string& text() const { return message; }
  bool operator==(const MidiError&) const = default;
};

// The message kinds every input here drops: system exclusive, timing and active sensing.
inline constexpr DropKinds kDropNonChannel{true, true, true};

// Creates a client and lists its input ports in the service's order; "no MIDI client: {}" with the
// service's text when no client can be made.
Result<std::vector<MidiPort>, MidiError> input_ports(std::string_view client_name,
                                                     MidiSystem& system = platform());

// What identification saw of one source on one port: values scaled to 0 … 1.
struct Observation {
  std::uint64_t count = 0;
  float min = 0.0f, max = 0.0f, last = 0.0f;
};

// The observations of every open port, keyed by (port name, source), under one lock. Steps on the
// receiving threads add to it; a failure inside a step leaves it unusable (`broken`).
struct ObservationTable {
  std::mutex lock;
  std::map<std::pair<std::string, std::uint16_t>, Observation> entries;
  bool broken = false;

  // Takes one message of a port, under the lock: control changes (value / 127), pitch bend
  // (value / 16383) and channel pressure (pressure / 127) count, everything else is ignored.
  void observe(const std::string& port_name, const MidiMessage& message);
};

// The inputs opened for identification: the open connections, the names of the ports that opened
// and one failure line ("{port}: port disappeared", "{port}: {error}") for each that did not.
struct MidiListener {
  std::vector<std::unique_ptr<InputConnection>> connections;
  std::vector<std::string> opened;
  std::vector<std::string> failures;
};

// Opens each port in order with a step that feeds the table. A client that cannot be made ends it
// at once with "no MIDI client: {}" (whatever opened is closed); a vanished or refused port adds a
// failure line and the others go on.
Result<MidiListener, MidiError> open_inputs(std::string_view client_name, const std::vector<MidiPort>& ports,
                                            const std::shared_ptr<ObservationTable>& table,
                                            MidiSystem& system = platform());

// The source that moved most: its port, number and name, the spread (max − min) of its values,
// its last value and the number of values.
struct Identified {
  std::string device;
  std::uint16_t cc = 0;
  std::string source;
  float span = 0.0f;
  float value = 0.0f;
  std::uint64_t events = 0;
  bool operator==(const Identified&) const = default;
};

// How identification waits out its listening time; tests inject their own.
using Sleep = std::function<void(std::chrono::duration<double>)>;
void sleep_for(std::chrono::duration<double> time);

// Listens on every input port for `seconds` (held to 0.1 … 60; not a number counts as 0.1) and
// returns the source with the largest span, more values breaking ties; none when nothing moved.
// Fails with "no MIDI input device could be opened" (followed by " ({failure lines joined by
// '; '})" when any port failed), the `input_ports` error, or "observer thread panicked". Blocks the
// calling thread for the whole listening time.
Result<std::optional<Identified>, MidiError> identify(std::string_view client_name, float seconds,
                                                      MidiSystem& system = platform(),
                                                      const Sleep& sleep = sleep_for);

// The listening time identification uses for a requested one.
std::chrono::duration<double> listening_time(float seconds);

}  // namespace dorvek::midi
