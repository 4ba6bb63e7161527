// The history reads of the service: the one-line op summaries, the path between two history nodes,
// the change feed's cursors across a replaced history, and the replay precondition.

#include <gtest/gtest.h>

#include "agent_rig.hpp"
#include "vesk_agent/history.hpp"
#include "vesk_shipped/default_patch.hpp"

namespace vesk::agent {
namespace {

using testing::AgentRig;

TEST(OpSummary, OneLinePerOperationAndNoneForAllocations) {
  // Ids print as their two numbers, so this node reads "7:0", and a control adds its own number
  // after a dot, as in "7:0.2".
  const NodeId n{7, 0};
  const Edge cable{PortId{3, 1}, PortId{4, 2}};
  NodeRecord gain;
  gain.kind = "gain";
  Scene a{"a", {}};
  Scene b{"b", {}};
  // Shares its name with the first scene. Replacing a scene reads as a rename when the names
  // differ and as an edit when they match, and this one gives the second case.
  Scene a2{"a", {}};
  SampleRef kick;
  kick.name = "drums/kick";
  NoteLane lane;
  lane.notes.resize(3);
  struct Case {
    DocOp op;
    std::optional<std::string> text;
  };
  // Where an operation holds an old and a new value, the text follows the new one: a lane of three
  // notes replaced by nothing reads "set 0 notes". Quotes inside names are escaped. The macro slot
  // operation prints its index as it is, while the morph texts count from one, so slot 0 becomes
  // "macro 1".
  const std::vector<Case> cases = {
      {op::AllocNodeId{n}, std::nullopt},
      {op::AllocPortId{PortId{3, 1}}, std::nullopt},
      {op::InsertNode{n, gain}, "add node 7:0 (gain)"},
      {op::RemoveNode{n, gain}, "remove node 7:0 (gain)"},
      {op::AddEdge{cable, 0, 1.0f}, "connect 3:1 -> 4:2"},
      {op::RemoveEdge{cable, 0, 1.0f}, "disconnect 3:1 -> 4:2"},
      {op::AddPort{n, PortId{3, 1}, "in \"x\"", PortDir::Input, 0}, "add port \"in \\\"x\\\"\" on 7:0"},
      {op::SetParamValue{ParamRef{n, ControlId{2}}, 0.5f, 1.0f}, "set param 7:0.2 0.5 -> 1"},
      {op::AddParam{n, 0, ControlId{1}, "cutoff", 0.25f}, "add param \"cutoff\" = 0.25 on 7:0"},
      {op::AddArray{n, 0, ControlId{1}, "steps", {1, 2, 3}}, "add array \"steps\" (3 values) on 7:0"},
      {op::SetArrayValues{ParamRef{n, ControlId{1}}, {}, {1, 2}}, "set array 7:0.1 (2 values)"},
      {op::SetNotes{ParamRef{n, ControlId{4}}, "notes", lane, std::nullopt}, "set 0 notes on 7:0.4"},
      {op::SetNotes{ParamRef{n, ControlId{4}}, "notes", std::nullopt, lane}, "set 3 notes on 7:0.4"},
      {op::SetSample{ParamRef{n, ControlId{0}}, "sample", kick, std::nullopt}, "clear the sample of 7:0.0"},
      {op::SetSample{ParamRef{n, ControlId{0}}, "sample", std::nullopt, kick},
       "load sample \"drums/kick\" into 7:0.0"},
      {op::SetEdgeAmount{cable, 1.0f, 0.5f}, "set amount 3:1 -> 4:2 1 -> 0.5"},
      {op::SetPosition{n, Pos{}, Pos{10, -2.5f}}, "move 7:0 to (10, -2.5)"},
      {op::SetName{n, "old", "lead"}, "rename 7:0 to \"lead\""},
      {op::SetParamName{n, ControlId{1}, "a", "b"}, "rename 7:0.a to b"},
      {op::SetMuted{n, false, true}, "mute 7:0"},
      {op::SetMuted{n, true, false}, "unmute 7:0"},
      {op::SetMacroSlot{0, std::nullopt, ParamRef{n, ControlId{1}}}, "set macro slot 0"},
      {op::InsertScene{0, a}, "add scene \"a\""},
      {op::RemoveScene{0, a}, "delete scene \"a\""},
      {op::ReplaceScene{0, a, b}, "rename scene \"a\" to \"b\""},
      {op::ReplaceScene{0, a, a2}, "edit scene \"a\""},
      {op::SetBankHeader{n, BankHeader{0, "p"}, std::nullopt}, "dissolve the pattern bank on 7:0"},
      {op::SetBankHeader{n, std::nullopt, BankHeader{0, "p"}}, "open a pattern bank on 7:0"},
      {op::SetMorphEnd{MorphEnd::A, {MorphValue{}}, {}}, "clear morph A"},
      {op::SetMorphEnd{MorphEnd::B, {}, {MorphValue{}, MorphValue{}, MorphValue{}}}, "capture morph B (3 knobs)"},
      {op::SetMorphSlot{std::nullopt, uint8_t{0}}, "assign the morph to macro 1"},
      {op::SetMorphSlot{uint8_t{0}, std::nullopt}, "unassign the morph"},
  };
  // The kind name is printed on a mismatch, since the table rows carry no label of their own.
  for (const Case& c : cases) EXPECT_EQ(op_summary(c.op), c.text) << kind_name(c.op);
}

TEST(PathBetween, SameNodeAncestorSiblingsAndLostNodes) {
  AgentRig rig;
  rig.add("gain");   // 1
  rig.add("gain");   // 2
  // Steps back to node 1, so the next add starts a second branch. The tree is then 0 -> 1, with 2
  // and 3 under 1, and 4 under 3.
  ASSERT_TRUE(rig.undo());
  rig.add("gain");   // 3, a sibling of 2 under 1
  rig.add("gain");   // 4
  // Must stay in scope to the end, because the history below is a reference into the guarded
  // document.
  const auto guard = rig.host->document();
  const History& h = guard->builder().history();
  // The fields are the nodes to undo, the nodes to apply, and whether a path was found. Undone
  // nodes run from newest to oldest, applied ones from oldest to newest.
  EXPECT_EQ(path_between(h, 4, 4), (HistoryPath{{}, {}, true}));
  EXPECT_EQ(path_between(h, 4, 1), (HistoryPath{{4, 3}, {}, true}));
  EXPECT_EQ(path_between(h, 0, 4), (HistoryPath{{}, {1, 3, 4}, true}));
  // Node 1 is the common ancestor: 2 is undone to reach it, then 3 and 4 are applied. The ancestor
  // itself is in neither list.
  EXPECT_EQ(path_between(h, 2, 4), (HistoryPath{{2}, {3, 4}, true}));
  EXPECT_EQ(path_between(h, 4, 2), (HistoryPath{{4, 3}, {2}, true}));
  EXPECT_EQ(path_between(h, 1, 4), (HistoryPath{{}, {3, 4}, true}));
  EXPECT_EQ(path_between(h, 3, 0), (HistoryPath{{3, 1}, {}, true}));
  // With an unknown end there is no walk: each list holds just the id it was given, and the flag
  // is false.
  EXPECT_EQ(path_between(h, 99, 4), (HistoryPath{{99}, {4}, false}));
  // The id needs more than 32 bits. Cut to 32 it would become 0, the root, and a path would
  // wrongly be found.
  EXPECT_EQ(path_between(h, 4, uint64_t{1} << 40), (HistoryPath{{4}, {uint64_t{1} << 40}, false}));
}

TEST(ChangesSince, ACursorFromBeforeAReplacedHistoryAsksForAResync) {
  AgentRig rig;
  const std::string empty = rig.service->document_json().dump();
  rig.add("gain");
  rig.add("gain");
  const api::ChangesView before = rig.service->changes_since(std::nullopt);
  EXPECT_EQ(uint64_t{before.cursor}, 2u) << "a history never replaced hands out plain node ids";
  // Replacing the document also replaces its history, so node numbers start again and the two adds
  // below become nodes 1 and 2 once more.
  ASSERT_TRUE(rig.service->set_document(empty));
  rig.add("gain");
  rig.add("gain");
  // The old cursor's node number is live again, in another history.
  const api::ChangesView after = rig.service->changes_since(uint64_t{before.cursor});
  EXPECT_TRUE(after.changes.empty());
  EXPECT_TRUE(after.resync);
  // The upper 32 bits count the replaced histories and the lower 32 hold the node, so node 2 after
  // one replacement is 4294967298.
  EXPECT_EQ(uint64_t{after.cursor}, (uint64_t{1} << 32) + 2);
  const api::ChangesView again = rig.service->changes_since(uint64_t{after.cursor});
  EXPECT_TRUE(again.changes.empty());
  EXPECT_FALSE(again.resync);
  // 5 belongs to the history before the replacement, and the all-ones value names a history that
  // was not reached. Neither may be matched against the current nodes.
  for (uint64_t stale : {uint64_t{5}, ~uint64_t{0}}) {
    const api::ChangesView v = rig.service->changes_since(stale);
    EXPECT_TRUE(v.changes.empty()) << stale;
    EXPECT_TRUE(v.resync) << stale;
  }
  // A node of this history that was never live: nothing to undo, the current entry applied.
  const api::ChangesView lost = rig.service->changes_since((uint64_t{1} << 32) + 999);
  EXPECT_TRUE(lost.resync);
  ASSERT_EQ(lost.changes.size(), 1u);
  EXPECT_EQ(lost.changes[0].direction, "applied");
  // The entry shows the plain node number, without the history count that the cursor carries.
  EXPECT_EQ(uint64_t{lost.changes[0].id}, 2u);
}

TEST(IsFresh, OnlyTheRootInDocumentAndHistory) {
  {
    const Registry& reg = nodes::shared_registry();
    auto host = std::make_shared<HeadlessHost>(default_patch::empty_grid(reg));
    // Declared before the service, so the folder is removed only after the service is gone.
    testing::ScratchHome home;
    auto service = GridService::on(host, storage::Storage(std::make_shared<storage::Fs>(home.path)), reg);
    EXPECT_FALSE(service->is_fresh()) << "the start-up patch holds a keyboard and an audio output";
  }
  AgentRig rig;
  EXPECT_TRUE(rig.service->is_fresh());
  rig.service->journal.append(api::VeskRequest{api::VeskApiUndoParams{}});
  EXPECT_TRUE(rig.service->is_fresh()) << "whatever the journal holds";
  rig.add("gain");
  EXPECT_FALSE(rig.service->is_fresh());
  ASSERT_TRUE(rig.undo());
  // Only the root is left in the document, so the history alone is what keeps it from being fresh.
  EXPECT_EQ(rig.doc().nodes.size(), 1u);
  EXPECT_FALSE(rig.service->is_fresh()) << "the undone entry is still live";
  rig.add("gain");
  // Node 0 is the root of the history, so the document is empty here as well and again only the
  // kept entries count.
  ASSERT_TRUE(rig.service->goto_history(0));
  EXPECT_FALSE(rig.service->is_fresh()) << "a jump to node 0 keeps the later entries";
}

}  // namespace
}  // namespace vesk::agent
