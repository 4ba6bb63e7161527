#pragma once
// The tempo and bar clock of a running patch, shared by reference counting
// (`std::make_shared<Transport>()`) between the audio thread, which advances it at the end of
// every block, and the threads that steer it (interface, controllers, tempo sync, the agent, a
// plug-in host). A new plan takes over the running plan's transport, so the clock survives
// recompiles.
//
// Threads: every field is one lock-free atomic word read and written whole (relaxed); no lock is
// ever taken. `frames` and `bar` are counters the audio thread grows with atomic additions; the
// other fields are plain stores, so a reader may see, say, a new `beats` with an old `bar_start`.
// Every user tolerates that: the audio thread recomputes the bar at the end of each block.

#include <atomic>
#include <cstdint>
#include <optional>

#include "vesk_contract/division.hpp"

namespace vesk {

class Transport {
 public:
  // How the playhead was last moved (`moved`); cleared by the next block's advance.
  enum class Move : uint8_t { Forward = 0, LoopWrap = 1, JumpBack = 2 };

  struct LoopRange {
    double start = 0;
    double end = 0;
    bool operator==(const LoopRange&) const = default;
  };
  // Where the playhead stands: the bar index and the position inside the bar counted in the
  // signature's note values (1.5 beats into a 6/8 bar reads 3).
  struct Position {
    int64_t bar = 0;
    double in_bar = 0;
    bool operator==(const Position&) const = default;
  };

  // Frame 0, beat 0, bar 0, 120 BPM, rate 1, 4/4, playing, no loop.
  Transport() = default;

  // ---- Readers (any thread: no lock, no allocation) ----
  uint64_t frames() const noexcept { return frames_.load(kOrder); }
  double beats() const noexcept { return beats_.load(kOrder); }
  double bar_start() const noexcept { return bar_start_.load(kOrder); }
  int64_t bar() const noexcept { return bar_.load(kOrder); }
  float bpm() const noexcept { return bpm_.load(kOrder); }
  double rate() const noexcept { return rate_.load(kOrder); }
  // The effective tempo, bpm × rate, as the node context carries it.
  float tempo() const noexcept;
  bool playing() const noexcept { return playing_.load(kOrder); }
  TimeSignature time_signature() const noexcept;
  // numerator × 4 ÷ denominator (the plug-in's editor calls it the cycle length).
  float bar_beats() const noexcept;
  Position position() const noexcept;
  // The loop range while looping, else nothing.
  std::optional<LoopRange> loop_range() const noexcept;
  bool host_signature() const noexcept { return host_signature_.load(kOrder); }
  double last_advance() const noexcept { return last_advance_.load(kOrder); }
  Move moved() const noexcept { return static_cast<Move>(moved_.load(kOrder)); }

  // ---- Writers (any thread: no lock, no allocation) ----
  void set_playing(bool playing) noexcept;
  // At or below 1, and not-a-number, become 1; +infinity keeps the tempo as it was (an infinite
  // tempo would send the playhead to infinity for good).
  void set_bpm(float bpm) noexcept;
  // The tempo-sync nudge: clamped to [0.98, 1.02]; a non-finite value becomes 1.
  void set_rate(double rate) noexcept;
  // Refused (false, nothing changes) for a zero part or a bar shorter than 1/64 beat.
  bool set_time_signature(uint16_t numerator, uint16_t denominator) noexcept;
  // The signature `TimeSignature::from_bar_beats` derives from a bar length.
  void set_bar_beats(float beats) noexcept;
  // Moves the playhead to `beats` (its bar and bar start recomputed) and answers the bar index.
  // A non-finite position changes nothing and answers 0.
  int64_t set_beats(double beats) noexcept;

  // ---- Plug-in host setters ----
  // Stores the three values as the host gives them; ignored when a position is not finite.
  void set_position(int64_t bar, double beats, double bar_start) noexcept;
  // As `set_time_signature`, and marks the signature as the host's.
  bool set_time_signature_from_host(uint16_t numerator, uint16_t denominator) noexcept;
  // With a range: stores it and loops. Without: stops looping, keeping the stored range.
  void set_loop(std::optional<LoopRange> range) noexcept;

  // ---- The audio thread, at the end of every block ----
  // Clears `moved`, counts the frames (playing or not) and, while playing, moves the playhead by
  // frames × bpm × rate / 60 / sample_rate beats and carries the bar over the bar lines crossed.
  // audio thread: no lock, no allocation
  void advance(uint64_t frames, float sample_rate) noexcept;

 private:
  static constexpr auto kOrder = std::memory_order_relaxed;
  static constexpr uint32_t pack(uint16_t n, uint16_t d) { return (uint32_t{n} << 16) | d; }
  // The move from the playhead to `to`, by the loop range and the last advance.
  Move classify(double to) const noexcept;

  std::atomic<uint64_t> frames_{0};
  std::atomic<double> beats_{0.0};
  std::atomic<double> bar_start_{0.0};
  std::atomic<int64_t> bar_{0};
  std::atomic<double> loop_start_{0.0};
  std::atomic<double> loop_end_{0.0};
  std::atomic<double> last_advance_{0.0};
  std::atomic<double> rate_{1.0};
  std::atomic<float> bpm_{120.0f};
  std::atomic<uint32_t> time_signature_{pack(4, 4)};
  std::atomic<bool> playing_{true};
  std::atomic<bool> host_signature_{false};
  std::atomic<bool> looping_{false};
  std::atomic<uint8_t> moved_{0};
};

static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<int64_t>::is_always_lock_free);
static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<uint8_t>::is_always_lock_free);

}  // namespace vesk
