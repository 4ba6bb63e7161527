// Lane commits of step and clip blocks, and the drags in flight that a change of scope or document
// cancels.

#include <gtest/gtest.h>

#include "value_fixture.hpp"
#include "vesk_editor/editor/clip.hpp"

namespace vesk::editor::test {
namespace {

struct Lanes : Values {
  // The first step lane of the lead sequencer.
  ParamRef steps() const {
    for (const ArraySpec& a : registry().arrays("sequencer"))
      if (a.kind == ArrayKind::Steps) return ParamRef{lead, ControlId{a.control}};
    ADD_FAILURE() << "the sequencer has no step lane";
    return {};
  }
  NodeId clip_in(NodeId grid) { return block(grid, "clip", "clip"); }
  // A clip whose bank holds "1" at slot 0 and "chorus" at slot 1, playing "1".
  NodeId banked_clip() {
    const NodeId id = block(kRootId, "clip", "riff");
    ok(cmd::AddPattern{id, "chorus"});
    ok(cmd::SelectPattern{id, "1"});
    return id;
  }
  ParamRef notes_of(NodeId clip) const {
    for (const ArraySpec& a : registry().arrays("clip"))
      if (a.kind == ArrayKind::Notes) return ParamRef{clip, ControlId{a.control}};
    ADD_FAILURE() << "the clip has no note lane";
    return {};
  }
};

TEST_F(Lanes, AnArrayCommitLandsInThePatternThatPlaysAndGoesToThePlan) {
  const ParamRef lane = steps();
  const size_t len = doc().node(lead)->array(lane.control)->size();
  // The session plays "chorus" (slot 1) while the document selects "1".
  ASSERT_TRUE(e->launch(Launch{LaunchTarget::of_node(lead), LaunchState::select("chorus"), kNow, false}).has_value());
  drain();
  std::vector<float> values(len, 0.75f);
  e->commit_array(kRootId, lane, values);
  EXPECT_EQ(node(lead).pattern, 1u);
  EXPECT_FALSE(e->session_patterns.contains(lead));
  EXPECT_EQ(*node(lead).array(lane.control), values);
  EXPECT_EQ(only<EditorEvent::ArrayEdited>(drain()),
            (std::vector{EditorEvent::ArrayEdited{values, lead, lane.control.value}}));
  EXPECT_EQ(e->array_of(lead, lane.control).size(), len);
  EXPECT_TRUE(e->array_of(NodeId{900, 0}, lane.control).empty());
  // A refused commit says nothing.
  e->commit_array(kRootId, lane, {});
  EXPECT_TRUE(drain().empty());
}

TEST_F(Lanes, APatternCommitKeepsTheStoredCurves) {
  const ParamRef lane = steps();
  Sequence::Points stored;
  stored.points = {Point::curved(0, 0.1f, Curve::Exp), Point::plain(1, 0.2f)};
  stored.curve = Curve::Step;
  const auto put_sequence = e->builder.apply(cmd::SetSequence{lane, Sequence(stored)});
  if (!put_sequence.has_value()) GTEST_SKIP() << "the sequencer takes no sequence: " << put_sequence.error().text();
  drain();
  e->commit_pattern(kRootId, lane, {0.5f, 0.6f, 0.7f});
  const Sequence* now = node(lead).sequence(lane.control);
  ASSERT_NE(now, nullptr);
  Sequence::Points wanted;
  wanted.points = {Point::curved(0, 0.5f, Curve::Exp), Point::plain(1, 0.6f), Point::plain(2, 0.7f)};
  wanted.curve = Curve::Step;
  EXPECT_EQ(*now, Sequence(wanted));
  const auto edited = only<EditorEvent::ArrayEdited>(drain());
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited[0].values, e->array_of(lead, lane.control));

  // A sequence the edit layer refuses is reported with the error's debug form.
  Sequence::Points bad;
  bad.points = {Point::plain(0, std::nanf(""))};
  e->commit_sequence(kRootId, ParamRef{NodeId{900, 0}, lane.control}, Sequence(bad));
  const auto said = statuses(drain());
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].rfind("the curve did not land: UnknownNode", 0), 0u) << said[0];
}

