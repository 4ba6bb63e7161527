#pragma once
// Flush-to-zero and denormals-are-zero for the thread that renders. A decaying filter or feedback
// line that is left alone drifts into subnormal numbers, which the processor handles many times
// slower than normal ones; with both modes on, subnormal results become 0 and subnormal inputs read
// as 0. Every thread that runs nodes (the audio callback, offline renders, the test rig, the
// benchmarks) holds a `DenormalGuard` around its block processing:
//
//   DenormalGuard guard;        // the modes are on until the end of the scope
//   node.process(io, ctx);
//
// The guard restores the thread's previous modes on leaving, so it nests and leaves callers that
// run other code on the same thread as they were. x86-64 uses the SSE control register (both
// modes); AArch64 the FPCR's flush-to-zero bit, which covers inputs and results alike.

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE2__)
#include "vesk_node/simd.hpp"
#endif

namespace vesk {

class DenormalGuard {
 public:
  // audio thread: no lock, no allocation
  DenormalGuard() noexcept : saved_(read_mode()) { write_mode(saved_ | kFlushBits); }
  // audio thread: no lock, no allocation
  ~DenormalGuard() { write_mode(saved_); }
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

  // True when the calling thread currently flushes subnormal numbers to zero.
  static bool active() noexcept { return (read_mode() & kFlushBits) == kFlushBits; }

 private:
#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE2__)
  static constexpr uint64_t kFlushBits = 0x8040;  // MXCSR: flush-to-zero (15), denormals-are-zero (6)
  static uint64_t read_mode() noexcept { return simd::control_word(); }
  static void write_mode(uint64_t mode) noexcept { simd::set_control_word(static_cast<uint32_t>(mode)); }
#elif defined(__aarch64__)
  static constexpr uint64_t kFlushBits = uint64_t{1} << 24;  // FPCR.FZ
  static uint64_t read_mode() noexcept {
    uint64_t v;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(v));
    return v;
  }
  static void write_mode(uint64_t mode) noexcept { __asm__ __volatile__("msr fpcr, %0" : : "r"(mode)); }
#else
  static constexpr uint64_t kFlushBits = 0;
  static uint64_t read_mode() noexcept { return 0; }
  static void write_mode(uint64_t) noexcept {}
#endif

  uint64_t saved_;
};

}  // namespace vesk
