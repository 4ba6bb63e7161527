// The service as built, and its transactions: one entry per agent edit, author "agent:mcp", the
// request as provenance; a refusal leaves nothing behind; the host's release reports what moved.

#include <gtest/gtest.h>

#include "agent_rig.hpp"
#include "vesk_agent/texts.hpp"

namespace vesk::agent {
namespace {

using testing::AgentRig;

// The host in the rig has no transport of its own, so the clock checked here is the service's
// offline one: 120 BPM in 4/4 and already playing.
TEST(GridServiceOn, StartsWithAnEmptyJournalADefaultViewAndTheOfflineTransport) {
  AgentRig rig;
  const GridService& s = *rig.service;
  EXPECT_EQ(s.journal.next_seq, 0u);
  EXPECT_TRUE(s.journal.entries.empty());
  EXPECT_FALSE(s.journal.recording);
  EXPECT_FALSE(s.journal.replaying);
  EXPECT_FALSE(s.current_request().has_value());
  EXPECT_EQ(s.session.camera.zoom, 1.0f);
  EXPECT_TRUE(s.session.scopes.empty());
  EXPECT_TRUE(s.session.modulation_wires);
  EXPECT_EQ(s.offline_transport().bpm(), 120.0f);
  EXPECT_EQ(s.offline_transport().time_signature(), (TimeSignature{4, 4}));
  EXPECT_TRUE(s.offline_transport().playing());
  for (float m : s.offline_macros) EXPECT_EQ(m, 0.0f);
}

// Getters answer null or an empty optional, setters answer false, and the callback forms answer
// false without calling back. Callers have to check each answer before using a facility.
TEST(HeadlessHost, HasNoFacilitiesAndTakesNothing) {
  AgentRig rig;
  HeadlessHost& h = *rig.host;
  EXPECT_EQ(h.gesture_deck(), nullptr);
  EXPECT_EQ(h.transport(), nullptr);
  EXPECT_EQ(h.macros(), nullptr);
  EXPECT_EQ(h.link(), nullptr);
  EXPECT_EQ(h.osc(), nullptr);
  EXPECT_FALSE(h.record_arm().has_value());
  EXPECT_FALSE(h.launch_quantize().has_value());
  EXPECT_FALSE(h.set_record_arm(RecordArmSetting{}));
  EXPECT_FALSE(h.set_launch_quantize(LaunchQuantize::immediate()));
  EXPECT_FALSE(h.macro_turned(0, 0.5f));
  // Both callbacks below set this one flag, so a single check after them shows that neither ran.
  bool ran = false;
  EXPECT_FALSE(h.with_bindings([&](midi::ActiveBindings&) { ran = true; }));
  EXPECT_FALSE(h.with_editor([&](editor::Editor&) { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(h.document_dir().has_value());
}

TEST(AgentTransaction, IsOneEntryByTheAgentWithTheRequestAsProvenance) {
  AgentRig rig;
  const NodeId vca = rig.add("vca", "amp");
  // Read after the setup, because adding and naming the block moves the history too.
  const size_t before = rig.position();
  rig.service->set_current_request(JsonText{R"({"rename_node":{"name":"level","node":"1:0"}})"});
  ASSERT_TRUE(rig.service->rename_node(vca.text(), "level"));
  // Cleared before the entry is read, so the request text compared below has to be held by the
  // entry itself.
  rig.service->clear_current_request();
  const TransactionRecord* e = rig.entry();
  ASSERT_NE(e, nullptr);
  EXPECT_NE(rig.position(), before);
  EXPECT_EQ(author_str(e->author), "agent:mcp");
  EXPECT_EQ(e->label, "rename amp \u2192 level");
  ASSERT_TRUE(e->provenance.has_value());
  EXPECT_EQ(e->provenance->text, R"({"rename_node":{"name":"level","node":"1:0"}})");
  // One undo gives the document back as it was.
  ASSERT_TRUE(rig.undo());
  EXPECT_EQ(rig.doc().node(vca)->name, "amp");
}

// Provenance is optional on an entry. With no request set the rename still lands, and the field
// stays unset instead of holding an empty text.
TEST(AgentTransaction, WithoutACurrentRequestCarriesNoProvenance) {
  AgentRig rig;
  const NodeId vca = rig.add("vca");
  ASSERT_TRUE(rig.service->rename_node(vca.text(), "level"));
  ASSERT_NE(rig.entry(), nullptr);
  EXPECT_FALSE(rig.entry()->provenance.has_value());
}

// The callback's error return is what makes the transaction fail. By then two commands have
// changed the document, so the refusal has to take both back as well as skip the third.
TEST(AgentTransaction, ARefusalAfterAppliedCommandsLeavesTheDocumentByteForByte) {
  AgentRig rig;
  const NodeId vca = rig.add("vca", "amp");
  const std::string before = rig.text();
  const size_t position = rig.position();
  // Building the rig's block produced reports of its own, so the later check compares counts and
  // does not expect zero.
  const size_t reports = rig.host->landed().size();
  auto r = rig.service->transact("two then a refusal", [&](GraphBuilder& b) -> EditDone {
    if (auto a = b.add_node_at(kRootId, "lfo", Pos{3, 3}); !a) return dorvek::unexpected(a.error());
    if (auto a = b.apply(cmd::Rename{vca, "renamed"}); !a) return dorvek::unexpected(a.error());
    // No node has index 99, so this removal fails after the add and the rename have gone through.
    if (auto a = b.apply(cmd::RemoveNode{NodeId{99, 0}}); !a) return dorvek::unexpected(a.error());
    return dorvek::Ok{};
  });
  ASSERT_FALSE(r);
  // Turning the edit error into a ServiceError puts "edit rejected: " in front of its text;
  // callers of the service see that form.
  EXPECT_EQ(ServiceError(r.error()).message, "edit rejected: " + r.error().text());
  EXPECT_EQ(rig.text(), before);
  EXPECT_EQ(rig.position(), position);
  EXPECT_EQ(rig.host->landed().size(), reports);
}

TEST(AgentTransaction, AnEditThatRecordsNothingLeavesNoEntry) {
  AgentRig rig;
  rig.add("vca");
  const size_t position = rig.position();
  // The position alone would not show an entry that was recorded and then stepped back from, so
  // the number of live entries in the tree is compared as well.
  const size_t live = rig.host->document()->builder().history().tree().live_count();
  auto r = rig.service->transact("nothing", [](GraphBuilder&) -> EditDone { return dorvek::Ok{}; });
  ASSERT_TRUE(r);
  EXPECT_EQ(rig.position(), position);
  EXPECT_EQ(rig.host->document()->builder().history().tree().live_count(), live);
}

// The history is a tree, so order is checked through parents: the agent's entry is current and the
// human's drag is its parent.
TEST(AgentTransaction, CommitsTheHumansOpenTransactionFirstAsItsOwnEntry) {
  AgentRig rig;
  const NodeId vca = rig.add("vca", "amp");
  {
    // This access ends with the block while the transaction stays open, so the service meets the
    // unfinished drag through an access of its own.
    auto guard = rig.host->document();
    GraphBuilder& b = guard->builder_mut();
    b.begin(Author::human(), "drag amp");
    ASSERT_TRUE(b.apply(cmd::SetPosition{vca, Pos{4, 5}}));
  }
  ASSERT_TRUE(rig.service->rename_node(vca.text(), "level"));
  auto guard = rig.host->document();
  const History& h = guard->builder().history();
  const TransactionRecord* agent = h.entry(h.tree().current());
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(agent->label, "rename amp \u2192 level");
  // One op means the rename alone; the drag's move was not folded into the agent's entry.
  EXPECT_EQ(agent->ops.size(), 1u);
  const auto parent = h.tree().node(h.tree().current())->parent;
  ASSERT_TRUE(parent.has_value());
  const TransactionRecord* human = h.entry(*parent);
  ASSERT_NE(human, nullptr);
  EXPECT_EQ(human->label, "drag amp");
  EXPECT_EQ(author_str(human->author), "human");
}

TEST(HeadlessHost, ReportsOncePerAccessThatMovedTheHistory) {
  AgentRig rig;
  const NodeId vca = rig.add("vca", "amp");
  // Counted after the setup, whose edits were reported too.
  const size_t reports = rig.host->landed().size();
  ASSERT_TRUE(rig.service->rename_node(vca.text(), "level"));  // resolution, then the transaction
  auto landed = rig.host->landed();
  // The rename takes two accesses, and the one that only resolves the node leaves the history
  // where it was, so the count grows by one and not two.
  ASSERT_EQ(landed.size(), reports + 1);
  EXPECT_TRUE(landed.back().path.undone.empty());
  EXPECT_EQ(landed.back().path.applied.size(), 1u);
  EXPECT_EQ(landed.back().ops.size(), 1u);
  // A refused edit and a plain read report nothing.
  EXPECT_FALSE(rig.service->rename_node("9:0", "x"));
  (void)rig.host->snapshot();
  EXPECT_EQ(rig.host->landed().size(), reports + 1);
  // An undo and a redo through one access end where they began: nothing to report.
  {
    // One guard covers both steps, so the position at the end of the access equals the one at its
    // start. With a guard each, both steps would have moved the history.
    auto guard = rig.host->document();
    ASSERT_TRUE(guard->builder_mut().undo());
    ASSERT_TRUE(guard->builder_mut().redo());
  }
  EXPECT_EQ(rig.host->landed().size(), reports + 1);
}

TEST(HeadlessHost, KeepsTheLatestReportsAndNoCopyOfEveryEditEver) {
  AgentRig rig;
  const NodeId vca = rig.add("vca", "amp");
  // More edits than the host keeps, so the oldest reports must have been dropped by the time the
  // list is read.
  const size_t edits = HeadlessHost::kLandedKept + 40;
  // Each rename writes a different name, which lets the last check tell the final edit from the
  // others.
  for (size_t i = 0; i < edits; ++i) ASSERT_TRUE(rig.service->rename_node(vca.text(), "amp " + std::to_string(i)));
  const auto landed = rig.host->landed();
  ASSERT_EQ(landed.size(), HeadlessHost::kLandedKept);
  // The last report is the last rename's, one entry applied on top of the one before.
  const size_t position = rig.position();
  EXPECT_TRUE(landed.back().path.undone.empty());
  // The path lists entries by index, and the newest entry's index is also the current position.
  EXPECT_EQ(landed.back().path.applied, std::vector<size_t>{position});
  ASSERT_EQ(landed.back().ops.size(), 1u);
  EXPECT_EQ(rig.doc().node(vca)->name, "amp " + std::to_string(edits - 1));
}

TEST(HistoryPath, UndoesUpToTheCommonAncestorThenAppliesDownTheOtherBranch) {
  AgentRig rig;
  const NodeId vca = rig.add("vca", "a");                  // entry 1 (add) and 2 (rename)
  auto guard = rig.host->document();
  GraphBuilder& b = guard->builder_mut();
  ASSERT_TRUE(b.apply(cmd::Rename{vca, "b"}));              // 3
  const size_t left = b.history_position();
  ASSERT_TRUE(b.undo());                                     // back to 2
  // Applying after an undo starts a second branch from entry 2 and keeps entry 3, which is why the
  // path can still name it.
  ASSERT_TRUE(b.apply(cmd::Rename{vca, "c"}));              // 4
  ASSERT_TRUE(b.apply(cmd::Rename{vca, "d"}));              // 5
  const size_t right = b.history_position();
  // Left is 3 and right is 5, with 2 as their common ancestor: undo 3, then apply 4 and 5 in that
  // order.
  const HistoryPath path = path_between(b.history(), left, right);
  EXPECT_TRUE(path.connected);
  EXPECT_EQ(path.undone, (std::vector<size_t>{left}));
  ASSERT_EQ(path.applied.size(), 2u);
  EXPECT_EQ(path.applied.back(), right);
  // Each of the three entries on the path holds one rename, and the undone entry's op counts along
  // with the applied ones.
  EXPECT_EQ(path_ops(b.history(), path).size(), 3u);
  EXPECT_EQ(path_between(b.history(), right, right), HistoryPath{});
}

}  // namespace
}  // namespace vesk::agent
