// Listing the MIDI inputs and identifying a controller, for the agent.

#include "vesk_agent/midi_inputs.hpp"

#include <fmt/format.h>

#include "vesk_midi/client.hpp"

namespace vesk::agent {

// An absent length means 5 seconds. Given and default lengths alike pass through listening_time,
// so its rule holds for both.
float identify_seconds(std::optional<float> seconds) {
  return static_cast<float>(dorvek::midi::listening_time(seconds.value_or(5.0f)).count());
}

Served<std::vector<api::midi::MidiDeviceInfo>> midi_devices(dorvek::midi::MidiSystem& system) {
  auto ports = dorvek::midi::input_ports(midi::kClientName, system);
  if (!ports) return fail(std::move(ports.error().message));
  std::vector<api::midi::MidiDeviceInfo> out;
  out.reserve(ports->size());
  for (dorvek::midi::MidiPort& port : *ports) out.push_back({std::move(port.name), std::move(port.id)});
  return out;
}

Served<api::midi::IdentifiedCc> identify_cc(float seconds, dorvek::midi::MidiSystem& system,
                                      const dorvek::midi::Sleep& sleep) {
  // The length is converted here too, so the refusal below states the time really spent listening
  // and not the time asked for.
  const float listened = identify_seconds(seconds);
  auto heard = dorvek::midi::identify(midi::kClientName, listened, system, sleep);
  if (!heard) return fail(std::move(heard.error().message));
  // Two kinds of failure are kept apart: an error from the MIDI side was returned above, while an
  // empty answer means that nothing moved in time.
  if (!*heard)
    return fail(fmt::format(
        "nothing moved in {:.1f} s \u2014 turn the knob (or move the wheel) while the call is listening, then try "
        "again",
        listened));
  // The first dereference opens the result, the second the optional inside it; both were tested
  // above.
  dorvek::midi::Identified& found = **heard;
  return api::midi::IdentifiedCc{.device = std::move(found.device),
                           .cc = found.cc,
                           .source = std::move(found.source),
                           .span = found.span,
                           .value = found.value,
                           .events = static_cast<uint32_t>(found.events)};
}

}  // namespace vesk::agent
