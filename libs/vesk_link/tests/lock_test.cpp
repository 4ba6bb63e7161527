// The phase lock against synthetic buffers: the latency figures, the clock offset, the first
// placement on the quantum, and every kind of correction while locked.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_link/lock.hpp"

namespace vesk::link {
namespace {

// A lock over a fresh timing record (quantum 4) and a playing 4/4 transport at 120 BPM; the
// published session plays at 120 BPM with its beat `beat_origin` due at host time 0.
struct LockRig {
  std::shared_ptr<LinkTiming> timing = std::make_shared<LinkTiming>(4.0, 0.0);
  Transport transport;
  PhaseLock lock{timing};
  BlockTiming block{.now = 0, .callback = 0, .output = 0, .frames = 512, .sample_rate = 48000.0f,
                    .patch_latency_frames = 0};

  void session(double beat_origin, double bpm = 120.0) {
    timing->publish({.valid = true, .bpm = bpm, .beat_origin = beat_origin, .time_origin = 0});
  }
  int64_t run() { return lock.before_block(transport, block); }
  int64_t lock_error() const { return timing->lock_error_us.load(); }
};

TEST(PhaseLock, MeasuresTheLatenciesAndTheClockOffset) {
  LockRig rig;
  rig.block = {.now = 10'000, .callback = 1'000, .output = 6'000, .frames = 64, .sample_rate = 48000.0f,
               .patch_latency_frames = 64};
  rig.run();
  EXPECT_EQ(rig.timing->output_latency_us.load(), 5'000);
  EXPECT_EQ(rig.timing->patch_latency_us.load(), 1'333);
  rig.block.output = 500;  // before the callback
  rig.block.sample_rate = 0.0f;  // counts as 1 Hz
  rig.run();
  EXPECT_EQ(rig.timing->output_latency_us.load(), 0);
  EXPECT_EQ(rig.timing->patch_latency_us.load(), 64'000'000);
  rig.block.sample_rate = std::nanf("");
  rig.run();
  EXPECT_EQ(rig.timing->patch_latency_us.load(), 64'000'000);

  // The offset follows a decrease at once and an increase by a 1,024th per block.
  LockRig smooth;
  smooth.block.now = 1'000;
  smooth.run();
  EXPECT_EQ(smooth.lock.offset(), 1'000);
  smooth.block.now = 3'048;
  smooth.run();
  EXPECT_EQ(smooth.lock.offset(), 1'002);
  smooth.block.now = 900;
  smooth.run();
  EXPECT_EQ(smooth.lock.offset(), 900);
}

TEST(PhaseLock, StandsDownWhenNotJoinedStoppedOrWithoutTempo) {
  struct Case {
    const char* name;
    bool valid;
    double bpm;
    bool playing;
  };
  for (const Case& c : {Case{"not joined", false, 120.0, true}, Case{"no tempo", true, 0.0, true},
                        Case{"NaN tempo", true, std::nan(""), true}, Case{"stopped", true, 120.0, false}}) {
    SCOPED_TRACE(c.name);
    LockRig rig;
    rig.session(1.0);
    ASSERT_EQ(rig.run(), 0);
    ASSERT_TRUE(rig.lock.locked());
    rig.timing->offset_us = 3'000;
    rig.timing->publish({.valid = c.valid, .bpm = c.bpm, .beat_origin = 1.0, .time_origin = 0});
    rig.transport.set_playing(c.playing);
    rig.transport.set_rate(1.015);
    EXPECT_EQ(rig.run(), 0);
    EXPECT_FALSE(rig.lock.locked());
    EXPECT_EQ(rig.lock.compensation(), 0);
    EXPECT_EQ(rig.transport.rate(), 1.0);
    EXPECT_EQ(rig.lock_error(), kNoMicros);
  }
}

TEST(PhaseLock, TheFirstBlockPlacesTheTransportOnTheQuantumFromItsBarStart) {
  struct Case {
    double e;
    double beat;
  };
  for (const Case& c : {Case{13.25, 9.25}, Case{-1.5, 10.5}, Case{8.0, 8.0}}) {
    SCOPED_TRACE(c.e);
    LockRig rig;
    rig.transport.set_bpm(119.0f);
    rig.transport.set_beats(8.6);  // bar start 8
    ASSERT_EQ(rig.transport.bar_start(), 8.0);
    rig.session(c.e);
    EXPECT_EQ(rig.run(), 0);
    EXPECT_DOUBLE_EQ(rig.transport.beats(), c.beat);
    EXPECT_DOUBLE_EQ(rig.lock.phase(), c.beat - c.e);
    EXPECT_TRUE(rig.lock.locked());
    EXPECT_DOUBLE_EQ(rig.transport.rate(), 120.0 / 119.0);
    EXPECT_EQ(rig.lock_error(), 0);
  }
}

TEST(PhaseLock, LockedItNudgesJumpsFoldsAndHoldsOffOnATempoMismatch) {
  struct Case {
    const char* name;
    float transport_bpm;  // against the session's 120
    double ahead;         // beats the transport is moved on after the lock began
    double rate;          // as a multiple of R (session / transport tempo); 0: exactly 1.0
    double moved;         // beats the lock moves the transport
    double phase_step;    // change of `phase`
    int64_t error_us;     // the lock error reported
  };
  const Case cases[] = {
      {"0.01 beat ahead: nudged back", 119.5f, 0.01, 0.99, 0.0, 0.0, 5'000},
      {"0.0002 beat behind: nudged on", 120.0f, -0.0002, 1.0 + 0.0001 / 0.05, 0.0, 0.0, -100},
      {"0.05 beat ahead (25 ms): jumps back", 119.5f, 0.05, 1.0, -0.05, 0.0, 25'000},
      {"3.9 beats ahead: folded to 0.1 behind", 120.0f, 3.9, 1.0, 0.1, 4.0, -50'000},
      {"121.5 BPM against 120: held at 1.0", 121.5f, 0.05, 0.0, 0.0, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockRig rig;
    rig.timing->offset_us = 2'000;
    rig.block.patch_latency_frames = 48;  // 1 ms
    rig.transport.set_bpm(c.transport_bpm);
    rig.session(5.0);
    ASSERT_EQ(rig.run(), 3'000);
    const double phase = rig.lock.phase();
    const double at = rig.transport.beats() + c.ahead;
    rig.transport.set_beats(at);
    EXPECT_EQ(rig.run(), 3'000);  // offset and patch latency, whatever the correction
    const double r = 120.0 / double(c.transport_bpm);
    if (c.rate == 0.0)
      EXPECT_EQ(rig.transport.rate(), 1.0);
    else
      EXPECT_NEAR(rig.transport.rate(), r * c.rate, 1e-12);
    EXPECT_NEAR(rig.transport.beats(), at + c.moved, 1e-9);
    EXPECT_NEAR(rig.lock.phase(), phase + c.phase_step, 1e-9);
    EXPECT_EQ(rig.lock_error(), c.error_us);
  }
}

TEST(PhaseLock, ATimelineBeingWrittenLeavesTheBlockAlone) {
  LockRig rig;
  rig.timing->offset_us = 1'500;
  rig.session(2.0);
  ASSERT_EQ(rig.run(), 1'500);
  rig.transport.set_beats(rig.transport.beats() + 0.01);
  rig.transport.set_rate(1.01);
  const double beats = rig.transport.beats();
  rig.timing->seq.fetch_add(1);  // a write that never ends
  rig.block.output = 3'000;
  EXPECT_EQ(rig.run(), 1'500);
  EXPECT_EQ(rig.lock.last_read_tries(), kReadTries);
  EXPECT_EQ(rig.transport.beats(), beats);
  EXPECT_EQ(rig.transport.rate(), 1.01);
  EXPECT_EQ(rig.timing->output_latency_us.load(), 3'000);  // measured all the same
  rig.timing->seq.fetch_add(1);
  rig.run();
  EXPECT_EQ(rig.lock.last_read_tries(), 1);
}

TEST(PhaseLock, AllocatesNothingAcrossLockNudgeJumpAndUnlock) {
  LockRig rig;
  rig.timing->offset_us = 1'000;
  rig.block.patch_latency_frames = 32;
  rig.session(0.0);
  dorvek::testkit::AllocGuard guard;
  for (int i = 0; i < 10'000; ++i) {
    rig.block.now += 10'667;
    rig.block.callback += 10'667;
    rig.block.output = rig.block.callback + 5'000;
    switch (i % 5) {
      case 0: rig.transport.set_beats(rig.transport.beats() + 0.003); break;   // nudge
      case 1: rig.transport.set_beats(rig.transport.beats() + 0.2); break;     // jump
      case 2: rig.timing->publish_invalid(); break;                            // unlock
      case 3: rig.session(double(i)); break;                                   // lock again
      default: break;
    }
    rig.run();
    rig.transport.advance(512, 48000.0f);
  }
  EXPECT_EQ(guard.release(), 0u);
}

}  // namespace
}  // namespace vesk::link
