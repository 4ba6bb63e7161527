#pragma once
// SipHash-1-3: one compression round per 8-byte word and three finishing rounds, over a byte
// string with a 128-bit key, finished in the standard way. The identities that must be equal in
// every process and on every run (module object keys, minted patch identifiers) are hashed with
// it, and the tempo link draws its node ids through it; callers write multi-byte values
// little-endian.

#include <cstdint>
#include <span>

namespace dorvek {

// The hash of `bytes` under the key (k0, k1); (0, 0) is the zero key.
uint64_t siphash13(uint64_t k0, uint64_t k1, std::span<const uint8_t> bytes) noexcept;

}  // namespace dorvek
