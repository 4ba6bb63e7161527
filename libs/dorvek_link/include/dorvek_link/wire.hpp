#pragma once
// The tempo link's wire format: every byte a node puts on the network and the rules by which it
// accepts bytes from other nodes (the Ableton Link protocol as far as this node speaks it).
//
// Two kinds of UDP datagram, both at most 512 bytes, all integers big-endian, no padding:
//   discovery   "_asdp_v" 0x01, kind (1 alive, 2 response, 3 byebye), TTL, group (u16), node id
//               (8 bytes), then payload entries; announced to 224.76.78.75:20808 or answered unicast;
//   measurement "_link_v" 0x01, kind (1 ping, 2 pong), then payload entries (measure.hpp).
// A payload entry is a 4-byte key, a u32 size and that many value bytes. Entries of a known key and
// size decode to their typed form; anything else, including a known key with another size, is kept
// as `Raw` and passes through unchanged, so a newer peer's additions survive an echo. Decoding fails
// only on framing (`WireError`, the key of the entry that did not fit, 0 for a cut header).
//
// Units: host time is microseconds on the node's own clock (clock.hpp); session time is host time
// plus the measured clock offset; beats travel as micro-beats (beats × 1,000,000); a tempo as its
// beat interval (microseconds per beat).

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "dorvek_serial/result.hpp"

namespace dorvek::link {

// The largest datagram either protocol carries; a longer one is dropped, never read in part.
inline constexpr size_t kMaxDatagram = 512;
inline constexpr size_t kDiscoveryHeader = 20;
inline constexpr size_t kMeasurementHeader = 9;

// Rounds half away from zero to a signed 64-bit integer; beyond its range saturates to the ends,
// NaN gives 0.
int64_t round_i64(double v) noexcept;
// The beat interval of a tempo: 60,000,000 / BPM with BPM clamped to 20..999 (NaN taken as 20),
// rounded.
int64_t beat_interval(double bpm) noexcept;

// A node's (and, for the node that founded it, a session's) name: 8 printable ASCII bytes
// (0x21..0x7E), travelling in order. Ordered byte by byte as unsigned bytes.
struct NodeId {
  std::array<uint8_t, 8> bytes{};

  // A fresh id: a SipHash-1-3, keyed from the system's random source and advanced on every call,
  // of the wall-clock time in nanoseconds and the process id, written in base 94 from 0x21.
  static NodeId random();
  static NodeId of(const char (&text)[9]);  // tests and tools: an id from 8 characters
  std::string text() const;

  auto operator<=>(const NodeId&) const = default;
};

// An IPv4 address, first octet first.
struct Ipv4 {
  std::array<uint8_t, 4> octets{};

  static Ipv4 of(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return {{a, b, c, d}}; }
  static std::optional<Ipv4> parse(std::string_view dotted);
  // As a number with the first octet highest (the value `ntohl` gives).
  uint32_t value() const noexcept;
  static Ipv4 from_value(uint32_t v) noexcept;
  bool is_loopback() const noexcept { return octets[0] == 127; }
  bool is_unspecified() const noexcept { return value() == 0; }
  std::string text() const;

  auto operator<=>(const Ipv4&) const = default;
};

// An IP address of either family (the source of a datagram may be IPv6).
struct IpAddr {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // IPv4 in the first 4

