/*
 * Drives a bank of scores in the order a caller uses it: configure the slots, stash notes into
 * idle ones, then select. Storage rules are read off vector capacities and data pointers, since
 * equal contents alone would not reveal a copy. Calls that must not touch the heap run inside an
 * AllocGuard scope.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_nodes/clip.hpp"
#include "vesk_nodes/score.hpp"

namespace vesk::nodes::score {
namespace {

std::vector<NoteEvent> notes(size_t n) {
  std::vector<NoteEvent> out;
  for (size_t i = 0; i < n; ++i) out.push_back({static_cast<float>(i % 16), 1, 0});
  return out;
}

TEST(Scores, ReservationIsAPowerOfTwoFrom128To4096) {
  // The clamp works at both ends: 0 still reserves 128 and 9000 stops at 4096, while 129 rounds up
  // to 256.
  const std::pair<size_t, size_t> cases[] = {{0, 128}, {100, 128}, {129, 256}, {1000, 1024}, {4096, 4096}, {9000, 4096}};
  for (const auto& [n, want] : cases) EXPECT_EQ(reservation(n), want) << n;
}

TEST(Scores, ReservingOnlyGrowsAndSkipsTheSelectedSlot) {
  Scores s(tick_key);
  const uint32_t filled[] = {0, 2, 5};
  s.configure(2, filled);
  EXPECT_EQ(s.selected(), 2u);
  EXPECT_EQ(s.bank().size(), 8u);
  EXPECT_EQ(s.bank()[0].score.capacity(), 128u);
  EXPECT_EQ(s.bank()[2].score.capacity(), 0u);  // the selected slot is a placeholder
  EXPECT_EQ(s.bank()[1].score.capacity(), 0u);  // not filled
  // 300 rounds up to 512, and the live score and the filled idle slot both grow to it.
  s.reserve_for(300);
  EXPECT_EQ(s.reserved(), 512u);
  EXPECT_EQ(s.live().capacity(), 512u);
  EXPECT_EQ(s.bank()[5].score.capacity(), 512u);
  EXPECT_EQ(s.bank()[2].score.capacity(), 0u);
  s.reserve_for(10);
  EXPECT_EQ(s.reserved(), 512u);

  // Slot 12 is past the eight slots, so the selection clamps to the last, 7.
  s.configure(12, filled);
  EXPECT_EQ(s.selected(), 7u);
}

TEST(Scores, FillKeepsPlayableNotesOrderedByTickThenLaneOrder) {
  Score score;
  const std::vector<NoteEvent> lane = {{5, 1, 0.5f}, {2, 1, 0.1f}, {5, 1, 0.2f}, {0, 0, 0}, {-3, 1, 0.3f}};
  score.fill(lane, 16, tick_key);
  ASSERT_EQ(score.notes().size(), 4u);
  // The order indexes the kept notes: the all-zero entry is dropped and −3 wraps to tick 13 in a
  // cycle of 16.
  EXPECT_EQ(score.order(), (std::vector<uint16_t>{1, 0, 2, 3}));  // ticks 2, 5, 5, 13
  EXPECT_TRUE(score.holds(lane, 16));
  EXPECT_FALSE(score.holds(lane, 8));
  std::vector<NoteEvent> other = lane;
  other[2].velocity = 0.5f;
  EXPECT_FALSE(score.holds(other, 16));
  dorvek::testkit::AllocGuard guard;
  EXPECT_TRUE(score.holds(lane, 16));
}

TEST(Scores, SwitchingRotatesThreeScoresWithoutCopying) {
  Scores s(tick_key);
  s.fill_live(notes(3), 16);
  const uint32_t filled[] = {0, 1};
  s.configure(0, filled);
  s.stash(1, notes(5), 16);
  s.stash(9, notes(5), 16);  // no such slot: only the reservation
  // Taken before the switch, so that finding the same address in the live score afterwards proves
  // the storage moved.
  const NoteEvent* five = s.bank()[1].score.notes().data();
  {
    dorvek::testkit::AllocGuard guard;
    EXPECT_FALSE(s.select(3));  // never filled
    EXPECT_FALSE(s.select(0));  // already selected
    EXPECT_TRUE(s.select(1));
  }
  EXPECT_EQ(s.live().notes().data(), five);
  EXPECT_EQ(s.bank()[0].score.notes().size(), 3u);
  EXPECT_TRUE(s.bank()[0].filled);
  EXPECT_TRUE(s.select(0));
  EXPECT_EQ(s.live().notes().size(), 3u);
  EXPECT_EQ(s.bank()[1].score.notes().data(), five);
}

TEST(Scores, ClipPositionsWrapIntoTheLoop) {
  EXPECT_DOUBLE_EQ(note_io::cycle_position({-0.25f, 1, 0}, 1), 0.75);
  EXPECT_DOUBLE_EQ(note_io::cycle_position({1.5f, 1, 0}, 1), 0.5);
  EXPECT_DOUBLE_EQ(note_io::cycle_position({0, 1, 0}, 1), 0.0);
}

}  // namespace
}  // namespace vesk::nodes::score
