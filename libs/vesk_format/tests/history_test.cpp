/*
 * Tests the transaction record's JSON form and the undo tree built from such records. Most history
 * tests edit a document through commit, which records the edit's operations, and push the record
 * with the same document. They then move with undo, redo or go_to and compare the document with
 * what it held before. The last test calls history_misfit, which reports the first entry that
 * cannot belong to a given document. Entry numbers count from 1 in push order, with 0 for the
 * root.
 */
#include "vesk_format/history.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {

using namespace vesk;
using fixture::commit;
using fixture::push_add;
namespace dser = dorvek::serial;

// Provenance is embedded as raw JSON between scope and ops, and the key is left out altogether
// when there is none. Passing nullopt to with_provenance gives a record without it.
TEST(TransactionRecord, KeysInOrderWithProvenanceOnlyWhenPresent) {
  TransactionRecord r{Author::by_agent("claude"), "add sine", NodeId(3, 1), std::nullopt,
                      {op::AllocNodeId{NodeId(4, 0)}}};
  EXPECT_EQ(dser::to_json_text(r),
            R"({"author":{"Agent":"claude"},"label":"add sine","scope":"3:1","ops":[{"AllocNodeId":{"id":"4:0"}}]})");
  const TransactionRecord stamped = r.with_provenance(JsonText{R"({"tool":"add_module","args":[1,2.5]})"});
  const std::string text = dser::to_json_text(stamped);
  EXPECT_EQ(text, R"({"author":{"Agent":"claude"},"label":"add sine","scope":"3:1",)"
                  R"("provenance":{"tool":"add_module","args":[1,2.5]},"ops":[{"AllocNodeId":{"id":"4:0"}}]})");
  auto back = dser::from_json_text<TransactionRecord>(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, stamped);
  EXPECT_FALSE(stamped.with_provenance(std::nullopt).provenance);
}

