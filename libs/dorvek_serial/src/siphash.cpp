/*
 * Computes SipHash-1-3 of a byte span under a 128-bit key given as two halves, taking one round
 * for each eight-byte block and three to finish.
 */
#include "dorvek_serial/siphash.hpp"

#include <cstddef>

namespace dorvek {

namespace {

constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  uint64_t v0, v1, v2, v3;
  void round() noexcept {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void compress(uint64_t m) noexcept {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// Assembles the bytes in little-endian order whatever the host's own order. n must be at most 8,
// or the shift would reach 64 bits.
uint64_t load_le(const uint8_t* p, size_t n) noexcept {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

}  // namespace

uint64_t siphash13(uint64_t k0, uint64_t k1, std::span<const uint8_t> bytes) noexcept {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  const size_t n = bytes.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) s.compress(load_le(bytes.data() + i, 8));
  // Holds the 0 to 7 leftover bytes, with the length's low byte on top. For 11 bytes that is three
  // bytes and 11 << 56; for 8 bytes it is the length alone.
  const uint64_t last = load_le(bytes.data() + i, n - i) | (uint64_t{n & 0xff} << 56);
  s.compress(last);
  s.v2 ^= 0xff;
  for (int r = 0; r < 3; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace dorvek
