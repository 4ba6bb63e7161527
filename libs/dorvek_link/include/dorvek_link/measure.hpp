#pragma once
// Clock measurement: how a node learns the offset between its host clock and a session's clock.
// It sends a burst of pings (each a `HostTime` of its sending) to one member's measurement
// endpoint; the member answers each with a pong carrying its session id and session time followed
// by the ping's entries. Each matching pong gives one sample, the session time minus the midpoint of
// sending and receiving; a burst of 20 attempts yields the median of at least 5 samples.
//
// `ping`, `pong`, `sample` and `median` are pure; `burst` runs one whole measurement over a
// `PingLine` (net.hpp gives the socket one), so it is tested without a network.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dorvek_link/clock.hpp"
#include "dorvek_link/wire.hpp"

namespace dorvek::link::measure {

inline constexpr int kAttempts = 20;
inline constexpr size_t kMinSamples = 5;
// The longest round trip a sample may take, and the time an attempt waits for its pong, counted
// from the ping's sending: stale pongs that arrive meanwhile do not extend it.
inline constexpr int64_t kMaxRoundTrip = 50'000;
inline constexpr int64_t kAttemptWindow = 50'000;

// A ping: one `HostTime` holding `host_time` (25 bytes).
std::vector<uint8_t> ping(int64_t host_time);

// The answer to a received datagram: for a ping (a measurement datagram of kind 1), a pong of
// `Session`, `SessionTime`, then the ping's entries unchanged; nothing for anything else.
std::optional<std::vector<uint8_t>> pong(std::span<const uint8_t> datagram, NodeId session, int64_t session_time);

// One offset sample from the pong to a ping sent at `sent` and received at `received`: the pong's
// first `Session` must name `session` and its first `HostTime` must be `sent` (so a datagram that
// answers no ping of ours is never taken), the round trip must lie in 0..50,000 µs; the sample is
// the first `SessionTime` minus the midpoint (sum halved toward zero).
std::optional<int64_t> sample(std::span<const uint8_t> datagram, NodeId session, int64_t sent, int64_t received);

// The median of a burst's samples (an even count averages the middle two, toward zero), or nothing
// with fewer than 5.
std::optional<int64_t> median(std::vector<int64_t> samples);

// The path of one measurement to one endpoint.
class PingLine {
 public:
  virtual ~PingLine() = default;
  virtual bool send(std::span<const uint8_t> datagram) = 0;
  // Waits up to `timeout_us` for one datagram from the endpoint into `buffer`; its full length
  // (which may exceed the buffer: such a datagram is dropped), or nothing on a timeout or error.
  virtual std::optional<size_t> receive(std::span<uint8_t> buffer, int64_t timeout_us) = 0;
};

// Runs 20 attempts (fewer when `stop` is set meanwhile) and returns the median offset, session time
// minus host time on `clock`, or nothing.
std::optional<int64_t> burst(PingLine& line, NodeId session, const HostClock& clock, const std::atomic<bool>& stop);

}  // namespace dorvek::link::measure
