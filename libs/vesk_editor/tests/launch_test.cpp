// Launches: the effective state over the session overlay, one launch request resolved into per-
// block events and a status line, the mute quantise ring and its strip cell, the shell's mirror
// and landings, and the one place the overlay reaches the document before a lane edit.

#include <gtest/gtest.h>

#include "launch_fixture.hpp"

namespace vesk::editor {
namespace {

using Launches = test::Performance;
using Pairs = std::vector<std::pair<NodeId, std::string>>;

// An overlay entry wins by being present, not by being true: an entry of false unmutes a block the
// document mutes. Without an entry the document's own flag is the answer.
TEST_F(Launches, EffectiveStateIsTheOverlayEntryElseTheDocument) {
  e->builder.doc_mut().set_muted(bass, true);
  EXPECT_EQ(e->effective_muted(bass), true);
  EXPECT_EQ(e->effective_muted(lead), false);
  // Both entries contradict the document, in opposite directions. A reader that merely combined
  // the two flags with "or" would still report bass as muted here and fail.
  e->session_mutes[bass] = false;
  e->session_mutes[lead] = true;
  EXPECT_EQ(e->effective_muted(bass), false);
  EXPECT_EQ(e->effective_muted(lead), true);

  // The fixture leaves lead playing "1", which is slot 0, so this reads the document before the
  // overlay gets an entry.
  EXPECT_EQ(e->effective_pattern(lead), 0u);
  e->session_patterns[lead] = 1;
  EXPECT_EQ(e->effective_pattern(lead), 1u);
  // Only a banked block plays a pattern, whatever the overlay says.
  e->session_patterns[bass] = 3;
  EXPECT_EQ(e->effective_pattern(bass), std::nullopt);
  EXPECT_EQ(e->effective_pattern(drums), std::nullopt);

  // Entries outlive their blocks; the readers check the block first.
  const NodeId gone = lead;
  ok(cmd::RemoveNode{gone});
  EXPECT_EQ(e->effective_muted(gone), std::nullopt);
  EXPECT_EQ(e->effective_pattern(gone), std::nullopt);
  // These two lists give the raw overlay, so the entries of the removed block are still in them,
  // unlike in the effective readers above.
  EXPECT_EQ(e->session_mute_states(), (std::vector<std::pair<NodeId, bool>>{{bass, false}, {gone, true}}));
  EXPECT_EQ(e->session_pattern_states(), (std::vector<std::pair<NodeId, uint32_t>>{{bass, 3}, {gone, 1}}));
  // Empty for two different reasons: bass is muted in the document but its entry says false, and
  // the other entry says true but its block is gone.
  EXPECT_EQ(e->muted_now(), Pairs{});
}

TEST_F(Launches, MutedNowListsTheBlocksPlayingMutedInIdOrder) {
  EXPECT_EQ(e->muted_now(), Pairs{});
  e->builder.doc_mut().set_muted(hat, true);
  e->builder.doc_mut().set_muted(lead, true);
  // bass is muted last yet is listed first below, so the order comes from the ids and not from the
  // order of the writes.
  e->session_mutes[bass] = true;
  e->session_mutes[lead] = false;  // the overlay brings it back
  // bass is here through the overlay alone and hat through the document alone. lead is muted in
  // the document and drops out because its entry says false.
  EXPECT_EQ(e->muted_now(), (Pairs{{bass, "bass"}, {hat, "hat"}}));
}

// ---- One launch ----

struct Refusal {
  const char* what;
  // Takes the fixture because some rows need the id of a block it built, such as t.drums.
  std::function<Launch(const test::Performance&)> request;
  std::string text;
};

// The rows run against one editor, and nothing is drained or cleared between them, so a refusal
// that left an event or an overlay entry behind would fail its own row. The immediate rows matter
// most for the overlay check, as an accepted immediate launch writes there at once.
TEST_F(Launches, RefusalsAnswerTheirTextAndQueueNothing) {
  const std::vector<Refusal> rows = {
      {"a tag", [](auto&) { return Launch{LaunchTarget::of_tag("verse"), LaunchState::on(), kBar, false}; },
       "nothing consumes a tag launch — name a node or a scene"},
      {"a missing block", [](auto&) { return node_launch(NodeId{7, 0}, LaunchState::off(), kNow); },
       "no node 7:0 in this patch"},
      {"a pattern no member holds",
       [](auto& t) { return node_launch(t.drums, LaunchState::select("bridge"), kBar); },
       "no pattern \"bridge\" on Drums"},
      {"a pattern on a block without a bank",
       [](auto& t) { return node_launch(t.bass, LaunchState::select("chorus"), kNow); },
       "no pattern \"chorus\" on bass"},
      {"a typed name with quotes", [](auto& t) { return node_launch(t.lead, LaunchState::select("a\"b"), kNow); },
       "no pattern \"a\\\"b\" on lead"},
      {"a missing scene", [](auto&) { return Launch{LaunchTarget::of_scene("x"), LaunchState::on(), kNow, false}; },
       "no scene \"x\" — this patch has no scenes"},
  };
  for (const Refusal& row : rows) {
    SCOPED_TRACE(row.what);
    const TextResult answer = e->launch(row.request(*this));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), row.text);
    EXPECT_TRUE(e->outbox().empty());
    EXPECT_TRUE(e->session_mutes.empty() && e->session_patterns.empty());
  }
}

