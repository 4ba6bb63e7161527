// Seeded mutations of valid packets through the parser: whatever the bytes, it returns a packet
// or an error and reads nothing outside them (the asan preset runs this too).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "dorvek_osc/wire.hpp"
#include "osc_bytes.hpp"

namespace dorvek::osc {
namespace {

using test::Bytes;
using test::bundle_head;

std::vector<Bytes> seeds() {
  const Bytes every_tag = Bytes{}
                              .str("/mixer/{1,2}/gain")
                              .str(",ifsbhdtTFN")
                              .u32(7)
                              .u32(0x3f800000)
                              .str("text")
                              .u32(5)
                              .raw({1, 2, 3, 4, 5, 0, 0, 0})
                              .u64(1)
                              .u64(0x3ff0000000000000ull)
                              .u64(42);
  const Bytes inner = bundle_head(2).element(Bytes{}.str("/a").str(",s").str("abc")).element(every_tag);
  Bytes deep = Bytes{}.str("/d").str(",i").u32(1);
  for (int d = 0; d < 31; ++d) deep = bundle_head(static_cast<std::uint64_t>(d)).element(deep);
  return {every_tag,
          Bytes{}.str("/a"),
          Bytes{}.str("/a").str(","),
          bundle_head(1),
          bundle_head(1).element(Bytes{}.str("/x")).element(inner).element(Bytes{}.str("/y").str(",b").u32(0)),
          deep};
}

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : s_(seed) {}

  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }

  void mutate(std::vector<std::uint8_t>& b) {
    static constexpr std::array<std::uint32_t, 8> kWords = {0,          4,          8,          0x7FFFFFFF,
                                                            0x80000000, 0xFFFFFFFF, 0xFFFFFFFC, 65508};
    switch (below(7)) {
      case 0:  // flip a bit
        if (!b.empty()) b[below(b.size())] ^= static_cast<std::uint8_t>(1u << below(8));
        break;
      case 1:  // a byte anywhere becomes any value
        if (!b.empty()) b[below(b.size())] = static_cast<std::uint8_t>(next());
        break;
      case 2:  // insert a byte
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(below(b.size() + 1)), static_cast<std::uint8_t>(next()));
        break;
      case 3:  // remove a run
        if (!b.empty()) {
          const std::size_t at = below(b.size());
          const std::size_t n = 1 + below(std::min<std::size_t>(8, b.size() - at));
          b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        break;
      case 4:  // cut the end
        b.resize(below(b.size() + 1));
        break;
      case 5:  // an aligned word becomes a size that sits on an edge
        if (b.size() >= 4) {
          const std::size_t at = below(b.size() / 4) * 4;
          const std::uint32_t w = kWords[below(kWords.size())];
          for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(w >> (24 - 8 * k));
        }
        break;
      default:  // a type tag becomes another character
        if (!b.empty()) b[below(b.size())] = static_cast<std::uint8_t>("ifsbhdtTFNScmI[],#/"[below(19)]);
        break;
    }
  }

 private:
  std::uint64_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_;
  }
  std::uint64_t s_;
};

TEST(OscFuzz, MutatedPacketsParseOrFailCleanly) {
  const std::vector<Bytes> base = seeds();
  for (const Bytes& s : base) ASSERT_TRUE(parse_at_depth(s.span(), 0).has_value());
  Mutator m(20261217);
  std::size_t parsed = 0, refused = 0;
  for (int round = 0; round < 40000; ++round) {
    std::vector<std::uint8_t> bytes = base[m.below(base.size())].b;
    for (std::size_t k = 1 + m.below(4); k > 0; --k) m.mutate(bytes);
    // An exact-size copy, so a read past the end is caught by the sanitizer.
    const std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
    const auto got = parse_at_depth(std::span<const std::uint8_t>(exact.data(), exact.size()), 0);
    if (got) {
      ++parsed;
      for (const TimedMessage& tm : got->messages()) ASSERT_EQ(tm.message->address.front(), '/');
    } else {
      ++refused;
      const WireError& e = got.error();
      ASSERT_LE(e.pos, exact.size()) << testing::PrintToString(e);
    }
  }
  // Both ways are exercised.
  EXPECT_GT(parsed, 1000u);
  EXPECT_GT(refused, 1000u);
}

}  // namespace
}  // namespace dorvek::osc
