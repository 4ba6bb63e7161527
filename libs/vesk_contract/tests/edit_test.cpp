// The journaling mutators, the journal's merging, inversion and replay.

#include <gtest/gtest.h>

#include <random>

#include "op_samples.hpp"
#include "vesk_contract/document.hpp"

using namespace vesk;

namespace {

// A document with one block (1:0) holding an input and an output port, one knob and one array.
Document with_block() {
  // The order of allocation fixes the ids that the constants below repeat: block 1:0, port in 0:0,
  // port out 1:0. The knob, the array and the sequence have controls 0, 1 and 2, each in its own
  // list, so control 0 is a parameter but not an array.
  Document d = Document::create();
  const NodeId b = d.alloc_node_id();
  d.insert_node(b, NodeRecord{"svf", "svf 1", kRootId});
  d.add_port(b, d.alloc_port_id(), "in", PortDir::Input);
  d.add_port(b, d.alloc_port_id(), "out", PortDir::Output);
  d.insert_param(b, 0, ControlId{0}, "cutoff", 1000.0f);
  d.insert_array(b, 0, ControlId{1}, "steps", {0, 1});
  d.insert_sequence(b, 0, ControlId{2}, "mod", test::seq(1));
  return d;
}

const NodeId b{1, 0};
const ParamRef knob{NodeId(1, 0), ControlId{0}};
// Runs from the block's output to its own input. The fixture does not contain it; tests that need
// it add it first.
const Edge cable{PortId(1, 0), PortId(0, 0)};

Document recording(Document d) {
  // Switched on only after the document is built, so the journal starts without the setup edits.
  d.journal.recording = true;
  return d;
}

}  // namespace

TEST(Journal, NothingRecordedWhileNotRecording) {
  Document d = with_block();
  EXPECT_TRUE(d.journal.ops.empty());
  d.set_param_value(knob, 5.0f);
  d.set_name(b, "x");
  EXPECT_TRUE(d.journal.ops.empty());
  EXPECT_EQ(d.node(b)->name, "x");
}

TEST(Journal, Coalescing) {
  Document d = recording(with_block());
  d.set_param_value(knob, 1.0f);
  d.set_param_value(knob, 2.0f);
  ASSERT_EQ(d.journal.ops.size(), 1u);
  // The merged operation keeps the old value of the first edit and the new value of the last: 1000
  // to 1 and 1 to 2 become 1000 to 2.
  EXPECT_EQ(std::get<op::SetParamValue>(d.journal.ops[0]), (op::SetParamValue{knob, 1000.0f, 2.0f}));

  d.journal.ops.clear();
  const ParamRef other{b, ControlId{9}};
  d.insert_param(b, 1, ControlId{9}, "res", 0);
  // insert_param is journaled too, so the journal is emptied again before counting.
  d.journal.ops.clear();
  d.set_param_value(knob, 3.0f);
  d.set_param_value(other, 1.0f);
  // Merging looks only at the newest operation. The edit of the other knob stands between the two
  // edits of this one, so all three remain.
  d.set_param_value(knob, 4.0f);
  EXPECT_EQ(d.journal.ops.size(), 3u);

  d.journal.ops.clear();
  d.set_position(b, {1, 1});
  d.set_name(b, "n");
  d.set_position(b, {2, 2});
  EXPECT_EQ(d.journal.ops.size(), 3u);

  d.journal.ops.clear();
  d.set_param_value(knob, 7.0f);
  d.set_param_value(knob, 4.0f);  // set back: one operation whose old equals its new
  ASSERT_EQ(d.journal.ops.size(), 1u);
  EXPECT_EQ(std::get<op::SetParamValue>(d.journal.ops[0]).old, std::get<op::SetParamValue>(d.journal.ops[0]).new_);

  d.journal.ops.clear();
  d.set_note_lane(knob, "first", test::lane());
  // Creating and then removing the lane merges into one operation from nothing to nothing, which
  // keeps the name of the first call.
  d.set_note_lane(knob, "second", std::nullopt);
  ASSERT_EQ(d.journal.ops.size(), 1u);
  EXPECT_EQ(std::get<op::SetNotes>(d.journal.ops[0]).name, "first");
  EXPECT_FALSE(std::get<op::SetNotes>(d.journal.ops[0]).new_);
}

