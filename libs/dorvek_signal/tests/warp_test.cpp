// Warp maps: positions and beats through the markers, the marker tables, snaps and proposals.
#include "dorvek_signal/warp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"

namespace dorvek::warp {
namespace {

using V = std::vector<float>;

// The slices array holds start and length pairs, with one beat for each start, so the markers sit
// at file 0, beat 0 and file 0.5, beat 4. Beat 6 lies past the last marker and continues the slope
// between the two: 0.5 + 2 * 0.125 = 0.75, where the beat length of 1/16 would give 0.625.
TEST(WarpMap, TwoMarkersSpanTheFile) {
  const V slices = {0, 0.5f, 0.5f, 0.5f}, beats = {0, 4};
  const WarpMap map = WarpMap::from_tables(slices, beats, 1.0 / 16);
  EXPECT_DOUBLE_EQ(map.file_pos(2), 0.25);
  EXPECT_DOUBLE_EQ(map.file_pos(6), 0.75);
  EXPECT_DOUBLE_EQ(map.file_pos(-1), 0.0);  // clamped
  // The loop ends at the beat where the file position reaches 1: 4 + 0.5 / 0.125 = 8.
  EXPECT_DOUBLE_EQ(map.loop_beats(), 8.0);
  EXPECT_NEAR(map.beat_of(0.25), 2.0, 1e-9);
  EXPECT_NEAR(map.beat_of(0.75), 6.0, 1e-9);
}

// One marker gives no slope, so the third argument, the share of the file one beat takes, supplies
// it: beat 0 is at 0.25 - 0.1 = 0.15, and the file ends at beat 1 + 0.75 / 0.1 = 8.5.
TEST(WarpMap, OneMarkerUsesTheBeatLength) {
  const V slices = {0.25f, 0.75f}, beats = {1};
  const WarpMap map = WarpMap::from_tables(slices, beats, 0.1);
  EXPECT_NEAR(map.file_pos(0), 0.15, 1e-12);
  EXPECT_NEAR(map.loop_beats(), 8.5, 1e-12);
}

TEST(WarpMap, NoMarkersFollowTheTempoAlone) {
  const WarpMap map = WarpMap::from_tables({}, {}, 0.125);
  EXPECT_DOUBLE_EQ(map.file_pos(2), 0.25);
  EXPECT_DOUBLE_EQ(map.file_pos(20), 1.0);
  EXPECT_DOUBLE_EQ(map.loop_beats(), 8.0);
  // A beat length of zero still yields a loop length above zero.
  EXPECT_DOUBLE_EQ(WarpMap::from_tables({}, {}, 0).loop_beats(), std::ldexp(1.0, -52));
}

TEST(WarpMap, PairsThatGoBackwardsOrAreNotFiniteAreSkipped) {
  // The starts are 0, 0.3, 0.6 and 0.8; beat 3 falls behind the 4 before it and the last is NaN,
  // which leaves two markers.
  const V slices = {0, 0.3f, 0.3f, 0.3f, 0.6f, 0.4f, 0.8f, 0.2f};
  const V beats = {0, 4, 3, std::nanf("")};
  const WarpMap map = WarpMap::from_tables(slices, beats, 0.1);
  ASSERT_EQ(map.markers().size(), 2u);
  EXPECT_DOUBLE_EQ(map.markers()[1].beat, 4.0);
  // Only as many pairs as both arrays give, and starts clamped into the file.
  const V wide = {-1, 1, 2, 0};
  const V two = {0, 1, 2};
  EXPECT_EQ(WarpMap::from_tables(wide, two, 0.1).markers().size(), 2u);
  EXPECT_DOUBLE_EQ(WarpMap::from_tables(wide, two, 0.1).markers()[1].file, 1.0);
}

TEST(WarpMap, BuildingAndReadingAllocateNothing) {
  const V slices = {0, 0.5f, 0.5f, 0.5f}, beats = {0, 4};
  // The guard comes after the vectors, whose own allocations would count, and before the map, so
  // that the map's destruction is checked too.
  dorvek::testkit::AllocGuard guard;
  const WarpMap map = WarpMap::from_tables(slices, beats, 1.0 / 16);
  EXPECT_GT(map.beat_of(0.4) + map.file_pos(3) + map.loop_beats(), 0.0);
}

TEST(WarpTables, TiledSlicesCoverTheFile) {
  // The input is a plain list of starts, not pairs: sorted, clamped and without the duplicate they
  // are 0, 0.5 and 1, and each length reaches to the next start or the file's end.
  EXPECT_EQ(tiled(V{0.5f, 0, 0.5f, 2}), (V{0, 0.5f, 0.5f, 0.5f, 1, 0}));
  EXPECT_EQ(tiled(V{}), V{});
  EXPECT_EQ(tiled(V{0.25f}), (V{0.25f, 0.75f}));
  const std::vector<MarkerPair> markers = {{0.5f, 4}, {0, 0}, {0.75f, 6}};
  const auto [slices, beats] = tables(markers);
  EXPECT_EQ(slices, (V{0, 0.5f, 0.5f, 0.25f, 0.75f, 0.25f}));
  EXPECT_EQ(beats, (V{0, 4, 6}));
}

// A start stops at its neighbour's: 0.9 for marker 0 becomes 0.5, leaving that slice a length of
// zero.
TEST(WarpTables, MovingAMarkerKeepsTheSlicesTiled) {
  const struct {
    V slices;
    size_t index;
    float to;
    V want;
  } cases[] = {
      {{0, 0.5f, 0.5f, 0.5f}, 1, 0.7f, {0, 0.7f, 0.7f, 0.3f}},
      {{0, 0.5f, 0.5f, 0.5f}, 1, -1, {0, 0, 0, 1}},
      {{0.2f, 0.3f, 0.5f, 0.5f}, 0, 0.9f, {0.5f, 0, 0.5f, 0.5f}},
      {{0, 0.5f, 0.5f, 0.5f}, 2, 0.1f, {0, 0.5f, 0.5f, 0.5f}},  // past the last slice
  };
  for (const auto& c : cases) {
    V s = c.slices;
    move_marker(s, c.index, c.to);
    EXPECT_EQ(s, c.want) << c.index << " → " << c.to;
  }
}

TEST(WarpTables, SnapMovesToTheCrossingAtOrBeforeThePosition) {
  // A sine crossing zero every 100 frames: 1000 frames, rate 48,000 (search radius 240 frames).
  V x(1000);
  // The half-frame offset puts the crossings between samples, at 99.5, 199.5 and so on.
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(3.14159265f * (float(i) + 0.5f) / 100.0f);
  const auto [moved, at] = snap(x, 48000, 0.43f);  // frame 430: the crossing before is at 399.5
  EXPECT_TRUE(moved);
  EXPECT_NEAR(at, 0.3995f, 1e-4f);
  // With one sample, no rate or no crossing, the position comes back unchanged.
  EXPECT_EQ(snap(V{1}, 48000, 0.5f), std::make_pair(false, 0.5f));
  EXPECT_EQ(snap(x, 0, 0.5f), std::make_pair(false, 0.5f));
  const V flat(1000, 1.0f);
  EXPECT_EQ(snap(flat, 48000, 0.5f), std::make_pair(false, 0.5f));
}

TEST(WarpProposal, AClickTrackAt120BpmGivesABeatGrid) {
  const float rate = 48000;
  V x(static_cast<size_t>(rate * 8));
  for (size_t beat = 0; beat < 16; ++beat)
    for (size_t i = 0; i < 400; ++i)
      x[beat * 24000 + i] = std::sin(0.3f * float(i)) * std::exp(-float(i) / 80.0f);
  const Analysis a = propose(x, false, rate);
  EXPECT_FLOAT_EQ(a.duration_s, 8.0f);
  EXPECT_NEAR(a.tempo_bpm, 120.0f, 2.0f);
  EXPECT_GE(a.hits.size(), 14u);
  ASSERT_GE(a.markers.size(), 14u);
  for (size_t k = 1; k < a.markers.size(); ++k) {
    // Sixteen beats of 24,000 frames fill the 8 seconds, so neighbours lie 1/16 of the file apart.
    EXPECT_NEAR(a.markers[k].file - a.markers[k - 1].file, 1.0f / 16.0f, 0.01f) << k;
    EXPECT_EQ(a.markers[k].beat, float(k));
  }
  EXPECT_EQ(a.snapped, std::vector<bool>(a.markers.size(), false));
  EXPECT_NEAR(a.bars, 4.0f, 0.3f);
  // Silence proposes nothing, but says how long it is.
  const Analysis quiet = propose(V(48000, 0.0f), true, rate);
  EXPECT_TRUE(quiet.markers.empty());
  EXPECT_EQ(quiet.tempo_bpm, 0.0f);
  EXPECT_FLOAT_EQ(quiet.duration_s, 1.0f);
}

}  // namespace
}  // namespace dorvek::warp