TEST_F(Launches, AQuantisedMuteWaitsForItsLanding) {
  const TextResult answer = e->launch(node_launch(bass, LaunchState::off(), kBar));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, "bass mutes on the next bar");
  const auto q = take();
  // The event carries the state the block will land in, muted, while the overlay still says
  // otherwise. The pattern slot is 0 for a mute launch.
  EXPECT_EQ(q.launches, (std::vector{event(bass, LaunchState::off(), kBar, LaunchAction::Off, 0, true)}));
  EXPECT_EQ(q.statuses, std::vector<std::string>{"bass mutes on the next bar"});
  EXPECT_EQ(q.others, 0u);
  EXPECT_EQ(e->effective_muted(bass), false);  // nothing landed yet

  // The landing is what writes the overlay for a quantised launch. Its flag is the mute state
  // reached, so true means muted.
  e->launch_landed(bass, true);
  EXPECT_EQ(e->effective_muted(bass), true);

  EXPECT_EQ(*e->launch(node_launch(bass, LaunchState::on(), LaunchQuantize::bars(2))), "bass comes back on the next 2 bars");
  EXPECT_EQ(take().launches,
            (std::vector{event(bass, LaunchState::on(), LaunchQuantize::bars(2), LaunchAction::On, 0, false)}));
}

TEST_F(Launches, AnImmediateMuteChangesTheOverlayAtOnce) {
  // Spelled out because node_launch always passes false for the last field, from the top. The
  // event expected below must carry that true through as its own last value.
  const Launch request{LaunchTarget::of_node(bass), LaunchState::off(), kNow, true};
  EXPECT_EQ(*e->launch(request), "muted bass");
  EXPECT_EQ(e->effective_muted(bass), true);
  EXPECT_FALSE(node(bass).muted);  // the document is untouched
  EXPECT_EQ(take().launches, (std::vector{event(bass, LaunchState::off(), kNow, LaunchAction::Off, 0, true, true)}));
  EXPECT_EQ(*e->launch(node_launch(bass, LaunchState::on(), kNow)), "unmuted bass");
  EXPECT_EQ(e->effective_muted(bass), false);
  // A session launch opens no transaction and leaves the patch counted as saved, which the
  // fixture's constructor made it.
  EXPECT_FALSE(e->builder.open_transaction());
  EXPECT_FALSE(e->dirty());
}

TEST_F(Launches, AToggleResolvesAgainstTheEffectiveState) {
  // Muted in the document, playing in the session: the toggle mutes it.
  e->builder.doc_mut().set_muted(bass, true);
  // Resolved against the document, the toggle would unmute bass. Resolved against this entry it
  // mutes it, and the event keeps the toggle state beside the resolved flag.
  e->session_mutes[bass] = false;
  EXPECT_EQ(*e->launch(node_launch(bass, LaunchState::toggle(), kNow)), "muted bass");
  EXPECT_EQ(take().launches,
            (std::vector{event(bass, LaunchState::toggle(), kNow, LaunchAction::Toggle, 0, true)}));
  EXPECT_EQ(e->session_mutes.at(bass), true);
  // And back, quantised: the flag carries the value it will land with.
  EXPECT_EQ(*e->launch(node_launch(bass, LaunchState::toggle(), kBar)), "bass comes back on the next bar");
  EXPECT_EQ(take().launches, (std::vector{event(bass, LaunchState::toggle(), kBar, LaunchAction::Toggle, 0, false)}));
}

