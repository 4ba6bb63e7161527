// The rolling note memory: what it keeps while the transport runs, and the capture of the last bars.

#include <gtest/gtest.h>

#include <cmath>

#include "vesk_engine/edit/rolling.hpp"

namespace vesk {
namespace {

TransportSnapshot at(double beats, float bar_beats = 4) {
  TransportSnapshot t;
  t.beats = beats;
  t.bar_start = 0;
  t.bar_beats = bar_beats;
  t.frame = beats >= 0 && std::isfinite(beats) ? static_cast<uint64_t>(beats * 24000) : 0;
  t.sample_rate = 48000;
  t.playing = true;
  return t;
}

struct Rolling : ::testing::Test {
  RollingNotes notes;
  void on(double beats, uint8_t key, uint8_t channel = 0, float velocity = 0.9f) {
    notes.note(at(beats), key, true, channel, velocity);
  }
  void off(double beats, uint8_t key, uint8_t channel = 0) { notes.note(at(beats), key, false, channel, 0); }
  std::string refusal(double beats, uint32_t bars, std::optional<uint8_t> channel = std::nullopt) {
    auto r = notes.last_bars(at(beats), bars, channel);
    return r ? std::string("captured") : r.error();
  }
};

TEST_F(Rolling, CapturesTheWholeBarsBeforeTheCurrentBarLine) {
  on(27.5, 50);  // before the span
  off(28.5, 50);
  on(30, 60, 0, 0.5f);  // off after the span: held to its end
  on(31, 64);
  off(32, 64);
  on(33, 67);  // never released
  on(34, 69);
  on(34.5, 69);  // two ons of one key end at the one off
  off(35, 69);
  on(36.2, 72);  // in the current bar: out
  off(40, 60);
  const auto c = notes.last_bars(at(37.5), 2, std::nullopt);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->start, 28.0);
  EXPECT_EQ(c->end, 36.0);
  EXPECT_EQ(c->bars, 2u);
  EXPECT_EQ(c->lane.resolution, 3840u);
  EXPECT_EQ(c->lane.positions, Positions::Free);
  ASSERT_EQ(c->lane.notes.size(), 5u);
  // Its note-off at 40 lies past the span: the note ends at 36.
  EXPECT_EQ(c->lane.notes[0].at, 2.0f / 8);
  EXPECT_EQ(c->lane.notes[0].len, 6.0f / 8);
  EXPECT_EQ(c->lane.notes[0].pitch, -9.0f / 12);
  EXPECT_EQ(c->lane.notes[0].velocity, 0.5f);
  EXPECT_EQ(c->lane.notes[1].len, 1.0f / 8);
  EXPECT_EQ(c->lane.notes[2].len, 3.0f / 8);  // held to the end
  EXPECT_EQ(c->lane.notes[3].len, 1.0f / 8);
  EXPECT_EQ(c->lane.notes[4].len, 0.5f / 8);
  EXPECT_FALSE(c->lane.notes[0].expr);
}

TEST_F(Rolling, Refusals) {
  EXPECT_EQ(refusal(37.5, 2), "nothing played in the last 2 bars — nothing to capture");
  EXPECT_EQ(refusal(37.5, 1, 4), "nothing played on channel 5 in the last bar — nothing to capture");
  on(30, 60, 0);
  EXPECT_EQ(refusal(37.5, 2, 2),
            "nothing played on channel 3 in the last 2 bars — 1 note(s) arrived on other channels; set the "
            "keyboard's channel to the one you are playing, or to any");
  EXPECT_EQ(refusal(37.5, 0), "a capture is at least one bar long, not zero");
  TransportSnapshot stopped = at(37.5);
  stopped.playing = false;
  auto r = notes.last_bars(stopped, 2, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "the transport is stopped, so there is no bar line to capture up to — start the transport, play, then "
            "capture");
}

TEST_F(Rolling, IgnoresBadEdgesAndEmptiesWhenTheTransportGoesBack) {
  notes.note(at(10), 128, true, 0, 1);
  notes.note(at(10), 60, true, 16, 1);
  notes.note(at(NAN), 60, true, 0, 1);
  TransportSnapshot stopped = at(10);
  stopped.playing = false;
  notes.note(stopped, 60, true, 0, 1);
  EXPECT_TRUE(notes.edges().empty());

  on(14, 60);
  on(15, 62);
  // Looped back to beat 0: right after the loop point the old edges lie outside the span.
  EXPECT_EQ(refusal(4.1, 1), "nothing played in the last bar — nothing to capture");
  EXPECT_EQ(notes.edges().size(), 2u);  // a capture leaves the memory as it is
  on(0.5, 64);
  ASSERT_EQ(notes.edges().size(), 1u);
  EXPECT_EQ(notes.edges()[0].key, 64);
  EXPECT_EQ(notes.edges()[0].frame, 12000u);
}

TEST_F(Rolling, KeepsTheNewest8192EdgesOfTheLast64Bars) {
  for (int i = 0; i < 9000; ++i) on(i * 0.01, static_cast<uint8_t>(i % 128));
  const auto kept = notes.edges();
  ASSERT_EQ(kept.size(), RollingNotes::kMaxEdges);
  EXPECT_DOUBLE_EQ(kept.front().beats, (9000 - 8192) * 0.01);

  notes.clear();
  on(1, 60);
  on(300, 61);  // 64 bars of 4 beats = 256 beats: the first edge ages out
  EXPECT_EQ(notes.edges().size(), 1u);
}

TEST_F(Rolling, ABarShorterThanABeatCountsAsOneBeat) {
  notes.note(at(5.2, 0.5f), 60, true, 0, 1);
  const auto c = notes.last_bars(at(6.5, 0.5f), 1, std::nullopt);  // span 5–6
  ASSERT_TRUE(c);
  EXPECT_EQ(c->start, 5.0);
  EXPECT_EQ(c->end, 6.0);
  EXPECT_NEAR(c->lane.notes[0].at, 0.2f, 1e-6f);
}

}  // namespace
}  // namespace vesk