TEST_F(Lanes, NoteCommitsRecompileWithoutLookingAndSayWhyTheyFailed) {
  const NodeId clip = clip_in(kRootId);
  const ParamRef lane = notes_of(clip);
  drain();
  e->ask_recompile();
  NoteLane notes = *e->clip_lane_of(clip);
  notes.notes = {NoteEvent{0, 1, 0.0f, std::nullopt, std::nullopt}};
  ASSERT_TRUE(e->commit_notes(kRootId, lane, notes).has_value());
  EXPECT_EQ(recompiles(drain()), 2u);
  EXPECT_EQ(*node(clip).note_lane(lane.control), notes);

  // The lane's own refusal is shown alone; any other carries the debug form.
  NoteLane wrong = notes;
  wrong.notes[0].at = std::numeric_limits<float>::infinity();
  const auto refused = e->commit_notes(kRootId, lane, wrong);
  ASSERT_FALSE(refused.has_value());
  const auto applied = e->builder.apply(cmd::SetNotes{lane, wrong});
  ASSERT_FALSE(applied.has_value());
  ASSERT_NE(applied.error().as<ApplyError::NoteLane>(), nullptr) << applied.error().debug();
  EXPECT_EQ(refused.error(), applied.error().as<ApplyError::NoteLane>()->why);
  EXPECT_EQ(statuses(drain()), std::vector{refused.error()});

  const auto missing = e->commit_notes(kRootId, ParamRef{NodeId{900, 0}, lane.control}, notes);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().rfind("the note did not land: UnknownNode", 0), 0u) << missing.error();
}

// A note edit in the clip view first brings the document's pattern to the one the session plays; when
// the edit layer then refuses the notes, that change goes too, and the history is as it was.
TEST_F(Lanes, ARefusedClipEditLeavesTheHistoryAsItWas) {
  const NodeId clip = banked_clip();
  const ParamRef lane = notes_of(clip);
  ASSERT_TRUE(e->launch(Launch{LaunchTarget::of_node(clip), LaunchState::select("chorus"), kNow, false}).has_value());
  ASSERT_TRUE(e->session_patterns.contains(clip));
  drain();
  const size_t before = history_position();
  const auto labels = e->builder.history().undo_labels();
  NoteLane refused = *e->clip_lane_of(clip);
  refused.resolution = 0;
  refused.notes = {NoteEvent{0, 0.25f, 0.0f, std::nullopt, std::nullopt}};
  commit_clip_lane(*e, clip, lane.control.value, refused, "add a note");
  EXPECT_TRUE(e->clip_view.notice);
  EXPECT_EQ(history_position(), before);
  EXPECT_EQ(e->builder.history().undo_labels(), labels);
  EXPECT_EQ(node(clip).pattern, 0u);
  EXPECT_TRUE(e->session_patterns.contains(clip));
  // The same edit with a lane the clip plays lands in the pattern that plays, as one entry.
  NoteLane fine = *e->clip_lane_of(clip);
  fine.notes = refused.notes;
  commit_clip_lane(*e, clip, lane.control.value, fine, "add a note");
  EXPECT_FALSE(e->clip_view.notice);
  EXPECT_EQ(history_position(), before + 1);
  EXPECT_EQ(last_label(), "add a note");
  EXPECT_EQ(node(clip).pattern, 1u);
}

TEST_F(Lanes, CancellingADragPutsTheStartBackOnlyWhileTheDocumentHoldsTheDraggedValue) {
  const ParamRef knob = plain(bass);
  put(knob, 0.2f);
  drain();
  const size_t before = history_position();
  e->set_value(ValueTarget::knob(knob), ValueMode::drag(false), 0.6f);
  drain();
  e->cancel_gestures();
  EXPECT_FALSE(e->knob_drag.active);
  EXPECT_EQ(value(knob), 0.2f);
  EXPECT_EQ(only<EditorEvent::ParamValue>(drain()), std::vector{param_value(knob, 0.2f)});
  EXPECT_EQ(history_position(), before);

  // Something else moved the knob since: nothing is written.
  e->set_value(ValueTarget::knob(knob), ValueMode::drag(false), 0.6f);
  e->builder.set_param_value_unrecorded(knob, 0.9f);
  drain();
  e->cancel_gestures();
  EXPECT_EQ(value(knob), 0.9f);
  EXPECT_TRUE(drain().empty());

  // The block went away: nothing.
  e->set_value(ValueTarget::knob(knob), ValueMode::drag(false), 0.6f);
  ok(cmd::RemoveNode{bass});
  drain();
  e->cancel_gestures();
  EXPECT_TRUE(drain().empty());

  // A cable-depth drag in flight goes back to its start as a live depth.
  const PortId from = *doc().port_by_name_and_dir(lfo1, "out", PortDir::Output);
  const PortId to = node(lfo2).ports.entries.front().id;
  ok(cmd::Connect{from, to});
  const Edge edge{from, to};
  e->builder.set_edge_amount_unrecorded(edge, 0.3f);
  e->edge_drag = EdgeDrag{true, edge, 1.0f, 0.3f};
  drain();
  e->cancel_gestures();
  EXPECT_EQ(doc().edge_amount(edge), 1.0f);
  EXPECT_EQ(only<EditorEvent::EdgeDepth>(drain()), (std::vector{EditorEvent::EdgeDepth{edge, 1.0f, false}}));
  EXPECT_FALSE(e->edge_drag.active);
}

}  // namespace
}  // namespace vesk::editor::test
