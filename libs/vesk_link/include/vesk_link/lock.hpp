#pragma once
// The phase lock: run by the audio callback once per buffer, after the rings are drained and
// before the patch renders, it keeps the transport on the tempo session's beat grid as heard at
// the speaker. It works out which session beat the buffer's first frame will be when it leaves the
// output, compares it with the transport's position and corrects the difference: by a rate change
// of at most 1% worked off over about two buffers, or, beyond 20 ms, by a jump. The first block
// that finds a joined session and a playing transport places the transport on the session's phase
// within the quantum, counted from its bar start. It also reports the output and patch latency and
// the lock error through `LinkTiming`, and returns the compensation the callback adds to the
// buffer's output timestamp (the user's offset plus the patch latency while locked, else 0).
//
// Unlocked whenever the timeline is not valid (not joined), its tempo is not positive or the
// transport is stopped: the rate is held at 1 and no lock error is reported. While the transport's
// tempo is more than 1% off the session's, the rate is held at 1 and nothing is corrected (the
// adapter brings the tempos together within a cycle). A timeline not read consistently in four
// tries leaves the transport alone for the block and returns the previous compensation.
//
// Threads: the audio thread only. `before_block` takes no lock, allocates nothing, never waits and
// makes no system call.

#include <cstdint>
#include <memory>
#include <optional>

#include "vesk_link/timing.hpp"

namespace vesk {
class Transport;
}

namespace vesk::link {

// What the callback knows of one buffer.
struct BlockTiming {
  int64_t now = 0;       // host time on the `LinkTiming` clock at the start of the callback's work
  int64_t callback = 0;  // the stream's time of this callback (µs, on the stream's own clock)
  int64_t output = 0;    // the stream's time at which the first frame reaches the output (same clock)
  uint64_t frames = 0;   // frames per channel
  float sample_rate = 0;
  uint32_t patch_latency_frames = 0;  // the running plan's latency
};

class PhaseLock {
 public:
  explicit PhaseLock(std::shared_ptr<LinkTiming> timing);

  // Adjusts the transport's rate and position for the coming buffer; returns the compensation in
  // microseconds (may be negative). audio thread: no lock, no allocation
  int64_t before_block(Transport& transport, const BlockTiming& block) noexcept;

  // The smoothed difference between the host clock and the stream's clock: it follows a decrease
  // at once and an increase by a 1,024th per block, settling on the least-delayed callbacks.
  std::optional<int64_t> offset() const noexcept { return offset_; }
  // Transport beats minus session beats: whole quanta plus the error left when the lock began.
  double phase() const noexcept { return phase_; }
  bool locked() const noexcept { return locked_; }
  int64_t compensation() const noexcept { return compensation_; }
  // Tries the last block made to read the timeline (1..4).
  int last_read_tries() const noexcept { return tries_; }

 private:
  std::shared_ptr<LinkTiming> timing_;
  std::optional<int64_t> offset_;
  double phase_ = 0.0;
  int64_t compensation_ = 0;
  int tries_ = 0;
  bool locked_ = false;
};

}  // namespace vesk::link
