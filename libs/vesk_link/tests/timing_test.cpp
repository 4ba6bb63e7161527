// The published timeline under a writer and a reader at once: every copy the reader accepts is
// whole. Run under the tsan preset it also proves the exchange free of data races.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "vesk_link/timing.hpp"

namespace vesk::link {
namespace {

using namespace std::chrono_literals;

// The writer's k-th timeline: every field derived from k, so a torn copy shows.
PublishedTimeline nth(int64_t k) {
  return {.valid = k % 3 != 0, .bpm = 60.0 + double(k), .beat_origin = double(k) * 0.5, .time_origin = k * 1'000};
}

bool whole(const PublishedTimeline& t) {
  if (!t.valid) return true;  // the values of an invalid timeline are left as they were
  const auto k = int64_t(t.bpm - 60.0);
  return t.beat_origin == double(k) * 0.5 && t.time_origin == k * 1'000;
}

TEST(LinkTiming, ReadersNeverAcceptATornTimeline) {
  // At the adapter's pace (every 15 ms), then as fast as it goes, against a reader at block rate
  // and then spinning.
  for (const auto pause : {15ms, 0ms}) {
    SCOPED_TRACE(pause.count());
    LinkTiming timing(4.0, 0.0);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      for (int64_t k = 1; !stop.load(); ++k) {
        timing.publish(nth(k));
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
      }
    });
    uint64_t accepted = 0, torn = 0;
    const auto end = std::chrono::steady_clock::now() + (pause.count() > 0 ? 200ms : 100ms);
    while (std::chrono::steady_clock::now() < end) {
      if (const auto t = timing.read_timeline()) {
        ++accepted;
        if (!whole(*t)) ++torn;
      }
      if (pause.count() > 0) std::this_thread::sleep_for(std::chrono::microseconds(2'667));
    }
    stop = true;
    writer.join();
    EXPECT_GT(accepted, 0u);
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(timing.seq.load() % 2, 0u);
  }
}

TEST(LinkTiming, StartsAsTheShellMakesIt) {
  LinkTiming t(4.0, 1.5);
  EXPECT_EQ(t.seq.load(), 0u);
  EXPECT_EQ(t.offset_us.load(), 1'500);
  EXPECT_EQ(t.output_latency_us.load(), kNoMicros);
  EXPECT_EQ(t.patch_latency_us.load(), 0);
  EXPECT_EQ(t.lock_error_us.load(), kNoMicros);
  const auto read = t.read_timeline();
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->valid);
  EXPECT_EQ(read->bpm, 120.0);
  EXPECT_EQ(read->beat_origin, 0.0);
  EXPECT_EQ(read->time_origin, 0);
}

}  // namespace
}  // namespace vesk::link
