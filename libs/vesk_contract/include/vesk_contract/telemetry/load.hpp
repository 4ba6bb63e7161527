#pragma once
// The audio-load meter: the audio callback records how long it took (`LoadTap`), the interface
// reads the smoothed load, the highest load since its last read and the overrun count (`LoadCell`).
// Load is the callback's time over the duration of the audio it produced: 1.0 used the whole budget.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

namespace vesk::telemetry {

// A duration as whole seconds and nanoseconds.
struct Elapsed {
  uint64_t seconds = 0;
  uint32_t nanos = 0;  // below 1e9
  static Elapsed of(std::chrono::nanoseconds d) noexcept;
  bool operator==(const Elapsed&) const = default;
};

// The cells shared by one tap and one cell.
struct LoadShared {
  std::atomic<uint32_t> current{0};   // bits of the smoothed load
  std::atomic<uint32_t> peak{0};      // bits of the highest load since the last read
  std::atomic<uint32_t> overruns{0};  // callbacks whose load reached 1.0, since creation
  static_assert(std::atomic<uint32_t>::is_always_lock_free);
};

class LoadCell;

// The audio side: holds the block and its own smoothed value.
class LoadTap {
 public:
  // A tap and a cell over one new block (made when audio starts, off the audio thread).
  static std::pair<LoadTap, LoadCell> create();
  // A tap writing an existing cell (an audio side made after the cell, as a plug-in's processor
  // is at each activation); its smoothed value starts at 0.
  static LoadTap writing(const LoadCell& cell);

  // After each callback: load = elapsed / (frames / sample rate); smoothed += (load − smoothed)·0.1
  // into `current`; a new highest load into `peak`; load ≥ 1 counts an overrun. Nothing happens
  // for 0 frames or a sample rate not above 0.
  // audio thread: no lock, no allocation
  void record(Elapsed elapsed, uint64_t frames, float sample_rate_hz) noexcept;
  // Runs `block` and records how long it took, read on the monotonic clock, for `frames` at the
  // rate.
  // audio thread: no lock, no allocation (beyond the block's own)
  template <class Block>
  void measure(uint64_t frames, float sample_rate_hz, Block&& block) noexcept {
    const auto start = std::chrono::steady_clock::now();
    block();
    record(Elapsed::of(std::chrono::steady_clock::now() - start), frames, sample_rate_hz);
  }

 private:
  explicit LoadTap(std::shared_ptr<LoadShared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<LoadShared> shared_;
  float smoothed_ = 0.0f;
};

// The interface side.
class LoadCell {
 public:
  struct Reading {
    float current = 0;      // the smoothed load
    float peak = 0;         // highest single-callback load since the previous read
    uint32_t overruns = 0;  // cumulative, never reset
    bool operator==(const Reading&) const = default;
  };

  // Takes `peak` and resets it to 0 in one exchange.
  // interface thread: no lock, no allocation
  Reading read() noexcept;

 private:
  friend class LoadTap;
  explicit LoadCell(std::shared_ptr<LoadShared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<LoadShared> shared_;
};

}  // namespace vesk::telemetry
