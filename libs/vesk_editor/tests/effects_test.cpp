// Transaction effects: every one of the primitive operations lands in its list, counts as
// structural, or, for the cosmetic ones, leaves no trace; lists keep order and repeats.

#include <gtest/gtest.h>

#include "vesk_editor/editor/effects.hpp"

namespace vesk::editor {
namespace {

// The tests feed document operations to tx_effects and compare the whole TxEffects it returns. The
// first passes each kind of operation alone and expects one list entry, the structural flag or
// nothing at all. The second passes a mixed transaction to check how entries from several
// operations accumulate.
TEST(TxEffects, ClassifiesEveryOperationKind) {
  // The rows share these three addresses, so the expected lists can be built from the same values.
  // Effects carry only the address: the old and new values in SetParamValue{p, 0, 1} don't appear
  // in the result.
  const NodeId n{3, 0};
  const ParamRef p{n, ControlId{2}};
  const Edge e{PortId{1, 0}, PortId{2, 0}};
  // Each enumerator but Nothing stands for one member of TxEffects. Look-alike operations may land
  // apart: SetSequence goes to the arrays list while SetNotes counts as structural, though both
  // address p.
  enum class Where { Params, Arrays, Samples, Mutes, Patterns, Edges, Structural, Nothing };
  // One operation of each of the 39 kinds, in declaration order.
  const std::vector<std::pair<DocOp, Where>> table = {
      {op::AllocNodeId{n}, Where::Structural},
      {op::AllocPortId{PortId{1, 0}}, Where::Structural},
      {op::InsertNode{n, {}}, Where::Structural},
      {op::RemoveNode{n, {}}, Where::Structural},
      {op::AddEdge{e}, Where::Structural},
      {op::RemoveEdge{e}, Where::Structural},
      {op::AddPort{n, PortId{1, 0}, "in", PortDir::Input}, Where::Structural},
      {op::RemovePort{n, PortId{1, 0}, "in", PortDir::Input}, Where::Structural},
      {op::SetParamValue{p, 0, 1}, Where::Params},
      {op::AddParam{n}, Where::Structural},
      {op::RemoveParam{n}, Where::Structural},
      {op::AddArray{n}, Where::Structural},
      {op::RemoveArray{n}, Where::Structural},
      {op::SetArrayValues{p}, Where::Arrays},
      {op::AddSequence{n}, Where::Structural},
      {op::RemoveSequence{n}, Where::Structural},
      {op::SetSequence{p}, Where::Arrays},
      {op::SetNotes{p}, Where::Structural},
      {op::SetSample{p}, Where::Samples},
      {op::SetEdgeAmount{e, 1, 0.5f}, Where::Edges},
      {op::SetPosition{n}, Where::Nothing},
      {op::SetName{n}, Where::Nothing},
      {op::SetPortName{n}, Where::Nothing},
      {op::SetParamName{n}, Where::Nothing},
      {op::SetColor{n}, Where::Nothing},
      {op::SetMuted{n, false, true}, Where::Mutes},
      {op::SetTerminalPort{n}, Where::Structural},
      {op::SetOwner{n}, Where::Structural},
      {op::SetMacroSlot{1}, Where::Structural},
      {op::InsertScene{}, Where::Structural},
      {op::RemoveScene{}, Where::Structural},
      {op::ReplaceScene{}, Where::Structural},
      {op::SelectPattern{n}, Where::Patterns},
      {op::InsertPatternSlot{n}, Where::Structural},
      {op::RemovePatternSlot{n}, Where::Structural},
      {op::SetPatternName{n}, Where::Nothing},
      {op::SetBankHeader{n}, Where::Structural},
      {op::SetMorphEnd{}, Where::Structural},
      {op::SetMorphSlot{}, Where::Structural},
  };
  // Together with the index check in the loop, this proves that each kind has exactly one row. A
  // new operation therefore has to be classified here before the test passes again.
  ASSERT_EQ(table.size(), kDocOpKinds);
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& [op, where] = table[i];
    // The variant index must equal the row number. A row out of place ends the test, since later
    // rows would be off as well.
    ASSERT_EQ(op.index(), i);
    // A span of length one over the table's own element passes a single operation without building
    // a vector for it.
    const TxEffects fx = tx_effects(std::span(&op, 1));
    // The expectation starts out empty and gets at most one member set. Comparing whole structs
    // then also catches an operation that lands in its right list and in a second one besides.
    TxEffects want;
    switch (where) {
      case Where::Params: want.params = {p}; break;
      case Where::Arrays: want.arrays = {p}; break;
      case Where::Samples: want.samples = {p}; break;
      case Where::Mutes: want.mutes = {n}; break;
      case Where::Patterns: want.patterns = {n}; break;
      case Where::Edges: want.edges = {e}; break;
      case Where::Structural: want.structural = true; break;
      // Cosmetic operations must give a result equal to a default TxEffects.
      case Where::Nothing: break;
    }
    EXPECT_EQ(fx, want) << kind_name(op);
  }
}

TEST(TxEffects, KeepsOrderAndRepeatsAndIgnoresCosmetics) {
  const ParamRef a{NodeId{1, 0}, ControlId{0}}, b{NodeId{2, 0}, ControlId{4}};
  // Cosmetic edits sit between the parameter writes, so a list that wrongly recorded or counted
  // them would show it.
  const std::vector<DocOp> ops = {op::SetPosition{NodeId{1, 0}}, op::SetParamValue{a, 0, 1},
                                  op::SetColor{NodeId{1, 0}},    op::SetParamValue{b, 0, 1},
                                  op::SetParamValue{a, 1, 2},    op::SetSequence{b}, op::SetArrayValues{a}};
  const TxEffects fx = tx_effects(ops);
  // a is written twice, with b between. Both writes stay, in transaction order: no merging and no
  // sorting.
  EXPECT_EQ(fx.params, (std::vector<ParamRef>{a, b, a}));
  // SetSequence{b} comes before SetArrayValues{a}, and both feed this one list, so the order is
  // that of the transaction and not grouped by kind of operation.
  EXPECT_EQ(fx.arrays, (std::vector<ParamRef>{b, a}));
  EXPECT_FALSE(fx.structural);
  const std::vector<DocOp> cosmetic = {op::SetPosition{NodeId{1, 0}}, op::SetColor{NodeId{1, 0}}};
  // A transaction made up only of cosmetic edits is indistinguishable from an empty one.
  EXPECT_EQ(tx_effects(cosmetic), TxEffects{});
}

}  // namespace
}  // namespace vesk::editor
