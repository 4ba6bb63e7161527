#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_node_testkit/rig.hpp"
#include "vesk_nodes/lfo.hpp"

namespace vesk::nodes {
namespace {

using rig::NodeRig;

TEST(Clock, QuarterNotesAt120BpmAreHalfHighHalfLow) {
  NodeRig r(shared_registry(), "clock", 0, 512);
  r.context().playing = true;
  {
    dorvek::testkit::AllocGuard guard;
    r.process(512);
  }
  r.clear_record();
  r.context().beat = 0;
  r.run(48000 * 2, 500);  // four beats
  const auto& out = r.recorded_left("out");
  for (size_t beat = 0; beat < 4; ++beat) {
    for (size_t k = 0; k < 24000; ++k) {
      const float want = k < 12000 ? 1.0f : 0.0f;
      if (out[beat * 24000 + k] != want) {
        FAIL() << "beat " << beat << " sample " << k;
      }
    }
  }
  EXPECT_EQ(r.recorded_right("out"), out);
}

TEST(Clock, SilentWhileStoppedUnlessAPhaseDrivesIt) {
  NodeRig r(shared_registry(), "clock");
  r.context().playing = false;
  r.context().beat = 0.1;
  r.process(64);
  for (float v : r.left("out")) EXPECT_EQ(v, 0.0f);

  // A phase ramp over one bar of 4/4 at 1/4: four pulses per bar, each high for its first half.
  std::vector<float> ramp(400);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 400.0f;
  r.cable("phase", ramp);
  r.process(400);
  const auto out = r.left("out");
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[49], 1.0f);
  EXPECT_EQ(out[51], 0.0f);
  EXPECT_EQ(out[101], 1.0f);
}

TEST(Clock, CabledPhaseUsesAWholePerBarDivision) {
  // In 3/4 the dotted half ("1/2.", a third of a pulse per beat) fits the bar once; the dotted
  // whole ("1/1.") does not, so the nearest row that does is used.
  NodeRig r(shared_registry(), "clock");
  r.context().beats_per_bar = 3;
  r.set_knob(1, 0);  // "1/1."
  std::vector<float> ramp(300);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 300.0f;
  r.cable("phase", ramp);
  r.process(300);
  const float ppb = nearest_expressible_ppb(0, 3);
  EXPECT_NE(ppb, kDivisions[0].pulses_per_beat);
  const double per_bar = static_cast<double>(ppb * 3.0f);
  for (size_t i = 0; i < 300; ++i) {
    const double pulses = per_bar * static_cast<double>(ramp[i]) + 1e-6;
    const float want = pulses - std::floor(pulses) < 0.5 ? 1.0f : 0.0f;
    ASSERT_EQ(r.left("out")[i], want) << i;
  }
  EXPECT_FLOAT_EQ(lfo::clock::ppb(7), 1.0f);
  EXPECT_FLOAT_EQ(lfo::clock::ppb(NAN), kDivisions[0].pulses_per_beat);
}

TEST(Lfo, FreeSineWithAQuarterOffsetStartsAtTheTop) {
  NodeRig r(shared_registry(), "lfo");
  r.set_knob(1, 1.0f);   // 1 Hz
  r.set_knob(3, 0.25f);  // offset
  {
    dorvek::testkit::AllocGuard guard;
    r.process(16);
  }
  EXPECT_FLOAT_EQ(r.left("out")[0], 1.0f);
  EXPECT_FLOAT_EQ(r.left("phase")[0], 0.25f);
  EXPECT_GT(r.left("phase")[1], 0.25f);
}

TEST(Lfo, UnipolarSquareIsExactlyOneAndZero) {
  NodeRig r(shared_registry(), "lfo");
  r.set_knob(0, 3);
  r.set_knob(4, 0);
  r.set_knob(1, 100);
  r.run(4800, 480);
  bool saw_one = false, saw_zero = false;
  for (float v : r.recorded_left("out")) {
    ASSERT_TRUE(v == 1.0f || v == 0.0f) << v;
    saw_one |= v == 1.0f;
    saw_zero |= v == 0.0f;
  }
  EXPECT_TRUE(saw_one && saw_zero);
}

TEST(Lfo, WaveShapesAreTheNaiveForms) {
  EXPECT_FLOAT_EQ(lfo::lfo_shape(0, 0.25f), 1.0f);
  EXPECT_FLOAT_EQ(lfo::lfo_shape(1, 0.0f), -1.0f);
  EXPECT_FLOAT_EQ(lfo::lfo_shape(1, 0.5f), 1.0f);
  EXPECT_FLOAT_EQ(lfo::lfo_shape(2, 0.75f), 0.5f);
  EXPECT_FLOAT_EQ(lfo::lfo_shape(3, 0.49f), 1.0f);
  EXPECT_FLOAT_EQ(lfo::lfo_shape(3, 0.5f), -1.0f);
  EXPECT_FLOAT_EQ(lfo::lfo_shape(7, 0.25f), 1.0f);  // anything else is sine
}

// A synced lfo at one cycle per beat, stopped long enough to drift half a cycle from the
// transport, then started: it glides onto the transport over 100 ms.
TEST(Lfo, StartingPlayGlidesOntoTheTransportOver100Ms) {
  NodeRig r(shared_registry(), "lfo");
  r.set_knob(2, 1);    // synced
  r.set_knob(1, 1.0f);  // one cycle per beat
  r.set_knob(0, 2);    // saw: the phase shows directly
  r.context().playing = false;
  r.context().beat = 0;
  r.run(12000, 500);  // half a beat at 120 BPM while stopped: half a cycle ahead
  const auto& s = static_cast<lfo::Lfo&>(r.node()).state();
  EXPECT_NEAR(s.synced_phase, 0.5, 1e-3);
  EXPECT_FALSE(s.locked);

  r.context().playing = true;
  r.process(1);
  EXPECT_TRUE(s.locked);
  EXPECT_EQ(s.glide_length, 4800u);
  EXPECT_EQ(s.glide_remaining, 4799u);
  r.clear_record();
  r.run(4799, 500);
  EXPECT_EQ(s.glide_remaining, 0u);
  const double beat_before = r.context().beat;
  r.process(1);
  EXPECT_NEAR(r.left("phase")[0], std::fmod(beat_before, 1.0), 1e-6);  // exactly on the transport now
}

TEST(Lfo, ASmallLockErrorSnapsAtOnce) {
  NodeRig r(shared_registry(), "lfo");
  r.set_knob(2, 1);
  r.set_knob(1, 1.0f);
  r.context().playing = false;
  r.process(1);  // entering sync: snap to the transport, not locked while stopped
  r.context().playing = true;
  r.process(1);  // no drift happened: the jump is no bigger than one sample's step
  const auto& s = static_cast<lfo::Lfo&>(r.node()).state();
  EXPECT_TRUE(s.locked);
  EXPECT_EQ(s.glide_remaining, 0u);
}

TEST(Lfo, AdoptionKeepsThePhaseOfAnLfoOnly) {
  NodeRig r(shared_registry(), "lfo");
  r.set_knob(1, 3.0f);
  r.run(1000, 250);
  auto& old = static_cast<lfo::Lfo&>(r.node());
  ASSERT_GT(old.state().free_phase, 0.0);

  lfo::Lfo fresh;
  {
    dorvek::testkit::AllocGuard guard;
    fresh.adopt_structure(old);
  }
  EXPECT_EQ(fresh.state(), old.state());

  lfo::Lfo other;
  lfo::Clock clock;
  other.adopt_structure(clock);
  EXPECT_EQ(other.state(), lfo::Lfo::State{});

  fresh.reset();
  EXPECT_EQ(fresh.state(), lfo::Lfo::State{});
}

TEST(Lfo, CabledPhaseSyncsToIt) {
  NodeRig r(shared_registry(), "lfo");
  r.set_knob(2, 1);
  r.set_knob(1, 0.25f);  // a quarter cycle per beat: one cycle per 4/4 bar
  r.set_knob(0, 2);
  r.cable("phase", {0.1f, 0.6f});
  r.process(2);
  EXPECT_FLOAT_EQ(r.left("phase")[0], 0.1f);
  EXPECT_FLOAT_EQ(r.left("phase")[1], 0.6f);
}

std::vector<float> pulses(size_t every, size_t total, size_t width = 10) {
  std::vector<float> v(total, 0.0f);
  for (size_t i = 0; i < total; ++i) v[i] = (i % every) < width ? 1.0f : 0.0f;
  return v;
}

TEST(CvCurve, WaitsForThePulseThenFollowsTheMeasuredPeriod) {
  NodeRig r(shared_registry(), "cv_curve", 2);
  r.set_knob(2, 4);  // steps
  // Lane 1: a ramp 0..1 across the cycle; lane 2 has no curve.
  Sequence ramp{SequencePoints{{Point::plain(0, 0), Point::plain(1, 1)}, std::nullopt}};
  r.node().set_sequence(16, ramp);
  r.node().set_sequence(15, ramp);  // not a lane: ignored
  r.node().set_sequence(24, ramp);
  auto& node = static_cast<lfo::CvCurve&>(r.node());
  EXPECT_TRUE(node.curve(0).has_value());
  for (size_t k = 1; k < 8; ++k) EXPECT_FALSE(node.curve(k).has_value());

  r.process(8);  // no clock yet
  for (float v : r.left("phase")) EXPECT_EQ(v, -1.0f);
  for (float v : r.left("lane 1")) EXPECT_EQ(v, 0.0f);

  r.cable("clock", pulses(100, 400));
  {
    dorvek::testkit::AllocGuard guard;
    r.process(400);
  }
  // After the second pulse (sample 100, step 1) the period is 99; sample 100 + k reads
  // (1 + min(k ÷ 99, 98 ÷ 99)) ÷ 4.
  const auto phase = r.left("phase");
  EXPECT_EQ(phase[0], 0.0f);
  for (size_t k = 0; k < 100; ++k) {
    const float frac = std::min(static_cast<float>(k) / 99.0f, 98.0f / 99.0f);
    ASSERT_FLOAT_EQ(phase[200 + k], (2.0f + frac) / 4.0f) << k;
  }
  EXPECT_FLOAT_EQ(r.left("lane 1")[250], phase[250]);
  EXPECT_EQ(r.left("lane 2")[250], 0.0f);
  EXPECT_EQ(r.right("lane 1")[250], r.left("lane 1")[250]);

  r.node().reset();
  r.clear_cables("clock");
  r.process(4);
  EXPECT_EQ(r.left("phase")[0], -1.0f);
  EXPECT_TRUE(node.curve(0).has_value());  // the curves stay
}

TEST(CvCurve, PreparedCurveSwapsInWithoutAllocating) {
  lfo::CvCurve node;
  Sequence ramp{SequencePoints{{Point::plain(0, 0), Point::plain(1, 1)}, std::nullopt}};
  auto p = node.prepare_sequence(17, ramp);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(node.prepare_sequence(3, ramp), nullptr);
  {
    dorvek::testkit::AllocGuard guard;
    node.apply_prepared(p);
  }
  EXPECT_EQ(node.curve(1), ramp);
  auto q = node.prepare_sequence(17, Sequence{SequenceRamp{std::nullopt, 1, std::nullopt, 2, std::nullopt}});
  {
    dorvek::testkit::AllocGuard guard;
    node.apply_prepared(q);
  }
  EXPECT_NE(node.curve(1), ramp);
  p = std::move(q);  // the replaced curve is freed here, off the audio thread
}

}  // namespace
}  // namespace vesk::nodes
