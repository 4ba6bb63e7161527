// Scenes: firing (every action a launch of the session, the document untouched), the counted
// status with the actions that named deleted blocks, capturing what plays now, the authoring
// commands with their refusals, and whether a chip shows its scene as playing or on its way.

#include <gtest/gtest.h>

#include "launch_fixture.hpp"

namespace vesk::editor {
namespace {

using Scenes = test::Performance;

// ---- Firing ----

TEST_F(Scenes, FiringAMissingOrEmptySceneIsRefusedAndQueuesNothing) {
  // With no scenes at all the error says so; once some exist (line below the two commands), it
  // lists their names in document order, and an empty scene such as "intro" is listed too.
  EXPECT_EQ(e->fire_scene("x", std::nullopt).error(), "no scene \"x\" — this patch has no scenes");
  ok(cmd::SetScene{"intro", {}});
  ok(cmd::SetScene{"drop", {on(bass)}});
  EXPECT_EQ(e->fire_scene("x", std::nullopt).error(), "no scene \"x\" — the scenes here are: intro, drop");
  EXPECT_EQ(e->fire_scene("intro", kNow).error(), "scene \"intro\" holds no actions — re-capture it");
  // The three refusals reach the caller only as the returned error, so neither a launch nor a
  // status line waits in the outbox.
  EXPECT_TRUE(e->outbox().empty());
}

TEST_F(Scenes, FiringArmsEveryActionWithItsOwnGrid) {
  // A pattern named through a shell reaches every member (the authoring commands store patterns
  // on banked blocks only; a file may still hold the shell form).
  const Launch later{LaunchTarget::of_node(lead), LaunchState::off(), LaunchQuantize::bars(2), true};
  e->builder.doc_mut().scenes.push_back(Scene{"drop", {off(bass), later, pattern(drums, "chorus")}});
  // The count is read after the direct push into the document, so the comparison at the end
  // measures the firing alone.
  const uint64_t changes = e->builder.changes();
  const TextResult answer = e->fire_scene("drop", std::nullopt);
  ASSERT_TRUE(answer.has_value());
  // Three actions give four launches: one for bass, one for lead, and two for the drums pattern,
  // which spreads to kick and hat.
  EXPECT_EQ(*answer, "scene \"drop\" (4 launches armed)");
  const auto q = take();
  // Without an override each launch keeps its action's own grid, so lead waits on 2 bars while the
  // others wait on one. The pattern index is looked up per block: "chorus" is 1 on kick but 2 on
  // hat. The extra true in lead's row follows the true that ends `later`.
  EXPECT_EQ(q.launches, (std::vector{event(bass, LaunchState::off(), kBar, LaunchAction::Off, 0, true),
                                     event(lead, LaunchState::off(), LaunchQuantize::bars(2), LaunchAction::Off, 0,
                                           true, true),
                                     event(kick, LaunchState::select("chorus"), kBar, LaunchAction::Pattern, 1, false),
                                     event(hat, LaunchState::select("chorus"), kBar, LaunchAction::Pattern, 2, false)}));
  EXPECT_EQ(q.statuses, std::vector<std::string>{"scene \"drop\" (4 launches armed)"});
  // Quantised: nothing lands until the shell says so, and the document never changes.
  EXPECT_TRUE(e->session_mutes.empty() && e->session_patterns.empty());
  EXPECT_EQ(e->builder.changes(), changes);

  ok(cmd::SetScene{"solo", {on(bass)}});
  EXPECT_EQ(*e->fire_scene("solo", std::nullopt), "scene \"solo\" (1 launch armed)");
}

TEST_F(Scenes, AnOverrideReplacesEveryGrid) {
  ok(cmd::SetScene{"drop", {off(bass), pattern(hat, "verse")}});
  // An immediate fire has nothing left to wait for, so the status gives neither a count of armed
  // launches nor a grid.
  EXPECT_EQ(*e->fire_scene("drop", kNow), "scene \"drop\"");
  EXPECT_EQ(take().launches, (std::vector{event(bass, LaunchState::off(), kNow, LaunchAction::Off, 0, true),
                                          event(hat, LaunchState::select("verse"), kNow, LaunchAction::Pattern, 1,
                                                false)}));
  // With kNow the session state is updated during the call itself, with no answer from the shell
  // needed: bass reads as muted and hat is on index 1, "verse".
  EXPECT_EQ(e->effective_muted(bass), true);
  EXPECT_EQ(e->effective_pattern(hat), 1u);

  const LaunchQuantize quarter = LaunchQuantize::grid("1/4", 1);
  // Both actions were stored with a one-bar grid. The override wins over it, and the status names
  // the override's grid in place of the armed count.
  EXPECT_EQ(*e->fire_scene("drop", quarter), "scene \"drop\" on the next 1/4");
  for (const auto& l : take().launches) EXPECT_EQ(l.quantize, quarter);

  // A scene launch is the same fire with the request's grid.
  EXPECT_EQ(*e->launch(Launch{LaunchTarget::of_scene("drop"), LaunchState::on(), kBar, false}),
            "scene \"drop\" on the next bar");
}

TEST_F(Scenes, ActionsOnDeletedBlocksAreCountedAndTheRestArms) {
  ok(cmd::SetScene{"one", {off(bass), on(lead), pattern(kick, "chorus")}});
  ok(cmd::SetScene{"two", {off(bass), pattern(lead, "chorus"), on(hat)}});
  // Removing a block leaves the scene actions that name it in place, which is why firing has to
  // count them as missed.
  ok(cmd::RemoveNode{bass});
  EXPECT_EQ(*e->fire_scene("one", kNow), "scene \"one\" — 1 action named deleted blocks and did nothing");
  EXPECT_EQ(take().launches.size(), 2u);
  // Scene "two" now misses twice, once for the deleted bass and once for lead's lost "chorus", so
  // only the hat action is left to arm.
  ok(cmd::RemovePattern{lead, "chorus"});  // a pattern no block holds any more counts the same
  EXPECT_EQ(*e->fire_scene("two", std::nullopt),
            "scene \"two\" (1 launch armed) — 2 actions named deleted blocks and did nothing");
}

TEST_F(Scenes, AllTargetsGoneIsRefusedWithNoEvent) {
  ok(cmd::SetScene{"drop", {off(bass), pattern(kick, "chorus")}});
  ok(cmd::RemoveNode{bass});
  // Only kick goes, from inside drums. Its sibling hat still holds a "chorus", but the action
  // names kick itself and does not move over to hat.
  ok(cmd::RemoveNode{kick}, drums);
  // When no action finds a target the result is an error, not a success status with a missed count
  // of 2.
  EXPECT_EQ(e->fire_scene("drop", kNow).error(),
            "scene \"drop\" names only blocks this patch no longer has — re-capture it");
  EXPECT_TRUE(e->outbox().empty());
  // Even an immediate fire must leave the session untouched when it is refused.
  EXPECT_TRUE(e->session_mutes.empty());
}

TEST_F(Scenes, TagAndSceneActionsAreNeitherArmedNorMissed) {
  // Older files may hold them; the authoring commands refuse them.
  e->builder.doc_mut().scenes.push_back(
      Scene{"old", {Launch{LaunchTarget::of_tag("t"), LaunchState::on(), kBar, false},
                    Launch{LaunchTarget::of_scene("old"), LaunchState::on(), kBar, false}, on(bass)}});
  // Of the three actions only on(bass) counts. The other two add nothing to the armed count and
  // bring no "named deleted blocks" suffix, and the action that names "old" itself does not fire
  // the scene again.
  EXPECT_EQ(*e->fire_scene("old", std::nullopt), "scene \"old\" (1 launch armed)");
  e->builder.doc_mut().scenes.push_back(
      Scene{"tags", {Launch{LaunchTarget::of_tag("t"), LaunchState::on(), kBar, false}}});
  // Skipped actions leave zero launches here, which ends in the same refusal as a scene whose
  // blocks were all deleted.
  EXPECT_EQ(e->fire_scene("tags", std::nullopt).error(),
            "scene \"tags\" names only blocks this patch no longer has — re-capture it");
}

TEST_F(Scenes, SlotsFireByPositionAndNothingPastTheEnd) {
  ok(cmd::SetScene{"a", {off(bass)}});
  ok(cmd::SetScene{"b", {off(lead)}});
  ok(cmd::SetScene{"empty", {}});
  // Slots count from zero, so 1 is the second scene, "b".
  e->fire_scene_slot(1);
  const auto q = take();
  EXPECT_EQ(q.launches, (std::vector{event(lead, LaunchState::off(), kBar, LaunchAction::Off, 0, true)}));
  EXPECT_EQ(q.statuses, std::vector<std::string>{"scene \"b\" (1 launch armed)"});
  e->fire_scene_slot(2);  // refused: shows nothing
  // Three scenes fill slots 0 to 2, so 3 is the first position past the end; it is ignored without
  // a status.
  e->fire_scene_slot(3);
  EXPECT_TRUE(e->outbox().empty());
}

TEST_F(Scenes, NamesWithQuotesReadBack) {
  // The stored name is the raw a"b. Messages escape the inner quote with a backslash, while
  // lookups such as the delete below take the raw name.
  ok(cmd::SetScene{"a\"b", {on(bass)}});
  EXPECT_EQ(*e->fire_scene("a\"b", std::nullopt), "scene \"a\\\"b\" (1 launch armed)");
  EXPECT_EQ(*e->capture_scene("say \"hi\""), "captured scene \"say \\\"hi\\\"\"");
  EXPECT_EQ(*e->delete_scene("a\"b"), "deleted scene \"a\\\"b\"");
}

// ---- Capture ----

TEST_F(Scenes, CaptureRecordsTopLevelMutesThenEveryPattern) {
  // One mute sits in the document and one in the session. Capture must see both, because it
  // records what is in effect and not just what is saved.
  e->builder.doc_mut().set_muted(lead, true);
  e->session_mutes[bass] = true;
  e->session_mutes[kick] = true;  // not top level: no mute action for it
  // Index 2 on hat is "chorus", and capture has to turn the index back into that name.
  e->session_patterns[hat] = 2;
  const size_t before = history_position();
  // The blanks around the name are trimmed before it is stored and before it is shown.
  const TextResult answer = e->capture_scene("  drop  ");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, "captured scene \"drop\"");
  EXPECT_EQ(take().statuses, std::vector<std::string>{"captured scene \"drop\""});
  ASSERT_EQ(doc().scenes.size(), 1u);
  EXPECT_EQ(doc().scenes[0].name, "drop");
  // The mutes of bass, lead and drums come first, then one pattern action for each block that has
  // patterns, including kick and hat inside drums. Bass has none, so it gets no pattern action,
  // and the session mute on kick leaves no trace.
  EXPECT_EQ(doc().scenes[0].actions,
            (std::vector{off(bass), off(lead), on(drums), pattern(lead, "1"), pattern(kick, "1"),
                         pattern(hat, "chorus")}));
  EXPECT_EQ(last_label(), "scene drop");
  // The whole capture is one history step, so a single undo removes the scene and returns to the
  // earlier position.
  ASSERT_TRUE(e->builder.undo());
  EXPECT_EQ(history_position(), before);
  EXPECT_TRUE(doc().scenes.empty());
}

TEST_F(Scenes, RecapturingKeepsThePlaceAndInsideASubgridTheMutesStayTopLevel) {
  ok(cmd::SetScene{"a", {on(bass)}});
  ok(cmd::SetScene{"b", {on(bass)}});
  // The editor now stands inside drums, yet the captured mutes must still be those of bass, lead
  // and drums, not of kick and hat.
  e->scope_path = {drums};
  e->session_mutes[lead] = true;
  ASSERT_TRUE(e->capture_scene("a").has_value());
  ASSERT_EQ(doc().scenes.size(), 2u);
  // Capturing under a name already in use replaces that scene's actions where it stands: "a" stays
  // first and the count stays at 2.
  EXPECT_EQ(doc().scenes[0].name, "a");
  EXPECT_EQ(doc().scenes[0].actions,
            (std::vector{on(bass), off(lead), on(drums), pattern(lead, "1"), pattern(kick, "1"), pattern(hat, "1")}));
  // The history entry remembers drums, the scope the user was in, although the recorded mutes
  // belong to the top level.
  EXPECT_EQ(e->builder.history().entry(history_position())->scope, drums);
}

TEST_F(Scenes, CaptureRefusals) {
  auto bare = test::editor_on(test::no_folders());
  EXPECT_EQ(bare->capture_scene("x").error(), "nothing to capture — this patch has no blocks");
  EXPECT_TRUE(bare->outbox().empty());
  EXPECT_TRUE(bare->builder.doc().scenes.empty());

  // The edit layer's refusal is both the status line and the answer.
  const size_t before = history_position();
  const TextResult refused = e->capture_scene("a/b");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "a scene name is a bare name, no path separators: \"a/b\"");
  EXPECT_EQ(take().statuses, std::vector<std::string>{refused.error()});
  EXPECT_TRUE(doc().scenes.empty());
  EXPECT_EQ(history_position(), before);
}