TEST(Journal, CoalesceOnlyTheSameTarget) {
  DocOp a = op::SetEdgeAmount{Edge{PortId(1, 0), PortId(2, 0)}, 1, 0.5f};
  // The output matches but the input does not, so this is another cable, and the first operation
  // must stay unchanged for the next check.
  EXPECT_FALSE(coalesce(a, op::SetEdgeAmount{Edge{PortId(1, 0), PortId(3, 0)}, 1, 0.2f}));
  EXPECT_TRUE(coalesce(a, op::SetEdgeAmount{Edge{PortId(1, 0), PortId(2, 0)}, 0.5f, 0.2f}));
  EXPECT_EQ(std::get<op::SetEdgeAmount>(a).new_, 0.2f);
  DocOp m = op::SetMuted{b, false, true};
  // Mute switches are not merged even on the same node.
  EXPECT_FALSE(coalesce(m, op::SetMuted{b, true, false}));
  DocOp s = op::SetMacroSlot{2, std::nullopt, knob};
  EXPECT_TRUE(coalesce(s, op::SetMacroSlot{2, knob, std::nullopt}));
  EXPECT_EQ(std::get<op::SetMacroSlot>(s), (op::SetMacroSlot{2, std::nullopt, std::nullopt}));
}

TEST(Journal, InversionOfEveryKind) {
  for (const DocOp& op : test::every_kind()) {
    // Inverting twice must give the operation back, which holds only if each kind carries all that
    // its opposite needs.
    EXPECT_EQ(inverted(inverted(op)), op) << kind_name(op);
  }
  // An allocation is its own inverse: undo does not hand the id back.
  const DocOp alloc = op::AllocNodeId{NodeId(4, 2)};
  EXPECT_EQ(inverted(alloc), alloc);
  EXPECT_EQ(inverted(op::SelectPattern{b, 1, "Intro", 2, "Drop"}), DocOp(op::SelectPattern{b, 2, "Drop", 1, "Intro"}));
  // Index and amount travel with the removal, so the cable can return to the same place with the
  // same amount.
  EXPECT_EQ(inverted(op::AddEdge{cable, 2, 0.5f}), DocOp(op::RemoveEdge{cable, 2, 0.5f}));
  EXPECT_EQ(inverted(op::SetColor{b, std::nullopt, Color{1, 2, 3}}), DocOp(op::SetColor{b, Color{1, 2, 3}, std::nullopt}));
}

TEST(Edits, CablesAndAmounts) {
  Document d = recording(with_block());
  d.add_edge(cable);
  d.set_edge_amount(cable, 0.5f);
  d.remove_edge(cable);
  // Removing the cable dropped its 0.5, so the new one starts at 1.0. That default is stored as no
  // entry at all, which is why the map is empty.
  d.add_edge(cable);
  EXPECT_EQ(d.edge_amount(cable), 1.0f);
  EXPECT_TRUE(d.edge_amounts.empty());
  // Only exactly 1.0 counts as the default; 0.999 is stored.
  EXPECT_TRUE(d.set_edge_amount(cable, 0.999f));
  EXPECT_EQ(d.edge_amount(cable), 0.999f);
  EXPECT_TRUE(d.set_edge_amount(cable, 1.0f));
  EXPECT_TRUE(d.edge_amounts.empty());
  // NaN is accepted and stored. It equals nothing, itself included, so the check has to use isnan.
  EXPECT_TRUE(d.set_edge_amount(cable, NAN));
  EXPECT_TRUE(std::isnan(d.edge_amount(cable)));

  const size_t before = d.journal.ops.size();
  // Neither call may create an amount for a cable that does not exist, and the refusal leaves no
  // trace in the journal.
  const Edge absent{PortId(5, 0), PortId(6, 0)};
  EXPECT_FALSE(d.set_edge_amount(absent, 0.5f));
  EXPECT_FALSE(d.set_edge_amount_unrecorded(absent, 0.5f));
  EXPECT_EQ(d.journal.ops.size(), before);

  d.add_edge(cable);  // the same cable twice
  d.journal.ops.clear();
  // With two equal cables, one call removes only the first, at index 0.
  EXPECT_TRUE(d.remove_edge(cable));
  EXPECT_EQ(d.edges.size(), 1u);
  EXPECT_EQ(std::get<op::RemoveEdge>(d.journal.ops[0]).index, 0u);
  EXPECT_EQ(std::get<op::RemoveEdge>(d.journal.ops[0]).amount, 1.0f);  // re-adding cleared the NaN
}

