/*
 * Estimates how far a session's clock is from this host's by exchanging timestamped pings and
 * pongs with one peer. `burst` sends `ping` datagrams one at a time, `sample` turns each matching
 * pong into an offset, and `median` reduces the samples to one result. The peer's side is `pong`,
 * which returns the ping's own entries so that the sender can recognise its answer.
 */
#include "dorvek_link/measure.hpp"

#include <algorithm>
#include <array>

namespace dorvek::link::measure {

std::vector<uint8_t> ping(int64_t host_time) {
  return Measurement{{HostTime{host_time}}, uint8_t(MeasurementKind::Ping)}.encode();
}

// Echoed entries go after the session and its time, so `first` finds this node's values even if
// the ping carried entries of the same kinds.
std::optional<std::vector<uint8_t>> pong(std::span<const uint8_t> datagram, NodeId session, int64_t session_time) {
  auto m = Measurement::decode(datagram);
  if (!m || m->kind != uint8_t(MeasurementKind::Ping)) return std::nullopt;
  Measurement answer;
  answer.kind = uint8_t(MeasurementKind::Pong);
  answer.entries.reserve(m->entries.size() + 2);
  answer.entries.push_back(Session{session});
  answer.entries.push_back(SessionTime{session_time});
  for (Entry& e : m->entries) answer.entries.push_back(std::move(e));
  return answer.encode();
}

// Assumes the peer stamped its time halfway through the trip: sent 1000, received 3000 and session
// time 502000 give 502000 - 2000 = 500000.
std::optional<int64_t> sample(std::span<const uint8_t> datagram, NodeId session, int64_t sent, int64_t received) {
  auto m = Measurement::decode(datagram);
  if (!m || m->kind != uint8_t(MeasurementKind::Pong)) return std::nullopt;
  const Session* s = first<Session>(m->entries);
  if (!s || s->id != session) return std::nullopt;
  const SessionTime* st = first<SessionTime>(m->entries);
  if (!st) return std::nullopt;
  const HostTime* ht = first<HostTime>(m->entries);
  if (!ht || ht->micros != sent) return std::nullopt;
  // In 128 bits: the times come from a peer and may lie anywhere in their range.
  const __int128 trip = static_cast<__int128>(received) - sent;
  if (trip < 0 || trip > kMaxRoundTrip) return std::nullopt;
  const __int128 mid = (static_cast<__int128>(sent) + received) / 2;
  const __int128 offset = static_cast<__int128>(st->micros) - mid;
  if (offset > INT64_MAX || offset < INT64_MIN) return std::nullopt;
  return static_cast<int64_t>(offset);
}

std::optional<int64_t> median(std::vector<int64_t> samples) {
  if (samples.size() < kMinSamples) return std::nullopt;
  std::sort(samples.begin(), samples.end());
  const size_t n = samples.size();
  if (n % 2 == 1) return samples[n / 2];
  // An even count averages the middle pair: 1, 2, 4, 9 gives 3.
  return static_cast<int64_t>((static_cast<__int128>(samples[n / 2 - 1]) + samples[n / 2]) / 2);
}

std::optional<int64_t> burst(PingLine& line, NodeId session, const HostClock& clock, const std::atomic<bool>& stop) {
  std::vector<int64_t> samples;
  samples.reserve(kAttempts);
  std::array<uint8_t, kMaxDatagram> buffer;
  for (int attempt = 0; attempt < kAttempts && !stop.load(std::memory_order_relaxed); ++attempt) {
    const int64_t sent = clock.now();
    // A failed send uses up the attempt.
    if (!line.send(ping(sent))) continue;
    const int64_t deadline = sent + kAttemptWindow;
    for (;;) {
      const int64_t left = deadline - clock.now();
      if (left <= 0) break;
      const auto got = line.receive(buffer, left);
      if (!got) break;
      const int64_t received = clock.now();
      if (*got > buffer.size()) continue;  // longer than any datagram of ours: dropped
      const std::span<const uint8_t> d(buffer.data(), *got);
      if (auto m = Measurement::decode(d)) {
        const HostTime* ht = first<HostTime>(m->entries);
        // Without this a late pong would end the current attempt before its own answer came.
        if (ht && ht->micros != sent) continue;  // answers an earlier ping: wait on
      }
      if (auto s = sample(d, session, sent, received)) samples.push_back(*s);
      break;
    }
  }
  return median(std::move(samples));
}

}  // namespace dorvek::link::measure
