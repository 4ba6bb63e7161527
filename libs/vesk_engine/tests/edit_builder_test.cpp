// The graph builder: transactions, rollback, the undo history, snapshots and live motion.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "dorvek_serial/json.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk {
namespace {

namespace dser = dorvek::serial;
using Done = dorvek::Result<dorvek::Ok, ApplyError>;

// The ids a test needs to edit or cable a block made by add_block.
struct PlacedBlock {
  NodeId id;
  PortId in;
  PortId out;
};

// A block with an input, an output and one knob, added through the journaling mutators.
PlacedBlock add_block(Document& doc, const std::string& kind) {
  // The kind is used only as a label here: whichever string is passed, the block gets the same two
  // ports and one knob. The gain of 0.5 on control 0 is what later tests compare with.
  const NodeId id = doc.alloc_node_id();
  NodeRecord record;
  record.kind = kind;
  record.name = kind;
  record.owner = kRootId;
  // The node goes in before its ports and its knob, since each of those is added to a node by id.
  doc.insert_node(id, record);
  const PortId in = doc.alloc_port_id();
  doc.add_port(id, in, "in", PortDir::Input);
  const PortId out = doc.alloc_port_id();
  doc.add_port(id, out, "out", PortDir::Output);
  doc.insert_param(id, 0, ControlId{0}, "gain", 0.5f);
  return {id, in, out};
}

// What the user sees of a document: its nodes, cables and amounts.
void expect_same_content(const Document& a, const Document& b) {
  // Compared field by field instead of as whole documents, which leaves out the journal.
  EXPECT_EQ(a.nodes, b.nodes);
  EXPECT_EQ(a.edges, b.edges);
  EXPECT_EQ(a.edge_amounts, b.edge_amounts);
  EXPECT_EQ(a.port_owners, b.port_owners);
}

class EditBuilder : public ::testing::Test {
 protected:
  GraphBuilder b{nodes::shared_registry()};

