// The cable probe: period lock of audio traces, the steadiness and loudness rules, the switch
// delay, rebinding, history, hold and level, and bad input.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_editor/cables/probe.hpp"

namespace vesk::editor::cables {
namespace {

constexpr float kDt = 1.0f / 12000.0f;  // one pair per four samples at 48 kHz
constexpr PortId kPort{3, 1};
constexpr PortId kOther{4, 1};

// A tone traced at 12 kHz: each pair the lowest and highest of four 48 kHz samples; the amplitude
// may follow the time.
struct Tone {
  double hz = 440;
  std::function<double(double)> amplitude = [](double) { return 1.0; };
  size_t next = 0;  // pairs made so far

  std::vector<TracePair> pairs(size_t count) {
    std::vector<TracePair> out;
    for (size_t i = 0; i < count; ++i, ++next) {
      float lo = std::numeric_limits<float>::infinity();
      float hi = -lo;
      for (int s = 0; s < 4; ++s) {
        const double t = (4.0 * static_cast<double>(next) + s) / 48000.0;
        const float v = static_cast<float>(amplitude(t) * std::sin(2.0 * std::numbers::pi * hz * t));
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      out.push_back({lo, hi});
    }
    return out;
  }
};

// Frames of 200 pairs (a 60 Hz frame of a 12 kHz trace) until `seconds` have gone.
void play(Probe& probe, Tone& tone, double seconds, Signal signal = Signal::Audio) {
  const size_t frames = static_cast<size_t>(std::lround(seconds * 12000.0 / 200.0));
  for (size_t f = 0; f < frames; ++f) probe.push(kPort, signal, tone.pairs(200), kDt, std::nullopt);
}

struct Lock {
  double hz;
  float periods;  // the view's span in periods
};

class PeriodLock : public ::testing::TestWithParam<Lock> {};

TEST_P(PeriodLock, ASteadyToneLocksOnItsFirstAnalysedPushWithThePeriodsThatFit) {
  Probe probe;
  Tone tone{GetParam().hz};
  for (int f = 0; f < 5; ++f) probe.push(kPort, Signal::Audio, tone.pairs(200), kDt, std::nullopt);
  EXPECT_FALSE(probe.periodic_set);  // 1,000 pairs: not analysed yet
  probe.push(kPort, Signal::Audio, tone.pairs(200), kDt, std::nullopt);
  ASSERT_TRUE(probe.periodic_set);
  EXPECT_TRUE(probe.periodic);
  play(probe, tone, 0.2);  // the view needs room for its periods before the last one
  ASSERT_TRUE(probe.has_view);
  EXPECT_NEAR(probe.period, 1.0 / GetParam().hz, 0.01 / GetParam().hz);
  EXPECT_NEAR(probe.view_span / probe.period, GetParam().periods, 1e-3);
  EXPECT_FALSE(probe.view.empty());
  for (const ViewPoint& p : probe.view) {
    EXPECT_GE(p.u, 0.0f);
    EXPECT_LE(p.u, 1.0f);
  }
  // It starts on a rising zero crossing: the first points sit near zero, going up.
  EXPECT_NEAR((probe.view.front().lo + probe.view.front().hi) * 0.5f, 0.0f, 0.25f);
}

INSTANTIATE_TEST_SUITE_P(Tones, PeriodLock, ::testing::Values(Lock{440, 6}, Lock{200, 4}, Lock{100, 3}));

TEST(Probe, ALoudnessWobbleOver3dBNeverLocksButOnceLockedUpTo6dBIsKept) {
  // 30 ms loud, 30 ms 4.4 dB down.
  const auto wobble = [](double t) { return std::fmod(t, 0.06) < 0.03 ? 1.0 : 0.6; };
  Probe fresh;
  Tone wobbling{440, wobble};
  for (int f = 0; f < 180; ++f) {
    fresh.push(kPort, Signal::Audio, wobbling.pairs(200), kDt, std::nullopt);
    ASSERT_FALSE(fresh.periodic) << "frame " << f;
  }

  Probe locked;
  Tone tone{440};
  play(locked, tone, 0.5);
  ASSERT_TRUE(locked.periodic);
  tone.amplitude = wobble;
  for (int f = 0; f < 120; ++f) {
    locked.push(kPort, Signal::Audio, tone.pairs(200), kDt, std::nullopt);
    ASSERT_TRUE(locked.periodic) << "frame " << f;
  }
  // Beyond 6 dB it lets go.
  tone.amplitude = [](double t) { return std::fmod(t, 0.06) < 0.03 ? 1.0 : 0.4; };
  play(locked, tone, 0.5);
  EXPECT_FALSE(locked.periodic);
  EXPECT_FALSE(locked.has_view);
}

TEST(Probe, LoudnessAndPeriodLengthBoundTheLock) {
  struct Row {
    double hz;
    double amplitude;
    bool periodic;
  };
  for (const Row row : {Row{440, 0.0009, false}, Row{440, 0.0011, true}, Row{20, 1.0, false}, Row{30, 1.0, true}}) {
    Probe probe;
    Tone tone{row.hz, [a = row.amplitude](double) { return a; }};
    play(probe, tone, 0.6);
    EXPECT_TRUE(probe.periodic_set);
    EXPECT_EQ(probe.periodic, row.periodic) << row.hz << " Hz at " << row.amplitude;
  }
}

TEST(Probe, ADisagreementSwitchesTheStateOnlyAfterAFifthOfASecondsWorth) {
  Probe probe;
  Tone tone{440};
  play(probe, tone, 0.5);
  ASSERT_TRUE(probe.periodic);
  const std::vector<TracePair> silence(200);
  for (int f = 0; f < 8; ++f) probe.push(kPort, Signal::Audio, silence, kDt, std::nullopt);  // 0.133 s
  EXPECT_TRUE(probe.periodic);
  EXPECT_GT(probe.switch_timer, 0.13f);
  probe.push(kPort, Signal::Audio, silence, kDt, std::nullopt);
  probe.push(kPort, Signal::Audio, silence, kDt, std::nullopt);  // 0.167 s
  EXPECT_FALSE(probe.periodic);
  EXPECT_FALSE(probe.has_view);
  EXPECT_FLOAT_EQ(probe.switch_timer, 0.0f);  // restarted on the switch
}

TEST(Probe, ALongPushEmptiesTheWindowAndAnotherPortResetsEverything) {
  Probe probe;
  Tone tone{440};
  play(probe, tone, 0.5);
  ASSERT_GT(probe.window.size(), 1000u);
  probe.push(kPort, Signal::Audio, tone.pairs(808), kDt, std::nullopt);
  EXPECT_EQ(probe.window.size(), 0u);
  probe.push(kPort, Signal::Audio, tone.pairs(807), kDt, std::nullopt);
  EXPECT_EQ(probe.window.size(), 807u);

  ASSERT_TRUE(probe.has_view);
  ASSERT_GT(probe.held, 0.9f);
  probe.push(kOther, Signal::Audio, std::vector<TracePair>{{-0.1f, 0.2f}}, kDt, std::nullopt);
  EXPECT_EQ(probe.bound, kOther);
  EXPECT_EQ(probe.history.size(), 0u);  // one pair is not yet a bucket
  EXPECT_EQ(probe.window.size(), 1u);
  EXPECT_FALSE(probe.has_view);
  EXPECT_FALSE(probe.periodic_set);
  EXPECT_FLOAT_EQ(probe.held, 0.0f);
  probe.clear();
  EXPECT_FALSE(probe.bound.has_value());
  EXPECT_EQ(probe.window.size(), 0u);
}

TEST(Probe, HistoryKeeps202PointsOfEachKindsSpan) {
  struct Row {
    Signal signal;
    float dt;
    size_t pairs_for_full;  // pairs that fill the history
  };
  // Audio: a bucket of round(0.0024752 × 12000) = 30 pairs; control and gate one point a pair.
  for (const Row row : {Row{Signal::Audio, kDt, 202 * 30}, Row{Signal::Control, 3.0f / 202.0f, 202},
                        Row{Signal::Gate, 2.0f / 202.0f, 202}}) {
    Probe probe;
    std::vector<TracePair> pairs(row.pairs_for_full - 1);
    for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = {float(i), float(i)};
    for (size_t at = 0; at < pairs.size(); at += 200)
      probe.push(kPort, row.signal, std::span(pairs).subspan(at, std::min<size_t>(200, pairs.size() - at)), row.dt,
                 std::nullopt);
    EXPECT_EQ(probe.history.size(), 201u);
    probe.push(kPort, row.signal, std::vector<TracePair>(200, {-1, 1}), row.dt, std::nullopt);
    EXPECT_EQ(probe.history.size(), 202u);
  }
}

TEST(Probe, TheHoldHalvesEveryHalfSecondOnceTheHistoryLetsGo) {
  Probe probe;
  Tone tone{440, [](double) { return 0.8; }};
  play(probe, tone, 0.6);
  EXPECT_NEAR(probe.held, 0.8f, 1e-3);
  const std::vector<TracePair> silence(200);
  int frames = 0;
  while (probe.history_peak() > 0.0f && frames < 100) {
    probe.push(kPort, Signal::Audio, silence, kDt, std::nullopt);
    ++frames;
  }
  EXPECT_NEAR(probe.held, 0.8f, 0.05f);  // held while the history still had the peak
  const float at_release = probe.held;
  for (int f = 0; f < 30; ++f) probe.push(kPort, Signal::Audio, silence, kDt, std::nullopt);  // 0.5 s
  EXPECT_NEAR(probe.held, at_release * 0.5f, 1e-4);
}

TEST(Probe, TheLevelsOldPowerHalvesEveryFifthOfASecond) {
  Probe probe;
  probe.push(kPort, Signal::Audio, std::vector<TracePair>(10), kDt, 1.0f);
  EXPECT_TRUE(probe.has_level);
  EXPECT_FLOAT_EQ(probe.level, 1.0f);  // the first value is taken as it is
  probe.push(kPort, Signal::Audio, std::vector<TracePair>(2400), kDt, 0.0f);  // 0.2 s
  EXPECT_NEAR(probe.level, std::sqrt(0.5f), 1e-4);
  probe.push(kPort, Signal::Audio, std::vector<TracePair>(10), kDt, std::nullopt);
  EXPECT_FALSE(probe.has_level);
}

TEST(Probe, BadNumbersAreDroppedAndTheLockHolds) {
  Probe probe;
  Tone tone{440};
  play(probe, tone, 0.5, Signal::Audio);
  probe.push(kPort, Signal::Audio, tone.pairs(10), kDt, 0.5f);
  ASSERT_TRUE(probe.periodic);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (int f = 0; f < 30; ++f) {
    std::vector<TracePair> pairs = tone.pairs(200);
    pairs[50] = {nan, 0.3f};
    pairs[120] = {-inf, inf};
    probe.push(kPort, Signal::Audio, pairs, kDt, f % 5 == 0 ? std::optional<float>(nan) : std::optional<float>(0.5f));
    if (f % 7 == 0) probe.push(kPort, Signal::Audio, tone.pairs(20), nan, 0.5f);
    if (f % 11 == 0) probe.push(kPort, Signal::Audio, tone.pairs(20), -inf, 0.5f);
  }
  // Right after a push without a usable time step the view still spans its six periods.
  probe.push(kPort, Signal::Audio, tone.pairs(20), nan, 0.5f);
  EXPECT_NEAR(probe.view_span / probe.period, 6.0f, 1e-3);
  EXPECT_NEAR(probe.period, 1.0f / 440.0f, 5e-5);  // dropped pairs shift the phase a little
  EXPECT_TRUE(std::isfinite(probe.held));
  EXPECT_TRUE(std::isfinite(probe.level));
  EXPECT_TRUE(probe.has_level);
  EXPECT_TRUE(probe.periodic);
  EXPECT_TRUE(probe.has_view);
  EXPECT_TRUE(std::isfinite(probe.view_span));
  for (size_t i = 0; i < probe.window.size(); ++i) ASSERT_TRUE(std::isfinite(probe.window[i].lo));
  // A flat trace with an odd value left over: the last value is dropped.
  const std::vector<float> flat{0.1f, 0.2f, nan, 0.4f, 0.5f};
  probe.push_flat(kOther, Signal::Control, flat, 0.01f, std::nullopt);
  ASSERT_EQ(probe.history.size(), 1u);
  EXPECT_EQ(probe.history[0], (TracePair{0.1f, 0.2f}));
}

TEST(Probe, PushesAfterTheFirstAllocateNothing) {
  Probe probe;
  Tone tone{440};
  play(probe, tone, 0.5);
  const std::vector<TracePair> frame = tone.pairs(200);
  probe.push(kPort, Signal::Audio, frame, kDt, 0.5f);
  dorvek::testkit::AllocGuard guard;
  for (int f = 0; f < 20; ++f) probe.push(kPort, Signal::Audio, frame, kDt, 0.5f);
  probe.clear();
  probe.push(kPort, Signal::Audio, frame, kDt, 0.5f);
}

}  // namespace
}  // namespace vesk::editor::cables
