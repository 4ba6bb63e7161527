// A record's revision: every writer of a node record renews it, readers and copies keep it, and
// it is no part of the record's value.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "op_samples.hpp"
#include "vesk_contract/document.hpp"

using namespace vesk;

namespace revision_test {

// The edits below address the block through these constants rather than through a returned id.
// They hold only while the first node id allocated in a new document is 1:0 and with_block gives
// its first knob control 0.
const NodeId b{1, 0};
const ParamRef knob{NodeId(1, 0), ControlId{0}};

// A document with one block (1:0): an input and an output port, a knob, an array and a sequence.
Document with_block() {
  Document d = Document::create();
  const NodeId id = d.alloc_node_id();
  d.insert_node(id, NodeRecord{"svf", "svf 1", kRootId});
  // The port ids are taken in this order, so the input gets 0:0, the id the port edits below rely
  // on. Swapping the two calls would make those edits act on the output.
  d.add_port(id, d.alloc_port_id(), "in", PortDir::Input);
  d.add_port(id, d.alloc_port_id(), "out", PortDir::Output);
  d.insert_param(id, 0, ControlId{0}, "cutoff", 1000.0f);
  // The knob, the array and the sequence take controls 0, 1 and 2. Edits that add something use 5
  // to 9, so they never land on an existing control.
  d.insert_array(id, 0, ControlId{1}, "steps", {0, 1});
  d.insert_sequence(id, 0, ControlId{2}, "mod", test::seq(1));
  return d;
}

// A snapshot by value, keyed by node. Comparing two of them also notices a node that was added or
// removed, not just a changed revision.
std::map<NodeId, uint64_t> revisions(const Document& d) {
  std::map<NodeId, uint64_t> out;
  for (const auto& [id, record] : d.nodes) out[id] = record.revision.value();
  return out;
}

// What a holder of the revisions relies on: a node whose revision is as it was holds what it held.
void expect_kept_revisions_mean_kept_records(const Document& before, const Document& after, const std::string& what) {
  // The rule runs one way: an unchanged revision promises an unchanged record, but a new revision
  // over an equal record is allowed. Nodes found on only one side are passed over, as there is
  // nothing to compare.
  for (const auto& [id, record] : after.nodes) {
    const NodeRecord* old = before.node(id);
    if (old && old->revision.value() == record.revision.value()) EXPECT_EQ(*old, record) << what << " " << id.text();
  }
}

TEST(Revision, EveryWriterOfARecordRenewsItsRevision) {
  // A std::function is needed here because some of the edits capture the port id.
  struct Edit {
    const char* what;
    std::function<void(Document&)> run;
  };
  const PortId in{0, 0};
  const std::vector<Edit> edits = {
      {"rename", [](Document& d) { d.set_name(b, "svf 2"); }},
      {"move", [](Document& d) { d.set_position(b, Pos{3, 4}); }},
      {"colour", [](Document& d) { d.set_color(b, Color{1, 2, 3}); }},
      {"mute", [](Document& d) { d.set_muted(b, true); }},
      {"terminal", [](Document& d) { d.set_terminal_port(b, PortId(0, 0)); }},
      {"owner", [](Document& d) { d.set_owner(b, NodeId(7, 0)); }},
      {"knob", [](Document& d) { d.set_param_value(knob, 200.0f); }},
      {"knob unrecorded", [](Document& d) { d.set_param_value_unrecorded(knob, 300.0f); }},
      {"knob slot", [](Document& d) { d.param_slot(knob)->value = 5.0f; }},
      {"knob name", [](Document& d) { d.rename_param(knob, "freq"); }},
      {"knob added", [](Document& d) { d.insert_param(b, 1, ControlId{5}, "res", 0.5f); }},
      {"knob removed", [](Document& d) { d.remove_param(b, ControlId{0}); }},
      {"port added", [](Document& d) { d.add_port(b, d.alloc_port_id(), "in 2", PortDir::Input); }},
      {"port inserted", [](Document& d) { d.insert_port(b, d.alloc_port_id(), "fm", PortDir::Input, 0); }},
      {"port removed", [in](Document& d) { d.remove_port(b, in); }},
      {"port renamed", [in](Document& d) { d.rename_port(b, in, "audio"); }},
      {"array", [](Document& d) { d.set_array_values(ParamRef{b, ControlId{1}}, {1, 1, 0}); }},
      {"array added", [](Document& d) { d.insert_array(b, 1, ControlId{6}, "gates", {1}); }},
      {"sequence", [](Document& d) { d.set_sequence_value(ParamRef{b, ControlId{2}}, test::seq(2)); }},
      {"sequence added", [](Document& d) { d.insert_sequence(b, 1, ControlId{7}, "env", test::seq(3)); }},
      {"sequence removed", [](Document& d) { d.remove_sequence(b, ControlId{2}); }},
      {"notes", [](Document& d) { d.set_note_lane(ParamRef{b, ControlId{8}}, "notes", test::lane()); }},
      {"sample", [](Document& d) { d.set_sample_ref(ParamRef{b, ControlId{9}}, "sample", test::sample()); }},
      {"bank", [](Document& d) { d.open_bank(b, 0, "A"); }},
      {"pattern slot", [](Document& d) {
         // The bank is opened first so that the slot has a bank to go into; the row checks the two
         // edits together.
         d.open_bank(b, 0, "A");
         d.insert_pattern_slot(b, test::slot());
       }},
      {"node replaced", [](Document& d) {
         // The copy starts out with the revision of the record it replaces. Putting it back must
         // still renew the revision, or changed content would stand under the old one.
         NodeRecord copy = *d.node(b);
         copy.name = "copy";
         d.insert_node(b, std::move(copy));
       }},
      {"op replayed", [](Document& d) { ASSERT_TRUE(d.apply_op(op::SetName{b, "svf 1", "replayed"})); }},
      {"through the pointer", [](Document& d) { d.node_mut(b)->pos = Pos{9, 9}; }},
  };
  // Each edit runs on its own document, and the copy taken first keeps the old revision and record
  // for comparison.
  for (const Edit& edit : edits) {
    Document d = with_block();
    const Document before = d;
    const uint64_t root = d.node(kRootId)->revision.value();
    edit.run(d);
    // Checked with ASSERT because the lines below dereference the node.
    ASSERT_NE(d.node(b), nullptr) << edit.what;
    EXPECT_NE(d.node(b)->revision.value(), before.node(b)->revision.value()) << edit.what;
    EXPECT_EQ(d.node(kRootId)->revision.value(), root) << edit.what << ": another node's revision stays";
    // Guards the table itself: an edit that changed nothing would say little about renewal.
    // Equality ignores the revision, so this really compares content.
    EXPECT_NE(*d.node(b), *before.node(b)) << edit.what << ": the edit changed the record";
  }
}

TEST(Revision, ReadersCopiesAndFilesLeaveItAndValuesIgnoreIt) {
  Document d = with_block();
  const std::map<NodeId, uint64_t> at_start = revisions(d);
  // Reading, copying and writing out change nothing.
  const Document& reader = d;
  (void)reader.node(b);
  (void)reader.effectively_muted(b);
  (void)reader.port_by_name(b, "in");
  const Document copy = d;
  (void)d.to_repr();
  const std::string text = dorvek::serial::to_json_text(d);
  // Both the source and its copy must show the starting revisions, so copying renews neither side.
  EXPECT_EQ(revisions(d), at_start);
  EXPECT_EQ(revisions(copy), at_start);
  EXPECT_EQ(text.find("revision"), std::string::npos);
  // A document read back holds the same values under new revisions, and compares equal.
  const auto back = dorvek::serial::from_json_text<Document>(text);
  // Stops here on a failed read, since the next lines dereference the result.
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(back->to_repr(), d.to_repr());
  EXPECT_NE(back->node(b)->revision.value(), d.node(b)->revision.value());
  const Document rebuilt = Document::from_repr(d.to_repr());
  EXPECT_NE(rebuilt.node(b)->revision.value(), d.node(b)->revision.value());
  // The rebuilt document equals the original although the revisions of the block differ, which
  // shows that equality leaves them out.
  EXPECT_TRUE(rebuilt == d);
  // A refused edit of a missing node touches no other record.
  Document e = with_block();
  const std::map<NodeId, uint64_t> kept = revisions(e);
  e.set_name(NodeId(9, 0), "nobody");
  EXPECT_EQ(revisions(e), kept);
}

TEST(Revision, RandomEditsUndoAndRedoNeverKeepARevisionOverAChangedRecord) {
  // The fixed seed makes each run repeat the same edits, so a failure can be reproduced.
  std::mt19937 rng(99);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  for (int round = 0; round < 100; ++round) {
    Document d = with_block();
    // Switched on only after the block is built, so the journal holds the random edits alone and
    // undoing stops at the block as it was first made.
    d.journal.recording = true;
    for (int step = 0; step < 10; ++step) {
      const Document before = d;
      // Picks among the nodes present at this moment. The list cannot be empty, because the root
      // is kept out of removal below.
      const NodeId any = std::next(d.nodes.begin(), static_cast<std::ptrdiff_t>(pick(d.nodes.size())))->first;
      switch (pick(8)) {
        case 0: {
          const NodeId id = d.alloc_node_id();
          d.insert_node(id, NodeRecord{"osc", "osc", kRootId});
          break;
        }
        // The block itself may be removed, so later steps can aim the knob and array edits at a
        // missing node. The rule has to hold for those steps too.
        case 1: if (any != kRootId) d.remove_node(any); break;
        // Values come from small ranges here and below, so an edit often writes what is already
        // there. Such a step may keep or renew the revision.
        case 2: d.set_param_value(knob, static_cast<float>(pick(4))); break;
        case 3: d.set_name(any, "n" + std::to_string(pick(3))); break;
        case 4: d.set_position(any, Pos{static_cast<float>(pick(3)), 1}); break;
        case 5: d.set_muted(any, pick(2) == 0); break;
        case 6: d.set_array_values(ParamRef{b, ControlId{1}}, {static_cast<float>(pick(3))}); break;
        case 7: d.add_port(any, d.alloc_port_id(), "p", PortDir::Input); break;
      }
      expect_kept_revisions_mean_kept_records(before, d, "edit");
    }
    const Document edited = d;
    // Copied out before the journal is replaced on the next line, because the list is walked
    // twice: backwards to undo, then forwards to redo.
    const auto ops = d.journal.ops;
    d.journal = {};
    // Undo has to run from the last op to the first, as each op expects the state that it left
    // behind.
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
      const Document before = d;
      // An undo is an edit like any other. It may bring back old content, but must not leave a
      // revision standing over a record that just changed.
      ASSERT_TRUE(d.apply_op(inverted(*it)));
      expect_kept_revisions_mean_kept_records(before, d, "undo");
    }
    for (const auto& op : ops) {
      const Document before = d;
      ASSERT_TRUE(d.apply_op(op));
      expect_kept_revisions_mean_kept_records(before, d, "redo");
    }
    // Redoing the whole list must arrive at the edited content again; only content is compared,
    // not revisions.
    EXPECT_EQ(d.to_repr(), edited.to_repr());
  }
}

}  // namespace revision_test