// A scope can be read from an object with index and generation as well as from the "3:1" text
// form. Unknown keys such as `extra` are skipped, but a known key given twice is refused.
TEST(TransactionRecord, ReadingRequiresScopeButNotProvenance) {
  auto missing_scope = dser::from_json_text<TransactionRecord>(R"({"author":"Human","label":"x","ops":[]})");
  ASSERT_FALSE(missing_scope);
  EXPECT_EQ(missing_scope.error().message, "missing field `scope`");
  auto plain = dser::from_json_text<TransactionRecord>(
      R"({"author":"Preset","label":"x","scope":{"index":2,"generation":0},"ops":[],"extra":1})");
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(plain->scope, NodeId(2, 0));
  EXPECT_FALSE(plain->provenance);
  auto twice = dser::from_json_text<TransactionRecord>(R"({"author":"Human","label":"x","label":"y","scope":"0:0","ops":[]})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "duplicate field `label`");
}

TEST(History, UndoKeepsAnAddedNodesIdReservedAndRedoRecreatesIt) {
  Document d = Document::create();
  History h;
  EXPECT_TRUE(h.is_empty());
  const NodeId added = push_add(h, d, "sine_osc", "add sine");
  EXPECT_FALSE(h.is_empty());
  const TransactionRecord* undone = h.undo(d);
  ASSERT_NE(undone, nullptr);
  EXPECT_EQ(undone->label, "add sine");
  EXPECT_FALSE(d.node(added));
  // Undo moves the current position and keeps the entry, so the history still counts as filled.
  EXPECT_FALSE(h.is_empty());
  // If undo gave the id back, this allocation could take it, and redo would then recreate the
  // block under an id already in use.
  EXPECT_NE(d.alloc_node_id(), added);  // still reserved
  ASSERT_NE(h.redo(d), nullptr);
  ASSERT_TRUE(d.node(added));
  EXPECT_EQ(d.node(added)->kind, "sine_osc");
  EXPECT_EQ(h.undo_labels(), std::vector<std::string>{"add sine"});
}

TEST(History, EvictingAnAbandonedAddFreesItsIds) {
  Document d = Document::create();
  // The bound counts entries without the root: two entries fit here, and the third push evicts
  // one.
  History h(2);
  const NodeId abandoned = push_add(h, d, "sine_osc", "add sine");
  h.undo(d);
  push_add(h, d, "saw_osc", "add saw");
  // The undone add is now a side branch, but it can still be reached, so its id must stay live.
  EXPECT_TRUE(d.node_ids.is_live(abandoned));
  push_add(h, d, "noise", "add noise");  // over the bound: the undone add goes
  EXPECT_FALSE(d.node_ids.is_live(abandoned));
  const NodeId reused = d.alloc_node_id();
  EXPECT_EQ(reused.index, abandoned.index);
  // The slot is reused with a higher generation, so an old reference to the evicted block does not
  // match the new one.
  EXPECT_EQ(reused.generation, abandoned.generation + 1);
}

TEST(History, UndoAppliesInversesLastFirstAndGotoWalksBranches) {
  Document d = Document::create();
  History h;
  NodeId a;
  h.push(commit(d, "blocks", [&](Document& doc) { a = fixture::add_block(doc, "mixer"); }), d);
  const PortId out = d.node(a)->ports.entries[0].id;
  std::vector<PortId> ins;
  h.push(commit(d, "ports",
                [&](Document& doc) {
                  for (int i = 0; i < 3; ++i) {
                    ins.push_back(doc.alloc_port_id());
                    doc.add_port(a, ins.back(), "in " + std::to_string(i + 1), PortDir::Input);
                  }
                }),
         d);
  // Three cables at positions 0, 1, 2: undoing them first-first would remove past the end.
  const size_t cables = h.push(commit(d, "cables",
                                      [&](Document& doc) {
                                        for (PortId in : ins) doc.add_edge(Edge{out, in});
                                      }),
                               d);
  ASSERT_EQ(d.edges.size(), 3u);
  h.undo(d);
  EXPECT_TRUE(d.edges.empty());
  // The second undo takes back the ports and leaves entry 1 current, so the rename becomes entry 4
  // on a branch beside ports (2) and cables (3).
  h.undo(d);
  h.push(commit(d, "rename", [&](Document& doc) { doc.set_name(a, "mix"); }), d);
  const Document renamed = d;
  // The way from 4 to 3 undoes the rename back to the shared entry 1, then redoes ports and
  // cables. That is why the name is empty again while the cables are back.
  ASSERT_TRUE(h.go_to(cables, d));
  EXPECT_EQ(d.edges.size(), 3u);
  EXPECT_EQ(d.node(a)->name, "");
  ASSERT_TRUE(h.go_to(4, d));
  // Whole documents are compared, so the walk across branches and back must leave no trace, in the
  // id tables either.
  EXPECT_EQ(d, renamed);
  EXPECT_FALSE(h.go_to(9, d));
}

TEST(History, MisfitNamesTheEntryThatDoesNotReplay) {
  Document d = Document::create();
  History h;
  const NodeId a = push_add(h, d, "sine_osc", "add sine");
  EXPECT_EQ(history_misfit(h, d), std::nullopt);
  h.push(commit(d, "rename", [&](Document& doc) { doc.set_name(a, "lead"); }), d);
  h.undo(d);
  h.push(commit(d, "mute", [&](Document& doc) { doc.set_muted(a, true); }), d);
  EXPECT_EQ(history_misfit(h, d), std::nullopt);

  // The same history on a document without the block.
  Document other = Document::create();
  // Copying the id tables lets the ids be found as held, so the check gets as far as undoing the
  // current entry, the mute, and fails there.
  other.node_ids = d.node_ids;
  other.port_ids = d.port_ids;
  ASSERT_TRUE(history_misfit(h, other));
  EXPECT_EQ(*history_misfit(h, other), "entry 3 does not undo: SetMuted on a missing node");

  // An id the document does not hold, and one allocated twice.
  Document fresh = Document::create();
  History lost;
  // The record is written by hand and its allocation was never run on the document, so id 5:0 is
  // unknown to it.
  lost.push(TransactionRecord{Author::human(), "x", kRootId, std::nullopt, {op::AllocNodeId{NodeId(5, 0)}}}, fresh);
  EXPECT_EQ(history_misfit(lost, fresh), "entry 1 allocates node 5:0, which the patch does not hold");
  Document twice = Document::create();
  // The id is really allocated here, so each entry would pass alone and only the repeated
  // allocation is at fault.
  const NodeId id = twice.alloc_node_id();
  History dup;
  dup.push(TransactionRecord{Author::human(), "x", kRootId, std::nullopt, {op::AllocNodeId{id}}}, twice);
  dup.push(TransactionRecord{Author::human(), "y", kRootId, std::nullopt, {op::AllocNodeId{id}}}, twice);
  EXPECT_EQ(history_misfit(dup, twice), "entry 1 and entry 2 both allocate node 1:0");
}

}  // namespace
