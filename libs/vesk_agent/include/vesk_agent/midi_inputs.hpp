#pragma once
// The machine's MIDI inputs as the agent sees them: the input ports offered now, and identifying a
// controller by listening to every input while the user moves it. Neither touches the service or
// the binding set, so the tools call them without the service lock; `identify_cc` blocks its thread
// for the whole listening time and belongs on a blocking worker.
//
// Both take the MIDI service to use (the machine's by default; tests give dorvek_midi's fake) and
// open their clients under the product's client name. A MIDI failure is answered with the MIDI
// layer's own text.

#include <optional>
#include <vector>

#include "dorvek_midi/input.hpp"
#include "dorvek_midi/system.hpp"
#include "vesk_agent/error.hpp"
#include "vesk_api/replies/midi.hpp"

namespace vesk::agent {

// The listening time for a requested one: 5 s when none is given, else held to 0.1 … 60 s (not a
// number: 0.1 s).
float identify_seconds(std::optional<float> seconds);

// One entry per input port, in the service's order: its display name and the driver's stable id.
// No ports: an empty list.
Served<std::vector<api::midi::MidiDeviceInfo>> midi_devices(dorvek::midi::MidiSystem& system = dorvek::midi::platform());

// Listens on every input for `seconds` (held as `identify_seconds` holds it) and answers the source
// that travelled furthest: its port (to be given back as a row's device filter), its number and
// name, its travel and last value (0 to 1) and how many messages it sent. Nothing moved: "nothing
// moved in {seconds, one decimal} s — turn the knob (or move the wheel) while the call is listening,
// then try again".
Served<api::midi::IdentifiedCc> identify_cc(float seconds, dorvek::midi::MidiSystem& system = dorvek::midi::platform(),
                                      const dorvek::midi::Sleep& sleep = dorvek::midi::sleep_for);

}  // namespace vesk::agent
