// The shared tempo and bar clock: setters and their refusals, playhead moves, the per-block
// advance, and concurrent readers while the audio thread advances it.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "dorvek_testkit/alloc_guard.hpp"
#include "dorvek_testkit/floats.hpp"
#include "vesk_engine/runtime/transport.hpp"

namespace vesk {
namespace {

using dorvek::testkit::kInf;
using dorvek::testkit::kNaN;

TEST(RuntimeTransport, StartsAt120InFourFourPlaying) {
  const Transport t;
  EXPECT_EQ(t.frames(), 0u);
  EXPECT_EQ(t.beats(), 0.0);
  EXPECT_EQ(t.bpm(), 120.0f);
  EXPECT_EQ(t.rate(), 1.0);
  EXPECT_TRUE(t.playing());
  EXPECT_EQ(t.time_signature(), (TimeSignature{4, 4}));
  EXPECT_FALSE(t.loop_range());
  EXPECT_FALSE(t.host_signature());
  EXPECT_EQ(t.moved(), Transport::Move::Forward);
}

TEST(RuntimeTransport, TempoAndRateAbsorbBadValues) {
  Transport t;
  struct Bpm {
    float in, want;
  };
  t.set_bpm(90);
  for (const Bpm c : {Bpm{0.5f, 1}, Bpm{kNaN, 1}, Bpm{-kInf, 1}, Bpm{1, 1}, Bpm{140, 140}, Bpm{kInf, 140}}) {
    t.set_bpm(c.in);
    EXPECT_EQ(t.bpm(), c.want) << c.in;
  }
  struct Rate {
    double in, want;
  };
  for (const Rate c : {Rate{1.5, 1.02}, Rate{0.5, 0.98}, Rate{kInf, 1.0}, Rate{kNaN, 1.0}, Rate{1.01, 1.01}}) {
    t.set_rate(c.in);
    EXPECT_EQ(t.rate(), c.want) << c.in;
  }
  t.set_rate(1.02);
  EXPECT_EQ(t.tempo(), static_cast<float>(140.0 * 1.02));
}

TEST(RuntimeTransport, TimeSignatures) {
  Transport t;
  EXPECT_FALSE(t.set_time_signature(1, 512));  // a bar of 1/128 beat
  EXPECT_FALSE(t.set_time_signature(0, 4));
  EXPECT_FALSE(t.set_time_signature(4, 0));
  EXPECT_EQ(t.time_signature(), (TimeSignature{4, 4}));
  EXPECT_TRUE(t.set_time_signature(1, 256));  // exactly 1/64 beat
  EXPECT_TRUE(t.set_time_signature(7, 8));
  EXPECT_EQ(t.bar_beats(), 3.5f);
  EXPECT_FALSE(t.host_signature());
  EXPECT_FALSE(t.set_time_signature_from_host(1, 512));
  EXPECT_FALSE(t.host_signature());
  EXPECT_TRUE(t.set_time_signature_from_host(3, 4));
  EXPECT_TRUE(t.host_signature());
  t.set_bar_beats(3.5f);
  EXPECT_EQ(t.time_signature(), (TimeSignature{7, 8}));
}

TEST(RuntimeTransport, PositionCountsTheSignaturesNoteValues) {
  Transport t;
  ASSERT_TRUE(t.set_time_signature(7, 8));
  t.set_beats(2.0);
  EXPECT_EQ(t.position(), (Transport::Position{0, 4.0}));
  ASSERT_TRUE(t.set_time_signature(6, 8));
  t.set_position(3, 1.0, 2.0);  // before the bar start: the bar's first note
  EXPECT_EQ(t.position(), (Transport::Position{3, 0.0}));
}

TEST(RuntimeTransport, SetBeatsFindsTheBar) {
  Transport t;
  struct Case {
    double beats;
    int64_t bar;
    double bar_start;
  };
  for (const Case c : {Case{9.0, 2, 8.0}, Case{7.9999999, 2, 8.0}, Case{7.99, 1, 4.0}, Case{-1.0, -1, -4.0}}) {
    EXPECT_EQ(t.set_beats(c.beats), c.bar) << c.beats;
    EXPECT_EQ(t.bar(), c.bar);
    EXPECT_EQ(t.bar_start(), c.bar_start);
    EXPECT_EQ(t.beats(), c.beats);
  }
  // Non-finite positions are ignored.
  t.set_beats(9.0);
  EXPECT_EQ(t.set_beats(std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(t.set_beats(std::numeric_limits<double>::quiet_NaN()), 0);
  t.set_position(5, std::numeric_limits<double>::quiet_NaN(), 0);
  EXPECT_EQ(t.beats(), 9.0);
  EXPECT_EQ(t.bar(), 2);
}

TEST(RuntimeTransport, MovesAreClassifiedByTheLoop) {
  Transport t;
  t.set_loop(Transport::LoopRange{4, 8});
  t.set_beats(0);
  t.advance(6000, 48000);  // 0.25 beats: the last advance
  ASSERT_EQ(t.last_advance(), 0.25);
  struct Case {
    double from, to;
    Transport::Move want;
  };
  const Case cases[] = {
      {7.9, 4.05, Transport::Move::LoopWrap},
      {6.0, 4.0, Transport::Move::JumpBack},
      {6.0, 6.5, Transport::Move::Forward},
      {7.9, 3.0, Transport::Move::JumpBack},
  };
  for (const Case& c : cases) {
    t.set_position(0, c.from, 0);
    t.set_beats(c.to);
    EXPECT_EQ(t.moved(), c.want) << c.from << " -> " << c.to;
  }
  t.set_position(0, 7.9, 0);
  t.set_position(1, 4.05, 4);
  EXPECT_EQ(t.moved(), Transport::Move::LoopWrap);
  t.advance(1, 48000);  // a block clears the flag
  EXPECT_EQ(t.moved(), Transport::Move::Forward);
  // Without the loop in force the same move jumps back; the range is kept.
  t.set_loop(std::nullopt);
  EXPECT_FALSE(t.loop_range());
  t.set_position(0, 7.9, 0);
  t.set_beats(4.05);
  EXPECT_EQ(t.moved(), Transport::Move::JumpBack);
  t.set_loop(Transport::LoopRange{1, 2});
  EXPECT_EQ(t.loop_range(), (Transport::LoopRange{1, 2}));
}

TEST(RuntimeTransport, AdvanceMovesBeatsAndBars) {
  Transport t;
  {
    dorvek::testkit::AllocGuard guard;
    t.advance(480, 48000);
  }
  EXPECT_EQ(t.frames(), 480u);
  EXPECT_EQ(t.beats(), 0.02);
  EXPECT_EQ(t.last_advance(), 0.02);
  // 0.5 beats per 12,000 frames; crossing the bar line at 4 beats moves the bar.
  Transport u;
  for (int i = 0; i < 8; ++i) u.advance(12000, 48000);
  EXPECT_EQ(u.beats(), 4.0);
  EXPECT_EQ(u.bar(), 1);
  EXPECT_EQ(u.bar_start(), 4.0);
  // Stopped, only the frame counter moves.
  u.set_playing(false);
  u.advance(480, 48000);
  EXPECT_EQ(u.frames(), 96480u);
  EXPECT_EQ(u.beats(), 4.0);
  EXPECT_EQ(u.last_advance(), 0.5);
}

TEST(RuntimeTransport, InfiniteTempoLeavesThePlayheadFinite) {
  Transport t;
  t.set_bpm(kInf);
  for (int i = 0; i < 4; ++i) t.advance(512, 48000);
  EXPECT_TRUE(std::isfinite(t.beats()));
  EXPECT_EQ(t.bpm(), 120.0f);
}

// One writer (the audio thread's advance, plus a steering thread's setters) and two readers; run
// under ThreadSanitizer this shows the transport is shared without a data race.
TEST(RuntimeTransport, OneWriterTwoReaders) {
  auto t = std::make_shared<Transport>();
  std::atomic<bool> done{false};
  auto reader = [&] {
    double seen = 0;
    while (!done.load()) {
      const double b = t->beats();
      EXPECT_GE(b, seen);  // the playhead only moves forward here
      seen = b;
      (void)t->position();
      (void)t->time_signature();
      (void)t->loop_range();
      (void)t->tempo();
    }
  };
  std::thread r1(reader), r2(reader);
  for (int i = 0; i < 20000; ++i) {
    t->advance(64, 48000);
    if (i % 1000 == 0) t->set_bpm(100.0f + static_cast<float>(i / 1000));
  }
  done = true;
  r1.join();
  r2.join();
  EXPECT_EQ(t->frames(), 20000u * 64u);
  EXPECT_GT(t->bar(), 0);
}

}  // namespace
}  // namespace vesk