TEST(Edits, RemovalsLeaveReferencesAlone) {
  Document d = with_block();
  d.add_edge(cable);
  d.set_macro_slot(0, knob);
  d.set_poly(PortId(0, 0), true);
  d.set_voiced_by(b, b);
  // Removing a port clears its poly flag and its owner entry but leaves the cable, which now names
  // a missing port. A caller that wants the cable gone has to remove it as well.
  EXPECT_TRUE(d.remove_port(b, PortId(0, 0)));
  EXPECT_EQ(d.edges.size(), 1u);
  EXPECT_FALSE(d.is_poly(PortId(0, 0)));
  EXPECT_FALSE(d.port_owner(PortId(0, 0)));
  EXPECT_FALSE(d.remove_port(b, PortId(0, 0)));
  ASSERT_TRUE(d.remove_node(b));
  EXPECT_EQ(d.edges.size(), 1u);
  // The macro slot still points at the removed node, while the voice entry and the owner of the
  // remaining port went with it.
  EXPECT_EQ(d.macros[0], knob);
  EXPECT_FALSE(d.voiced_by(b));
  EXPECT_FALSE(d.port_owner(PortId(1, 0)));
}

TEST(Edits, SettersAndRefusals) {
  Document d = recording(with_block());
  d.set_param_value(knob, 1000.0f);
  ASSERT_EQ(d.journal.ops.size(), 1u);  // recorded even when unchanged
  d.journal.ops.clear();
  EXPECT_FALSE(d.remove_param(b, ControlId{7}));
  // The root cannot be muted; the call is refused and not journaled.
  EXPECT_FALSE(d.set_muted(kRootId, true));
  EXPECT_FALSE(d.node(kRootId)->muted);
  // The result is the state before the call: false the first time, true the second.
  EXPECT_EQ(d.set_muted(b, true), false);
  EXPECT_EQ(d.set_muted(b, false), true);
  // There is no lane to clear. The call succeeds because the node exists, but nothing changes and
  // nothing is journaled.
  EXPECT_TRUE(d.set_note_lane(knob, "n", std::nullopt));
  EXPECT_EQ(d.journal.ops.size(), 2u);  // the two set_muted calls only

  d.journal.ops.clear();
  EXPECT_TRUE(d.set_sample_ref(ParamRef{b, ControlId{5}}, "s", test::sample()));
  EXPECT_TRUE(d.set_sample_ref(ParamRef{b, ControlId{3}}, "t", test::sample()));
  // Control 5 was set first and 3 second, yet 3 comes first, because the list is kept in control
  // order.
  EXPECT_EQ(d.node(b)->samples[0].control, ControlId{3});
  EXPECT_FALSE(std::get<op::SetSample>(d.journal.ops[0]).old);
  EXPECT_FALSE(d.set_sample_ref(ParamRef{NodeId(9, 0), ControlId{3}}, "t", test::sample()));

  // An index equal to the size is valid and appends.
  d.insert_param(b, d.node(b)->params.size(), ControlId{4}, "end", 0);
  EXPECT_EQ(d.node(b)->params.back().name, "end");
  EXPECT_FALSE(d.set_param_value_unrecorded(ParamRef{b, ControlId{99}}, 1));
}

