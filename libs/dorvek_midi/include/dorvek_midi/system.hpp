#pragma once
// The MIDI service underneath the library: clients made by name, their ports (a unique identifier
// and a display name), input connections that call a receive step with each message's bytes on
// the service's own receiving thread, output connections that send bytes. Releasing a connection
// closes it.
//
// `platform()` is the machine's ALSA sequencer through RtMidi; `FakeMidiSystem` (fake.hpp) is an
// in-memory one for tests and machines without MIDI. Everything above this layer takes a
// `MidiSystem&` and defaults to `platform()`.
//
// On ALSA a port's identifier is its sequencer address ("24:0") and its name "Client:Port"
// ("Midi Through:Midi Through Port-0"). Every refusal of the service (RtMidi throws) comes back as
// its text; nothing thrown by the service leaves this layer, and a receive step that throws is
// caught on the receiving thread (the message is lost, the connection stays open).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_serial/result.hpp"

namespace dorvek::midi {

// One port as the service lists it. The name is absent when the service cannot read it.
struct PortEntry {
  std::string id;
  std::optional<std::string> name;
  bool operator==(const PortEntry&) const = default;
};

// The message kinds an input connection drops before its step sees them.
struct DropKinds {
  bool sysex = true;           // 0xF0 … 0xF7
  bool timing = true;          // 0xF8 clock, 0xF1 time code
  bool active_sensing = true;  // 0xFE

  // Whether a message that begins with `status` is dropped.
  bool drops(std::uint8_t status) const;
};

// Called on the service's receiving thread with the message's timestamp (seconds, as the service
// gives it) and its bytes, which are valid during the call only.
using ReceiveStep = std::function<void(double timestamp, std::span<const std::uint8_t> bytes)>;

// An open input connection; destroying it closes the port and stops the step.
class InputConnection {
 public:
  virtual ~InputConnection() = default;
};

// An open output connection; destroying it closes the port.
class OutputConnection {
 public:
  virtual ~OutputConnection() = default;
  // The service's text when it refuses the bytes.
  virtual Result<Ok, std::string> send(std::span<const std::uint8_t> bytes) = 0;
};

class InputClient {
 public:
  virtual ~InputClient() = default;
  // The input ports in the service's order.
  virtual std::vector<PortEntry> ports() = 0;
  // The port with this identifier, if it is still there.
  virtual std::optional<PortEntry> find(std::string_view id) = 0;
  // Connects a port under a connection name; the step is owned by the connection from then on.
  // The service's text when it refuses.
  virtual Result<std::unique_ptr<InputConnection>, std::string> connect(const PortEntry& port,
                                                                        std::string_view connection_name,
                                                                        DropKinds drop, ReceiveStep step) = 0;
};

class OutputClient {
 public:
  virtual ~OutputClient() = default;
  virtual std::vector<PortEntry> ports() = 0;
  virtual Result<std::unique_ptr<OutputConnection>, std::string> connect(const PortEntry& port,
                                                                         std::string_view connection_name) = 0;
};

class MidiSystem {
 public:
  virtual ~MidiSystem() = default;
  // A client under a client name, or the service's initialisation error text.
  virtual Result<std::unique_ptr<InputClient>, std::string> input_client(std::string_view client_name) = 0;
  virtual Result<std::unique_ptr<OutputClient>, std::string> output_client(std::string_view client_name) = 0;
};

// The machine's MIDI service: the ALSA sequencer through RtMidi. Without /dev/snd/seq every client
// is refused with RtMidi's text.
MidiSystem& platform();

}  // namespace dorvek::midi