TEST_F(Launches, APatternOnAShellArmsEveryMemberWithItsOwnSlot) {
  const LaunchQuantize two = LaunchQuantize::bars(2);
  // The shell is the target but gets no event of its own. The launch becomes one event per member
  // that holds the name, while the status line is queued once for the shell.
  const TextResult answer = e->launch(node_launch(drums, LaunchState::select("chorus"), two));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, "Drums → pattern chorus on the next 2 bars");
  const auto q = take();
  // kick holds "chorus" at slot 1, hat at slot 2: each event carries its member's slot.
  EXPECT_EQ(q.launches, (std::vector{event(kick, LaunchState::select("chorus"), two, LaunchAction::Pattern, 1, false),
                                     event(hat, LaunchState::select("chorus"), two, LaunchAction::Pattern, 2, false)}));
  EXPECT_EQ(q.statuses, std::vector<std::string>{"Drums → pattern chorus on the next 2 bars"});
  EXPECT_TRUE(e->session_patterns.empty());

  // A landing names one block and its slot, so kick moves to slot 1 while hat stays on slot 0
  // until its own landing.
  e->pattern_landed(kick, 1);
  EXPECT_EQ(e->effective_pattern(kick), 1u);
  EXPECT_EQ(e->effective_pattern(hat), 0u);
}

TEST_F(Launches, AnImmediatePatternSetsTheOverlayAndLeavesTheDocument) {
  EXPECT_EQ(*e->launch(node_launch(hat, LaunchState::select("verse"), kNow)), "hat → pattern verse");
  EXPECT_EQ(take().launches,
            (std::vector{event(hat, LaunchState::select("verse"), kNow, LaunchAction::Pattern, 1, false)}));
  EXPECT_EQ(e->effective_pattern(hat), 1u);
  // Slot 0 is still "1": the session plays "verse" from slot 1 while the document keeps its
  // selection.
  EXPECT_EQ(node(hat).pattern, 0u);
  EXPECT_FALSE(e->dirty());
}

// ---- The mute quantise ----

TEST_F(Launches, CyclingTheMuteQuantiseStepsItsRing) {
  struct Step {
    LaunchQuantize from;
    LaunchQuantize to;
    const char* status;
  };
  // The ring runs now, 1 bar, 2 bars, 4 bars and back to now. A value outside it, such as 3 bars
  // or a grid division, has no next step and goes to now.
  const std::vector<Step> rows = {
      {kNow, kBar, "mute takes effect on the next bar"},
      {kBar, LaunchQuantize::bars(2), "mute takes effect on the next 2 bars"},
      {LaunchQuantize::bars(2), LaunchQuantize::bars(4), "mute takes effect on the next 4 bars"},
      {LaunchQuantize::bars(4), kNow, "mute takes effect now"},
      {LaunchQuantize::bars(3), kNow, "mute takes effect now"},
      {LaunchQuantize::grid("1/4", 1), kNow, "mute takes effect now"},
      {LaunchQuantize::grid("1/8", 2), kNow, "mute takes effect now"},
  };
  for (const Step& row : rows) {
    SCOPED_TRACE(row.from.debug());
    // Each row sets its own start, so no row depends on the one before. Setting must queue no
    // status, since exactly one is expected after the cycle.
    e->set_launch_quantize(row.from);
    e->cycle_launch_quantize();
    EXPECT_EQ(e->launch_quantize, row.to);
    EXPECT_EQ(take().statuses, std::vector<std::string>{row.status});
  }
}