TEST(EditsDeathTest, ProgrammingFaults) {
  Document d = with_block();
  // These calls end the process instead of returning false. GoogleTest runs each death statement
  // in a child process, so d keeps its state from one line to the next.
  EXPECT_DEATH(d.insert_param(NodeId(9, 0), 0, ControlId{0}, "x", 0), "insert_param on a missing node");
  EXPECT_DEATH(d.insert_port(NodeId(9, 0), PortId(9, 0), "x", PortDir::Input, 0), "insert_port on a missing node");
  EXPECT_DEATH(d.add_port(NodeId(9, 0), PortId(9, 0), "x", PortDir::Input), "add_port on a missing node");
  EXPECT_DEATH(d.insert_array(NodeId(9, 0), 0, ControlId{0}, "x", {}), "insert_array on a missing node");
  EXPECT_DEATH(d.insert_sequence(NodeId(9, 0), 0, ControlId{0}, "x", test::seq(0)), "insert_sequence on a missing node");
  // The block has one parameter, so indices 0 and 1 would be accepted and 3 is not.
  EXPECT_DEATH(d.insert_param(b, 3, ControlId{0}, "x", 0), "index out of range");
  EXPECT_DEATH(d.set_macro_slot(8, std::nullopt), "out of range");
  // The first call is valid and makes the id stale; it does not remove the node.
  d.free_node_id(b);
  EXPECT_DEATH(d.free_node_id(b), "double free or stale id");
}

TEST(Edits, ScenesAndMorphJournalOnlyRealChanges) {
  Document d = recording(Document::create());
  for (const char* n : {"a", "b", "c"}) d.insert_scene(d.scenes.size(), Scene{n, {}});
  d.journal.ops.clear();
  d.insert_scene(10, Scene{"d", {}});
  // Index 10 is cut to the size of 3, and the journal records the place really used, so that undo
  // removes the right scene.
  EXPECT_EQ(std::get<op::InsertScene>(d.journal.ops.at(0)).index, 3u);
  EXPECT_FALSE(d.remove_scene(4));
  // An equal scene is returned as the old one, but no operation is added.
  EXPECT_EQ(d.replace_scene(0, Scene{"a", {}}), (Scene{"a", {}}));
  EXPECT_EQ(d.journal.ops.size(), 1u);
  Scene changed{"a", {Launch::off(b)}};
  EXPECT_EQ(d.replace_scene(0, changed), (Scene{"a", {}}));
  Scene top = changed;
  top.actions[0].from_top = true;
  d.replace_scene(0, top);
  // One insertion and two real changes. Successive replacements of the same scene are not merged,
  // even when only from_top differs.
  EXPECT_EQ(d.journal.ops.size(), 3u);

  d.journal.ops.clear();
  const std::vector<MorphValue> a{{knob, 1.0f}};
  EXPECT_TRUE(d.set_morph_end(MorphEnd::A, a).empty());
  d.set_morph_end(MorphEnd::A, a);
  EXPECT_EQ(d.journal.ops.size(), 1u);
  const std::vector<MorphValue> nan{{knob, NAN}};
  d.set_morph_end(MorphEnd::A, nan);
  // NaN differs from itself, so setting the same list again counts as a change: one operation from
  // before plus two makes three.
  d.set_morph_end(MorphEnd::A, nan);
  EXPECT_EQ(d.journal.ops.size(), 3u);
  EXPECT_TRUE(d.set_morph_end(MorphEnd::B, a).empty());
  EXPECT_EQ(d.morph.a.size(), 1u);

  d.journal.ops.clear();
  ASSERT_TRUE(d.set_morph_slot(std::nullopt));
  ASSERT_TRUE(d.set_morph_slot(3));
  ASSERT_TRUE(d.set_morph_slot(3));
  ASSERT_TRUE(d.set_morph_slot(std::nullopt));
  // Of the four calls only nothing to 3 and 3 to nothing change the slot, and these two are not
  // merged.
  EXPECT_EQ(d.journal.ops.size(), 2u);
  // A slot above 7 could not be read back: refused, nothing changed or journaled.
  ASSERT_TRUE(d.set_morph_slot(7));
  const auto far = d.set_morph_slot(200);
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error(), "slot out of range");
  EXPECT_EQ(d.morph.slot, 7);
  // The two from before plus the change to 7; the refused 200 adds none.
  EXPECT_EQ(d.journal.ops.size(), 3u);
}