  // A committed transaction adding one block.
  PlacedBlock committed_block(const std::string& kind) {
    // The edits are made between begin and commit, so they form one history entry. The label
    // commit gives back is checked on every use.
    b.begin(Author::human(), "add " + kind);
    const PlacedBlock block = add_block(b.doc_mut(), kind);
    EXPECT_EQ(b.commit(), "add " + kind);
    return block;
  }
  // The node must be live, as the pointer is not checked.
  std::optional<float> gain(NodeId id) const { return b.doc().node(id)->param(ControlId{0}); }
};

TEST_F(EditBuilder, NewBuilderHoldsTheRootAndAnEmptyHistory) {
  EXPECT_EQ(b.doc().nodes.size(), 1u);
  EXPECT_NE(b.doc().node(kRootId), nullptr);
  EXPECT_TRUE(b.history().is_empty());
  EXPECT_EQ(b.open_transaction(), nullptr);
  EXPECT_EQ(b.author(), Author::human());
  EXPECT_EQ(b.library(), nullptr);
  // A store that refuses both calls. The test needs an object to hand over, not a working library.
  struct Shelf : PartStore {
    dorvek::Result<StoredPart, LibraryError> load(std::string_view name) override {
      return dorvek::unexpected(LibraryError::not_found(std::string(name)));
    }
    dorvek::Result<std::filesystem::path, LibraryError> save_part(std::string_view, const Document&,
                                                                  const PatchMeta&) override {
      return dorvek::unexpected(LibraryError::io("read-only"));
    }
  };
  auto shelf = std::make_unique<Shelf>();
  // Taken before the move, because the unique_ptr is empty afterwards and could not be compared.
  PartStore* held = shelf.get();
  b.set_library(std::move(shelf));
  EXPECT_EQ(b.library(), held);
}

// A begin while a transaction is open commits that one first. Its edits keep their own label and
// author and don't leak into the second entry.
TEST_F(EditBuilder, BeginTwiceCommitsTheFirstUnderItsOwnLabel) {
  b.begin(Author::human(), "first");
  const PlacedBlock block = add_block(b.doc_mut(), "sine_osc");
  b.begin(Author::by_agent("mcp"), std::string("second"));
  b.doc_mut().set_position(block.id, Pos{3, 4});
  EXPECT_EQ(b.commit(), "second");
  // The newest entry comes first. Entries are numbered from 1 in the order of their commits, so
  // the second one is entry(2) below.
  EXPECT_EQ(b.history().undo_labels(), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(b.history().entry(2)->author, Author::by_agent("mcp"));
}

TEST_F(EditBuilder, NothingJournaledCommitsNothing) {
  EXPECT_EQ(b.commit(), std::nullopt);  // nothing open
  // With nothing open, rollback does nothing, just as the commit above it gives no label.
  b.rollback();
  b.begin(Author::human(), "idle");
  // The journal records only while a transaction is open; edits made outside one reach the
  // document but not the history.
  EXPECT_TRUE(b.doc().journal.recording);
  EXPECT_EQ(b.commit(), std::nullopt);
  EXPECT_FALSE(b.doc().journal.recording);
  EXPECT_TRUE(b.history().is_empty());
  // Position 0 is the starting state, before the first entry.
  EXPECT_EQ(b.history_position(), 0u);
}

// transact commits when the callback gives a value and rolls back when it gives an error.
TEST_F(EditBuilder, RefusedCallbackRestoresTheDocumentAndFreesItsIds) {
  const PlacedBlock kept = committed_block("sine_osc");
  const Document before = b.doc();
  const size_t position = b.history_position();
  NodeId taken;
  const Done refused = b.transact(Author::human(), "add and connect", [&](GraphBuilder& g) -> Done {
    const PlacedBlock fresh = add_block(g.doc_mut(), "vca");
    taken = fresh.id;
    // The edits touch both the new block and the one that was already there, so the rollback has
    // to remove a node and a cable and also put back an old value.
    g.doc_mut().add_edge(Edge{kept.out, fresh.in});
    g.doc_mut().set_param_value(ParamRef{kept.id, ControlId{0}}, 0.9f);
    return dorvek::unexpected(ApplyError(ApplyError::UnknownNode{NodeId{42, 0}}));
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ApplyError(ApplyError::UnknownNode{NodeId{42, 0}}));
  expect_same_content(b.doc(), before);
  EXPECT_EQ(b.history_position(), position);
  // The starting state counts as a live entry, so one commit makes two.
  EXPECT_EQ(b.history().tree().live_count(), 2u);
  EXPECT_EQ(b.open_transaction(), nullptr);
  EXPECT_FALSE(b.doc().journal.recording);
  EXPECT_TRUE(b.doc().journal.ops.empty());

  const PlacedBlock again = add_block(b.doc_mut(), "vca");
  EXPECT_EQ(again.id.index, taken.index);
  // The index is used again with the next generation, so an id kept from the dropped block does
  // not match the new one.
  EXPECT_EQ(again.id.generation, taken.generation + 1);
}

TEST_F(EditBuilder, SucceedingCallbackCommitsAndGivesItsValue) {
  const auto made = b.transact_provenanced(Author::by_agent("mcp"), "add_node vca", JsonText{R"({"tool":"add_node"})"},
                                           [](GraphBuilder& g) -> dorvek::Result<NodeId, ApplyError> {
                                             return add_block(g.doc_mut(), "vca").id;
                                           });
  ASSERT_TRUE(made);
  EXPECT_NE(b.doc().node(*made), nullptr);
  const TransactionRecord* record = b.history().entry(b.history_position());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->label, "add_node vca");
  // The record still has a scope when the callback leaves it alone: the root.
  EXPECT_EQ(record->scope, kRootId);  // nothing set the scope
  EXPECT_EQ(record->provenance, JsonText{R"({"tool":"add_node"})"});
  // Taking an id is journaled too, and add_block does it before anything else, so it is the first
  // op.
  EXPECT_EQ(record->ops.front(), DocOp(op::AllocNodeId{*made}));
}

// Checks the serialised form: the order of the keys, and how author, scope and provenance are
// written.
TEST_F(EditBuilder, RecordsCarryTheScopeAuthorAndKeysInOrder) {
  const PlacedBlock block = committed_block("sine_osc");
  b.begin(Author::preset(), "move");
  b.doc_mut().set_position(block.id, Pos{1, 2});
  // The scope is set on the open transaction, so this has to come before the commit turns it into
  // a record.
  b.open_transaction()->scope = NodeId{3, 0};
  b.commit();
  const std::string json = dser::to_json_text(*b.history().entry(b.history_position()));
  // rfind with position 0 can match only at the start, which makes this a prefix test. "scope" is
  // followed directly by "ops", so a record without provenance leaves the key out instead of
  // writing null.
  EXPECT_EQ(json.rfind(R"({"author":"Preset","label":"move","scope":"3:0","ops":[)", 0), 0u) << json;
  EXPECT_EQ(dser::to_json_text(*b.history().entry(1)).rfind(R"({"author":"Human",)", 0), 0u);

  ASSERT_TRUE(b.transact_provenanced(Author::by_agent("mcp"), "rename", JsonText{"[1]"}, [&](GraphBuilder& g) -> Done {
    g.doc_mut().set_name(block.id, "lead");
    return dorvek::Ok{};
  }));
  // An agent is written as an object with its name, where the other authors are plain strings. The
  // provenance goes in as JSON, [1], and not as a quoted string.
  EXPECT_EQ(dser::to_json_text(*b.history().entry(b.history_position()))
                .rfind(R"({"author":{"Agent":"mcp"},"label":"rename","scope":"0:0","provenance":[1],"ops":[)", 0),
            0u);
}

// Undo and redo give the label of the entry they moved over, or nothing when there is nowhere to
// go.
TEST_F(EditBuilder, UndoRedoMoveDocumentAndHistoryTogether) {
  EXPECT_EQ(b.undo(), std::nullopt);  // at the root
  const Document empty = b.doc();
  const PlacedBlock block = committed_block("sine_osc");
  const Document added = b.doc();
  EXPECT_EQ(b.undo(), "add sine_osc");
  expect_same_content(b.doc(), empty);
  EXPECT_EQ(b.redo(), "add sine_osc");
  expect_same_content(b.doc(), added);
  EXPECT_EQ(b.redo(), std::nullopt);

  // An open transaction is committed before undoing, so the undo takes that one back.
  b.begin(Author::human(), "rename");
  b.doc_mut().set_name(block.id, "lead");
  // The rename was still open. Had undo ignored it, the label returned would be that of the older
  // entry.
  EXPECT_EQ(b.undo(), "rename");
  EXPECT_EQ(b.doc().node(block.id)->name, "sine_osc");

  // Undo, then a new commit: the new entry is the active child and nothing is left to redo.
  EXPECT_EQ(b.undo(), "add sine_osc");
  // Committed after an undo, this entry becomes a sibling of "add sine_osc".
  committed_block("vca");
  EXPECT_EQ(b.redo(), std::nullopt);
  EXPECT_EQ(b.undo(), "add vca");
  // Redo follows the newer branch. The older sibling stays in the tree but is no longer the one
  // redo picks.
  EXPECT_EQ(b.redo(), "add vca");
}

TEST_F(EditBuilder, GotoHistoryJumpsAcrossBranches) {
  const PlacedBlock a = committed_block("sine_osc");  // entry 1
  b.undo();
  committed_block("vca");  // entry 2, a sibling of 1
  const Document at_two = b.doc();
  EXPECT_TRUE(b.goto_history(2));  // the current entry: nothing changes
  expect_same_content(b.doc(), at_two);
  // Entries 1 and 2 share a parent, so the jump takes back the vca and then applies the sine_osc
  // again. The document ends with the root and that one block.
  EXPECT_TRUE(b.goto_history(1));
  EXPECT_NE(b.doc().node(a.id), nullptr);
  EXPECT_EQ(b.doc().nodes.size(), 2u);
  EXPECT_EQ(b.history_position(), 1u);
  // An unknown entry is refused before any move, so the position stays at 1.
  EXPECT_FALSE(b.goto_history(99));
  EXPECT_EQ(b.history_position(), 1u);
}

// The counter rises by one for each committed entry and each successful history move. Calls that
// change nothing in the history leave it alone, even if they change the document.
TEST_F(EditBuilder, TheChangeCounterMovesWithEveryEntryAndHistoryMove) {
  EXPECT_EQ(b.changes(), 0u);
  const PlacedBlock block = committed_block("sine_osc");
  EXPECT_EQ(b.changes(), 1u);
  // Nothing journaled, a rollback, and a refused undo or redo leave it alone.
  b.begin(Author::human(), "nothing");
  EXPECT_EQ(b.commit(), std::nullopt);
  b.begin(Author::human(), "dropped");
  b.doc_mut().set_name(block.id, "x");
  b.rollback();
  EXPECT_EQ(b.redo(), std::nullopt);
  // This does change the gain, but no entry is made, so the counter stays at 1.
  EXPECT_TRUE(b.set_param_value_unrecorded(ParamRef{block.id, ControlId{0}}, 0.25f));
  EXPECT_EQ(b.changes(), 1u);
  b.undo();
  EXPECT_EQ(b.changes(), 2u);
  EXPECT_EQ(b.undo(), std::nullopt);
  b.redo();
  EXPECT_EQ(b.changes(), 3u);
  EXPECT_TRUE(b.goto_history(1));  // already there
  EXPECT_EQ(b.changes(), 3u);
  // A move from entry 1 back to the start takes the counter from 3 to 4, and the refused jump
  // after it adds nothing.
  EXPECT_TRUE(b.goto_history(0));
  EXPECT_FALSE(b.goto_history(99));
  EXPECT_EQ(b.changes(), 4u);
}

TEST_F(EditBuilder, GotoAnEvictedEntryAnswersFalse) {
  const PlacedBlock block = committed_block("sine_osc");  // entry 1
  b.begin(Author::human(), "abandoned");
  b.doc_mut().set_name(block.id, "x");
  b.commit();  // entry 2
  // Steps back to entry 1, which leaves entry 2 as a leaf off the line that the loop is about to
  // build.
  b.undo();
  // A straight line of a thousand more entries: the abandoned leaf is the one evicted.
  for (int i = 0; i < 1000; ++i) {
    b.begin(Author::human(), "set gain");
    // The values run from 0 to 0.999 and differ each time, so every pass has a change to commit.
    b.doc_mut().set_param_value(ParamRef{block.id, ControlId{0}}, static_cast<float>(i) / 1000.0f);
    b.commit();
  }
  EXPECT_EQ(b.history().entry(2), nullptr);
  EXPECT_FALSE(b.goto_history(2));
  EXPECT_TRUE(b.goto_history(1));
  // Entry 1 lies on the current line and is kept. Going back to it takes back the whole run of
  // gains, down to the 0.5 the block was made with.
  EXPECT_EQ(gain(block.id), 0.5f);
}

// Snapshots share the document with the builder. The two here are taken at different moments, and
// each must keep what it saw while the builder writes on and then gives its document up.
TEST_F(EditBuilder, IntoDocumentWithASnapshotHeldGivesACopy) {
  const PlacedBlock block = committed_block("sine_osc");
  const std::shared_ptr<const Document> snapshot = b.snapshot();
  b.begin(Author::human(), "rename");
  b.doc_mut().set_name(block.id, "lead");
  EXPECT_EQ(snapshot->node(block.id)->name, "sine_osc");  // the write copied first
  // Taken in the middle of the transaction, so it sees the new name but not the position set on
  // the next line.
  const std::shared_ptr<const Document> second = b.snapshot();
  b.doc_mut().set_position(block.id, Pos{5, 5});

  // The move uses the builder up, so the test does not touch b again.
  Document out = std::move(b).into_document();
  EXPECT_EQ(out.node(block.id)->name, "lead");  // the open transaction's changes stay
  EXPECT_EQ(out.node(block.id)->pos, (Pos{5, 5}));
  // The open transaction is closed without an entry: its edits stay and its journal is dropped.
  EXPECT_FALSE(out.journal.recording);
  EXPECT_TRUE(out.journal.ops.empty());
  EXPECT_EQ(snapshot->node(block.id)->name, "sine_osc");
  EXPECT_EQ(second->node(block.id)->pos, (Pos{0, 0}));
}

TEST_F(EditBuilder, IntoDocumentAloneGivesTheDocumentItself) {
  const PlacedBlock block = committed_block("sine_osc");
  Document out = std::move(b).into_document();
  EXPECT_NE(out.node(block.id), nullptr);
  // The root and the added block; with no snapshot held, nothing else shares the document.
  EXPECT_EQ(out.nodes.size(), 2u);
}

// These setters write straight to the document, as for a knob being dragged. The values stay, but
// there is nothing to commit or undo.
TEST_F(EditBuilder, UnrecordedSettersJournalNothing) {
  const PlacedBlock target = committed_block("vca");
  const PlacedBlock source = committed_block("sine_osc");
  const Edge cable{source.out, target.in};
  b.begin(Author::human(), "connect");
  b.doc_mut().add_edge(cable);
  b.commit();

  b.begin(Author::human(), "drag");
  EXPECT_TRUE(b.set_param_value_unrecorded(ParamRef{target.id, ControlId{0}}, 0.75f));
  EXPECT_TRUE(b.set_edge_amount_unrecorded(cable, 0.25f));
  // Checked while the transaction is still open, when a recorded write would show up in the
  // journal.
  EXPECT_TRUE(b.doc().journal.ops.empty());
  EXPECT_EQ(b.commit(), std::nullopt);
  EXPECT_EQ(gain(target.id), 0.75f);
  EXPECT_EQ(b.doc().edge_amount(cable), 0.25f);

  // Unity removes the stored amount; the cable stays.
  EXPECT_TRUE(b.set_edge_amount_unrecorded(cable, 1.0f));
  // An amount of 1 is the same as having none stored, so the entry is erased, which keeps a single
  // form for a plain cable.
  EXPECT_EQ(b.doc().edge_amounts.count(cable), 0u);
  EXPECT_EQ(b.doc().edges, std::vector<Edge>{cable});

  // Missing targets.
  EXPECT_FALSE(b.set_param_value_unrecorded(ParamRef{target.id, ControlId{9}}, 0.1f));
  EXPECT_FALSE(b.set_param_value_unrecorded(ParamRef{NodeId{40, 0}, ControlId{0}}, 0.1f));
  // Both blocks are real, but the cable runs from source to target, and this edge is the other way
  // round.
  EXPECT_FALSE(b.set_edge_amount_unrecorded(Edge{target.out, source.in}, 0.5f));
}

TEST_F(EditBuilder, UnrecordedSettersRefuseNonFiniteValues) {
  const PlacedBlock target = committed_block("vca");
  const PlacedBlock source = committed_block("sine_osc");
  const Edge cable{source.out, target.in};
  b.begin(Author::human(), "connect");
  // The cable and the knob both start at 0.5, so the checks at the end can tell a refused write
  // from one that went through.
  b.doc_mut().add_edge_with_amount(cable, 0.5f);
  b.commit();
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()}) {
    EXPECT_FALSE(b.set_param_value_unrecorded(ParamRef{target.id, ControlId{0}}, bad));
    EXPECT_FALSE(b.set_edge_amount_unrecorded(cable, bad));
  }
  EXPECT_EQ(gain(target.id), 0.5f);
  EXPECT_EQ(b.doc().edge_amount(cable), 0.5f);
}

