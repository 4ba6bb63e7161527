/*
 * Lists, identifies and opens MIDI input ports under one client name, and hands decoded messages
 * to a callback. A PortLister holds on to its client and asks it again for each listing, while
 * open_port requests a client of its own for the connection. input_ports and identify pass
 * straight through to the underlying library with the name filled in.
 */
#include "vesk_midi/input.hpp"

#include <fmt/format.h>

namespace vesk::midi::input {

using dorvek::unexpected;

dorvek::Result<PortLister, std::string> PortLister::create(MidiSystem& system) {
  auto client = system.input_client(kClientName);
  if (!client) return unexpected(fmt::format("no MIDI client: {}", client.error()));
  return PortLister(std::shared_ptr<dorvek::midi::InputClient>(std::move(*client)));
}

std::vector<MidiPort> PortLister::ports() const {
  std::vector<MidiPort> ports;
  for (auto& entry : client_->ports())
    ports.push_back(
        {std::move(entry.id), entry.name ? std::move(*entry.name) : std::string(dorvek::midi::kUnnamedPort)});
  return ports;
}

dorvek::Result<std::vector<MidiPort>, MidiError> input_ports(MidiSystem& system) {
  return dorvek::midi::input_ports(kClientName, system);
}

dorvek::Result<std::optional<Identified>, MidiError> identify(float seconds, MidiSystem& system,
                                                              const dorvek::midi::Sleep& sleep) {
  return dorvek::midi::identify(kClientName, seconds, system, sleep);
}

dorvek::Result<Connection, std::string> open_port(const MidiPort& port, MessageStep step, MidiSystem& system) {
  auto client = system.input_client(kClientName);
  if (!client) return unexpected(fmt::format("no MIDI client: {}", client.error()));
  // The port is looked up afresh by id, since it may have gone since it was listed; the name is
  // merely passed on to the connection.
  const auto entry = (*client)->find(port.id);
  if (!entry) return unexpected(std::string("port disappeared"));
  dorvek::midi::ReceiveStep receive = [step = std::move(step)](double, std::span<const std::uint8_t> bytes) {
    const auto message = MidiMessage::decode(bytes);
    // Bytes that do not decode to a message are dropped without a call to step.
    if (!message) return;
    try {
      step(*message);
    } catch (...) {
      // The message is lost; the receiving thread and the port go on.
    }
  };
  auto connection = (*client)->connect(*entry, port.name, dorvek::midi::kDropNonChannel, std::move(receive));
  if (!connection) return unexpected(connection.error());
  return std::move(*connection);
}

}  // namespace vesk::midi::input
