#pragma once
// The product's MIDI input: the port listing, identification and the opening of one port with a
// message step, all under the client name "dorvek-vesk". A `PortLister` keeps one client for a
// port watcher that lists the ports again and again.
//
// Each operation takes the `MidiSystem` to use (the machine's by default); without a MIDI service
// each fails with "no MIDI client: {}" and the service's text.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dorvek_midi/input.hpp"
#include "dorvek_midi/message.hpp"
#include "dorvek_midi/system.hpp"
#include "dorvek_serial/result.hpp"
#include "vesk_midi/client.hpp"

namespace vesk::midi {

using dorvek::midi::Identified;
using dorvek::midi::MidiError;
using dorvek::midi::MidiMessage;
using dorvek::midi::MidiPort;
using dorvek::midi::MidiSystem;

}  // namespace vesk::midi

namespace vesk::midi::input {

// One input client kept for repeated listings.
class PortLister {
 public:
  // "no MIDI client: {}" when the service refuses the client.
  static dorvek::Result<PortLister, std::string> create(MidiSystem& system = dorvek::midi::platform());
  // The kept client's input ports ("<unnamed>" for a name the service cannot give).
  std::vector<MidiPort> ports() const;

 private:
  explicit PortLister(std::shared_ptr<dorvek::midi::InputClient> client) : client_(std::move(client)) {}
  std::shared_ptr<dorvek::midi::InputClient> client_;
};

dorvek::Result<std::vector<MidiPort>, MidiError> input_ports(MidiSystem& system = dorvek::midi::platform());

dorvek::Result<std::optional<Identified>, MidiError> identify(float seconds,
                                                              MidiSystem& system = dorvek::midi::platform(),
                                                              const dorvek::midi::Sleep& sleep = dorvek::midi::sleep_for);

// Called on the service's receiving thread with each decoded message.
using MessageStep = std::function<void(const MidiMessage&)>;
// An open port: it delivers messages until released.
using Connection = std::unique_ptr<dorvek::midi::InputConnection>;

// Opens a listed port under its name as the connection name, dropping system exclusive, timing and
// active-sensing messages; every message that decodes reaches the step (which the connection owns
// from then on; one that throws loses its message and the port stays open). Texts: "no MIDI client:
// {}", "port disappeared", or the service's connect error.
dorvek::Result<Connection, std::string> open_port(const MidiPort& port, MessageStep step,
                                                  MidiSystem& system = dorvek::midi::platform());

}  // namespace vesk::midi::input