// ---- Pattern banks --------------------------------------------------------------------------

namespace {
PatternSlot stored(uint32_t n, std::string name) {
  // The slot number doubles as the array value, so the live array shows which pattern was loaded.
  return PatternSlot{n, std::move(name), {{ControlId{1}, "steps", {static_cast<float>(n)}}}, {}, {}};
}
std::vector<uint32_t> stored_numbers(const NodeRecord& r) {
  std::vector<uint32_t> out;
  for (const auto& s : r.patterns) out.push_back(s.slot);
  return out;
}
}  // namespace

TEST(Banks, SelectingRestores) {
  Document d = recording(with_block());
  ASSERT_TRUE(d.open_bank(b, 0, "A"));
  // The first call made A the live pattern of slot 0; a block that already has a bank refuses a
  // second opening.
  EXPECT_FALSE(d.open_bank(b, 1, "B"));
  d.insert_pattern_slot(b, stored(1, "B"));
  d.insert_pattern_slot(b, stored(2, "C"));
  const NodeRecord before = *d.node(b);
  // Selecting swaps: the live lists are stored under slot 0, and those of slot 2 become live and
  // leave the store. The result is the number that was live before.
  EXPECT_EQ(d.select_pattern(b, 2), 0u);
  EXPECT_EQ(d.node(b)->arrays[0].values, std::vector<float>{2});
  EXPECT_EQ(d.select_pattern(b, 0), 2u);
  // Swapping there and back must restore the whole record, the order of the stored slots included.
  EXPECT_EQ(*d.node(b), before);
  EXPECT_EQ(stored_numbers(*d.node(b)), (std::vector<uint32_t>{1, 2}));

  const size_t ops = d.journal.ops.size();
  // Selecting the live slot gives its own number and does nothing, an unknown slot gives an empty
  // result, and an unchanged name is not a change. None of the three is journaled.
  EXPECT_EQ(d.select_pattern(b, 0), 0u);
  EXPECT_FALSE(d.select_pattern(b, 7));
  EXPECT_EQ(d.set_pattern_name(b, 1, "B"), "B");
  EXPECT_EQ(d.journal.ops.size(), ops);
  EXPECT_EQ(d.set_pattern_name(b, 1, "Bee"), "B");
  EXPECT_EQ(d.node(b)->pattern, 0u);
  // The live slot is not in the store, so it cannot be removed from there, and a bank with stored
  // patterns cannot be cleared.
  EXPECT_FALSE(d.remove_pattern_slot(b, 0));
  EXPECT_FALSE(d.clear_bank(b));
}

TEST(Banks, SwapKeepsStoredOrder) {
  Document d = with_block();
  d.open_bank(b, 3, "live");
  d.insert_pattern_slot(b, stored(1, "one"));
  d.insert_pattern_slot(b, stored(5, "five"));
  d.select_pattern(b, 5);
  // Slot 5 leaves the store and the former live slot 3 goes in by number, after 1.
  EXPECT_EQ(stored_numbers(*d.node(b)), (std::vector<uint32_t>{1, 3}));
  d.insert_pattern_slot(b, stored(3, "again"));
  EXPECT_EQ(d.node(b)->patterns[2].name, "again");  // behind the equal number
}

