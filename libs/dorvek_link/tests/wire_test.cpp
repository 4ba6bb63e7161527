/*
 * Pins the wire format of discovery and measurement datagrams byte by byte, then the number and
 * address helpers beside it. Payloads are built by hand as entries of a big-endian key, a
 * big-endian size and a value, so the decoder is checked against bytes that the encoder did not
 * produce. One group of cases goes through decode_payload alone, where a bad entry either turns
 * into Raw or fails with its key. Another goes through Discovery::decode, which puts the header
 * rules in front of that same payload.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "dorvek_link/wire.hpp"

namespace dorvek::link {
namespace {

using Bytes = std::vector<uint8_t>;

// The announced size and the number of value bytes are separate, so a caller can build an entry
// whose size lies about what follows. Value bytes count up from 1.
Bytes entry_bytes(uint32_t key, uint32_t size, size_t value_bytes) {
  Bytes b = {uint8_t(key >> 24), uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key),
             uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
  for (size_t i = 0; i < value_bytes; ++i) b.push_back(uint8_t(i + 1));
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Discovery alive(Entries entries) {
  // Kind 1 with a ttl of 5 and group 0; the kind lands at byte 8 of the datagram and the ttl at
  // byte 9.
  return Discovery{std::move(entries), NodeId::of("abcdefgh"), 0, 1, 5};
}

TEST(Wire, DiscoveryMessagesHaveTheirSizes) {
  const Timeline tl{500'000, 0, 0};
  const Session sess{NodeId::of("abcdefgh")};
  const StartStop ss{true, 1'000'000, 5};
  const Endpoint ep{Ipv4::of(10, 0, 0, 5), 4000};
  // 20 header bytes, 8 + 24 for the timeline and 8 + 8 for the session make 68. The next line adds
  // 8 + 17 for start/stop and 8 + 6 for the endpoint, giving 107.
  EXPECT_EQ(alive({tl, sess}).encode().size(), 68u);
  EXPECT_EQ(alive({tl, sess, ss, ep}).encode().size(), 107u);
  Discovery bye{{}, NodeId::of("abcdefgh"), 0, 3, 5};
  const Bytes b = bye.encode();
  ASSERT_EQ(b.size(), 20u);
  // Seven tag bytes, version 1, kind 3, ttl 5, a two-byte group and the eight id bytes. A message
  // without entries ends right here.
  const Bytes expect = {'_', 'a', 's', 'd', 'p', '_', 'v', 1, 3, 5, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  EXPECT_EQ(b, expect);
  // One host time entry takes 16 bytes, which leaves 9 for the measurement header.
  EXPECT_EQ((Measurement{{HostTime{7}}, 1}.encode().size()), 25u);
}

TEST(Wire, EveryTypedEntryRoundTripsIncludingNegativeTimes) {
  // The extremes of int64 and port 65535 would expose a lost sign or a narrowed field. The Raw
  // entry shows that an unknown key survives with its bytes.
  const Entries entries = {
      Timeline{-1, std::numeric_limits<int64_t>::min(), -123'456'789},
      Session{NodeId::of("!~!~!~!~")},
      StartStop{false, -5, std::numeric_limits<int64_t>::max()},
      Endpoint{Ipv4::of(192, 168, 1, 7), 65535},
      HostTime{-1},
      SessionTime{-2},
      PreviousSessionTime{-3},
      Raw{key_of("abcd"), {1, 2, 3}},
  };
  Bytes out;
  encode_payload(entries, out);
  auto back = decode_payload(out);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, entries);
  // Big-endian two's complement on the wire: -1 is all ones.
  Bytes ht;
  encode_payload({HostTime{-1}}, ht);
  EXPECT_EQ(ht, cat({entry_bytes(key_of("__ht"), 8, 0), Bytes(8, 0xff)}));
}

TEST(Wire, UnexpectedSizesBecomeRawAndTheRestStillDecodes) {
  // A timeline value is 24 bytes, so these are an empty one and the two nearest misses. The host
  // time behind it proves that the decoder still steps by the announced size.
  for (uint32_t size : {0u, 23u, 25u}) {
    const Bytes payload = cat({entry_bytes(key_of("tmln"), size, size), entry_bytes(key_of("__ht"), 8, 8)});
    auto e = decode_payload(payload);
    ASSERT_TRUE(e) << size;
    ASSERT_EQ(e->size(), 2u) << size;
    const Raw* raw = std::get_if<Raw>(&(*e)[0]);
    ASSERT_NE(raw, nullptr) << size;
    EXPECT_EQ(raw->key, key_of("tmln"));
    EXPECT_EQ(raw->bytes.size(), size);
    EXPECT_TRUE(std::holds_alternative<HostTime>((*e)[1]));
  }
}

TEST(Wire, FramingFaultsNameTheKeyThatDidNotFit) {
  const Bytes whole = entry_bytes(key_of("__ht"), 8, 8);
  // An entry header needs 8 bytes, so 1 to 7 trailing bytes hold no complete key and the error
  // reports key 0.
  for (size_t extra = 1; extra <= 7; ++extra) {
    Bytes p = whole;
    p.insert(p.end(), extra, 0x55);
    auto e = decode_payload(p);
    ASSERT_FALSE(e) << extra;
    EXPECT_EQ(e.error().key, 0u) << extra;
  }
  // The second entry announces 9 bytes but only 8 remain. The first entry is intact, yet the whole
  // decode fails.
  auto over = decode_payload(cat({whole, entry_bytes(key_of("sess"), 9, 8)}));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().key, key_of("sess"));
  // A size near 2^32 must not wrap around the bounds check.
  auto huge = decode_payload(entry_bytes(key_of("zzzz"), 0xffffffffu, 4));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().key, key_of("zzzz"));
  EXPECT_TRUE(decode_payload({})->empty());
}

TEST(Wire, AnyNonzeroPlayingByteReadsPlaying) {
  // The 17 value bytes are appended by hand: one playing byte, here 2, then two zero 64-bit times.
  Bytes p = entry_bytes(key_of("stst"), 17, 0);
  p.push_back(2);
  p.insert(p.end(), 16, 0);
  auto e = decode_payload(p);
  ASSERT_TRUE(e);
  EXPECT_TRUE(std::get<StartStop>((*e)[0]).playing);
}

TEST(Wire, DiscoveryDatagramRules) {
  const Bytes good = alive({Timeline{500'000, 0, 0}}).encode();
  auto header_only = good;
  header_only.resize(20);
  struct Case {
    const char* what;
    Bytes bytes;
    bool accepted;
  };
  // Patches one byte in a fresh copy of the bare header, so each case differs from an accepted
  // datagram in that byte alone.
  auto with = [&](size_t at, uint8_t v) {
    Bytes b = header_only;
    b[at] = v;
    return b;
  };
  Bytes too_long = good;
  too_long.resize(513, 0);
  Bytes cut = good;
  // The timeline still announces 24 bytes but 23 are left, so a payload fault rejects the whole
  // datagram despite its good header.
  cut.pop_back();
  const Case cases[] = {
      {"whole alive", good, true},
      {"20-byte header", header_only, true},
      {"19 bytes", Bytes(header_only.begin(), header_only.end() - 1), false},
      {"kind 0", with(8, 0), false},
      {"kind 4", with(8, 4), false},
      {"kind 3", with(8, 3), true},
      {"version 2", with(7, 2), false},
      {"measurement tag", with(1, 'l'), false},
      {"513 bytes", too_long, false},
      {"payload cut", cut, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Discovery::decode(c.bytes).has_value(), c.accepted) << c.what;
  auto empty = Discovery::decode(header_only);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_EQ(empty->node_id, NodeId::of("abcdefgh"));
  EXPECT_EQ(empty->ttl, 5);
  // The group is carried but not checked.
  auto grouped = Discovery::decode(with(10, 0x12));
  ASSERT_TRUE(grouped);
  // The group is big-endian: 0x12 at byte 10 is its high byte.
  EXPECT_EQ(grouped->group, 0x1200);
}

TEST(Wire, RandomIdsArePrintableAndDiffer) {
  // All zero bytes, which the printable range excludes, so the first comparison holds too.
  NodeId previous{};
  for (int i = 0; i < 1000; ++i) {
    const NodeId id = NodeId::random();
    for (uint8_t b : id.bytes) {
      ASSERT_GE(b, 0x21);
      ASSERT_LE(b, 0x7e);
    }
    EXPECT_NE(id, previous);
    previous = id;
  }
}

TEST(Wire, RoundingIsHalfAwayFromZeroAndSaturates) {
  EXPECT_EQ(round_i64(2.5), 3);
  EXPECT_EQ(round_i64(-2.5), -3);
  // Converting an out-of-range double or a NaN straight to an integer is undefined in C++, so
  // these results need explicit handling before the cast.
  EXPECT_EQ(round_i64(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(round_i64(-1e300), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(round_i64(std::numeric_limits<double>::quiet_NaN()), 0);
  // Microseconds per beat: 60,000,000 / 120 = 500,000. Tempos are held to 20 to 999, so 1 gives
  // 60,000,000 / 20 and 5000 gives 60,000,000 / 999, rounded to 60,060. NaN counts as the lowest
  // tempo.
  EXPECT_EQ(beat_interval(120), 500'000);
  EXPECT_EQ(beat_interval(1), 3'000'000);
  EXPECT_EQ(beat_interval(5000), 60'060);
  EXPECT_EQ(beat_interval(std::numeric_limits<double>::quiet_NaN()), 3'000'000);
}

TEST(Wire, AddressesParseOnlyInDottedForm) {
  EXPECT_EQ(Ipv4::parse("224.76.78.75"), Ipv4::of(224, 76, 78, 75));
  // Covers missing, empty and extra parts, a value above 255, trailing text and a part of four
  // digits.
  for (const char* bad : {"", "1.2.3", "1.2.3.4.", "256.1.1.1", "1..2.3", "1.2.3.4x", "0001.2.3.4"})
    EXPECT_FALSE(Ipv4::parse(bad)) << bad;
  EXPECT_EQ(Ipv4::of(10, 1, 2, 3).text(), "10.1.2.3");
}

}  // namespace
}  // namespace dorvek::link
