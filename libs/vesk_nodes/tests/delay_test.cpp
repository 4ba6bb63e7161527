// The Delay row: delay times and their bounds, routing, sweeps, resonators, the loop-closing kinds,
// lag_delay's play-head and adoption, and what every kind of the row keeps (real time, block sizes,
// reset).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "delay/lag_delay.hpp"
#include "delay/line.hpp"
#include "delay/specs.hpp"
#include "dorvek_testkit/alloc_guard.hpp"
#include "drive.hpp"

namespace vesk::nodes::delay {
namespace {

using test::constant;
using test::Drive;
using test::Feed;
using test::impulse;
using test::loudest;

Feed noise(uint32_t seed) {
  return [seed](size_t f, size_t c) {
    uint32_t x = seed ^ static_cast<uint32_t>(f * 2654435761u) ^ static_cast<uint32_t>(c * 40503u);
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return static_cast<float>(x % 20001) / 10000.0f - 1.0f;
  };
}

TEST(DelayKind, TimesAndTheirBounds) {
  struct Case {
    float time;
    float sync;
    float tempo;
    size_t frames;
  } cases[] = {
      {0, 0, 120, 1},               // raised to one sample
      {5000, 0, 120, 191998},       // lowered to the line's length minus 2
      {10, 0, 120, 480},
      {0.5f, 1, 120, 12000},        // half a beat at 120 BPM: 250 ms
      {0.001f, 1, 0.5f, 2880},      // a tempo below 1 BPM counts as 1: 60 ms
  };
  for (const Case& c : cases) {
    Drive d(echo::DELAY);
    d.context().tempo = c.tempo;
    d.feed("in", impulse());
    d.feed("time", constant(c.time));
    d.feed("sync", constant(c.sync));
    d.feed("feedback", constant(0));
    d.feed("mix", constant(1));
    d.run(c.frames + 64, 512);
    EXPECT_EQ(loudest(d.left()), c.frames) << c.time;
    EXPECT_NEAR(d.left()[c.frames], 1.0f, 1e-3f);
    EXPECT_EQ(loudest(d.right()), c.frames);
  }
}

TEST(DelayKind, PingPongAlternatesSides) {
  Drive d(echo::DELAY);
  d.feed("in", impulse(1, 0));
  d.feed("time", constant(10));  // 480 frames
  d.feed("feedback", constant(0));
  d.feed("mix", constant(1));
  d.feed("mode", constant(1));
  d.run(2000, 128);
  for (size_t i = 0; i < 2000; ++i) {
    EXPECT_NEAR(d.left()[i], i == 480 ? 0.5f : 0.0f, 1e-4f) << i;
    EXPECT_NEAR(d.right()[i], i == 960 ? 0.5f : 0.0f, 1e-4f) << i;
  }
}

TEST(DelayKind, AdoptionCarriesTheEchoesInFlight) {
  Drive a(echo::DELAY), b(echo::DELAY);
  for (Drive* d : {&a, &b}) {
    d->feed("in", impulse());
    d->feed("time", constant(10));
    d->feed("mix", constant(1));
  }
  a.run(100);
  b.node().adopt_structure(a.node());
  b.feed("in", constant(0));
  b.run(500);
  EXPECT_EQ(loudest(b.left()), 380u);
}

TEST(ModDelayKind, OppositeModSweepsTheLinesApart) {
  Drive d(mod_delay::MOD_DELAY);
  d.feed("in", impulse());
  d.feed("mod", [](size_t, size_t c) { return c == 0 ? 1.0f : -1.0f; });
  d.feed("time", constant(5));
  d.feed("depth", constant(2));
  d.feed("mix", constant(1));
  d.run(1000);
  EXPECT_EQ(loudest(d.left()), 336u);   // 7 ms
  EXPECT_EQ(loudest(d.right()), 144u);  // 3 ms
}

TEST(ChorusKind, RateZeroHoldsTheQuadratureTaps) {
  Drive d(chorus::CHORUS);
  d.feed("in", impulse());
  d.feed("rate", constant(0));
  d.feed("depth", constant(4));
  d.feed("mix", constant(1));
  d.run(2000);
  EXPECT_EQ(loudest(d.left()), 960u);   // 20 ms
  EXPECT_EQ(loudest(d.right()), 1152u);  // 24 ms
}

TEST(FlangerKind, PhaseZeroSitsAtOneMillisecond) {
  Drive d(flanger::FLANGER);
  d.feed("in", impulse());
  d.feed("rate", constant(0));
  d.feed("feedback", constant(0));
  d.feed("mix", constant(1));
  d.run(500);
  EXPECT_EQ(loudest(d.left()), 48u);
  EXPECT_NEAR(d.left()[48], 1.0f, 1e-4f);
}

TEST(CombKind, OutputIsTheDelayedSignalOnly) {
  Drive d(comb::COMB);
  d.feed("in", impulse());
  d.feed("time", constant(1));  // 48 frames
  d.feed("feedback", constant(0.5f));
  d.run(200);
  for (size_t i = 0; i < 200; ++i) {
    const float want = i > 0 && i % 48 == 0 ? std::ldexp(1.0f, 1 - int(i / 48)) : 0.0f;
    EXPECT_NEAR(d.left()[i], want, 1e-4f) << i;
  }
}

TEST(AllpassKind, KeepsTheEnergyAtEveryTime) {
  for (float ms : {0.01f, 0.37f, 5.0f}) {
    Drive d(allpass::ALLPASS);
    d.feed("in", [](size_t f, size_t c) { return f < 40000 ? noise(7)(f, c) : 0.0f; });
    d.feed("time", constant(ms));
    d.feed("feedback", constant(0.7f));
    d.run(96000, 512);
    double in = 0, out = 0;
    for (size_t f = 0; f < 96000; ++f) {
      const float x = f < 40000 ? noise(7)(f, 0) : 0.0f;
      in += double(x) * x;
      out += double(d.left()[f]) * d.left()[f];
    }
    EXPECT_NEAR(out / in, 1.0, 0.01) << ms;
  }
  // 0.01 ms is raised to 1.5 frames: with g = 0 the output is x delayed by 1.5 through the
  // allpass interpolator (η = 1/3), so an impulse gives 1/3 then 8/9.
  Drive d(allpass::ALLPASS);
  d.feed("in", impulse());
  d.feed("time", constant(0.01f));
  d.feed("feedback", constant(0));
  d.run(8);
  EXPECT_FLOAT_EQ(d.left()[1], 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(d.left()[2], 8.0f / 9.0f);
}

TEST(PhaserKind, StageCountIsRoundedIntoOneToEight) {
  auto render = [](float stages) {
    Drive d(phaser::PHASER);
    d.feed("in", noise(3));
    d.feed("stages", constant(stages));
    d.feed("feedback", constant(0.3f));
    d.run(4000);
    return d.left();
  };
  EXPECT_EQ(render(0), render(1));
  EXPECT_EQ(render(1.4f), render(1));
  EXPECT_EQ(render(9), render(8));
  EXPECT_NE(render(2), render(1));
}

TEST(UnitDelayKind, PassesTheInputOneFrameLate) {
  Drive d(unit_delay::UNIT_DELAY);
  const float first[] = {5, 7, 9}, second[] = {1, 2, 3, 4};
  d.feed("in", [&](size_t f, size_t) { return f < 3 ? first[f] : second[f - 3]; });
  d.run(3, 3);
  d.run(4, 4);
  const std::vector<float> want = {0, 5, 7, 9, 1, 2, 3};
  EXPECT_EQ(d.left(), want);
  EXPECT_EQ(d.right(), want);
}

TEST(BlockDelayKind, OutputsThePreviousBlock) {
  Drive d(block_delay::BLOCK_DELAY, 48000, 10000);
  d.feed("in", [](size_t f, size_t c) { return float(f) + (c ? 0.5f : 0.0f); });
  d.run(100, 100);
  d.run(100, 100);
  for (size_t i = 0; i < 100; ++i) {
    EXPECT_EQ(d.left()[i], 0.0f);
    EXPECT_EQ(d.left()[100 + i], float(i));
    EXPECT_EQ(d.right()[100 + i], float(i) + 0.5f);
  }
  d.node().reset();
  d.run(100, 100);
  for (size_t i = 0; i < 100; ++i) EXPECT_EQ(d.left()[200 + i], 0.0f);
  // A block past 8,192 frames: the rest of the output is left as it was (the poison stays).
  d.run(10000, 10000);
  d.run(10000, 10000);
  const auto& out = d.left();
  EXPECT_EQ(out[300 + 10000 + 5], float(300 + 5));
  EXPECT_TRUE(std::isnan(out[300 + 10000 + 8192]));
}

// ---- lag_delay ----

TEST(LagDelayKind, LatencyFollowsTheWindow) {
  NodeRecord record;
  record.kind = "lag_delay";
  EXPECT_EQ(lag_delay::latency_frames(record), 2047u);
  const struct {
    float window;
    uint32_t frames;
  } cases[] = {{0, 1023}, {1, 2047}, {2, 4095}, {7, 4095}, {-3, 1023}, {0.4f, 1023}, {1.5f, 4095}};
  for (const auto& c : cases) {
    record.params = {ParamValue{ControlId{2}, "window", c.window}};
    EXPECT_EQ(lag_delay::latency_frames(record), c.frames) << c.window;
  }
  EXPECT_EQ(lag_delay::History(2).capacity, 196096u);
  EXPECT_EQ(lag_delay::History(30).capacity, 2884096u);
}

// The frame at which the output's loudest sample sits, for an impulse in at frame 100.
size_t echo_of(float lag_s, float history, size_t frames) {
  Drive d(lag_delay::LAG_DELAY);
  d.node().configure(1, history);
  d.feed("in", impulse(1, 1, 100));
  d.feed("lag", constant(lag_s));
  d.run(frames, 512);
  return loudest(d.left());
}

TEST(LagDelayKind, AConstantLagDelaysByLagPlusTheWindow) {
  // The play-head sits lag · rate + N frames behind the newest frame: the impulse written at frame
  // 100 (frames written 101) is heard around 100 + lag · rate + N.
  EXPECT_NEAR(double(echo_of(0.25f, 1, 30000)), 100 + 12000 + 2048, 2);
  // History 2 s: the lag is limited to 2 s.
  EXPECT_NEAR(double(echo_of(3.0f, 0, 110000)), 100 + 96000 + 2048, 2);
}

TEST(LagDelayKind, ARisingLagFreezes) {
  Drive d(lag_delay::LAG_DELAY);
  // A sine for a second, then silence; the lag rises at 1/s from 0.5 s on.
  d.feed("in", [](size_t f, size_t) {
    return f < 48000 ? 0.5f * std::sin(6.2831853f * 440.0f * float(f) / 48000.0f) : 0.0f;
  });
  d.feed("lag", [](size_t f, size_t) {
    return f < 24000 ? 0.1f : 0.1f + float(f - 24000) / 48000.0f;
  });
  d.run(200000, 512);
  double energy = 0;
  for (size_t f = 190000; f < 200000; ++f) energy += double(d.left()[f]) * d.left()[f];
  EXPECT_GT(std::sqrt(energy / 10000), 0.1);  // still sounding long after the input stopped
}

TEST(LagDelayKind, NonFiniteLagReadsAsZero) {
  Drive a(lag_delay::LAG_DELAY), b(lag_delay::LAG_DELAY);
  a.feed("in", noise(5));
  b.feed("in", noise(5));
  a.feed("lag", constant(std::nanf("")));
  b.feed("lag", constant(0));
  a.run(20000, 256);
  b.run(20000, 256);
  EXPECT_EQ(a.left(), b.left());
}

// Adoption continues the play-head as if the most recent min(old, new) frames had been copied into
// the new history: with lags inside both histories the output goes on exactly as the old node's
// would have, through a chain of rebuilds that change the history, with nothing allocated.
TEST(LagDelayKind, AdoptionContinuesThePlayHead) {
  const Feed in = noise(11);
  const Feed lag = [](size_t f, size_t) { return 0.5f + 0.25f * std::sin(float(f) * 1e-4f); };
  const float chains[][3] = {{1, 1, 1}, {1, 0, 2}, {0, 2, 2}, {2, 1, 0}};
  for (const auto& chain : chains) {
    Drive twin(lag_delay::LAG_DELAY);  // runs straight through with the first history
    twin.node().configure(1, chain[0]);
    twin.feed("in", in);
    twin.feed("lag", lag);
    twin.run(150000, 500);
    std::vector<std::unique_ptr<Drive>> nodes;
    std::vector<float> heard;
    for (size_t step = 0; step < 3; ++step) {
      auto d = std::make_unique<Drive>(lag_delay::LAG_DELAY);
      d->node().configure(1, chain[step]);
      const size_t offset = step * 50000;
      d->feed("in", [in, offset](size_t x, size_t ch) { return in(x + offset, ch); });
      d->feed("lag", [lag, offset](size_t x, size_t ch) { return lag(x + offset, ch); });
      if (!nodes.empty()) {
        dorvek::testkit::AllocGuard guard;
        d->node().adopt_structure(nodes.back()->node());
      }
      d->run(50000, 500, true);
      heard.insert(heard.end(), d->left().begin(), d->left().end());
      nodes.push_back(std::move(d));
    }
    ASSERT_EQ(heard.size(), twin.left().size());
    for (size_t i = 0; i < heard.size(); ++i)
      ASSERT_EQ(heard[i], twin.left()[i]) << i << " chain " << chain[0] << chain[1] << chain[2];
  }
}

TEST(LagDelayKind, ANewWindowStartsItsAnalysisAfresh) {
  Drive a(lag_delay::LAG_DELAY), b(lag_delay::LAG_DELAY);
  a.feed("in", noise(2));
  a.feed("lag", constant(0.2f));
  a.run(40000, 500);
  b.node().configure(2, 2);
  b.node().adopt_structure(a.node());
  b.feed("in", [](size_t x, size_t c) { return noise(2)(x + 40000, c); });
  b.feed("lag", constant(0.2f));
  b.run(20000, 500);
  // The history came over: the play-head hears material from before the change at once.
  double energy = 0;
  for (size_t i = 4096; i < 8192; ++i) energy += double(b.left()[i]) * b.left()[i];
  EXPECT_GT(energy / 4096, 0.05);
}

// ---- the row as a whole ----

const ModuleSpec* const kRow[] = {&allpass::ALLPASS, &block_delay::BLOCK_DELAY, &chorus::CHORUS,
                                  &comb::COMB,       &echo::DELAY,              &flanger::FLANGER,
                                  &lag_delay::LAG_DELAY, &mod_delay::MOD_DELAY, &phaser::PHASER,
                                  &unit_delay::UNIT_DELAY};

void feed_all(Drive& d, const ModuleSpec& spec) {
  for (const PortSpec& p : spec.ports)
    if (p.dir == PortDir::Input && !p.knob) d.feed(p.name, noise(21));
}

TEST(DelayRow, ProcessAllocatesNothing) {
  for (const ModuleSpec* spec : kRow) {
    Drive d(*spec);
    feed_all(d, *spec);
    d.run(64 * 1000, 64, true);
  }
}

TEST(DelayRow, BlockSizeDoesNotChangeTheSound) {
  for (const ModuleSpec* spec : kRow) {
    if (spec == &block_delay::BLOCK_DELAY) continue;  // delays by one block by design
    Drive a(*spec), b(*spec);
    feed_all(a, *spec);
    feed_all(b, *spec);
    a.run(8192, 512);
    b.run(8192, 37);
    EXPECT_EQ(a.left(), b.left()) << spec->id;
    EXPECT_EQ(a.right(), b.right()) << spec->id;
  }
}

TEST(DelayRow, ResetSoundsLikeANewNode) {
  for (const ModuleSpec* spec : kRow) {
    Drive a(*spec);
    feed_all(a, *spec);
    a.run(6000, 128);
    a.node().reset();
    a.run(6000, 128);
    const std::vector<float> first(a.left().begin(), a.left().begin() + 6000);
    const std::vector<float> second(a.left().begin() + 6000, a.left().end());
    if (spec == &block_delay::BLOCK_DELAY) {
      EXPECT_EQ(std::vector<float>(second.begin(), second.begin() + 128),
                std::vector<float>(128, 0.0f));
      continue;
    }
    // The input differs after the reset (it runs on), so compare with a new node fed the same.
    Drive b(*spec);
    for (const PortSpec& p : spec->ports)
      if (p.dir == PortDir::Input && !p.knob)
        b.feed(p.name, [](size_t f, size_t c) { return noise(21)(f + 6000, c); });
    b.run(6000, 128);
    EXPECT_EQ(second, b.left()) << spec->id;
  }
}

// Every knob at its maximum (times past the line's reach are bounded to it, lag_delay keeps its
// longest history), the line filled with noise, then a reset: from there the node sounds exactly
// like a new one fed the same, over more frames than the longest delay reaches back.
TEST(DelayRow, ResetAtTheLongestTimesSoundsLikeANewNode) {
  for (const ModuleSpec* spec : kRow) {
    const bool lag = spec == &lag_delay::LAG_DELAY;
    // lag_delay's longest lag is 30 s: a low rate keeps the test short.
    const float rate = lag ? 4000.0f : 48000.0f;
    const size_t frames = lag ? 125000 : kLineFrames + 4000;
    auto at_max = [&](Drive& d, size_t shift) {
      for (const PortSpec& p : spec->ports) {
        if (p.dir != PortDir::Input) continue;
        if (!p.knob) d.feed(p.name, [shift](size_t f, size_t c) { return noise(21)(f + shift, c); });
        else if (p.knob->modulation == Modulation::Structural) d.node().configure(p.knob->control, p.knob->max);
        else d.feed(p.name, constant(p.knob->max));
      }
    };
    Drive a(*spec, rate), b(*spec, rate);
    at_max(a, 0);
    at_max(b, frames);
    a.run(frames, 512);
    a.node().reset();
    a.run(frames, 512);
    b.run(frames, 512);
    const std::vector<float> after(a.left().begin() + static_cast<std::ptrdiff_t>(frames), a.left().end());
    if (spec == &block_delay::BLOCK_DELAY) {
      EXPECT_EQ(std::vector<float>(after.begin(), after.begin() + 512), std::vector<float>(512, 0.0f));
      continue;
    }
    EXPECT_EQ(after, b.left()) << spec->id;
    const std::vector<float> after_right(a.right().begin() + static_cast<std::ptrdiff_t>(frames), a.right().end());
    EXPECT_EQ(after_right, b.right()) << spec->id;
  }
}


// ---- four frames at a time ----

// The bits of a recording, so that -0 and +0 differ and a NaN equals its copy.
std::vector<uint32_t> bits_of(const std::vector<float>& v) {
  std::vector<uint32_t> b(v.size());
  std::memcpy(b.data(), v.data(), v.size() * sizeof(float));
  return b;
}

// Noise the same on both channels: a mono voice.
Feed mono_noise(uint32_t seed) {
  return [seed](size_t f, size_t) { return noise(seed)(f, 0); };
}
// A value swept between lo and hi over `period` frames.
Feed sweep(float lo, float hi, float period) {
  return [=](size_t f, size_t) {
    return lo + (hi - lo) * (0.5f + 0.5f * std::sin(6.2831853f * static_cast<float>(f) / period));
  };
}
// A value held for `hold` frames at a time, cycling through `values`.
Feed steps(std::vector<float> values, size_t hold) {
  return [values = std::move(values), hold](size_t f, size_t) { return values[(f / hold) % values.size()]; };
}

// Blocks of 509 frames run four frames at a time wherever they can (the comb's still, undamped
// blocks eight at a time too, where the processor has AVX2); blocks of 3 run frame by frame. Both give the same bits for delays under four frames, under and over a block, still and
// moving, with feedback and damping, mono and stereo, past the line's wrap, and after a reset.
TEST(DelayRow, FourAtATimeGivesTheFrameByFrameBits) {
  struct Case {
    const ModuleSpec* spec;
    const char* what;
    std::vector<std::pair<const char*, Feed>> feeds;
    size_t frames = 6000;
  };
  const Case cases[] = {
      {&comb::COMB, "under a block, undamped", {{"time", constant(2)}, {"feedback", constant(0.9f)}}},
      {&comb::COMB, "over a block, negative feedback", {{"time", constant(23.1f)}, {"feedback", constant(-0.95f)}}},
      {&comb::COMB, "four frames and a little", {{"time", constant(0.0834f)}, {"feedback", constant(0.99f)}}},
      {&comb::COMB, "under four frames", {{"time", constant(0.05f)}, {"feedback", constant(0.7f)}}},
      {&comb::COMB, "damped", {{"time", constant(1.3f)}, {"damp", constant(0.4f)}}},
      {&comb::COMB, "damping that moves", {{"time", constant(3)}, {"damp", steps({0, 0.3f, 0, 0.99f}, 301)}}},
      {&comb::COMB, "time swept across four frames", {{"time", sweep(0.01f, 40, 3000)}, {"feedback", constant(0.8f)}}},
      {&comb::COMB, "time in steps", {{"time", steps({0.05f, 30, 0.1f, 7.77f}, 700)}}},
      {&comb::COMB, "mono", {{"in", mono_noise(3)}, {"time", constant(0.5f)}, {"feedback", constant(0.9f)}}},
      {&comb::COMB, "mono, then stereo", {{"in", [](size_t f, size_t c) { return noise(5)(f, f < 3000 ? 0 : c); }},
                                          {"time", constant(1.1f)}}},
      {&comb::COMB, "past the wrap", {{"in", mono_noise(7)}, {"time", constant(23.1f)}}, kLineFrames + 3000},
      {&comb::COMB, "eight frames and a little", {{"in", mono_noise(9)}, {"time", constant(0.1751f)}, {"feedback", constant(0.95f)}}},
      {&comb::COMB, "between four and eight frames", {{"in", mono_noise(9)}, {"time", constant(0.13f)}}},
      {&comb::COMB, "undamped, feedback that moves", {{"in", mono_noise(2)}, {"time", constant(5)}, {"feedback", sweep(-0.9f, 0.9f, 800)}}},
      {&comb::COMB, "stereo past the wrap", {{"time", constant(3.9f)}, {"feedback", constant(0.6f)}}, kLineFrames + 3000},
      {&allpass::ALLPASS, "under a block", {{"time", constant(2.01f)}, {"feedback", constant(0.9f)}}},
      {&allpass::ALLPASS, "whole frames", {{"time", constant(25)}}},
      {&allpass::ALLPASS, "over a block", {{"time", constant(23.1f)}, {"feedback", steps({0.5f, 0.95f, 0}, 333)}}},
      {&allpass::ALLPASS, "under four frames", {{"time", constant(0.07f)}}},
      {&allpass::ALLPASS, "time swept across four frames", {{"time", sweep(0.01f, 20, 2500)}}},
      {&allpass::ALLPASS, "mono", {{"in", mono_noise(3)}, {"time", sweep(0.5f, 3, 900)}}},
      {&echo::DELAY, "under a block", {{"time", constant(3.3f)}, {"feedback", constant(0.95f)}}},
      {&echo::DELAY, "ping-pong over a block", {{"time", constant(31)}, {"mode", constant(1)}}},
      {&echo::DELAY, "mode switching mid-group", {{"time", constant(2.5f)}, {"mode", steps({0, 1}, 201)}}},
      {&echo::DELAY, "synced, time in steps", {{"time", steps({0.02f, 0.001f, 0.0005f}, 613)}, {"sync", constant(1)}}},
      {&echo::DELAY, "sync switching", {{"time", constant(1.5f)}, {"sync", steps({0, 1}, 250)}}},
      {&echo::DELAY, "time swept across four frames", {{"time", sweep(0.01f, 30, 2000)}, {"mix", sweep(0, 1, 700)}}},
      {&echo::DELAY, "mono", {{"in", mono_noise(4)}, {"time", constant(4)}, {"feedback", constant(0.9f)}}},
      {&echo::DELAY, "mono, then ping-pong", {{"in", mono_noise(4)}, {"time", constant(2)}, {"mode", steps({0, 1}, 3001)}}},
      {&echo::DELAY, "past the wrap", {{"time", constant(7.1f)}}, kLineFrames + 3000},
      {&mod_delay::MOD_DELAY, "moving", {{"mod", sweep(-1, 1, 1300)}, {"feedback", constant(0.9f)}}},
      {&mod_delay::MOD_DELAY, "still", {{"mod", constant(0.25f)}, {"time", constant(11)}, {"feedback", constant(0.5f)}}},
      {&mod_delay::MOD_DELAY, "across four frames", {{"mod", sweep(-1, 1, 900)}, {"time", constant(0.05f)}, {"depth", constant(0.1f)}}},
      {&mod_delay::MOD_DELAY, "mono", {{"in", mono_noise(8)}, {"mod", sweep(-1, 1, 800)}, {"mix", constant(1)}}},
      {&mod_delay::MOD_DELAY, "past the wrap", {{"mod", sweep(0, 1, 5000)}, {"time", constant(20)}}, kLineFrames + 3000},
      {&allpass::ALLPASS, "past the wrap", {{"in", mono_noise(7)}, {"time", constant(13.3f)}}, kLineFrames + 3000},
  };
  const bool eight = comb_lanes_avx2;
  for (const Case& c : cases) for (const bool wide : {false, eight}) {
    comb_lanes_avx2 = wide;  // the comb's still, undamped blocks eight frames to a register, and four
    Drive fast(*c.spec), slow(*c.spec);
    for (Drive* d : {&fast, &slow}) {
      feed_all(*d, *c.spec);
      for (const auto& [port, feed] : c.feeds) d->feed(port, feed);
    }
    fast.run(c.frames, 509);
    slow.run(c.frames, 3);
    fast.node().reset();
    slow.node().reset();
    fast.run(2000, 509);
    slow.run(2000, 3);
    EXPECT_EQ(bits_of(fast.left()), bits_of(slow.left())) << c.spec->id << ": " << c.what << (wide ? ", eight" : "");
    EXPECT_EQ(bits_of(fast.right()), bits_of(slow.right())) << c.spec->id << ": " << c.what << (wide ? ", eight" : "");
  }
  comb_lanes_avx2 = eight;
}

// A line read and written four frames at a time around its wrap gives what frame-by-frame reads
// and writes give.
TEST(DelayLine, FourAtATimeAcrossTheWrap) {
  for (size_t start : {kLineFrames - 9, kLineFrames - 6, kLineFrames - 4, kLineFrames - 1, size_t{0}, size_t{3}}) {
    for (size_t n : {size_t{4}, size_t{5}, size_t{7}, size_t{1000}, kLineFrames - 2}) {
      Line a, b;
      for (size_t i = 0; i < kLineFrames; ++i) a.data[i] = b.data[i] = static_cast<float>(i);
      a.w = b.w = start;
      a.fresh = b.fresh = kLineFrames;
      const float f = 0.375f;
      for (size_t g = 0; g < 4; ++g) {
        four::Reach r;
        // Lanes alternately n and n + 1 back.
        ASSERT_TRUE(four::split(_mm_set_ps(static_cast<float>(n + 1) + f, static_cast<float>(n) + f,
                                           static_cast<float>(n + 1) + f, static_cast<float>(n) + f),
                                a.fresh, r));
        four::Reach same;
        ASSERT_TRUE(four::still(static_cast<float>(n) + f, a.fresh, same));
        alignas(16) float still[4], each[4];
        _mm_store_ps(still, a.read4(same));
        _mm_store_ps(each, a.read4(r));
        a.write4(_mm_set_ps(-4.0f - g, -3.0f - g, -2.0f - g, -1.0f - g));
        for (size_t i = 0; i < 4; ++i) {
          EXPECT_EQ(still[i], b.read(static_cast<float>(n) + f)) << start << " " << n << " " << g << " " << i;
          EXPECT_EQ(each[i], b.read(static_cast<float>(n + i % 2) + f)) << start << " " << n << " " << g << " " << i;
          b.write(-1.0f - static_cast<float>(g + i));
        }
      }
      EXPECT_EQ(a.w, b.w);
      EXPECT_EQ(a.data, b.data);
    }
  }
}

}  // namespace
}  // namespace vesk::nodes::delay
