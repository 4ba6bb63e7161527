/*
 * Forwards to the device layer under this client's name, kClientName, when an output is opened or
 * the output ports are listed.
 */
#include "vesk_midi/output.hpp"

namespace vesk::midi::output {

dorvek::Result<Connection, std::string> open_output(std::string_view wanted, dorvek::midi::MidiSystem& system) {
  return dorvek::midi::device::open_output(kClientName, wanted, system);
}

std::vector<std::string> output_port_names(dorvek::midi::MidiSystem& system) {
  return dorvek::midi::device::output_port_names(kClientName, system);
}

}  // namespace vesk::midi::output
