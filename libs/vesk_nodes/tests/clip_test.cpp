/*
 * Runs the clip node block by block and checks at which sample each note starts and ends, and
 * which notes it still holds. Most tests build a rig with the transport running, give it a lane
 * whose times are fractions of the loop, and let play() gather the messages with their times for
 * of_kind() to filter. Lane acceptance, adoption and prepared lanes are also checked on bare Clip
 * objects. Calls that must not allocate sit inside an AllocGuard, so the vectors and prepared data
 * they use are built before it. A changed context beat moves the anchor only once reset() has been
 * called.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "note_player_util.hpp"
#include "vesk_node_testkit/rig.hpp"
#include "vesk_nodes/clip.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::nodes {
namespace {

using rig::NodeRig;
using test::of_kind;
using test::play;
using test::Timed;

constexpr size_t kBeat = 24000;  // samples per beat at 120 BPM and 48 kHz

NodeRig playing_clip_rig() {
  NodeRig r(shared_registry(), "clip", 0, 1024);
  r.context().playing = true;
  return r;
}

// Start and length are fractions of the loop, not beats: 0.75 is beat 3 of a 4-beat loop but beat
// 6 of an 8-beat one.
NoteLane free_lane(std::vector<NoteEvent> notes) { return NoteLane{16, std::move(notes), Positions::Free}; }

// The cast is unchecked, so the rig must have been built for "clip".
note_io::Clip& clip_of(NodeRig& r) { return static_cast<note_io::Clip&>(r.node()); }

TEST(Clip, TwoBarsMakeAnEightBeatLoop) {
  NodeRig r = playing_clip_rig();
  r.set_knob(0, 2);
  r.node().set_notes(1, free_lane({{0.75f, 0.1f, 0.25f}}));
  // The loop is 8 beats, so 0.75 falls on beat 6 and again on beat 14; 15 beats of play hold just
  // those two starts.
  const auto starts = of_kind(play(r, 15 * kBeat, 1000), NoteMessage::kStart);
  ASSERT_EQ(starts.size(), 2u);
  // Beats accumulate block by block in the transport, so a start may land a sample early.
  EXPECT_NEAR(static_cast<double>(starts[0].at), 6.0 * kBeat, 1.0);
  EXPECT_NEAR(static_cast<double>(starts[1].at), 14.0 * kBeat, 1.0);
  EXPECT_EQ(starts[0].m.key, pitch_key(0.25f));
  // The note gives no velocity, so this is the default.
  EXPECT_FLOAT_EQ(starts[0].m.velocity(), 0.8f);
  // The last of 360 blocks begins at sample 359000, beat 14.958; divided by 8 that is 1.870 loops,
  // and dropping the finished loop leaves 0.870.
  EXPECT_NEAR(r.left("phase")[0], (359000.0 / kBeat) / 8.0 - 1.0, 1e-4);  // the last block's start
}

TEST(Clip, ANoteBeforeTheLoopPlaysNearItsEnd) {
  NodeRig r = playing_clip_rig();
  // The first start wraps to 1 - 0.25 = 0.75. The other two have a zero and a negative length, and
  // neither is kept.
  r.node().set_notes(1, free_lane({{-0.25f, 0.1f, 0}, {0, 0, 1}, {0.5f, -1, 1}}));
  EXPECT_EQ(clip_of(r).scores().live().notes().size(), 1u);  // no length: not placed
  const auto starts = of_kind(play(r, 4 * kBeat, 1000), NoteMessage::kStart);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].at, 3 * kBeat);  // 0.75 of a 4-beat loop
}

TEST(Clip, OnlyFreeLanesForTheNoteControlAreTaken) {
  note_io::Clip clip;
  const auto before = clip.scores().live().notes();
  // Right control but wrong positions; the next call is the reverse, so each condition is tested
  // alone.
  clip.set_notes(1, NoteLane{16, {{1, 1, 0}}, Positions::Metrical});
  clip.set_notes(2, free_lane({{0.5f, 0.5f, 0}}));
  EXPECT_EQ(clip.scores().live().notes(), before);
  EXPECT_EQ(before.size(), 6u);  // the default phrase
}

TEST(Clip, ARestartAnchorsOnABarLineInsideTheBlock) {
  NodeRig r = playing_clip_rig();
  r.context().beat = 3.7;  // 0.3 beats before the bar line at 4
  r.node().reset();
  r.process(1000);  // 1000 samples are 1/24 beat: the bar line lies beyond
  EXPECT_DOUBLE_EQ(clip_of(r).anchor(), 3.7);

  NodeRig s = playing_clip_rig();
  s.context().beat = 3.99;
  s.node().reset();
  // The block runs from 3.99 to about 4.03 and crosses the bar line, so the anchor is the line
  // itself and not the block's start.
  s.process(1000);
  EXPECT_DOUBLE_EQ(clip_of(s).anchor(), 4.0);
  s.context().beat = 4.0000001;  // within a millionth of a bar after the line counts as on it
  s.node().reset();
  s.process(10);
  EXPECT_DOUBLE_EQ(clip_of(s).anchor(), 4.0);
}

TEST(Clip, ANoteEndingInsideItsStartBlockEndsInTheNextBlock) {
  NodeRig r = playing_clip_rig();
  r.node().set_notes(1, free_lane({{0, 0.001f, 0}}));  // 0.004 beats: 96 samples
  auto all = play(r, 1000, 1000);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].m.kind, NoteMessage::kStart);
  all = play(r, 1000, 1000);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].m.kind, NoteMessage::kEnd);
  // The end was due at frame 96 of the block before. It goes out at the first frame of this one,
  // so the note lasts 1000 samples.
  EXPECT_EQ(all[0].m.frame, 0u);
}

TEST(Clip, AnEndAndAStartOnOneBeatEndFirst) {
  NodeRig r = playing_clip_rig();
  r.node().set_notes(1, free_lane({{0, 0.5f, 0}, {0.5f, 0.5f, 0.25f}}));
  const auto all = play(r, 2 * kBeat + 1000, 1000);
  // Finds the first event within a sample of beat 2, where one note ends and the next begins.
  // Adding 1 to the unsigned time avoids a subtraction that could wrap.
  const auto it = std::find_if(all.begin(), all.end(), [](const Timed& t) {
    return t.at + 1 >= 2 * kBeat && t.at <= 2 * kBeat + 1;
  });
  ASSERT_NE(it, all.end());
  EXPECT_EQ(it->m.kind, NoteMessage::kEnd);
  ASSERT_NE(it + 1, all.end());
  EXPECT_EQ((it + 1)->m.kind, NoteMessage::kStart);
  // Both fall on the same sample, so only their order in the list puts the end first.
  EXPECT_EQ((it + 1)->at, it->at);
}

TEST(Clip, ChordNotesStartInOrderAndSeventeenKeepSixteen) {
  NodeRig r = playing_clip_rig();
  std::vector<NoteEvent> notes;
  for (int i = 0; i < 17; ++i) notes.push_back({0.25f, 0.5f, static_cast<float>(i) / 12.0f});
  r.node().set_notes(1, free_lane(notes));
  const auto starts = of_kind(play(r, 2 * kBeat, 1000), NoteMessage::kStart);
  ASSERT_EQ(starts.size(), 16u);
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(starts[i].at, kBeat);
    EXPECT_EQ(starts[i].m.key, pitch_key(static_cast<float>(i) / 12.0f));
  }
  // Each note lasts 2 beats from beat 1, so none has ended after 2 beats of play and the
  // seventeenth finds no room.
  EXPECT_EQ(clip_of(r).held().size(), 16u);
}

TEST(Clip, StoppingEndsHeldNotesAndPlayResumesWithoutReanchoring) {
  NodeRig r = playing_clip_rig();
  play(r, 1000, 1000);
  ASSERT_EQ(clip_of(r).held().size(), 3u);
  r.context().playing = false;
  const auto all = play(r, 1000, 1000);
  ASSERT_EQ(all.size(), 3u);
  for (const Timed& t : all) {
    EXPECT_EQ(t.m.kind, NoteMessage::kEnd);
    EXPECT_EQ(t.m.frame, 0u);
  }
  // The beat moves without a reset(). Anchoring afresh here would give 1.0, since no bar line
  // falls inside the block.
  r.context().beat = 1.0;
  r.context().playing = true;
  play(r, 1000, 1000);
  EXPECT_EQ(clip_of(r).anchor(), 0.0);
}

TEST(Clip, PatternChangesKeepHeldNotesToTheirEnds) {
  NodeRig r = playing_clip_rig();
  auto& clip = clip_of(r);
  const uint32_t filled[] = {0, 1};
  clip.configure_patterns(0, filled);
  clip.set_pattern_notes(1, 1, free_lane({{0.9f, 0.05f, 1}}));
  play(r, 1000, 1000);
  ASSERT_EQ(clip.held().size(), 3u);
  {
    dorvek::testkit::AllocGuard guard;
    clip.select_pattern(1);
  }
  EXPECT_EQ(clip.scores().selected(), 1u);
  // A held note's index refers to the pattern it came from, so after the switch it is replaced by
  // this marker and the note keeps only its own end.
  for (const auto& h : clip.held()) EXPECT_EQ(h.index, 0xFFFF);
  // Plays samples 1000 to 97000: the new note starts at 0.9 of the loop, sample 86400, and ends
  // 0.2 beats later, before its next turn.
  const auto all = play(r, 4 * kBeat, 1000, 1000);
  const auto ends = of_kind(all, NoteMessage::kEnd);
  ASSERT_EQ(ends.size(), 4u);  // the three orphans, then the new pattern's note
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(static_cast<double>(ends[i].at), 2.0 * kBeat, 1.0);  // their own end
  const auto starts = of_kind(all, NoteMessage::kStart);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_NEAR(static_cast<double>(starts[0].at), 0.9 * 4 * kBeat, 1.0);
}

TEST(Clip, IdenticalNotesSurviveAdoptionOthersEnd) {
  NodeRig r = playing_clip_rig();
  play(r, 1000, 1000);
  note_io::Clip same;
  {
    dorvek::testkit::AllocGuard guard;
    same.adopt_structure(r.node());
  }
  EXPECT_EQ(same.held().size(), 3u);
  // An empty outbox shows that the held notes carry on with no end or new start.
  EXPECT_EQ(same.notes_out()->len(), 0u);

  NodeRig s = playing_clip_rig();
  play(s, 1000, 1000);
  note_io::Clip other;
  // None of the three held notes is in this lane, so each leaves a message in the new node's
  // outbox.
  other.set_notes(1, free_lane({{0, 0.5f, 0}}));
  {
    dorvek::testkit::AllocGuard guard;
    other.adopt_structure(s.node());
  }
  EXPECT_EQ(other.held().size(), 0u);
  EXPECT_EQ(other.notes_out()->len(), 3u);
}

TEST(Clip, PreparedLaneSwapsInAndGrowsThePendingList) {
  note_io::Clip clip;
  std::vector<NoteEvent> many;
  for (int i = 0; i < 300; ++i) many.push_back({static_cast<float>(i) / 300.0f, 0.001f, 0});
  // Allocation belongs here; apply_prepared() then has to manage with the room it is handed.
  auto p = clip.prepare_notes(1, free_lane(many));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(clip.prepare_notes(1, NoteLane{16, many, Positions::Metrical}), nullptr);
  {
    dorvek::testkit::AllocGuard guard;
    clip.apply_prepared(p);
  }
  EXPECT_EQ(clip.scores().live().notes().size(), 300u);
  EXPECT_EQ(clip.scores().reserved(), 512u);
  EXPECT_GE(clip.pending_capacity(), 300u);
}

TEST(Clip, ALoopShorterThanTheBlockUsesThePreparedPendingRoom) {
  NodeRig r = playing_clip_rig();
  std::vector<NoteEvent> many;
  for (int i = 0; i < 300; ++i) many.push_back({static_cast<float>(i) / 300.0f, 0.001f, 0});
  auto p = r.node().prepare_notes(1, free_lane(many));
  // At 200 beats a second, 1000 frames last 4.17 beats, so the first notes come round twice in one
  // block.
  r.context().tempo = 12000;  // a 1000-frame block spans more than one 4-beat loop
  {
    dorvek::testkit::AllocGuard guard;
    r.node().apply_prepared(p);
  }
  dorvek::testkit::AllocGuard guard;
  r.process(1000);
  size_t starts = 0;
  for (const NoteMessage& m : r.notes()) starts += m.kind == NoteMessage::kStart;
  // Sixteen are held at once; the notes that come round again inside the block restart (an end,
  // then the start), and the rest of that turn is dropped.
  EXPECT_EQ(clip_of(r).held().size(), 16u);
  // More starts than held notes proves that some restarted within the block.
  EXPECT_GT(starts, 16u);
  // Still under the guard: the notes held over from the first block must be handled without
  // allocating too.
  r.process(1000);
}

TEST(Clip, ProcessAllocatesNothing) {
  NodeRig r = playing_clip_rig();
  std::vector<NoteEvent> notes;
  // A note starts every 1/40 of the loop and lasts 0.3 of it, so about 12 overlap, each with its
  // own expression lane.
  for (int i = 0; i < 40; ++i)
    notes.push_back({static_cast<float>(i) / 40.0f, 0.3f, 0, 0.5f,
                     std::vector<ExprLane>{{ExprDest::Timbre, {Point::plain(0, 0), Point::plain(1, 1)}}}});
  r.node().set_notes(1, free_lane(notes));
  play(r, 1000, 1000);
  dorvek::testkit::AllocGuard guard;
  // 200000 samples are 8.3 beats, so the guarded run passes the loop's end twice.
  for (int b = 0; b < 200; ++b) r.process(1000);
  r.node().reset();
  for (int b = 0; b < 10; ++b) r.process(1000);
}

}  // namespace
}  // namespace vesk::nodes

namespace vesk::nodes {
namespace {

TEST(Clip, AFullOutboxStopsTheEventsAndSkipsExpression) {
  NodeRig r = playing_clip_rig();
  auto& clip = clip_of(r);
  NoteOutbox& box = *clip.notes_out();
  EXPECT_EQ(box.capacity(), 592u);
  r.node().set_notes(1, free_lane({{0, 0.5f, 0, std::nullopt, std::vector<ExprLane>{{ExprDest::Pan, {Point::plain(0, 1)}}}}}));
  // Leaves 31 free places, one short of what a start needs.
  for (size_t i = 0; i < 592 - 31; ++i) box.push(NoteMessage::end(0, 999, 1));
  r.process(1000);
  EXPECT_TRUE(clip.held().empty());  // the start waits: fewer than 32 places
  // Leaves 79 places: enough for the start, which takes one, but then too few for expression.
  for (size_t i = 0; i < 592 - 79; ++i) box.push(NoteMessage::end(0, 999, 1));
  // Going back to beat 0 with a reset makes the note at the loop's start due again in this block.
  r.context().beat = 0;
  r.node().reset();
  r.process(1000);
  size_t starts = 0, exprs = 0;
  for (const NoteMessage& m : r.notes()) {
    starts += m.kind == NoteMessage::kStart;
    exprs += m.kind == NoteMessage::kExpression;
  }
  EXPECT_EQ(starts, 1u);
  EXPECT_EQ(exprs, 0u);  // fewer than 80 places left after the start: no expression
  r.process(1000);
  exprs = 0;
  for (const NoteMessage& m : r.notes()) exprs += m.kind == NoteMessage::kExpression;
  // With room again the expression goes out, so a full outbox delays it and does not lose it.
  EXPECT_EQ(exprs, 1u);
}

}  // namespace
}  // namespace vesk::nodes