  static IpAddr of(Ipv4 a);
  std::optional<Ipv4> v4() const;
  auto operator<=>(const IpAddr&) const = default;
};

struct SocketAddr {
  IpAddr ip;
  uint16_t port = 0;
  static SocketAddr of(Ipv4 a, uint16_t port) { return {IpAddr::of(a), port}; }
  auto operator<=>(const SocketAddr&) const = default;
};

// Keys of the typed entries: the four ASCII characters read as a big-endian number.
constexpr uint32_t key_of(const char (&k)[5]) {
  return uint32_t(uint8_t(k[0])) << 24 | uint32_t(uint8_t(k[1])) << 16 | uint32_t(uint8_t(k[2])) << 8 |
         uint32_t(uint8_t(k[3]));
}

// The beat interval (µs per beat), the beat position (micro-beats) at the time origin (session
// time). Ordered as a peer's timeline is merged: beat origin, time origin, beat interval.
struct Timeline {
  int64_t beat_interval = 0;
  int64_t beat_origin = 0;
  int64_t time_origin = 0;
  static constexpr uint32_t kKey = key_of("tmln");
  static constexpr uint32_t kSize = 24;
  bool operator==(const Timeline&) const = default;
};
struct Session {
  NodeId id;
  static constexpr uint32_t kKey = key_of("sess");
  static constexpr uint32_t kSize = 8;
  bool operator==(const Session&) const = default;
};
// The transport became playing (or stopped) at `beats` (micro-beats), session time `time`.
struct StartStop {
  bool playing = false;
  int64_t beats = 0;
  int64_t time = 0;
  static constexpr uint32_t kKey = key_of("stst");
  static constexpr uint32_t kSize = 17;
  bool operator==(const StartStop&) const = default;
};
// A node's measurement endpoint.
struct Endpoint {
  Ipv4 address;
  uint16_t port = 0;
  static constexpr uint32_t kKey = key_of("mep4");
  static constexpr uint32_t kSize = 6;
  bool operator==(const Endpoint&) const = default;
};
struct HostTime {
  int64_t micros = 0;
  static constexpr uint32_t kKey = key_of("__ht");
  static constexpr uint32_t kSize = 8;
  bool operator==(const HostTime&) const = default;
};
struct SessionTime {
  int64_t micros = 0;
  static constexpr uint32_t kKey = key_of("__gt");
  static constexpr uint32_t kSize = 8;
  bool operator==(const SessionTime&) const = default;
};
struct PreviousSessionTime {
  int64_t micros = 0;
  static constexpr uint32_t kKey = key_of("_pgt");
  static constexpr uint32_t kSize = 8;
  bool operator==(const PreviousSessionTime&) const = default;
};
// An entry of an unknown key, or of a known key with an unexpected size, kept as it came.
struct Raw {
  uint32_t key = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const Raw&) const = default;
};

using Entry = std::variant<Timeline, Session, StartStop, Endpoint, HostTime, SessionTime,
                           PreviousSessionTime, Raw>;
using Entries = std::vector<Entry>;

// The first entry of kind T, or null. Readers take the first of each kind they need.
template <class T>
const T* first(const Entries& entries) {
  for (const Entry& e : entries)
    if (const T* t = std::get_if<T>(&e)) return t;
  return nullptr;
}

// The payload failed to frame: `Truncated`, with the key of the entry whose value did not fit (0
// when not even an 8-byte entry header fitted).
struct WireError {
  uint32_t key = 0;
  bool operator==(const WireError&) const = default;
};

// Appends the encoding of each entry, in order.
void encode_payload(const Entries& entries, std::vector<uint8_t>& out);
Result<Entries, WireError> decode_payload(std::span<const uint8_t> payload);

enum class DiscoveryKind : uint8_t { Alive = 1, Response = 2, Byebye = 3 };

struct Discovery {
  Entries entries;
  NodeId node_id;
  uint16_t group = 0;
  uint8_t kind = 1;  // DiscoveryKind
  uint8_t ttl = 0;   // seconds

  std::vector<uint8_t> encode() const;
  void encode_into(std::vector<uint8_t>& out) const;  // replaces `out`'s content
  // A discovery message when the datagram is 20..512 bytes, carries the tag and version 0x01, kind
  // 1..3 and a payload that decodes; otherwise nothing (the group is not checked).
  static std::optional<Discovery> decode(std::span<const uint8_t> datagram);
};

enum class MeasurementKind : uint8_t { Ping = 1, Pong = 2 };

struct Measurement {
  Entries entries;
  uint8_t kind = 1;  // MeasurementKind

  std::vector<uint8_t> encode() const;
  // A measurement message when the datagram is 9..512 bytes, carries the tag and version 0x01,
  // kind 1 or 2 and a payload that decodes.
  static std::optional<Measurement> decode(std::span<const uint8_t> datagram);
};

}  // namespace dorvek::link
