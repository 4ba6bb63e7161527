#pragma once
// Whether the upper halves of the vector registers are in use (XINUSE, read with XGETBV 1). Code
// that runs 256-bit instructions must clear them (vzeroupper) before it returns to SSE code: left
// set, every SSE instruction after it pays for merging them.

#include <cpuid.h>

#include <cstdint>
#include <optional>

namespace vesk::rig {

// True when the upper halves are in use; nothing where the processor cannot tell, or where a
// sanitizer's own code runs between the kernel and this look (it leaves them as it likes).
inline std::optional<bool> upper_halves_in_use() noexcept {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return std::nullopt;
#else
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid_count(0xD, 1, &a, &b, &c, &d) || (a & 4u) == 0) return std::nullopt;  // no XGETBV 1
  uint32_t lo = 0, hi = 0;
  asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1u));
  (void)hi;
  return (lo & 4u) != 0;  // bit 2: the AVX state
#endif
}

}  // namespace vesk::rig