// ---- Authoring ----

TEST_F(Scenes, AuthoringCommandsAreUndoableAndSayWhatTheyDid) {
  struct Step {
    std::function<TextResult()> run;
    std::string text;
    // The scene names in order after this step. The steps share one editor, so each list builds on
    // the one before it.
    std::vector<std::string> names;
  };
  // Setting actions under a new name appends a scene, and a rename keeps its place. The move to 9
  // is past the end of a two-scene list, so it lands last: c, b becomes b, c.
  const std::vector<Step> steps = {
      {[&] { return e->set_scene_actions("a", {on(bass)}); }, "scene \"a\" edited", {"a"}},
      {[&] { return e->set_scene_actions(" b ", {off(bass)}); }, "scene \"b\" edited", {"a", "b"}},
      {[&] { return e->rename_scene("a", "c"); }, "renamed scene \"a\" to \"c\"", {"c", "b"}},
      {[&] { return e->move_scene("c", 9); }, "moved scene \"c\"", {"b", "c"}},
      {[&] { return e->delete_scene("b"); }, "deleted scene \"b\"", {"c"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    const size_t before = history_position();
    const TextResult answer = step.run();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, step.text);
    // Emptying the outbox at each step keeps one command's status from being counted for the next.
    const auto q = take();
    EXPECT_EQ(q.statuses, std::vector<std::string>{step.text});
    EXPECT_TRUE(q.launches.empty());
    EXPECT_EQ(q.others, 0u);  // no recompile, no launch
    std::vector<std::string> names;
    for (const Scene& s : doc().scenes) names.push_back(s.name);
    EXPECT_EQ(names, step.names);
    EXPECT_NE(history_position(), before);
  }
  // The last step deleted "b", so undoing it brings the list back from one scene to two.
  ASSERT_TRUE(e->builder.undo());
  EXPECT_EQ(doc().scenes.size(), 2u);
}

TEST_F(Scenes, AuthoringRefusalsChangeNothing) {
  ok(cmd::SetScene{"a", {on(bass)}});
  ok(cmd::SetScene{"b", {on(lead)}});
  struct Row {
    const char* what;
    std::function<TextResult()> run;
  };
  const std::vector<Row> rows = {
      {"a rename onto an existing name", [&] { return e->rename_scene("a", "b"); }},
      {"a toggle in the list",
       [&] { return e->set_scene_actions("a", {Launch{LaunchTarget::of_node(bass), LaunchState::toggle(), kBar, false}}); }},
      {"the root as target", [&] { return e->set_scene_actions("c", {on(kRootId)}); }},
      {"a scene the patch does not hold", [&] { return e->delete_scene("zz"); }},
  };
  // This is a copy, not a reference, so it still shows the old scenes if a refused command were to
  // change the document.
  const Document was = doc();
  const size_t before = history_position();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const TextResult answer = row.run();
    ASSERT_FALSE(answer.has_value());
    // A refused authoring command both returns its error and queues the same text as its one
    // status, unlike a refused fire, which queues nothing.
    EXPECT_EQ(take().statuses, std::vector<std::string>{answer.error()});
    EXPECT_EQ(doc().scenes, was.scenes);
    EXPECT_EQ(history_position(), before);
  }
  EXPECT_EQ(e->rename_scene("a", "b").error(), "this patch already has a scene named \"b\"");
}

