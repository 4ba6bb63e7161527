#pragma once
// An in-memory MIDI service for tests: ports are added and removed by hand, bytes sent "from" an
// input port reach every open connection on it (through its drop kinds, on the calling thread,
// which stands in for the service's receiving thread), and bytes sent to an output port are kept.
// A port can be listed but vanish when looked up, refuse connections with a text, or have no
// readable name; clients can be refused as a whole. Thread-safe.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_midi/system.hpp"

namespace dorvek::midi {

class FakeMidiSystem : public MidiSystem {
 public:
  struct Port {
    std::string id;
    std::optional<std::string> name;  // absent: the service cannot read it
    std::string refuse;               // a connect error text; empty: connections open
    bool vanishes = false;            // listed, but gone by the time it is looked up
  };

  FakeMidiSystem();
  ~FakeMidiSystem() override;

  void add_input(Port port);
  void add_output(Port port);
  void remove_input(std::string_view id);
  // Every later client is refused with this text (empty: clients are made again).
  void refuse_clients(std::string text);

  // Delivers one message from an input port to the steps of its open connections.
  void send_from(std::string_view id, std::span<const std::uint8_t> bytes, double timestamp = 0.0);
  void send_from(std::string_view id, std::initializer_list<std::uint8_t> bytes, double timestamp = 0.0);

  // The messages sent to an output port, in order, over every connection.
  std::vector<std::vector<std::uint8_t>> sent_to(std::string_view id) const;
  // The connection names of the open connections on a port (input or output).
  std::vector<std::string> connections_on(std::string_view id) const;
  // The names of the clients made so far (input and output), in order.
  std::vector<std::string> client_names() const;

  Result<std::unique_ptr<InputClient>, std::string> input_client(std::string_view client_name) override;
  Result<std::unique_ptr<OutputClient>, std::string> output_client(std::string_view client_name) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace dorvek::midi
