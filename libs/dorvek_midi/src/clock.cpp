/*
 * Turns MIDI clock events into wire bytes, follows a clock from the events it is given, and finds
 * output ports by name. Positions are counted in clocks, six to a sixteenth note. Opening an
 * output asks the system for a client, matches the wanted name against that client's ports and
 * connects to the chosen one, with each failure coming back as a text.
 */
#include "dorvek_midi/clock.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace dorvek::midi {

ClockBytes ClockEvent::bytes() const {
  switch (kind) {
    case Kind::Tick: return {{0xF8}, 1};
    case Kind::Start: return {{0xFA}, 1};
    case Kind::Continue: return {{0xFB}, 1};
    case Kind::Stop: return {{0xFC}, 1};
    case Kind::SongPosition: break;
  }
  // The low seven bits go first: position 300 gives 0xF2, 44, 2, since 2 * 128 + 44 = 300.
  return {{0xF2, static_cast<std::uint8_t>(position % 128), static_cast<std::uint8_t>((position / 128) % 128)}, 3};
}

// Negative counts become 0, a partial sixteenth is cut off (100 clocks give 16), and 16383 is the
// most that two 7-bit data bytes can hold.
std::uint16_t sixteenths(std::int64_t clocks) {
  return static_cast<std::uint16_t>(std::min<std::int64_t>(std::max<std::int64_t>(clocks, 0) / 6, 16383));
}

void Follower::apply(const ClockEvent& event) {
  switch (event.kind) {
    case ClockEvent::Kind::Start:
      running_ = true;
      clocks_ = 0;
      break;
    case ClockEvent::Kind::Continue: running_ = true; break;
    case ClockEvent::Kind::Stop: running_ = false; break;
    // Moves the count and leaves running_ as it was: position 16 gives 96 clocks.
    case ClockEvent::Kind::SongPosition: clocks_ = std::int64_t{event.position} * 6; break;
    case ClockEvent::Kind::Tick: ++clocks_; break;
  }
}

// With 5 ms left this gives 1 ms, with 2 ms left 0.5 ms; at 1.5 ms or less, overdue times
// included, there is no value.
std::optional<std::chrono::nanoseconds> pace(std::chrono::nanoseconds remaining) {
  using namespace std::chrono_literals;
  constexpr std::chrono::nanoseconds busy = 1500us;
  if (remaining <= busy) return std::nullopt;
  return std::min<std::chrono::nanoseconds>(remaining - busy, 1ms);
}

std::string lower(std::string_view text) {
  std::string out;
  // The root locale keeps the result independent of the user's language setting, such as Turkish
  // with its dotless i.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

namespace {

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return fold(x) == fold(y);
         });
}

}  // namespace

bool name_matches(std::string_view port_name, std::string_view wanted) {
  if (wanted.empty()) return true;
  return lower(port_name).find(lower(wanted)) != std::string::npos;
}

std::optional<std::string> pick(std::span<const std::string> names, std::string_view wanted) {
  // A whole-name match anywhere beats an earlier partial one: "synth" takes "Synth" even when
  // "Synth 2" is listed before it.
  for (const auto& name : names)
    if (ascii_equal_ignoring_case(name, wanted)) return name;
  for (const auto& name : names)
    if (name_matches(name, wanted)) return name;
  return std::nullopt;
}

namespace device {

Result<std::unique_ptr<OutputConnection>, std::string> open_output(std::string_view client_name,
                                                                   std::string_view wanted, MidiSystem& system) {
  auto client = system.output_client(client_name);
  if (!client) return unexpected(fmt::format("no MIDI client: {}", client.error()));
  const std::vector<PortEntry> ports = (*client)->ports();
  std::vector<std::string> names;
  names.reserve(ports.size());
  // An unnamed port still takes a slot, so an index into names is also the index into ports.
  for (const auto& port : ports) names.push_back(port.name.value_or(std::string{}));
  const auto chosen = pick(names, wanted);
  if (!chosen) return unexpected(fmt::format("{} not found", wanted));
  const auto at = std::find(names.begin(), names.end(), *chosen) - names.begin();
  auto connection = (*client)->connect(ports[static_cast<std::size_t>(at)], *chosen);
  if (!connection) return unexpected(fmt::format("could not open {}: {}", *chosen, connection.error()));
  return std::move(*connection);
}

std::vector<std::string> output_port_names(std::string_view client_name, MidiSystem& system) {
  std::vector<std::string> names;
  auto client = system.output_client(client_name);
  if (!client) return names;
  for (auto& port : (*client)->ports())
    if (port.name) names.push_back(std::move(*port.name));
  return names;
}

}  // namespace device

}  // namespace dorvek::midi