// ---- The chips ----

TEST_F(Scenes, ActiveMeansEveryActionPlaysNow) {
  // The pattern action names the drums shell, so it holds only when kick and hat both play
  // "chorus".
  const Scene scene{"s", {off(bass), on(lead), pattern(drums, "chorus")}};
  EXPECT_FALSE(e->scene_is_active(scene));
  e->session_mutes[bass] = true;
  // On kick "chorus" is index 1; on hat it is index 2, set further down.
  e->session_patterns[kick] = 1;
  EXPECT_FALSE(e->scene_is_active(scene));  // hat still plays "1"
  e->session_patterns[hat] = 2;
  EXPECT_TRUE(e->scene_is_active(scene));
  // A mute in the document counts as much as one in the session: lead no longer plays, so the
  // on(lead) action fails.
  e->builder.doc_mut().set_muted(lead, true);
  EXPECT_FALSE(e->scene_is_active(scene));

  const Launch toggle{LaunchTarget::of_node(bass), LaunchState::toggle(), kBar, false};
  // A toggle names no state to compare with. An empty scene is not active either, although no
  // action of it fails.
  EXPECT_FALSE(e->scene_is_active(Scene{"t", {toggle}}));
  EXPECT_FALSE(e->scene_is_active(Scene{"empty", {}}));
  // A missing block matches neither off nor on, so a scene that names only deleted blocks can't
  // light up as playing.
  EXPECT_FALSE(e->scene_is_active(Scene{"gone", {off(NodeId{40, 0})}}));
  EXPECT_FALSE(e->scene_is_active(Scene{"gone", {on(NodeId{40, 0})}}));
  EXPECT_FALSE(e->scene_is_active(Scene{"tag", {Launch{LaunchTarget::of_tag("t"), LaunchState::on(), kBar, false}}}));
  // Bass holds no "chorus", so the action applies to no block, and that counts as not playing.
  EXPECT_FALSE(e->scene_is_active(Scene{"nobody", {pattern(bass, "chorus")}}));
}

