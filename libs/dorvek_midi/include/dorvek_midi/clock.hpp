#pragma once
// MIDI beat clock: the pieces the audio thread's clock tap and the sender thread share.
//
// - `ClockEvent`, the event vocabulary and its bytes: clock 0xF8 (24 to a quarter note), start
//   0xFA, continue 0xFB, stop 0xFC, song position pointer 0xF2 in sixteenths (two 7-bit bytes,
//   low first).
// - `Follower`, the song position as sent, fed every event in sending order (also while no port is
//   open, so that a port opened later starts at the right place).
// - `sixteenths`, a clock count as a song position; `pace`, how long the sender may sleep before
//   an event is due (never more than 1 ms; the last 1.5 ms are spent polling the clock).
// - `name_matches` and `pick`: the device-name rule shared with the input side (full Unicode
//   lower-casing, by ICU) and the choice of an output port by a configured name.
// - `device::open_output` and `device::output_port_names`: opening and listing output ports.
//
// `ClockEvent::bytes`, `Follower::apply`, `sixteenths` and `pace` allocate nothing and hold no lock.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_midi/system.hpp"
#include "dorvek_serial/result.hpp"

namespace dorvek::midi {

// The bytes of one clock event (one to three).
struct ClockBytes {
  std::array<std::uint8_t, 3> data{};
  std::uint8_t size = 0;
  std::span<const std::uint8_t> span() const { return {data.data(), size}; }
};

struct ClockEvent {
  enum class Kind : std::uint8_t { Tick, Start, Continue, Stop, SongPosition };
  Kind kind = Kind::Tick;
  std::uint16_t position = 0;  // SongPosition: sixteenths, at most 16383

  static constexpr ClockEvent tick() { return {Kind::Tick, 0}; }
  static constexpr ClockEvent start() { return {Kind::Start, 0}; }
  static constexpr ClockEvent resume() { return {Kind::Continue, 0}; }
  static constexpr ClockEvent stop() { return {Kind::Stop, 0}; }
  static constexpr ClockEvent song_position(std::uint16_t sixteenths) { return {Kind::SongPosition, sixteenths}; }

  // 0xF8, 0xFA, 0xFB, 0xFC, or 0xF2 with position mod 128 and (position / 128) mod 128.
  ClockBytes bytes() const;
  bool operator==(const ClockEvent&) const = default;
};

// A clock count (24 to a quarter note, 6 to a sixteenth) as a song position: negative counts as
// 0, divided by 6 rounding down, at most 16383.
std::uint16_t sixteenths(std::int64_t clocks);

class Follower {
 public:
  // Start: running from clock 0. Continue: running. Stop: not running. SongPosition: clocks =
  // position × 6. Tick: one clock on.
  void apply(const ClockEvent& event);
  std::int64_t clocks() const { return clocks_; }
  bool running() const { return running_; }
  std::uint16_t position() const { return sixteenths(clocks_); }

 private:
  std::int64_t clocks_ = 0;
  bool running_ = false;
};

// With `remaining` until an event is due: none when 1.5 ms or less remain (wait busily and send),
// otherwise the time to sleep before looking again, the remaining time less 1.5 ms but never more
// than 1 ms.
std::optional<std::chrono::nanoseconds> pace(std::chrono::nanoseconds remaining);

// The text lower-cased by full Unicode rules (the root locale), as names are compared here.
std::string lower(std::string_view text);

// Whether the port name, lower-cased, contains the wanted text, lower-cased (full Unicode
// lower-casing of both); an empty wanted text matches every name.
bool name_matches(std::string_view port_name, std::string_view wanted);

// The first name equal to the wanted one with ASCII letters compared regardless of case, else the
// first name that `name_matches`, else none.
std::optional<std::string> pick(std::span<const std::string> names, std::string_view wanted);

namespace device {

// Creates an output client, picks a port by the wanted name among the output ports (an unreadable
// name counts as empty text) and connects the first port of that name, under that name. Texts:
// "no MIDI client: {}", "{wanted} not found", "could not open {name}: {error}".
Result<std::unique_ptr<OutputConnection>, std::string> open_output(std::string_view client_name,
                                                                   std::string_view wanted,
                                                                   MidiSystem& system = platform());

// The names of the output ports in the service's order, without those that cannot be read; empty
// when no client can be made.
std::vector<std::string> output_port_names(std::string_view client_name, MidiSystem& system = platform());

}  // namespace device

}  // namespace dorvek::midi
