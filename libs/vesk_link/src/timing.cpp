#include "vesk_link/timing.hpp"

#include <algorithm>
#include <cmath>

#include "dorvek_link/wire.hpp"

namespace vesk::link {

namespace {

// One processor pause: lets a sibling hyper-thread (perhaps the writer) run; no system call.
inline void cpu_pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#endif
}

}  // namespace

double quantum_or_default(double quantum) noexcept {
  return std::isfinite(quantum) && quantum > 0.0 ? quantum : kDefaultQuantum;
}

int64_t offset_us_of(double ms) noexcept {
  if (!std::isfinite(ms)) return 0;
  return dorvek::link::round_i64(std::clamp(ms, -kOffsetLimitMs, kOffsetLimitMs) * 1000.0);
}

LinkTiming::LinkTiming(double quantum_setting, double offset_ms_setting)
    : quantum(quantum_or_default(quantum_setting)), offset_us(offset_us_of(offset_ms_setting)) {}

void LinkTiming::publish(const PublishedTimeline& timeline) noexcept {
  constexpr auto relaxed = std::memory_order_relaxed;
  seq.fetch_add(1, relaxed);  // odd: a write is in progress
  // The odd count is ordered before every field store below.
  std::atomic_thread_fence(std::memory_order_release);
  valid.store(timeline.valid, relaxed);
  if (timeline.valid) {
    bpm.store(timeline.bpm, relaxed);
    beat_origin.store(timeline.beat_origin, relaxed);
    time_origin.store(timeline.time_origin, relaxed);
  }
  seq.fetch_add(1, std::memory_order_release);  // even: the fields above are visible with it
}

std::optional<PublishedTimeline> LinkTiming::read_timeline(int* tries) const noexcept {
  constexpr auto relaxed = std::memory_order_relaxed;
  for (int i = 1; i <= kReadTries; ++i) {
    if (tries) *tries = i;
    const uint64_t before = seq.load(std::memory_order_acquire);
    if (before & 1) {
      cpu_pause();
      continue;
    }
    PublishedTimeline t;
    t.valid = valid.load(relaxed);
    t.bpm = bpm.load(relaxed);
    t.beat_origin = beat_origin.load(relaxed);
    t.time_origin = time_origin.load(relaxed);
    // The field loads above are ordered before the second reading of the count.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (seq.load(relaxed) == before) return t;
  }
  return std::nullopt;
}

}  // namespace vesk::link