TEST_F(Launches, TheStripCellShowsOnlyWhileAQuantiseIsChosenAndItsAnswerApplies) {
  std::vector<LaunchCellView> drawn;
  LaunchCellAnswer answer;
  // The callback captures answer by reference, so changing that variable later changes what the
  // next draw returns. Left as constructed, it asks for no change.
  const LaunchCellDraw draw = [&](const LaunchCellView& view) {
    drawn.push_back(view);
    return answer;
  };
  // The quantise is still immediate here, so the callback is not called at all.
  e->launch_cell(draw);
  EXPECT_TRUE(drawn.empty());

  e->cycle_launch_quantize();
  // Discards the status queued by the cycle, so the later check for an empty outbox speaks for the
  // cell alone.
  take();
  e->set_pending_mutes({{bass, true}, {lead, false}});
  e->beats_per_bar = 3.0f;
  e->launch_cell(draw);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].quantize.spell(), "bar");
  // The count takes in every pending entry whichever way it goes: one block about to mute and one
  // about to come back make 2.
  EXPECT_EQ(drawn[0].waiting, 2u);
  EXPECT_EQ(drawn[0].beats_per_bar, 3.0f);
  EXPECT_TRUE(e->outbox().empty());  // no answer, no change

  answer = {LaunchQuantize::grid("1/4", 1), "mute takes effect on the next 1/4"};
  e->launch_cell(draw);
  EXPECT_EQ(e->launch_quantize, LaunchQuantize::grid("1/4", 1));
  EXPECT_EQ(take().statuses, std::vector<std::string>{"mute takes effect on the next 1/4"});
}

TEST_F(Launches, TheShellsMirrorReplacesWholeMaps) {
  e->set_pending_mutes({{bass, true}, {lead, false}});
  e->set_pending_patterns({{kick, 1}});
  // The second call replaces the first map instead of merging into it, so bass and lead vanish.
  // Likewise an empty map clears the pending patterns.
  e->set_pending_mutes({{hat, true}});
  e->set_pending_patterns({});
  EXPECT_EQ(e->pending_mutes, (std::map<NodeId, bool>{{hat, true}}));
  EXPECT_TRUE(e->pending_patterns.empty());
  EXPECT_TRUE(e->outbox().empty());
}

// ---- Before a lane edit ----

TEST_F(Launches, AligningSelectsTheSessionPatternAsItsOwnUndoEntry) {
  // Slot 2 of hat's bank is "chorus", while the document still selects "1" at slot 0.
  e->session_patterns[hat] = 2;
  const size_t before = history_position();
  e->align_session_pattern(hat);
  EXPECT_EQ(node(hat).pattern_name, "chorus");
  EXPECT_EQ(node(hat).pattern, 2u);
  // Once the document selects the pattern, the entry has done its work and is removed.
  EXPECT_FALSE(e->session_patterns.contains(hat));
  EXPECT_NE(history_position(), before);
  EXPECT_EQ(last_label(), "pattern chorus");
  EXPECT_EQ(e->builder.history().entry(history_position())->scope, drums);  // in the owner's grid
  EXPECT_TRUE(e->outbox().empty());
  // A single undo brings "1" back, so the selection was recorded as one step.
  ASSERT_TRUE(e->builder.undo());
  EXPECT_EQ(node(hat).pattern_name, "1");
}

TEST_F(Launches, AligningLeavesTheDocumentWhenThereIsNothingToFollow) {
  // Taken once and compared at the end, so a document change in any of the cases between would
  // show.
  const uint64_t changes = e->builder.changes();
  // No entry; an entry for a deleted block stays for its readers to skip.
  e->align_session_pattern(lead);
  e->session_patterns[NodeId{40, 0}] = 1;
  e->align_session_pattern(NodeId{40, 0});
  EXPECT_TRUE(e->session_patterns.contains(NodeId{40, 0}));
  // Already playing it, or no bank at all: the entry goes, no edit.
  e->session_patterns[lead] = 0;
  e->align_session_pattern(lead);
  e->session_patterns[bass] = 1;
  e->align_session_pattern(bass);
  EXPECT_FALSE(e->session_patterns.contains(lead) || e->session_patterns.contains(bass));
  // A slot the bank does not hold: the entry stays and nothing is said.
  e->session_patterns[kick] = 6;
  // kick's bank ends at slot 1, so slot 6 names no pattern that could be selected.
  e->align_session_pattern(kick);
  EXPECT_EQ(e->session_patterns.at(kick), 6u);
  EXPECT_EQ(e->builder.changes(), changes);
  EXPECT_TRUE(e->outbox().empty());
}

}  // namespace
}  // namespace vesk::editor
