#pragma once
// The product's MIDI output (the clock port): opening an output port by a configured name and
// listing the output port names, under the client name "dorvek-vesk".

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_midi/clock.hpp"
#include "dorvek_midi/system.hpp"
#include "dorvek_serial/result.hpp"
#include "vesk_midi/client.hpp"

namespace vesk::midi::output {

using Connection = std::unique_ptr<dorvek::midi::OutputConnection>;

// `dorvek::midi::device::open_output` with the product's client name: "no MIDI client: {}", "{wanted}
// not found" or "could not open {name}: {error}". An empty wanted name opens the first port.
dorvek::Result<Connection, std::string> open_output(std::string_view wanted,
                                                    dorvek::midi::MidiSystem& system = dorvek::midi::platform());

// The readable output port names; empty without a MIDI service.
std::vector<std::string> output_port_names(dorvek::midi::MidiSystem& system = dorvek::midi::platform());

}  // namespace vesk::midi::output
