#pragma once
// MIDI beat clock out of one MIDI output port, so that outside gear follows the transport: 24
// ticks to the beat while playing, Start, Continue and Stop with the play state, and Song Position
// Pointer when the position jumps. The port is `midi_clock_out` of config.toml (an exact name or
// part of one; absent: no clock).
//
// Two halves:
// - `ClockTap`, on the audio thread: after each sub-block the output sink hands it the transport's
//   beat positions before and after, and the stream instant at which the sub-block's first frame
//   is heard. It works out the clock events of the sub-block, each stamped with the instant of the
//   frame it falls on, and pushes them into the clock ring; an event that finds the ring full is
//   counted as dropped and lost. A position that moved between sub-blocks, or a sub-block whose
//   span is negative or over 4 beats (the playhead was moved while it rendered), is a jump: a Song
//   Position Pointer at the sub-block's instant, and the ticks go on from the new place. No
//   sub-block gives more than 96 ticks, whatever the tempo.
// - `MidiClock`, kept in the running `Audio`: the sender thread "vesk-midi-clock", which takes the
//   events out of the ring and sends each when the stream's clock reaches its instant (sleeping in
//   slices of at most 1 ms, spinning for the last 1.5 ms), and the status line: "MIDI clock →
//   {port}", "MIDI clock: {error} — off" or "MIDI clock off", with " — {n} ticks dropped" once the
//   ring overflowed. Without a port the events still move the song position, so a port chosen
//   later joins mid-song (Song Position Pointer, then Continue). A port change while playing sends
//   Stop to the old port; dropping the clock while playing sends Stop.
//
// Threads: `ClockTap::chunk` runs on the audio thread and takes no lock and allocates nothing.
// `MidiClock`'s members run on the interface thread; the sender thread owns the output connection.
// The status text is shared between them behind a mutex.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "dorvek_midi/clock.hpp"
#include "dorvek_midi/system.hpp"
#include "vesk_engine/runtime/ring.hpp"
#include "vesk_gui/audio.hpp"

namespace vesk::gui::midi_clock {

using audio::ClockChunk;
using audio::ClockStamp;
using dorvek::midi::ClockEvent;

// A span longer than this inside one sub-block is a jump, not played time.
inline constexpr double kJumpBeats = 4.0;
// The most ticks one sub-block gives.
inline constexpr int kMaxTicks = 96;

// The audio thread's clock: from the sub-blocks' beat positions to stamped clock events.
class ClockTap final : public audio::ClockTap {
 public:
  ClockTap(SpscRing<ClockStamp>& ring, std::atomic<uint32_t>& dropped) noexcept : ring_(&ring), dropped_(&dropped) {}

  // audio thread: no lock, no allocation
  void chunk(const ClockChunk& chunk) noexcept override;

  bool running() const noexcept { return running_; }

 private:
  void emit(ClockEvent event, int64_t instant_ns) noexcept;

  SpscRing<ClockStamp>* ring_;
  std::atomic<uint32_t>* dropped_;
  bool seen_ = false;    // a sub-block came before
  double end_ = 0;       // where the last one ended, in beats
  int64_t next_ = 0;     // the next tick, in 1/24 beat
  bool running_ = false; // Start or Continue went out, and no Stop since
};

// The first tick at or after a beat position: ceil(24 × beats − 1e-6), saturated to 64 bits;
// not-a-number gives 0.
int64_t tick_at(double beats) noexcept;

// The stream's clock, in the instants' terms (CLOCK_MONOTONIC nanoseconds).
using StreamClock = std::function<int64_t()>;
int64_t monotonic_ns() noexcept;

// The status line and the lock it lives behind, shared by the sender and the interface.
struct StatusCell;

// The sender thread's side: the open connection, the song position as sent, the status.
class Sender {
 public:
  Sender(dorvek::midi::MidiSystem& system, std::shared_ptr<StatusCell> status);
  ~Sender();
  Sender(Sender&&) noexcept;

  // Stop to the old port while playing; then the new port opened (joining mid-song with a Song
  // Position Pointer and Continue while playing), or none; the status follows.
  void set_port(const std::optional<std::string>& name);
  // The event's effect on the song position, and its message to the port when one is open.
  void send(const ClockEvent& event);
  // The sender ends: Stop to the port when playing.
  void finish();

  bool connected() const { return connection_ != nullptr; }
  bool playing() const { return follower_.running(); }
  const dorvek::midi::Follower& follower() const { return follower_; }

 private:
  void write(const ClockEvent& event);

  dorvek::midi::MidiSystem* system_;
  std::shared_ptr<StatusCell> status_;
  std::unique_ptr<dorvek::midi::OutputConnection> connection_;
  dorvek::midi::Follower follower_;
};

// The running clock sender, one per running output stream.
class MidiClock {
 public:
  // Opens the configured port (the status says how that went) and starts the sender thread over
  // the ring. The ring, the counter and the system outlive the clock.
  static std::unique_ptr<MidiClock> start(StreamClock clock, SpscRing<ClockStamp>& ring,
                                          std::atomic<uint32_t>& dropped, std::optional<std::string> port,
                                          dorvek::midi::MidiSystem& system = dorvek::midi::platform());
  // Closes the command channel and waits for the sender thread, which sends Stop when playing.
  ~MidiClock();
  MidiClock(const MidiClock&) = delete;
  MidiClock& operator=(const MidiClock&) = delete;

  // The settings' clock port changed (none: no clock): the sender re-targets without an audio
  // restart. Interface thread.
  void set_port(std::optional<std::string> name);
  // "MIDI clock → {port}", "MIDI clock: {error} — off" or "MIDI clock off", and " — {n} ticks
  // dropped" while the counter is not zero.
  std::string status() const;
  // Whether the sender thread runs.
  bool sending() const { return thread_.joinable(); }

  struct Commands;

 private:
  MidiClock() = default;

  std::shared_ptr<Commands> commands_;
  std::shared_ptr<StatusCell> status_;
  std::atomic<uint32_t>* dropped_ = nullptr;
  std::thread thread_;
};

}  // namespace vesk::gui::midi_clock