TEST(Banks, ClearAndMembers) {
  Document d = with_block();
  d.open_bank(b, 0, "A");
  // Works because only the live pattern is left. Number and name are reset, while the arrays stay
  // as the block's plain content.
  ASSERT_TRUE(d.clear_bank(b));
  EXPECT_EQ(d.node(b)->pattern, 0u);
  EXPECT_TRUE(d.node(b)->pattern_name.empty());
  EXPECT_EQ(d.node(b)->arrays.size(), 1u);

  // A shell holding a banked block, a nested shell holding another, and an unbanked one.
  const NodeId shell = d.alloc_node_id();
  d.insert_node(shell, NodeRecord{"subgrid", "s", kRootId});
  const NodeId inner = d.alloc_node_id();
  d.insert_node(inner, NodeRecord{"subgrid", "t", shell});
  const NodeId x = d.alloc_node_id();
  d.insert_node(x, NodeRecord{"step", "x", inner});
  d.open_bank(x, 0, "intro");
  // For x, "verse" is a stored slot; for b below it is the live one. Both have to be found.
  d.insert_pattern_slot(x, stored(4, "verse"));
  d.set_owner(b, shell);
  d.open_bank(b, 2, "verse");
  using M = std::vector<std::pair<NodeId, uint32_t>>;
  // The search goes through nested shells and gives each block with the number its own bank uses
  // for that name.
  EXPECT_EQ(d.banked_members(shell, "verse"), (M{{b, 2}, {x, 4}}));
  EXPECT_EQ(d.banked_members(x, "chorus"), M{});
  EXPECT_EQ(d.banked_members(NodeId(40, 0), "verse"), M{});
  d.nodes[shell].owner = inner;  // an owner cycle from a damaged file
  // With shell and inner owning each other, the search must still end and list each block once.
  EXPECT_EQ(d.banked_members(shell, "verse"), (M{{b, 2}, {x, 4}}));
}

TEST(VoiceFacts, SettersRemoveEntries) {
  Document d;
  // This document has no nodes. The setters do not ask whether the port or node exists.
  d.set_poly(PortId(1, 0), true);
  d.set_poly(PortId(1, 0), false);
  // Clearing the flag removes the entry instead of storing false.
  EXPECT_TRUE(d.poly.empty());
  d.set_summed(PortId(1, 0), true);
  EXPECT_TRUE(d.is_summed(PortId(1, 0)));
  d.set_summed(PortId(1, 0), false);
  EXPECT_FALSE(d.is_summed(PortId(1, 0)));
  d.set_voiced_by(b, b);
  d.set_voiced_by(b, std::nullopt);
  EXPECT_FALSE(d.voiced_by(b));
}

// ---- Replay ---------------------------------------------------------------------------------

TEST(Replay, PreconditionsRefuseAndChangeNothing) {
  Document d = with_block();
  const Document before = d;
  // Each operation breaks one precondition: a missing node or entry, an index past the end, a slot
  // above 7. Control 0 is a parameter, so it is missing as an array and as a sequence, and b has
  // no bank to swap with.
  const std::pair<DocOp, const char*> cases[] = {
      {op::SetParamValue{ParamRef{b, ControlId{9}}, 0, 1}, "SetParamValue on a missing param"},
      {op::SetName{NodeId(9, 0), "a", "b"}, "SetName on a missing node"},
      {op::SetArrayValues{ParamRef{b, ControlId{0}}, {}, {1}}, "SetArrayValues on a missing array"},
      {op::SetSequence{ParamRef{b, ControlId{0}}, test::seq(0), test::seq(1)}, "SetSequence on a missing sequence"},
      {op::SelectPattern{b, 0, "A", 3, "B"}, "swap target is in the bank"},
      {op::RemoveEdge{cable, 0, 1}, "index out of range"},
      {op::AddParam{b, 5, ControlId{3}, "x", 0}, "index out of range"},
      {op::RemoveScene{0, Scene{"a", {}}}, "index out of range"},
      {op::SetMacroSlot{8, std::nullopt, knob}, "slot out of range"},
      {op::SetMorphSlot{std::nullopt, 8}, "slot out of range"},
      {op::AddPort{NodeId(9, 0), PortId(9, 0), "x", PortDir::Input, 0}, "AddPort on a missing node"},
  };
  for (const auto& [op, message] : cases) {
    // Replay reports these cases as an error value, where a direct call such as add_port on a
    // missing node would end the process.
    auto r = d.apply_op(op);
    ASSERT_FALSE(r) << message;
    EXPECT_EQ(r.error(), message);
    // The whole document is compared, so an operation that fails halfway would show.
    EXPECT_EQ(d, before) << message;
  }
}

