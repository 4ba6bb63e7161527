/*
 * Converts discovery and measurement datagrams to and from bytes, and supplies the ids, addresses
 * and tempo rounding they rely on. A datagram is an 8-byte tag, a short fixed header and a run of
 * entries, each a key, a size and a value, with numbers most significant byte first. EntryWriter
 * writes the entries and typed reads them back, so a layout change has to be made in both.
 * Decoding yields a complete message or nothing.
 */
#include "dorvek_link/wire.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "dorvek_serial/siphash.hpp"

namespace dorvek::link {

namespace {

constexpr uint8_t kDiscoveryTag[8] = {'_', 'a', 's', 'd', 'p', '_', 'v', 0x01};
constexpr uint8_t kMeasurementTag[8] = {'_', 'l', 'i', 'n', 'k', '_', 'v', 0x01};

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  out.insert(out.end(), b, b + 4);
}

void put_i64(std::vector<uint8_t>& out, int64_t s) {
  // Shifting the unsigned form spreads negative values bit for bit: -1 becomes eight 0xFF bytes,
  // and get_i64 turns them back into -1.
  const uint64_t v = static_cast<uint64_t>(s);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (56 - 8 * i));
  out.insert(out.end(), b, b + 8);
}

uint32_t get_u32(const uint8_t* p) {
  // Each byte is widened before the shift, since a byte promoted to int and shifted by 24 could
  // reach the sign bit. The caller guarantees four readable bytes; they need no alignment.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

int64_t get_i64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return static_cast<int64_t>(v);
}

void header(std::vector<uint8_t>& out, uint32_t key, uint32_t size) {
  put_u32(out, key);
  put_u32(out, size);
}

// Visitor for std::visit, which needs an overload for each alternative of Entry. The size given to
// header must equal the bytes written after it, because the decoder uses it to find the next
// entry.
struct EntryWriter {
  std::vector<uint8_t>& out;
  void operator()(const Timeline& t) {
    header(out, Timeline::kKey, Timeline::kSize);
    put_i64(out, t.beat_interval);
    put_i64(out, t.beat_origin);
    put_i64(out, t.time_origin);
  }
  void operator()(const Session& s) {
    header(out, Session::kKey, Session::kSize);
    out.insert(out.end(), s.id.bytes.begin(), s.id.bytes.end());
  }
  void operator()(const StartStop& s) {
    header(out, StartStop::kKey, StartStop::kSize);
    out.push_back(s.playing ? 1 : 0);
    put_i64(out, s.beats);
    put_i64(out, s.time);
  }
  void operator()(const Endpoint& e) {
    header(out, Endpoint::kKey, Endpoint::kSize);
    out.insert(out.end(), e.address.octets.begin(), e.address.octets.end());
    out.push_back(uint8_t(e.port >> 8));
    out.push_back(uint8_t(e.port));
  }
  void operator()(const HostTime& t) { time(HostTime::kKey, t.micros); }
  void operator()(const SessionTime& t) { time(SessionTime::kKey, t.micros); }
  void operator()(const PreviousSessionTime& t) { time(PreviousSessionTime::kKey, t.micros); }
  // Writes an entry back under its original key and with its bytes untouched, so what
  // decode_payload could not type survives re-encoding.
  void operator()(const Raw& r) {
    header(out, r.key, static_cast<uint32_t>(r.bytes.size()));
    out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  }
  void time(uint32_t key, int64_t v) {
    header(out, key, 8);
    put_i64(out, v);
  }
};

// The typed entry for a key and value of the typed size, or nothing.
std::optional<Entry> typed(uint32_t key, const uint8_t* v, uint32_t size) {
  // Each case checks the size before reading, which keeps the fixed offsets inside the value. A
  // known key with another size is not an error: decode_payload then stores it as Raw.
  switch (key) {
    case Timeline::kKey:
      if (size != Timeline::kSize) return std::nullopt;
      return Timeline{get_i64(v), get_i64(v + 8), get_i64(v + 16)};
    case Session::kKey: {
      if (size != Session::kSize) return std::nullopt;
      Session s;
      std::memcpy(s.id.bytes.data(), v, 8);
      return s;
    }
    case StartStop::kKey:
      if (size != StartStop::kSize) return std::nullopt;
      // One flag byte comes first, so the two numbers start at offsets 1 and 9. A nonzero flag
      // reads as playing, while the writer emits just 0 or 1.
      return StartStop{v[0] != 0, get_i64(v + 1), get_i64(v + 9)};
    case Endpoint::kKey:
      if (size != Endpoint::kSize) return std::nullopt;
      return Endpoint{Ipv4::of(v[0], v[1], v[2], v[3]), uint16_t(v[4] << 8 | v[5])};
    case HostTime::kKey:
      if (size != 8) return std::nullopt;
      return HostTime{get_i64(v)};
    case SessionTime::kKey:
      if (size != 8) return std::nullopt;
      return SessionTime{get_i64(v)};
    case PreviousSessionTime::kKey:
      if (size != 8) return std::nullopt;
      return PreviousSessionTime{get_i64(v)};
    default:
      return std::nullopt;
  }
}

