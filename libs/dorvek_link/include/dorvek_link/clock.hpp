#pragma once
// The node's own clock: host time is the signed count of whole microseconds from an origin instant
// of the host's monotonic clock. A small copyable value; copies share the origin. The network node
// keeps one (its origin is when it started joining); the application keeps its own and converts
// through `instant` and `micros`.
//
// `now` and `micros` read the monotonic clock and do integer arithmetic only: no lock, no
// allocation, safe on the audio thread.

#include <chrono>
#include <cstdint>

namespace dorvek::link {

class HostClock {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  HostClock() noexcept : origin_(std::chrono::steady_clock::now()) {}
  explicit HostClock(Instant origin) noexcept : origin_(origin) {}

  Instant origin() const noexcept { return origin_; }
  // The host time of the present instant.
  int64_t now() const noexcept { return micros(std::chrono::steady_clock::now()); }
  // The host time of an instant: whole microseconds of its distance from the origin, toward zero
  // (1.5 µs after the origin is 1, 1.5 µs before it is -1).
  int64_t micros(Instant t) const noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t - origin_).count() / 1000;
  }
  // The instant at a host time; a negative time that lies before the clock's range gives the
  // origin, a positive one beyond it the clock's last instant.
  Instant instant(int64_t micros) const noexcept;

 private:
  Instant origin_;
};

}  // namespace dorvek::link
