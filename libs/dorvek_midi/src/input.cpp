/*
 * Lists input ports and finds out which control a user is moving. identify opens the listed ports,
 * lets their receive steps fill a shared ObservationTable during a sleep, closes the connections
 * and then picks the source whose value travelled furthest. A port that cannot be opened is noted
 * and passed over, while a refused client ends the whole attempt.
 */
#include "dorvek_midi/input.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <thread>

namespace dorvek::midi {

Result<std::vector<MidiPort>, MidiError> input_ports(std::string_view client_name, MidiSystem& system) {
  auto client = system.input_client(client_name);
  if (!client) return unexpected(MidiError{fmt::format("no MIDI client: {}", client.error())});
  std::vector<MidiPort> ports;
  for (auto& entry : (*client)->ports())
    ports.push_back({std::move(entry.id), entry.name ? std::move(*entry.name) : std::string(kUnnamedPort)});
  return ports;
}

// Scales each value to 0..1 so that sources of different resolution compare: controller value 64
// gives about 0.504, pitch bend 8192 about 0.5. The key holds port name and source but not the
// channel, so the same controller on two channels shares one entry, as do two ports of the same
// name.
void ObservationTable::observe(const std::string& port_name, const MidiMessage& message) {
  std::uint16_t source = 0;
  float value = 0.0f;
  if (const auto* cc = message.get_if<MidiMessage::ControlChange>()) {
    source = cc->controller;
    value = static_cast<float>(cc->value) / 127.0f;
  } else if (const auto* bend = message.get_if<MidiMessage::PitchBend>()) {
    // Shares the key space with controller numbers 0 to 127, so this constant has to differ from
    // all of them.
    source = kPitchBendSource;
    value = static_cast<float>(bend->value) / 16383.0f;
  } else if (const auto* pressure = message.get_if<MidiMessage::ChannelPressure>()) {
    source = kAftertouchSource;
    value = static_cast<float>(pressure->pressure) / 127.0f;
  } else {
    return;
  }
  std::lock_guard hold(lock);
  if (broken) return;
  try {
    Observation& seen = entries[{port_name, source}];
    // The first value sets both ends; comparing it with the entry's initial numbers could report a
    // movement that never happened.
    if (seen.count == 0) {
      seen.min = seen.max = value;
    } else {
      seen.min = std::min(seen.min, value);
      seen.max = std::max(seen.max, value);
    }
    seen.last = value;
    ++seen.count;
  } catch (...) {
    broken = true;  // the table may be half-updated: identification reports it instead of a result
  }
}

Result<MidiListener, MidiError> open_inputs(std::string_view client_name, const std::vector<MidiPort>& ports,
                                            const std::shared_ptr<ObservationTable>& table, MidiSystem& system) {
  MidiListener listener;
  for (const MidiPort& port : ports) {
    auto client = system.input_client(client_name);
    if (!client) return unexpected(MidiError{fmt::format("no MIDI client: {}", client.error())});
    // Looked up again by id because the port may have gone since it was listed.
    const auto entry = (*client)->find(port.id);
    if (!entry) {
      listener.failures.push_back(fmt::format("{}: port disappeared", port.name));
      continue;
    }
    // Holds its own copy of the name and a share of the table, since it runs after this function
    // has returned.
    ReceiveStep step = [name = port.name, table](double, std::span<const std::uint8_t> bytes) {
      if (const auto message = MidiMessage::decode(bytes)) table->observe(name, *message);
    };
    auto connection = (*client)->connect(*entry, port.name, kDropNonChannel, std::move(step));
    if (!connection) {
      listener.failures.push_back(fmt::format("{}: {}", port.name, connection.error()));
      continue;
    }
    listener.connections.push_back(std::move(*connection));
    listener.opened.push_back(port.name);
  }
  return listener;
}

void sleep_for(std::chrono::duration<double> time) { std::this_thread::sleep_for(time); }

std::chrono::duration<double> listening_time(float seconds) {
  // NaN is handled first because clamp would hand it back unchanged; infinities clamp normally to
  // 0.1 or 60.
  if (std::isnan(seconds)) return std::chrono::duration<double>(0.1);
  return std::chrono::duration<double>(std::clamp(static_cast<double>(seconds), 0.1, 60.0));
}

Result<std::optional<Identified>, MidiError> identify(std::string_view client_name, float seconds,
                                                      MidiSystem& system, const Sleep& sleep) {
  auto ports = input_ports(client_name, system);
  if (!ports) return unexpected(ports.error());
  auto table = std::make_shared<ObservationTable>();
  {
    auto listener = open_inputs(client_name, *ports, table, system);
    if (!listener) return unexpected(listener.error());
    // One open port is enough to go on; the collected failures are reported only when there is
    // none.
    if (listener->connections.empty()) {
      std::string detail;
      if (!listener->failures.empty()) detail = fmt::format(" ({})", fmt::join(listener->failures, "; "));
      return unexpected(MidiError{fmt::format("no MIDI input device could be opened{}", detail)});
    }
    sleep(listening_time(seconds));
  }  // every connection closes here: no step runs past this point

  std::lock_guard hold(table->lock);
  if (table->broken) return unexpected(MidiError{"observer thread panicked"});
  const std::pair<const std::pair<std::string, std::uint16_t>, Observation>* best = nullptr;
  for (const auto& entry : table->entries) {
    if (best == nullptr) {
      best = &entry;
      continue;
    }
    // The widest range wins, and equal ranges go to the higher count: 0.5 over 10 messages beats
    // 0.5 over 4. On a full tie the entry met first stays.
    const auto order = std::strong_order(entry.second.max - entry.second.min, best->second.max - best->second.min);
    if (order > 0 || (order == 0 && entry.second.count > best->second.count)) best = &entry;
  }
  // Silence is a successful result without a value, not an error.
  if (best == nullptr) return std::optional<Identified>{};
  const auto& [key, seen] = *best;
  return std::optional<Identified>{
      Identified{key.first, key.second, source_name(key.second), seen.max - seen.min, seen.last, seen.count}};
}

}  // namespace dorvek::midi