bool tagged(std::span<const uint8_t> d, const uint8_t (&tag)[8]) {
  return d.size() >= 8 && std::memcmp(d.data(), tag, 8) == 0;
}

}  // namespace

int64_t round_i64(double v) noexcept {
  // NaN fails both range comparisons below and would reach the cast, where the conversion is
  // undefined.
  if (std::isnan(v)) return 0;
  const double r = std::round(v);  // half away from zero
  // 2^63 is exactly representable; every double below it converts without overflow.
  if (r >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

int64_t beat_interval(double bpm) noexcept {
  // The negated comparison also catches NaN, which bpm < 20.0 would let through. In microseconds
  // per beat, 120 bpm gives 500000 and anything below 20 gives 3000000.
  if (!(bpm >= 20.0)) bpm = 20.0;
  if (bpm > 999.0) bpm = 999.0;
  return round_i64(60'000'000.0 / bpm);
}

// Hashes the time and process id under a key drawn once per process. The static is initialised on
// the first call, and C++ makes that safe across threads.
NodeId NodeId::random() {
  struct Keys {
    std::atomic<uint64_t> k0{0};
    uint64_t k1 = 0;
    Keys() {
      uint64_t k[2] = {0, 0};
      ssize_t got = getrandom(k, sizeof k, 0);
      if (got != static_cast<ssize_t>(sizeof k)) {
        // No random source: the steady clock's reading and the id of this object still differ
        // between processes on one host.
        k[0] ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        k[1] ^= reinterpret_cast<uintptr_t>(this);
      }
      k0.store(k[0]);
      k1 = k[1];
    }
  };
  static Keys keys;
  // Each call takes a different k0, so two ids made within the same clock reading are still hashed
  // under different keys. Relaxed order is enough, as only the uniqueness of the counter value
  // matters.
  const uint64_t k0 = keys.k0.fetch_add(1, std::memory_order_relaxed);

  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // The time as a 128-bit number, then the process id, each little-endian.
  const __int128 wide = ns;
  const auto uwide = static_cast<unsigned __int128>(wide);
  const auto pid = static_cast<uint32_t>(getpid());
  uint8_t bytes[20];
  for (int i = 0; i < 16; ++i) bytes[i] = uint8_t(uwide >> (8 * i));
  for (int i = 0; i < 4; ++i) bytes[16 + i] = uint8_t(pid >> (8 * i));
  uint64_t v = siphash13(k0, keys.k1, bytes);

  NodeId id;
  for (auto& b : id.bytes) {
    // Takes base-94 digits, lowest first, and maps them to 0x21 through 0x7E, the printable ASCII
    // characters without the space. A hash of 95 gives digits 1, 1, 0 and so the bytes 0x22, 0x22,
    // 0x21. Eight digits need less than 2^53, so a 64-bit hash covers them all.
    b = static_cast<uint8_t>(0x21 + v % 94);
    v /= 94;
  }
  return id;
}

NodeId NodeId::of(const char (&text)[9]) {
  NodeId id;
  // The array type holds eight characters and a terminator; the terminator is left out.
  std::memcpy(id.bytes.data(), text, 8);
  return id;
}

std::string NodeId::text() const { return std::string(bytes.begin(), bytes.end()); }

std::optional<Ipv4> Ipv4::parse(std::string_view s) {
  Ipv4 a;
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= s.size() || s[pos] != '.') return std::nullopt;
      ++pos;
    }
    unsigned v = 0;
    size_t digits = 0;
    // Reading stops after four digits, so v cannot overflow, and the fourth is taken only so that
    // the check below refuses it. Leading zeros stay decimal: 010 is 10.
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && digits < 4) {
      v = v * 10 + unsigned(s[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || digits > 3 || v > 255) return std::nullopt;
    a.octets[i] = uint8_t(v);
  }
  // Refuses trailing text, such as a fifth part or a space.
  if (pos != s.size()) return std::nullopt;
  return a;
}

uint32_t Ipv4::value() const noexcept { return get_u32(octets.data()); }

