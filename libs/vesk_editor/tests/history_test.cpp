// Undo and redo with what they announce to the running plan, the agent's two entry points, and
// the strip's cells.

#include <gtest/gtest.h>

#include "value_fixture.hpp"

namespace vesk::editor::test {
namespace {

// Edits a small document through one editor and checks what undo, redo and the agent's calls put
// in the outbox and what state they leave behind. A test usually makes its edit, drains the outbox
// to throw away what the edit itself announced, then undoes or redoes and compares the next drain
// with the events wanted. Labels and ops come from the history entry at the current position, so
// they have to be read before an undo moves that position.
struct Moves : Values {
  std::string label_at_current() const { return e->builder.history().entry(history_position())->label; }
  Camera camera() const { return Camera{e->pan, e->zoom}; }
};

TEST_F(Moves, NothingToUndoOrRedoSaysOnlyThat) {
  auto fresh = editor_on(no_folders());
  fresh->undo();
  // take_outbox also empties the outbox, so the redo below is judged on its own event and not on
  // this line too.
  EXPECT_EQ(statuses(fresh->take_outbox()), std::vector<std::string>{"nothing to undo"});
  fresh->redo();
  const auto events = fresh->take_outbox();
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(statuses(events), std::vector<std::string>{"nothing to redo"});
}

TEST_F(Moves, AKnobUndoneSendsTheOldValueAndRedoTheNewOne) {
  const ParamRef knob = plain(bass);
  put(knob, 0.2f);
  // A second entry on the same knob: undoing it must give 0.2, the value of the first put, and not
  // the value the knob had before both.
  put(knob, 0.7f);
  // Read while 0.7 is still the current entry; after the undo the same call would name another
  // one.
  const std::string label = label_at_current();
  drain();
  e->undo();
  auto events = drain();
  EXPECT_EQ(only<EditorEvent::ParamValue>(events), std::vector{param_value(knob, 0.2f)});
  EXPECT_EQ(statuses(events), std::vector{"undid " + label});
  EXPECT_EQ(recompiles(events), 0u);
  e->redo();
  events = drain();
  EXPECT_EQ(only<EditorEvent::ParamValue>(events), std::vector{param_value(knob, 0.7f)});
  EXPECT_EQ(statuses(events), std::vector{"redid " + label});
}

TEST_F(Moves, StructureRecompilesOnceAndSettingsJoinIt) {
  const PortId from = *doc().port_by_name_and_dir(lfo1, "out", PortDir::Output);
  const PortId to = node(bass).ports.entries.front().id;
  ok(cmd::Connect{from, to});
  ok(cmd::Disconnect{Edge{from, to}});
  drain();
  e->undo();  // the cable comes back
  auto events = drain();
  EXPECT_EQ(recompiles(events), 1u);
  EXPECT_EQ(events.size(), 2u);  // and the status line

  // One transaction: a setting and two ordinary knobs.
  const ParamRef sync = setting(lfo1), a = plain(lfo2), b = plain(lfo3);
  const auto done = e->builder.transact(Author::human(), "three", [&](GraphBuilder& g) -> ApplyResult {
    ApplyResult r = g.apply(cmd::SetParam{sync, 1.0f});
    if (r.has_value()) r = g.apply(cmd::SetParam{a, 0.3f});
    if (r.has_value()) r = g.apply(cmd::SetParam{b, 0.4f});
    return r;
  });
  ASSERT_TRUE(done.has_value());
  const float a_before = value(a);
  drain();
  e->undo();
  events = drain();
  EXPECT_EQ(recompiles(events), 1u);
  // Three parameters go back but two values are sent: the setting is carried by the single
  // recompile, while the ordinary knobs still get their own events.
  EXPECT_EQ(only<EditorEvent::ParamValue>(events).size(), 2u);
  EXPECT_NE(value(a), a_before);
  EXPECT_EQ(statuses(events), std::vector<std::string>{"undid three"});
}

TEST_F(Moves, UndoGoesToTheGridTheEditWasMadeIn) {
  const ParamRef inside = plain(kick);
  ok(cmd::SetParam{inside, 0.5f}, drums);
  drain();
  e->undo();
  EXPECT_EQ(e->scope_path, std::vector{drums});
  drain();
  e->redo();
  EXPECT_EQ(e->scope_path, std::vector{drums});

  // A top-level edit undone from inside returns with the top camera.
  e->ascend_to(0);
  e->zoom = 0.8f;
  e->pan = {5.0f, 6.0f};
  // Taken before entering the subgrid; the undo below has to bring back exactly zoom 0.8 and pan
  // {5, 6}.
  const Camera top = camera();
  put(plain(bass), 0.4f);
  e->enter_subgrid(drums);
  e->selection.set_nodes(std::vector{kick, hat});
  e->undo();
  EXPECT_TRUE(e->scope_path.empty());
  EXPECT_EQ(camera(), top);
  EXPECT_TRUE(e->selection.empty());
}

TEST_F(Moves, UndoneMutesAndPatternsOverrideWhatWaits) {
  ok(cmd::SetMuted{bass, true});
  ok(cmd::SelectPattern{lead, "chorus"});
  e->set_pending_mutes({{bass, false}});
  // Launches are left waiting for both blocks. Undoing the pattern sends lead back to index 0, so
  // the waiting index 1 has to leave the pending table, or it could still land on top of the
  // undone state.
  e->set_pending_patterns({{lead, 1}});
  drain();
  e->undo();  // the pattern
  auto events = drain();
  EXPECT_EQ(only<EditorEvent::PatternSelected>(events), (std::vector{EditorEvent::PatternSelected{lead, 0}}));
  EXPECT_FALSE(e->pending_patterns.contains(lead));
  e->undo();  // the mute
  events = drain();
  EXPECT_EQ(only<EditorEvent::LaunchMute>(events),
            (std::vector{EditorEvent::LaunchMute{LaunchQuantize::immediate(), bass, false}}));
  EXPECT_FALSE(e->pending_mutes.contains(bass));
  EXPECT_EQ(e->effective_muted(bass), false);
}

TEST_F(Moves, AgentEditsAnnounceTheirEffectsAndDeletionsClearTheSelection) {
  e->selection.set_nodes(std::vector{bass, lfo1});
  ok(cmd::SetPosition{bass, Pos{4, 4}});
  // The edit is already in the document; its recorded ops are handed over below as if the agent
  // had made it, after a drain so that only that call's events are counted.
  const std::vector<DocOp> moved = e->builder.history().entry(history_position())->ops;
  drain();
  e->external_edit_landed(moved);
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(e->selection.size(), 2u);

  const ParamRef knob = plain(lfo1);
  // The drag is on lfo1, which outlives the removal of bass and is selected too. Still, the drag
  // must have ended and the whole selection be empty afterwards, not just the part that named
  // bass.
  e->set_value(ValueTarget::knob(knob), ValueMode::drag(false), 0.6f);
  ok(cmd::RemoveNode{bass});
  const std::vector<DocOp> removed = e->builder.history().entry(history_position())->ops;
  drain();
  e->external_edit_landed(removed);
  const auto events = drain();
  EXPECT_EQ(recompiles(events), 1u);
  EXPECT_TRUE(statuses(events).empty());
  EXPECT_TRUE(e->selection.empty());
  EXPECT_FALSE(e->knob_drag.active);
}

TEST_F(Moves, AReplacedDocumentIsAdoptedWithTheGivenStatus) {
  e->enter_subgrid(drums);
  e->selection.set_nodes(std::vector{kick});
  put(plain(bass), 0.1f);
  ASSERT_TRUE(e->dirty());
  drain();
  GraphBuilder other(registry());
  ASSERT_TRUE(other.add("sine_osc").has_value());
  PatchMeta meta;
  meta.patch_id = "0f0e0d0c-0b0a-0908-0706-050403020100";
  const uint64_t epoch = e->history_epoch;
  // The builder is moved in and must not be used afterwards, while meta is still read below for
  // comparison.
  e->external_document_replaced(std::move(other), meta, std::filesystem::path("/tmp/agent"), "the agent opened a patch");
  const auto events = drain();
  EXPECT_EQ(recompiles(events), 1u);
  EXPECT_EQ(statuses(events).back(), "the agent opened a patch");
  EXPECT_EQ(doc().nodes.size(), 2u);  // the root and the oscillator
  EXPECT_FALSE(e->dirty());
  EXPECT_EQ(e->document_dir, std::filesystem::path("/tmp/agent"));
  EXPECT_EQ(e->document_meta.patch_id, meta.patch_id);
  EXPECT_TRUE(e->scope_path.empty());
  EXPECT_TRUE(e->selection.empty());
  EXPECT_TRUE(e->recents.entries.empty());
  EXPECT_EQ(e->history_epoch, epoch + 1) << "history positions of the old tree name nothing now";
}

TEST_F(Moves, StripCellsShowTheLoudestOutputAndApplyTheMacroRow) {
  std::optional<GaugesCellView> shown;
  const auto draw = [&](const GaugesCellView& v) { shown = v; };
  e->gauges_cell(Rect{0, 0, 50, 20}, 1, draw);
  ASSERT_TRUE(shown.has_value());
  EXPECT_FALSE(shown->loudest.has_value());
  const NodeId p1{1, 0}, p2{2, 0}, p3{3, 0};
  // p2 and p3 tie at 0.6; the earlier of them is reported.
  e->output_levels = {{p1, {0.2f, 0, 0}}, {p2, {0.6f, 0, 0}}, {p3, {0.6f, 0, 0}}};
  e->gauges_cell(Rect{0, 0, 50, 20}, 1, draw);
  ASSERT_TRUE(shown->loudest.has_value());
  EXPECT_EQ(shown->loudest->first, p2);

  shell::OutputRig first;
  first.devices = {"a", "b"};
  e->set_output_rig(first);
  shell::OutputRig second;
  second.devices = {"c"};
  e->set_output_rig(second);
  EXPECT_EQ(e->output_rig, second);

  ok(cmd::AssignMorph{uint8_t{3}});
  drain();
  MacroRowView seen;
  e->macro_row(Rect{}, 200, 30, [&](const MacroRowView& v) {
    seen = v;
    // The macro index counts from 0 and the text from 1, so index 1 at 0.4 is called macro 2 at
    // 40%. The answer's text becomes the status line; the second answer below has none and adds no
    // line.
    return MacroRowAnswer{MacroRowAnswer::Moved{1, 0.4f, false}, std::string("macro 2 at 40%")};
  });
  EXPECT_EQ(seen.morph, kMorphAssigned | (3u << kMorphSlotShift));
  e->macro_row(Rect{}, 200, 30, [&](const MacroRowView&) {
    return MacroRowAnswer{MacroRowAnswer::Moved{1, 0.5f, true}, std::nullopt};
  });
  const auto events = drain();
  EXPECT_EQ(only<EditorEvent::MacroValue>(events),
            (std::vector{EditorEvent::MacroValue{1, 0.4f, false}, EditorEvent::MacroValue{1, 0.5f, true}}));
  EXPECT_EQ(statuses(events), std::vector<std::string>{"macro 2 at 40%"});
  EXPECT_EQ(e->macros->get(1), 0.5f);
}

}  // namespace
}  // namespace vesk::editor::test