TEST(Replay, Effects) {
  Document d = with_block();
  const auto gens = d.node_ids;
  // Replaying an allocation leaves the allocator as it is, even for an id it never gave out.
  ASSERT_TRUE(d.apply_op(op::AllocNodeId{NodeId(7, 0)}));
  EXPECT_EQ(d.node_ids, gens);
  // Removing an absent node succeeds in replay.
  ASSERT_TRUE(d.apply_op(op::RemoveNode{NodeId(7, 0), NodeRecord{}}));
  ASSERT_TRUE(d.apply_op(op::InsertScene{10, Scene{"x", {}}}));
  EXPECT_EQ(d.scenes.size(), 1u);
  const Edge nowhere{PortId(8, 0), PortId(9, 0)};
  // Unlike set_edge_amount, replay stores an amount for a cable that is not in the list; an amount
  // of 1 removes the entry again.
  ASSERT_TRUE(d.apply_op(op::SetEdgeAmount{nowhere, 1, 0.25f}));
  EXPECT_EQ(d.edge_amount(nowhere), 0.25f);
  ASSERT_TRUE(d.apply_op(op::SetEdgeAmount{nowhere, 0.25f, 1}));
  EXPECT_TRUE(d.edge_amounts.empty());
  d.open_bank(b, 4, "A");
  // An empty new header closes the bank: the number goes back to 0 and the name becomes empty.
  ASSERT_TRUE(d.apply_op(op::SetBankHeader{b, BankHeader{4, "A"}, std::nullopt}));
  EXPECT_EQ(d.node(b)->pattern, 0u);
  EXPECT_TRUE(d.node(b)->pattern_name.empty());
  const size_t ops = d.journal.ops.size();
  d.journal.recording = true;
  // The old name in the operation is not compared with the current one, so it applies to "svf 1"
  // and again to "z".
  ASSERT_TRUE(d.apply_op(op::SetName{b, "a", "z"}));
  ASSERT_TRUE(d.apply_op(op::SetName{b, "a", "z"}));
  EXPECT_EQ(d.node(b)->name, "z");
  EXPECT_EQ(d.journal.ops.size(), ops);  // replay never journals
}

TEST(Replay, UndoTwoCablesNewestFirst) {
  Document d = with_block();
  d.add_edge(Edge{PortId(1, 0), PortId(0, 0)});
  d.add_edge(Edge{PortId(1, 0), PortId(0, 0)});
  const Document start = d;
  d.journal.recording = true;
  const Edge x{PortId(1, 0), PortId(5, 5)}, y{PortId(1, 0), PortId(6, 6)};
  // Appends x at index 2; y then goes to the front and pushes x to index 3. Undoing y first brings
  // x back to its recorded index. In the other order, index 2 would hold one of the two old
  // cables.
  d.insert_edge_with_amount(x, 2, 0.5f);
  d.insert_edge_with_amount(y, 0, 1.0f);
  auto ops = std::move(d.journal.ops);
  // Also turns recording off, so the document is again in the state that start was copied in.
  d.journal = {};
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) ASSERT_TRUE(d.apply_op(inverted(*it)));
  EXPECT_EQ(d, start);
}

