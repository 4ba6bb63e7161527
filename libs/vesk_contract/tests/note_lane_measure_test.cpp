/*
 * Checks the arithmetic on note lanes: mapping a pitch to a key and a detune, counting notes that
 * sound together, finding the first note that breaks a rule, and changing metrical positions into
 * free ones. The lanes are built in place with small numbers so that each result can be worked out
 * by hand. Two rules run through the tests: positions repeat over the cycle of the lane, and a
 * note that does not sound is ignored by some measures but not by others.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dorvek_testkit/alloc_guard.hpp"
#include "dorvek_testkit/floats.hpp"
#include "vesk_contract/note_lane.hpp"
#include "note_fixture.hpp"

namespace vesk {
namespace {

using dorvek::testkit::kNaN;
using dorvek::testkit::kInf;

NoteLane metrical(uint32_t resolution, std::vector<NoteEvent> notes) {
  return NoteLane{resolution, std::move(notes), Positions::Metrical};
}

TEST(PitchKey, KeysAndDetune) {
  struct Case {
    float pitch;
    uint8_t key;
  };
  // The key is 12·p + 69, rounded and then held to 0..127: -0.75 gives 60, 10 gives 189 and so
  // 127, and -10 gives -51 and so 0. NaN and both infinities fall back to 69, while 1e30 is finite
  // and is held to 127.
  const Case cases[] = {
      {0, 69},  {-0.75f, 60}, {0.5f / 12.0f, 70},  // 12·p + 69 = 69.5: halves go up
      {-0.5f / 12.0f, 69},                         // 68.5 → 69
      {10, 127}, {-10, 0},   {kNaN, 69},  {kInf, 69}, {-kInf, 69}, {1e30f, 127},
  };
  for (const auto& c : cases) EXPECT_EQ(pitch_key(c.pitch), c.key) << c.pitch;

  EXPECT_EQ(pitch_key(1.0f / 24.0f), 70);
  // Detune is the pitch minus the pitch of the chosen key. 1/24 lands on 69.5 and rounds up to key
  // 70, whose pitch is 1/12, so the rest is negative. For pitch 10 the key stops at 127, 58 steps
  // above 69, and the detune carries what is left.
  EXPECT_FLOAT_EQ(pitch_detune(1.0f / 24.0f), 1.0f / 24.0f - 1.0f / 12.0f);
  EXPECT_EQ(pitch_key(-1.0f / 24.0f), 69);
  EXPECT_FLOAT_EQ(pitch_detune(-1.0f / 24.0f), -1.0f / 24.0f);
  EXPECT_FLOAT_EQ(pitch_detune(10), 10 - 58.0f / 12.0f);
  EXPECT_EQ(pitch_detune(kNaN), 0.0f);
  EXPECT_EQ(pitch_detune(0), 0.0f);
}

TEST(PitchKey, DoesNotAllocate) {
  dorvek::testkit::AllocGuard guard;
  float acc = 0;
  // Summing the results gives the loop a value that is used afterwards, and both functions are
  // called for every pitch while the guard is alive.
  for (float p = -2; p < 2; p += 0.01f) acc += static_cast<float>(pitch_key(p)) + pitch_detune(p);
  EXPECT_TRUE(std::isfinite(acc));
}

TEST(NoteLaneMeasure, MaxSoundingCountsWrappedNotes) {
  // The notes cover 0..4, 2..6 and 12..16 in a cycle of 16, so at most two overlap, between 2 and
  // 4.
  auto lane = metrical(16, {note(0, 4), note(2, 4), note(12, 4)});
  EXPECT_EQ(lane.max_sounding(), 2u);
  lane.notes[2].len = 8;  // 12..20 wraps over 0..4
  EXPECT_EQ(lane.max_sounding(), 3u);

  // The length is cut to one cycle, so the note is not counted against its own repeats.
  const NoteLane free{1, {note(1.25f, 3)}, Positions::Free};  // start 0.25, length 1
  EXPECT_EQ(free.max_sounding(), 1u);

  // A length of 0.4 rounds to 0 and measures as one tick; a length of 0 does not sound.
  EXPECT_EQ(metrical(8, {note(0, 0.4f), note(1, 1)}).max_sounding(), 1u);
  EXPECT_EQ(metrical(8, {note(0, 0), note(0, 2)}).max_sounding(), 1u);
  EXPECT_EQ(metrical(8, {note(0, 2), note(0, 2), note(1, 1)}).max_sounding(), 3u);
  // A note ending exactly at another's onset does not count.
  EXPECT_EQ(metrical(8, {note(0, 2), note(2, 2)}).max_sounding(), 1u);
  EXPECT_EQ(metrical(8, {}).max_sounding(), 0u);
  // Notes with a start or length that is not finite are left out of the count.
  EXPECT_EQ(metrical(8, {note(kNaN, 1), note(0, kInf)}).max_sounding(), 0u);
}

TEST(NoteLaneMeasure, FirstFindings) {
  // Notes are searched in list order, and either the start or the length can be the value
  // returned: here the length of the second note, below the start of the first.
  EXPECT_EQ(metrical(8, {note(1, 1), note(2, 1.5f)}).first_fractional(), 1.5f);
  EXPECT_EQ(metrical(8, {note(0.5f, 1), note(2, 1.5f)}).first_fractional(), 0.5f);
  EXPECT_EQ(metrical(8, {note(2.5f, 0)}).first_fractional(), std::nullopt);  // silent

  const auto nan_at = metrical(8, {note(1, 1), note(kNaN, 1)}).first_non_finite();
  ASSERT_TRUE(nan_at.has_value());
  // NaN does not equal itself, so it cannot be checked with a plain comparison.
  EXPECT_TRUE(std::isnan(*nan_at));
  EXPECT_EQ(metrical(8, {note(1, -kInf)}).first_non_finite(), -kInf);  // silent notes count here
  EXPECT_EQ(metrical(8, {note(1, 1)}).first_non_finite(), std::nullopt);

  NoteEvent rich = note(0, 1);
  // Six lanes exceed a limit of 5, and the result is the count found, not the limit. Six against a
  // limit of 6 is allowed.
  rich.expr = std::vector<ExprLane>(6);
  NoteEvent silent = rich;
  silent.len = 0;
  EXPECT_EQ(metrical(8, {note(0, 1), rich}).first_over_expr_lanes(5), 6u);
  EXPECT_EQ(metrical(8, {silent}).first_over_expr_lanes(5), std::nullopt);
  EXPECT_EQ(metrical(8, {rich}).first_over_expr_lanes(6), std::nullopt);
}

TEST(NoteLaneMeasure, FirstOverlap) {
  using Found = std::optional<std::pair<uint8_t, float>>;
  // The result holds the shared key and the onset of the later note: 0..2 and 1..3 overlap on key
  // 69 from 1.
  EXPECT_EQ(first_overlap({note(0, 2), note(1, 2)}), (Found{{69, 1.0f}}));
  EXPECT_EQ(first_overlap({note(1, 2), note(0, 2)}), (Found{{69, 1.0f}}));  // the later onset
  EXPECT_EQ(first_overlap({note(0, 1), note(1, 1)}), Found{});             // touching only
  // Overlap is judged by key, not by exact pitch: 1/48 gives 69.25, which rounds to 69, while 1/12
  // below gives key 70.
  EXPECT_EQ(first_overlap({note(0, 2, 0), note(1, 2, 1.0f / 48.0f)}), (Found{{69, 1.0f}}));  // same key
  EXPECT_EQ(first_overlap({note(0, 2, 0), note(1, 2, 1.0f / 12.0f)}), Found{});
  // The second note has no length and so does not clash with the first on their shared key. The
  // first real overlap is 3..4 with 3.5..4.5.
  EXPECT_EQ(first_overlap({note(0, 2, -0.75f), note(0, 0, -0.75f), note(3, 1, 0), note(3.5f, 1, 0)}),
            (Found{{69, 3.5f}}));
}

TEST(NoteLaneMeasure, CycleAndFreed) {
  // A resolution of 0 gives a cycle of 1, so the cycle does not become zero. Free lanes have a
  // cycle of 1 whatever their resolution.
  EXPECT_EQ(metrical(0, {}).cycle(), 1.0f);
  EXPECT_EQ(metrical(12, {}).cycle(), 12.0f);
  EXPECT_EQ((NoteLane{12, {}, Positions::Free}).cycle(), 1.0f);

  NoteEvent n = note(4, 2, 0.5f);
  n.velocity = 0.3f;
  // Start and length are divided by the resolution: 4/8 is 0.5 and 2/8 is 0.25. Pitch, velocity
  // and the resolution itself are kept.
  const auto freed = metrical(8, {n, note(8, 0)}).freed();
  EXPECT_EQ(freed.positions, Positions::Free);
  EXPECT_EQ(freed.resolution, 8u);
  ASSERT_EQ(freed.notes.size(), 2u);
  EXPECT_EQ(freed.notes[0].at, 0.5f);
  EXPECT_EQ(freed.notes[0].len, 0.25f);
  EXPECT_EQ(freed.notes[0].pitch, 0.5f);
  EXPECT_EQ(freed.notes[0].velocity, 0.3f);
  EXPECT_EQ(freed.notes[1].at, 1.0f);  // silent notes are carried too
  const NoteLane already{8, {note(0.5f, 0.25f)}, Positions::Free};
  // A lane that is already free must come back unchanged; dividing again would move the start from
  // 0.5 to 0.0625.
  EXPECT_EQ(already.freed(), already);
}

TEST(NoteLaneMeasure, Sounds) {
  // A note sounds when its start is finite and its length is finite and above zero, however short.
  EXPECT_TRUE(sounds(note(0, 0.001f)));
  EXPECT_FALSE(sounds(note(0, 0)));
  EXPECT_FALSE(sounds(note(0, -1)));
  EXPECT_FALSE(sounds(note(kNaN, 1)));
  EXPECT_FALSE(sounds(note(0, kInf)));
}

}  // namespace
}  // namespace vesk
