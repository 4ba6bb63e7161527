#pragma once
// `LinkTiming`: the one record of the process through which tempo sync reaches the audio thread.
// The application shell makes it at start (`LinkTiming::make` with the `link` table's `quantum` and
// `offset_ms`) and hands the same shared record to the tempo-sync adapter (sync.hpp), to the audio
// callback's phase lock (lock.hpp) and, through the adapter, to the agent's offset setting.
//
// Every host time in it is on its own `clock`. The published timeline (`valid`, `bpm`,
// `beat_origin`, `time_origin`) is a sequence lock: one writer at a time (the adapter thread, or
// the thread switching tempo sync off once the adapter has ended) makes `seq` odd, stores the
// fields and makes it even again; a reader copies the fields between two equal even readings of
// `seq` and tries again otherwise, at most `kReadTries` times with a processor pause after an odd
// reading, never waiting. The fields are atomics (relaxed stores and loads ordered by fences), so a
// read that overlaps a write is a discarded copy, never a data race. The other words each have one
// writer, named below, and are read whole without a lock.
//
// Threads: any; the readers (`read_timeline`, the plain words) take no lock, allocate nothing and
// make no system call, so the audio thread may call them.

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>

#include "dorvek_link/clock.hpp"

namespace vesk::link {

// "None" in the optional microsecond words.
inline constexpr int64_t kNoMicros = std::numeric_limits<int64_t>::min();
// A consistent copy of the timeline is sought this many times before a reader gives up.
inline constexpr int kReadTries = 4;
// The quantum when the settings give none that is a positive finite number.
inline constexpr double kDefaultQuantum = 4.0;
// The user's output offset is clamped to ±this many milliseconds.
inline constexpr double kOffsetLimitMs = 200.0;

// The quantum of the settings when it is a positive finite number, else 4.0.
double quantum_or_default(double quantum) noexcept;
// Milliseconds of output offset as whole microseconds: clamped to -200..200, times 1,000, rounded
// half away from zero; a non-finite value gives 0.
int64_t offset_us_of(double ms) noexcept;

// One consistent reading of the published timeline.
struct PublishedTimeline {
  bool valid = false;
  double bpm = 120.0;
  double beat_origin = 0.0;  // beats at `time_origin`
  int64_t time_origin = 0;   // host time on the record's clock
};

struct LinkTiming {
  // The record as the shell makes it: `quantum` and `offset_ms` as the `link` table holds them
  // (either may be anything; see `quantum_or_default` and `offset_us_of`).
  LinkTiming(double quantum_setting, double offset_ms_setting);
  LinkTiming(const LinkTiming&) = delete;
  LinkTiming& operator=(const LinkTiming&) = delete;

  const dorvek::link::HostClock clock;  // the application's clock
  const double quantum;                 // beats; positive and finite

  // The published timeline (writer: the adapter thread).
  std::atomic<uint64_t> seq{0};
  std::atomic<double> bpm{120.0};
  std::atomic<double> beat_origin{0.0};
  std::atomic<int64_t> time_origin{0};
  std::atomic<bool> valid{false};

  // Writer: the shell at creation and the agent's offset setting.
  std::atomic<int64_t> offset_us{0};
  // Writer: the audio thread's phase lock. `kNoMicros` stands for none.
  std::atomic<int64_t> output_latency_us{kNoMicros};
  std::atomic<int64_t> patch_latency_us{0};
  std::atomic<int64_t> lock_error_us{kNoMicros};

  // One sequence-protected write: `valid` and, for a valid timeline, its three values.
  void publish(const PublishedTimeline& timeline) noexcept;
  void publish_invalid() noexcept { publish(PublishedTimeline{}); }
  // A consistent copy in at most `kReadTries` tries; nothing when every try overlapped a write.
  // `tries`, when given, receives the number of tries made.
  std::optional<PublishedTimeline> read_timeline(int* tries = nullptr) const noexcept;
};

static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<int64_t>::is_always_lock_free);
static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace vesk::link
