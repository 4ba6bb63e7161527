/*
 * Builds a fixed list of document operations with filled-in values, so that tests over operations
 * can loop over one shared set. Small helper functions make the larger parts, such as a node
 * record, a note lane or a scene, and a few constants supply the ids that most entries refer to.
 * Everything is inline, so several test sources can include the header without clashing
 * definitions.
 */
#pragma once
// One operation of every kind, with the values they carry; shared by the operation tests.

#include <vector>

#include "vesk_contract/op.hpp"

namespace vesk::test {

inline NodeRecord record() {
  NodeRecord r{"svf", "svf 3", NodeId(0, 0), Pos{1, 2}};
  r.ports.entries.push_back({PortId(4, 0), "in", PortDir::Input});
  r.params.push_back({ControlId{1}, "cutoff", 1000.0f});
  r.muted = true;
  return r;
}
// Only the target value varies, so two sequences from here can be told apart when one stands for
// the state before a change and the other for the state after it.
inline Sequence seq(float to) { return Sequence(SequenceRamp{std::nullopt, to, std::nullopt, 1.0f, std::nullopt}); }
inline NoteLane lane() { return NoteLane{16, {NoteEvent{0, 4, -0.75f, std::nullopt, std::nullopt}}, Positions::Metrical}; }
inline SampleRef sample() { return SampleRef{"loops/a", std::string(64, 'f'), std::nullopt, 10, 2, 44100}; }
inline PatternSlot slot() { return PatternSlot{2, "verse", {{ControlId{0}, "steps", {1, 0}}}, {}, {}}; }
inline Scene scene(std::string name) { return Scene{std::move(name), {Launch::off(NodeId(4, 1))}}; }

inline const NodeId n{3, 0};
// Refers to the same node as the constant above, so the parameter operations and the node
// operations in the list agree on their target.
inline const ParamRef p{NodeId(3, 0), ControlId{1}};
inline const Edge e{PortId(1, 0), PortId(4, 0)};

// One operation of every kind, in declaration order.
inline std::vector<DocOp> every_kind() {
  // The values are given by position, so each entry depends on the member order of its operation
  // type. Where an entry holds a value before and after the change, the two differ, as with 0.1
  // and 440 for the parameter value; a mix-up of the two sides then shows in a comparison.
  // Optional sides appear both empty and filled. The list is kept by hand, so a new kind needs its
  // own entry at its place in the order.
  return {
      op::AllocNodeId{n},
      op::AllocPortId{PortId(9, 2)},
      op::InsertNode{n, record()},
      op::RemoveNode{n, record()},
      op::AddEdge{e, 3, 0.25f},
      op::RemoveEdge{e, 0, 1.0f},
      op::AddPort{n, PortId(5, 0), "out", PortDir::Output, 1},
      op::RemovePort{n, PortId(5, 0), "out", PortDir::Output, 1},
      op::SetParamValue{p, 0.1f, 440.0f},
      op::AddParam{n, 0, ControlId{2}, "res", 0.5f},
      op::RemoveParam{n, 0, ControlId{2}, "res", 0.5f},
      op::AddArray{n, 1, ControlId{3}, "steps", {1, 2, 3}},
      op::RemoveArray{n, 1, ControlId{3}, "steps", {}},
      op::SetArrayValues{p, {1}, {2, 3}},
      op::AddSequence{n, 0, ControlId{4}, "mod", seq(1)},
      op::RemoveSequence{n, 0, ControlId{4}, "mod", seq(2)},
      op::SetSequence{p, seq(1), seq(2)},
      op::SetNotes{p, "notes", std::nullopt, lane()},
      op::SetSample{p, "sample", sample(), std::nullopt},
      op::SetEdgeAmount{e, 1.0f, -0.5f},
      op::SetPosition{n, Pos{0, 0}, Pos{2.5f, 3}},
      op::SetName{n, "a", "b \"quoted\""},
      op::SetPortName{n, PortId(5, 0), "out", "main"},
      op::SetParamName{n, ControlId{1}, "cutoff", "freq"},
      op::SetColor{n, std::nullopt, Color{1, 2, 3}},
      op::SetMuted{n, false, true},
      op::SetTerminalPort{n, PortId(1, 1), std::nullopt},
      op::SetOwner{n, NodeId(0, 0), NodeId(2, 0)},
      op::SetMacroSlot{7, std::nullopt, p},
      op::InsertScene{0, scene("a")},
      op::RemoveScene{1, scene("b")},
      op::ReplaceScene{0, scene("a"), scene("c")},
      op::SelectPattern{n, 0, "A", 2, "B"},
      op::InsertPatternSlot{n, 0, slot()},
      op::RemovePatternSlot{n, 1, slot()},
      op::SetPatternName{n, 2, "verse", "chorus"},
      op::SetBankHeader{n, std::nullopt, BankHeader{0, "A"}},
      op::SetMorphEnd{MorphEnd::B, {}, {MorphValue{p, 0.75f}}},
      op::SetMorphSlot{std::nullopt, 3},
  };
}

}  // namespace vesk::test