// Random edits recorded in one transaction, then their inverses replayed newest first, give back
// the document (voice facts aside); replaying the operations again gives the edited document.
TEST(Replay, RandomTransactionsUndoAndRedo) {
  // The fixed seed, with a plain modulo instead of a library distribution, gives the same edits on
  // each run, so a failing round can be repeated.
  std::mt19937 rng(1234);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  for (int round = 0; round < 200; ++round) {
    Document d = with_block();
    d.add_edge(cable);
    d.insert_scene(0, Scene{"s", {}});
    d.open_bank(b, 0, "A");
    d.insert_pattern_slot(b, stored(1, "B"));
    const Document start = d;
    d.journal.recording = true;
    for (int step = 0; step < 12; ++step) {
      // May be the root or the block b. Once b is removed, the later cases that name b work on a
      // missing node and must cope with it.
      const NodeId any = std::next(d.nodes.begin(), static_cast<std::ptrdiff_t>(pick(d.nodes.size())))->first;
      switch (pick(16)) {
        case 0: {
          const NodeId id = d.alloc_node_id();
          d.insert_node(id, NodeRecord{"osc", "osc", kRootId});
          d.add_port(id, d.alloc_port_id(), "out", PortDir::Output);
          break;
        }
        case 1: if (any != kRootId) d.remove_node(any); break;
        case 2: d.set_param_value(knob, static_cast<float>(pick(100))); break;
        // The cable may already be there, so equal cables pile up and their recorded indices
        // matter on undo.
        case 3: d.add_edge_with_amount(cable, pick(3) == 0 ? 1.0f : 0.5f); break;
        case 4: d.remove_edge(cable); break;
        case 5: d.set_edge_amount(cable, static_cast<float>(pick(4)) / 4); break;
        case 6: d.set_name(any, "n" + std::to_string(pick(9))); break;
        case 7: d.set_position(any, Pos{static_cast<float>(pick(9)), 1}); break;
        case 8: d.set_muted(any, pick(2) == 0); break;
        case 9: d.set_array_values(ParamRef{b, ControlId{1}}, {static_cast<float>(pick(5))}); break;
        case 10: d.set_sample_ref(ParamRef{b, ControlId{static_cast<uint16_t>(pick(3))}}, "s",
                                  pick(2) ? std::optional<SampleRef>(test::sample()) : std::nullopt); break;
        case 11: d.select_pattern(b, static_cast<uint32_t>(pick(2))); break;
        case 12: d.insert_scene(pick(3), Scene{"t" + std::to_string(step), {}}); break;
        case 13: d.remove_scene(pick(2)); break;
        case 14: d.set_macro_slot(static_cast<uint8_t>(pick(8)), pick(2) ? std::optional<ParamRef>(knob) : std::nullopt); break;
        // Values 8 to 11 are refused. If they were stored, the text written below could not be
        // read back.
        case 15: (void)d.set_morph_slot(pick(2) ? std::optional<uint8_t>(static_cast<uint8_t>(pick(12))) : std::nullopt); break;
      }
    }
    const Document edited = d;
    // Whatever the edits, the document written reads back.
    const auto back = dorvek::serial::from_json_text<Document>(dorvek::serial::to_json_text(edited));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back->to_repr(), edited.to_repr());
    // A copy, because the same operations are needed twice: inverted from the newest back, then as
    // they are from the oldest on.
    const auto ops = d.journal.ops;
    d.journal = {};
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) ASSERT_TRUE(d.apply_op(inverted(*it)));
    Document want = start;
    // Undo does not return ids, so the allocators are taken from the undone document before
    // comparing.
    want.node_ids = d.node_ids;  // allocations stay made
    want.port_ids = d.port_ids;
    want.poly = d.poly;
    EXPECT_EQ(d.to_repr(), want.to_repr()) << "round " << round;
    // Checked on its own, since the repr does not contain the owner map.
    EXPECT_EQ(d.port_owners, want.port_owners) << "round " << round;
    for (const auto& op : ops) ASSERT_TRUE(d.apply_op(op));
    // Here the allocators have to match without help: undo left the allocations in place and redo
    // did not repeat them.
    EXPECT_EQ(d.to_repr(), edited.to_repr()) << "round " << round;
  }
}

#include "dorvek_testkit/alloc_guard.hpp"

TEST(Journal, NotRecordingCopiesNothing) {
  Document d = with_block();
  d.add_edge(cable);
  // Gives the cable a stored amount before counting starts, so the later 0.25 overwrites an entry
  // instead of creating one.
  d.set_edge_amount(cable, 0.5f);
  std::string long_name(64, 'x');
  dorvek::testkit::AllocGuard guard;
  d.set_param_value(knob, 3.0f);
  d.set_param_value_unrecorded(knob, 4.0f);
  d.set_edge_amount(cable, 0.25f);
  d.set_position(b, Pos{1, 2});
  d.set_muted(b, true);
  d.set_color(b, Color{1, 2, 3});
  d.set_macro_slot(1, knob);
  // With recording off, even building an operation that copies a string or a list would show up
  // here as an allocation.
  EXPECT_EQ(guard.allocations(), 0u);
}