TEST_F(Scenes, PendingMeansAnActionIsArmedTheWayTheSceneWantsIt) {
  const Launch toggle{LaunchTarget::of_node(bass), LaunchState::toggle(), kBar, false};
  struct Row {
    const char* what;
    Scene scene;
    // Mute changes still waiting: true will mute the block and false will unmute it, so off(bass)
    // matches {bass, true}.
    std::map<NodeId, bool> mutes;
    // Pattern indexes still waiting, by block. "chorus" on hat is 2, so {hat, 2} matches the drums
    // action and {hat, 1}, its "verse", does not. One member is enough here, while an active scene
    // needs all of them.
    std::map<NodeId, uint32_t> patterns;
    bool pending;
  };
  const std::vector<Row> rows = {
      {"off waits for a mute", Scene{"s", {off(bass)}}, {{bass, true}}, {}, true},
      {"off ignores a waiting unmute", Scene{"s", {off(bass)}}, {{bass, false}}, {}, false},
      {"on waits for an unmute", Scene{"s", {on(bass)}}, {{bass, false}}, {}, true},
      {"on ignores a waiting mute", Scene{"s", {on(bass)}}, {{bass, true}}, {}, false},
      {"a toggle waits either way", Scene{"s", {toggle}}, {{bass, false}}, {}, true},
      {"nothing armed", Scene{"s", {off(bass), toggle}}, {{lead, true}}, {}, false},
      {"one member's slot", Scene{"s", {pattern(drums, "chorus")}}, {}, {{hat, 2}}, true},
      {"another slot", Scene{"s", {pattern(drums, "chorus")}}, {}, {{hat, 1}}, false},
      {"a tag", Scene{"s", {Launch{LaunchTarget::of_tag("t"), LaunchState::off(), kBar, false}}}, {}, {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each call replaces the earlier set. Otherwise the bass entry of the toggle row would still
    // be waiting in the "nothing armed" row and turn it pending.
    e->set_pending_mutes(row.mutes);
    e->set_pending_patterns(row.patterns);
    EXPECT_EQ(e->scene_is_pending(row.scene), row.pending);
  }
}

}  // namespace
}  // namespace vesk::editor
