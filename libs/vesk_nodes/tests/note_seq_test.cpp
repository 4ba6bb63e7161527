/*
 * Plays the note sequencer through the rig and checks which note messages come out, at which
 * sample and in which order. Most tests build a playing rig, optionally replace the lane, render
 * with play() and filter the result with of_kind(); the node's sounding list and outbox are read
 * directly where messages alone do not show the state. One test drives the node from a cabled
 * clock instead of the transport. Changes to the score, by lane, pattern or adoption, are made
 * between blocks, and several run under an allocation guard because they must not allocate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "note_player_util.hpp"
#include "vesk_node_testkit/rig.hpp"
#include "vesk_nodes/note_seq.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::nodes {
namespace {

using rig::NodeRig;
using test::of_kind;
using test::play;
using test::Timed;

constexpr size_t kTick = 6000;  // a sixteenth at 120 BPM and 48 kHz

// The transport has to be running for the beat to start notes; a stopped one ends them. The clock
// test builds its own rig because it needs no playing transport.
NodeRig playing_rig() {
  NodeRig r(shared_registry(), "note_seq", 0, 1024);
  r.context().playing = true;
  return r;
}

NoteLane lane(uint32_t resolution, std::vector<NoteEvent> notes) {
  return NoteLane{resolution, std::move(notes), Positions::Metrical};
}

TEST(NoteSeq, DefaultLanePlaysItsTicksAndRetriggersTheHeldNote) {
  NodeRig r = playing_rig();
  // 16 * 6000 + 512 = 96512 frames make 188 full blocks and a last one of 256. That last block
  // starts at sample 96256, which is 256 past the bar line at 96000, and the phase check at the
  // end relies on it.
  const auto all = play(r, 16 * kTick + 512, 512);
  const auto starts = of_kind(all, NoteMessage::kStart);
  // The A3 (key 57) and the A4 start on tick 0; the upper notes on ticks 4, 8, 11 and 14.
  std::vector<std::pair<size_t, uint8_t>> got;
  for (const Timed& t : starts) got.push_back({t.at, t.m.key});
  const std::vector<std::pair<size_t, uint8_t>> want = {
      {0, 57}, {0, 69}, {4 * kTick, 72}, {8 * kTick, 76}, {11 * kTick, 79}, {14 * kTick, 81},
      {16 * kTick, 57}, {16 * kTick, 69}};
  // Tick lines fall where the transport's running beat count crosses them: on the sample or the
  // one after, as the beat's rounding goes.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(got[i].first), static_cast<double>(want[i].first), 1.0) << i;
    EXPECT_EQ(got[i].second, want[i].second) << i;
  }
  EXPECT_FLOAT_EQ(starts[0].m.velocity(), 0.55f);
  EXPECT_FLOAT_EQ(starts[1].m.velocity(), 0.8f);  // none given: the default
  EXPECT_FLOAT_EQ(starts[2].m.velocity(), 0.65f);
  // The A3 ends exactly where it starts again: a note-off, then the note-on, at the same sample.
  const auto it = std::find_if(all.begin(), all.end(), [&](const Timed& t) {
    return t.m.kind == NoteMessage::kEnd && t.m.id == starts[0].m.id;
  });
  ASSERT_NE(it, all.end());
  EXPECT_EQ(it->at, starts[6].at);
  const auto again = std::find_if(all.begin(), all.end(), [&](const Timed& t) { return t.m.id == starts[6].m.id; });
  // Both messages carry the same sample, so only their place in the list shows that the end
  // precedes the new start.
  EXPECT_LT(it - all.begin(), again - all.begin());
  // The A4 lasts three ticks.
  const auto a4_end = std::find_if(all.begin(), all.end(), [&](const Timed& t) {
    return t.m.kind == NoteMessage::kEnd && t.m.id == starts[1].m.id;
  });
  EXPECT_NEAR(static_cast<double>(a4_end->at), 3.0 * kTick, 1.0);
  // The phase runs over the bar.
  EXPECT_NEAR(r.left("phase")[0], 256.0f / (16.0f * kTick), 1e-5);  // the last block starts 256 into the bar
}

TEST(NoteSeq, TicksWrapOntoTheCycleAndChordsStartInLaneOrder) {
  // A tick is rounded first and then wrapped into the cycle: 17 becomes 1, -1 becomes 15, and 2.5
  // rounds up to 3. NaN gives 0.
  EXPECT_EQ(score::tick_key(NoteEvent{17, 1, 0}, 16), 1.0);
  EXPECT_EQ(score::tick_key(NoteEvent{-1, 1, 0}, 16), 15.0);
  EXPECT_EQ(score::tick_key(NoteEvent{2.5f, 1, 0}, 16), 3.0);
  EXPECT_EQ(score::tick_key(NoteEvent{NAN, 1, 0}, 16), 0.0);

  NodeRig r = playing_rig();
  // Two notes share tick 1 after wrapping, with the higher pitch first in the lane. They must
  // start in that order, not sorted by pitch.
  r.node().set_notes(1, lane(16, {{17, 1, 0.5f}, {17, 1, 0.25f}, {-1, 1, 0}}));
  const auto starts = of_kind(play(r, 16 * kTick, 512), NoteMessage::kStart);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_NEAR(static_cast<double>(starts[0].at), kTick, 1.0);
  EXPECT_EQ(starts[0].m.key, pitch_key(0.5f));
  EXPECT_EQ(starts[1].m.key, pitch_key(0.25f));
  EXPECT_NEAR(static_cast<double>(starts[2].at), 15.0 * kTick, 1.0);
}

TEST(NoteSeq, SeventeenNotesTogetherStartSixteen) {
  NodeRig r = playing_rig();
  std::vector<NoteEvent> notes;
  // All 17 notes fall on tick 0 and last four ticks, far beyond the 512 frames rendered, so no
  // place frees up for the last one.
  for (int i = 0; i < 17; ++i) notes.push_back({0, 4, static_cast<float>(i) / 12.0f});
  r.node().set_notes(1, lane(16, notes));
  const auto starts = of_kind(play(r, 512, 512), NoteMessage::kStart);
  EXPECT_EQ(starts.size(), 16u);
  EXPECT_EQ(static_cast<lfo::NoteSeq&>(r.node()).sounding().size(), 16u);
}

TEST(NoteSeq, BarsSlowTheCycleFromTheNextBlock) {
  NodeRig r = playing_rig();
  // Two bars over 16 ticks make a tick 12000 samples long. At one bar the same render would also
  // reach tick 8 and give four starts instead of three.
  r.set_knob(10, 2);
  const auto starts = of_kind(play(r, 8 * kTick + 512, 512), NoteMessage::kStart);
  std::vector<size_t> at;
  for (const Timed& t : starts) at.push_back(t.at);
  EXPECT_EQ(at, (std::vector<size_t>{0, 0, 8 * kTick}));  // tick 4 now falls at twice the time
}

TEST(NoteSeq, UnchangedLaneKeepsSoundingAChangedOneEndsEverything) {
  NodeRig r = playing_rig();
  play(r, 512, 512);
  auto& node = static_cast<lfo::NoteSeq&>(r.node());
  ASSERT_EQ(node.sounding().size(), 2u);
  // A lane equal to the live one, default notes at resolution 16, must leave the sounding notes
  // alone and queue no ends.
  NoteLane same = lane(16, std::vector<NoteEvent>(lfo::DEFAULT_NOTES.begin(), lfo::DEFAULT_NOTES.end()));
  node.set_notes(1, same);
  EXPECT_EQ(node.sounding().size(), 2u);
  EXPECT_EQ(node.notes_out()->len(), 0u);

  same.notes[3].pitch = 0.5f;
  // The work that allocates is done here, outside the guard. apply_prepared() then only exchanges
  // scores, which is why the old notes are found in the prepared object afterwards.
  auto prepared = node.prepare_notes(1, same);
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(node.prepare_notes(2, same), nullptr);
  {
    dorvek::testkit::AllocGuard guard;
    node.apply_prepared(prepared);
  }
  EXPECT_EQ(node.sounding().size(), 0u);
  ASSERT_EQ(node.notes_out()->len(), 2u);
  // The ends are queued by the change itself, before another block is processed, and carry frame
  // 0.
  for (const NoteMessage& m : node.notes_out()->messages()) {
    EXPECT_EQ(m.kind, NoteMessage::kEnd);
    EXPECT_EQ(m.frame, 0u);
  }
  EXPECT_EQ(node.scores().live().notes()[3].pitch, 0.5f);
  // The replaced score leaves with the prepared object, to be freed off the audio thread.
  EXPECT_EQ(static_cast<lfo::PreparedScore&>(*prepared).score.notes().size(), 6u);
  EXPECT_EQ(static_cast<lfo::PreparedScore&>(*prepared).score.notes()[3].pitch, 7.0f / 12.0f);
}

TEST(NoteSeq, ResolutionIsClampedAndUnplayableNotesAreDropped) {
  lfo::NoteSeq node;
  // Only the first note is playable: the others have a zero or negative length, a NaN position or
  // an infinite length. The resolution is held to 1..64, so 0 becomes 1 and, below, 200 becomes
  // 64.
  node.set_notes(1, lane(0, {{0, 1, 0}, {0, 0, 0}, {0, -1, 0}, {NAN, 1, 0}, {0, INFINITY, 0}}));
  EXPECT_EQ(node.scores().live().resolution(), 1u);
  EXPECT_EQ(node.scores().live().notes().size(), 1u);
  node.set_notes(1, lane(200, {{0, 1, 0}}));
  EXPECT_EQ(node.scores().live().resolution(), 64u);
}

TEST(NoteSeq, ALoopBackEndsEverythingAndStartsTheNewTick) {
  NodeRig r = playing_rig();
  play(r, 5 * kTick, 500);
  r.context().beat = 0;  // the transport loops back to the start
  // Passing 5 * kTick as the start keeps positions in rendered samples, which run on although the
  // beat has jumped back. The tick 0 chord therefore starts again at sample 30000, after the ends.
  const auto all = play(r, 500, 500, 5 * kTick);
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[0].m.kind, NoteMessage::kEnd);
  EXPECT_EQ(all[0].at, 5 * kTick);
  const auto starts = of_kind(all, NoteMessage::kStart);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].at, 5 * kTick);
}

TEST(NoteSeq, StoppingEndsEveryNote) {
  NodeRig r = playing_rig();
  play(r, 512, 512);
  r.context().playing = false;
  const auto all = play(r, 512, 512);
  ASSERT_EQ(all.size(), 2u);
  for (const Timed& t : all) {
    EXPECT_EQ(t.m.kind, NoteMessage::kEnd);
    EXPECT_EQ(t.m.frame, 0u);
  }
  // The ends go out once, in the first stopped block; later stopped blocks are silent.
  EXPECT_TRUE(play(r, 512, 512).empty());
}

TEST(NoteSeq, ACabledClockAdvancesOneTickPerEdge) {
  NodeRig r(shared_registry(), "note_seq", 0, 512);
  std::vector<float> clock(400, 0.0f);
  r.cable("clock", clock);
  r.process(100);
  // Until the first clock edge the phase reads -1 and no note starts.
  for (float v : r.left("phase")) EXPECT_EQ(v, -1.0f);
  EXPECT_TRUE(r.notes().empty());
  // Pulses of ten high samples rise at 0, 100, 200 and 300. Only the rise counts, so 40 high
  // samples advance four ticks; the first edge lands on tick 0, which leaves the phase at 3/16.
  for (size_t i = 0; i < 400; ++i) clock[i] = (i % 100) < 10 ? 1.0f : 0.0f;
  r.clear_cables("clock");
  r.cable("clock", clock);
  r.process(400);
  EXPECT_EQ(r.left("phase")[0], 0.0f);
  EXPECT_FLOAT_EQ(r.left("phase")[399], 3.0f / 16.0f);
  const auto starts = of_kind(std::vector<Timed>{}, 0);
  size_t n = 0;
  for (const NoteMessage& m : r.notes()) n += m.kind == NoteMessage::kStart;
  EXPECT_EQ(n, 2u);  // tick 0 holds two notes; ticks 1..3 none
}

TEST(NoteSeq, PatternSwitchOrphansSoundingNotes) {
  NodeRig r = playing_rig();
  auto& node = static_cast<lfo::NoteSeq&>(r.node());
  const uint32_t filled[] = {0, 3};
  node.configure_patterns(0, filled);
  node.set_pattern_notes(3, 1, lane(16, {{8, 2, 1.0f, 1.0f, std::vector<ExprLane>{{ExprDest::Pressure, {Point::plain(0, 1)}}}}}));
  play(r, 512, 512);
  ASSERT_EQ(node.sounding().size(), 2u);
  {
    dorvek::testkit::AllocGuard guard;
    // Selecting an unfilled pattern or the one already selected changes nothing, so pattern 0
    // stays selected.
    node.select_pattern(1);  // never filled
    node.select_pattern(0);  // the selected one
  }
  EXPECT_EQ(node.scores().selected(), 0u);
  {
    dorvek::testkit::AllocGuard guard;
    node.select_pattern(3);
  }
  EXPECT_EQ(node.scores().selected(), 3u);
  // The switch sends no ends. The notes stay in the sounding list, marked kOrphan in place of an
  // index.
  for (const auto& s : node.sounding()) EXPECT_EQ(s.index, lfo::kOrphan);
  const auto all = play(r, 8 * kTick, 512, 512);
  // The orphans end on their own count (the A4 after three ticks; the A3 holds for the bar); the
  // new pattern's note starts at tick 8.
  EXPECT_EQ(of_kind(all, NoteMessage::kEnd).size(), 1u);
  const auto starts = of_kind(all, NoteMessage::kStart);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_NEAR(static_cast<double>(starts[0].at), 8.0 * kTick, 1.0);
  // The pattern switched away from keeps its six notes in the bank and can be selected again.
  EXPECT_EQ(node.scores().bank()[0].score.notes().size(), 6u);
  EXPECT_TRUE(node.scores().bank()[0].filled);
}

TEST(NoteSeq, PressureLaneSendsOneExpressionPerBlockFollowingTheNote) {
  NodeRig r = playing_rig();
  r.node().set_notes(1, lane(16, {{0, 4, 0, std::nullopt,
                                   std::vector<ExprLane>{{ExprDest::Pressure, {Point::plain(0, 0), Point::plain(1, 1)}},
                                                         {ExprDest::Tuning, {Point::plain(0, 0.5f)}}}}}));
  // The render stops 512 frames before the note's end at 24000, so the note sounds in every block.
  const auto all = play(r, 4 * kTick - 512, 512);
  const auto expr = of_kind(all, NoteMessage::kExpression);
  // Two lanes, one message each per block, at the block's last sample.
  ASSERT_EQ(expr.size(), 2 * ((4 * kTick - 512 + 511) / 512));
  EXPECT_EQ(expr[0].m.frame, 511u);
  EXPECT_EQ(expr[0].m.destination(), 0u);
  EXPECT_EQ(expr[1].m.destination(), 2u);
  // The tuning message adds pitch_detune() of the note's pitch to the lane's value.
  EXPECT_FLOAT_EQ(expr[1].m.value, 0.5f + pitch_detune(0));
  // The pressure follows the lane over the note's four ticks: the block's end as a fraction.
  for (size_t k = 0; k + 1 < expr.size() / 2; ++k)
    EXPECT_NEAR(expr[2 * k].m.value, static_cast<float>(512 * (k + 1)) / (4.0f * kTick), 1e-4) << k;
}

TEST(NoteSeq, AFullOutboxSkipsTicksAndExpression) {
  NodeRig r = playing_rig();
  auto& node = static_cast<lfo::NoteSeq&>(r.node());
  NoteOutbox& box = *node.notes_out();
  EXPECT_EQ(box.capacity(), 592u);
  // 31 free places: the tick is skipped whole.
  for (size_t i = 0; i < 592 - 31; ++i) box.push(NoteMessage::end(0, 999, 1));
  r.process(512);
  EXPECT_TRUE(node.sounding().empty());
  // 79 free: notes start, but no expression goes out.
  r.node().set_notes(1, lane(16, {{1, 4, 0, std::nullopt, std::vector<ExprLane>{{ExprDest::Timbre, {Point::plain(0, 1)}}}}}));
  play(r, 5000, 500);
  // 512 filler messages leave 80 places, and the note's start takes one, so 79 remain for the
  // expression.
  for (size_t i = 0; i < 592 - 79 - 1; ++i) box.push(NoteMessage::end(0, 999, 1));
  // This block covers samples 5512 to 6023, so tick 1, at 6000, falls inside it.
  r.process(1000 > 512 ? 512 : 1000);
  size_t starts = 0, exprs = 0;
  for (const NoteMessage& m : r.notes()) {
    starts += m.kind == NoteMessage::kStart;
    exprs += m.kind == NoteMessage::kExpression;
  }
  EXPECT_EQ(starts, 1u);
  EXPECT_EQ(exprs, 0u);
}

TEST(NoteSeq, AdoptionKeepsIdenticalNotesSounding) {
  NodeRig r = playing_rig();
  play(r, 512, 512);
  lfo::NoteSeq next;
  {
    dorvek::testkit::AllocGuard guard;
    // Both nodes hold the default lane, so the new one takes over the two sounding notes without
    // any message.
    next.adopt_structure(r.node());
  }
  EXPECT_EQ(next.sounding().size(), 2u);
  EXPECT_EQ(next.notes_out()->len(), 0u);

  lfo::NoteSeq changed;
  changed.set_notes(1, lane(16, {{0, 1, 0}}));
  {
    dorvek::testkit::AllocGuard guard;
    // With a different lane the adopting node keeps none of the notes and queues their ends in its
    // own outbox. The first adoption left the source's notes in place, or there would be nothing
    // to end here.
    changed.adopt_structure(r.node());
  }
  EXPECT_EQ(changed.sounding().size(), 0u);
  EXPECT_EQ(changed.notes_out()->len(), 2u);
}

TEST(NoteSeq, ProcessAllocatesNothing) {
  NodeRig r = playing_rig();
  r.node().set_notes(1, lane(16, {{0, 4, 0, std::nullopt, std::vector<ExprLane>{{ExprDest::Pressure, {Point::plain(0, 0), Point::plain(1, 1)}}}},
                                  {2, 1, 0.25f}}));
  play(r, 512, 512);
  // The guard lasts to the end of the test, so it also covers reset() and the stop. Blocks are run
  // with process() directly because play() grows a vector. The 100 blocks span 51200 samples,
  // enough for both notes to start and end.
  dorvek::testkit::AllocGuard guard;
  for (int b = 0; b < 100; ++b) r.process(512);
  r.node().reset();
  for (int b = 0; b < 10; ++b) r.process(512);
  r.context().playing = false;
  r.process(512);
}

}  // namespace
}  // namespace vesk::nodes