Ipv4 Ipv4::from_value(uint32_t v) noexcept {
  return of(uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
}

std::string Ipv4::text() const {
  return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) +
         "." + std::to_string(octets[3]);
}

IpAddr IpAddr::of(Ipv4 a) {
  IpAddr ip;
  // An IPv4 address occupies the first four bytes, the same ones that v4 and same_via read.
  std::memcpy(ip.bytes.data(), a.octets.data(), 4);
  return ip;
}

std::optional<Ipv4> IpAddr::v4() const {
  if (v6) return std::nullopt;
  return Ipv4::of(bytes[0], bytes[1], bytes[2], bytes[3]);
}

void encode_payload(const Entries& entries, std::vector<uint8_t>& out) {
  for (const Entry& e : entries) std::visit(EntryWriter{out}, e);
}

// Splits the payload into entries; an empty payload gives an empty list. The error carries the key
// of the entry that overruns, or 0 when fewer than 8 bytes remain and no key can be read.
Result<Entries, WireError> decode_payload(std::span<const uint8_t> payload) {
  Entries entries;
  size_t pos = 0;
  const size_t n = payload.size();
  while (pos < n) {
    if (n - pos < 8) return unexpected(WireError{0});
    const uint8_t* h = payload.data() + pos;
    const uint32_t key = get_u32(h);
    const uint32_t size = get_u32(h + 4);
    // Subtracting cannot wrap here, because the check above left at least 8 bytes. With 20 bytes
    // remaining, a size of 12 fits and 13 is refused.
    if (size > n - pos - 8) return unexpected(WireError{key});
    const uint8_t* v = h + 8;
    if (auto t = typed(key, v, size)) {
      entries.push_back(std::move(*t));
    } else {
      entries.push_back(Raw{key, std::vector<uint8_t>(v, v + size)});
    }
    pos += 8 + size;
  }
  return entries;
}

void Discovery::encode_into(std::vector<uint8_t>& out) const {
  // Replaces what the buffer held but lets its capacity be reused. The fixed part is 8 + 1 + 1 + 2
  // + 8 = 20 bytes, and decode reads the same offsets: kind at 8, ttl at 9, group at 10, node id
  // at 12.
  out.assign(kDiscoveryTag, kDiscoveryTag + 8);
  out.push_back(kind);
  out.push_back(ttl);
  out.push_back(uint8_t(group >> 8));
  out.push_back(uint8_t(group));
  out.insert(out.end(), node_id.bytes.begin(), node_id.bytes.end());
  encode_payload(entries, out);
}

std::vector<uint8_t> Discovery::encode() const {
  std::vector<uint8_t> out;
  out.reserve(128);
  encode_into(out);
  return out;
}

std::optional<Discovery> Discovery::decode(std::span<const uint8_t> d) {
  // The length test comes first, so the fixed offsets below are read only from a datagram that
  // holds a full header.
  if (d.size() < kDiscoveryHeader || d.size() > kMaxDatagram || !tagged(d, kDiscoveryTag)) return std::nullopt;
  const uint8_t kind = d[8];
  if (kind < 1 || kind > 3) return std::nullopt;
  auto payload = decode_payload(d.subspan(kDiscoveryHeader));
  // One malformed entry rejects the whole datagram, so the engine does not act on half a message.
  if (!payload) return std::nullopt;
  Discovery m;
  m.entries = std::move(*payload);
  m.kind = kind;
  m.ttl = d[9];
  m.group = uint16_t(d[10] << 8 | d[11]);
  std::memcpy(m.node_id.bytes.data(), d.data() + 12, 8);
  return m;
}

std::vector<uint8_t> Measurement::encode() const {
  std::vector<uint8_t> out(kMeasurementTag, kMeasurementTag + 8);
  // The fixed part is just the tag and this kind byte; unlike a discovery message it carries no
  // ttl, group or node id.
  out.push_back(kind);
  encode_payload(entries, out);
  return out;
}

std::optional<Measurement> Measurement::decode(std::span<const uint8_t> d) {
  if (d.size() < kMeasurementHeader || d.size() > kMaxDatagram || !tagged(d, kMeasurementTag))
    return std::nullopt;
  const uint8_t kind = d[8];
  // Narrower than discovery, which also accepts a kind of 3.
  if (kind != 1 && kind != 2) return std::nullopt;
  auto payload = decode_payload(d.subspan(kMeasurementHeader));
  if (!payload) return std::nullopt;
  return Measurement{std::move(*payload), kind};
}

}  // namespace dorvek::link
