#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "dorvek_serial/siphash.hpp"

namespace dorvek {
namespace {

std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}

std::vector<uint8_t> text(std::string_view s) { return {s.begin(), s.end()}; }

// Expected values come from an independent computation: CPython's own SipHash-1-3 (its bytes hash
// with PYTHONHASHSEED=0, which zeroes the key), and a separate script for the keyed case.
TEST(SipHash13, MatchesAnIndependentComputation) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint64_t hash;
  };
  const Case cases[] = {
      {text("a"), 0x407448d2b89b1813ull},
      {counting(7), 0x2f098ab0c751325aull},   // shorter than one word
      {counting(8), 0xead411e67ebe2eeaull},   // exactly one word
      {counting(15), 0xf30eb725bb91c9eaull},  // one word and a tail
      {counting(16), 0x8972188433a5c5b7ull},
      {counting(64), 0x75e05fd5bbc870c6ull},
      {text("sine_osc\xff"), 0x114e5b5b0d605e47ull},
  };
  for (const Case& c : cases) EXPECT_EQ(siphash13(0, 0, c.bytes), c.hash) << c.bytes.size();
  EXPECT_EQ(siphash13(0, 0, {}), 0xd1fba762150c532cull);
  EXPECT_EQ(siphash13(0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull, counting(15)), 0xd320d86d2a519956ull);
}

}  // namespace
}  // namespace dorvek