// Taking a snapshot shares the document, and the copy is put off until the first write after it.
TEST_F(EditBuilder, ASnapshotIsNotCopiedUntilAWrite) {
  const std::shared_ptr<const Document> one = b.snapshot();
  const std::shared_ptr<const Document> two = b.snapshot();
  EXPECT_EQ(one.get(), two.get());
  EXPECT_EQ(one.get(), &b.doc());
  committed_block("vca");
  // The builder moved on to its own copy. The snapshot keeps the old object, which still holds
  // only the root.
  EXPECT_NE(one.get(), &b.doc());
  EXPECT_EQ(one->nodes.size(), 1u);
}

// writes() is a number to compare for equality: the same number means the document has not been
// opened for writing since it was last read.
TEST_F(EditBuilder, WritesMoveWithEveryWayIntoTheDocumentAndOnlyThen) {
  const PlacedBlock block = committed_block("gain");
  // Reading, snapshots and queries leave the number.
  uint64_t seen = b.writes();
  (void)b.doc().node(block.id);
  const std::shared_ptr<const Document> held = b.snapshot();
  (void)b.history_position();
  EXPECT_EQ(b.writes(), seen);
  // Each way of writing moves it, the copy a held snapshot forces included.
  const std::vector<std::pair<const char*, std::function<void()>>> writers = {
      {"doc_mut", [&] { (void)b.doc_mut(); }},
      {"a command", [&] { ASSERT_TRUE(b.apply(cmd::SetParam{ParamRef{block.id, ControlId{0}}, 0.25f})); }},
      {"undo", [&] { ASSERT_TRUE(b.undo()); }},
      {"redo", [&] { ASSERT_TRUE(b.redo()); }},
      {"a transaction", [&] {
         b.begin(Author::human(), "move");
         b.doc_mut().set_position(block.id, Pos{3, 3});
         b.commit();
       }},
      {"a rollback", [&] {
         b.begin(Author::human(), "gone");
         b.doc_mut().set_name(block.id, "x");
         // Read again after the edit, replacing the number from the loop, so the check that
         // follows measures the rollback and not the rename.
         seen = b.writes();
         b.rollback();
       }},
  };
  for (const auto& [what, write] : writers) {
    seen = b.writes();
    write();
    EXPECT_NE(b.writes(), seen) << what;
  }
  // The gain was set to 0.25, undone and redone in between, while the snapshot still reads the
  // first value.
  EXPECT_EQ(held->node(block.id)->param(ControlId{0}), 0.5f) << "the snapshot kept its values";
  // No two builders share a number.
  GraphBuilder other{nodes::shared_registry()};
  EXPECT_NE(other.writes(), b.writes());
  (void)other.doc_mut();
  // Compared again after a write to the second builder, so the numbers must differ beyond the
  // starting values too.
  EXPECT_NE(other.writes(), b.writes());
}

}  // namespace
}  // namespace vesk
