#pragma once
// SipHash-1-3 over a byte string with a 128-bit key.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vesk::detail {

uint64_t siphash13(uint64_t k0, uint64_t k1, std::span<const uint8_t> bytes);

}  // namespace vesk::detail
