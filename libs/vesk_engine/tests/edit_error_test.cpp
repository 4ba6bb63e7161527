// Refusal texts and debug forms of the edit commands.

#include <gtest/gtest.h>

#include "vesk_engine/edit/error.hpp"

namespace vesk {
namespace {

using E = ApplyError;
// The ids are written as index, then generation, and the user texts print them as
// index:generation, so this one reads 7:0. The indices 7, 3 and 4 differ, so a message that mixes
// up the node and the two cable ends fails its comparison.
const NodeId kNode{7, 0};
const PortId kFrom{3, 0};
// The only id here with a non-zero generation. It prints as 4:1, which shows that the generation
// comes from the id and is not a fixed 0.
const PortId kTo{4, 1};
// Built from kNode, so it must stay below it: objects in one file are initialised in the order
// they are defined.
const ParamRef kParam{kNode, ControlId{3}};

// One row of a table. Each alternative converts to ApplyError when the row is initialised, so one
// array can hold them all.
struct Case {
  ApplyError error;
  // The exact expected output: of text() in UserTexts, of debug() in DebugForms.
  const char* text;
};

// Holds a row for each of the 32 alternatives, in discriminant order, and a second one where the
// payload changes the wording: UnknownPort with an empty port list, and WrongArrayKind, whose flag
// picks set_notes or set_sequence. Limits follow the offending number in the initialiser but may
// precede it in the text: Arity{kNode, 40, 1, 32} reads "takes 1..=32 tail ports, not 40".
TEST(EditError, UserTexts) {
  const Case cases[] = {
      {E::UnknownKind{ModuleKind{"sine\"osc"}}, "unknown module kind \"sine\\\"osc\""},
      {E::UnknownNode{kNode}, "no node 7:0"},
      {E::UnknownPortId{kTo}, "no port 4:1"},
      {E::UnknownPort{kNode, "x", {"in", "out"}}, "node 7:0 has no port \"x\"; its ports are: in, out"},
      {E::UnknownPort{kNode, "x", {}}, "node 7:0 has no port \"x\"; it has no ports"},
      {E::UnknownParam{kNode, ControlId{3}}, "node 7:0 has no control 3"},
      {E::BadDirection{kFrom, kTo}, "a cable runs from an output to an input, not 3:0 → 4:1"},
      {E::DuplicateEdge{kFrom, kTo}, "the cable 3:0 → 4:1 already exists"},
      {E::UnknownEdge{kFrom, kTo}, "no cable 3:0 → 4:1"},
      {E::RootIsImmutable{"the root grid cannot be removed"}, "the root grid cannot be removed"},
      {E::NonFiniteParam{kParam}, "a value must be finite (node 7:0, control 3)"},
      {E::NonFiniteAmount{kFrom, kTo}, "a cable amount must be finite (3:0 → 4:1)"},
      {E::UnknownArray{kNode, ControlId{2}}, "node 7:0 has no array control 2"},
      {E::UnknownSample{kNode, ControlId{2}}, "node 7:0 has no sample control 2"},
      {E::ArrayLength{kParam, 70, 1, 64}, "an array of 70 is outside 1..=64 (node 7:0, control 3)"},
      {E::NonFiniteArray{kParam}, "every array element must be finite (node 7:0, control 3)"},
      {E::NoteLane{kParam, "a note ends before it starts"}, "a note ends before it starts"},
      {E::WrongArrayKind{kParam, true}, "node 7:0 control 3 holds a note lane — use set_notes"},
      {E::WrongArrayKind{kParam, false}, "node 7:0 control 3 holds a step sequence — use set_sequence"},
      {E::UnknownScope{GraphId{kNode}}, "no subgrid 7:0 to edit inside"},
      {E::TerminalOutsideSubgrid{}, "port_in and port_out only exist inside a subgrid"},
      {E::CrossScope{kFrom, kTo}, "both ends of a cable must live in one grid (3:0 → 4:1)"},
      {E::OutOfScope{kNode}, "node 7:0 is not in this grid"},
      {E::EmptySelection{}, "nothing selected"},
      {E::NotASubgrid{kNode}, "node 7:0 is not a subgrid"},
      {E::CannotSwap{kNode, "no kind fits"}, "no kind fits"},
      {E::NotVariadic{kNode, "mixer has no tail"}, "mixer has no tail"},
      {E::Arity{kNode, 40, 1, 32}, "node 7:0 takes 1..=32 tail ports, not 40"},
      {E::Library{"no part"}, "library: no part"},
      {E::NotAPatch{"missing field `nodes`"}, "that is not a patch: missing field `nodes`"},
      {E::Unsupported{"surfacing a macro"}, "surfacing a macro is not supported"},
      {E::Scene{"a scene needs a name"}, "a scene needs a name"},
      {E::Pattern{"p"}, "p"},
      {E::Morph{"m"}, "m"},
  };
  // A mismatch doesn't end the loop, so one run reports every wrong row; the debug form names the
  // alternative that failed.
  for (const Case& c : cases) EXPECT_EQ(c.error.text(), c.text) << c.error.debug();
}

// Three shapes are pinned: a bare name without payload, parentheses for positional payloads, and
// braces with field names. Strings are quoted and escaped, so a"b comes out as a\"b, and the C++
// literal has to escape both characters again.
TEST(EditError, DebugForms) {
  const Case cases[] = {
      {E::UnknownParam{kNode, ControlId{3}}, "UnknownParam(NodeId { index: 7, generation: 0 }, ControlId(3))"},
      {E::UnknownPort{kNode, "x", {"in", "out"}},
       "UnknownPort { node: NodeId { index: 7, generation: 0 }, port: \"x\", available: [\"in\", \"out\"] }"},
      {E::UnknownPort{kNode, "x", {}}, "UnknownPort { node: NodeId { index: 7, generation: 0 }, port: \"x\", available: [] }"},
      {E::EmptySelection{}, "EmptySelection"},
      {E::TerminalOutsideSubgrid{}, "TerminalOutsideSubgrid"},
      {E::UnknownKind{ModuleKind{"a\"b"}}, "UnknownKind(ModuleKind(\"a\\\"b\"))"},
      {E::UnknownScope{GraphId{kNode}}, "UnknownScope(GraphId(NodeId { index: 7, generation: 0 }))"},
      {E::BadDirection{kFrom, kTo},
       "BadDirection { from: PortId { index: 3, generation: 0 }, to: PortId { index: 4, generation: 1 } }"},
      {E::NonFiniteParam{kParam},
       "NonFiniteParam(ParamRef { node: NodeId { index: 7, generation: 0 }, control: ControlId(3) })"},
      {E::WrongArrayKind{kParam, true},
       "WrongArrayKind { control: ParamRef { node: NodeId { index: 7, generation: 0 }, control: ControlId(3) }, "
       "notes: true }"},
      {E::Arity{kNode, 40, 1, 32}, "Arity { node: NodeId { index: 7, generation: 0 }, n: 40, min: 1, max: 32 }"},
      {E::CannotSwap{kNode, "no"}, "CannotSwap { node: NodeId { index: 7, generation: 0 }, why: \"no\" }"},
      {E::Scene{"say \"hi\""}, "Scene(\"say \\\"hi\\\"\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.debug(), c.text);
}

// The discriminant is the zero-based place of the held alternative and doesn't depend on its
// payload, so empty ones will do. Inserting an alternative ahead of Morph shifts its 31.
TEST(EditError, DiscriminantsFollowTheDeclaredOrder) {
  EXPECT_EQ(ApplyError(E::UnknownKind{}).discriminant(), 0u);
  EXPECT_EQ(ApplyError(E::WrongArrayKind{}).discriminant(), 16u);
  EXPECT_EQ(ApplyError(E::Morph{}).discriminant(), 31u);
  // Catches an alternative appended after Morph, which would leave the three numbers above
  // unchanged.
  EXPECT_EQ(std::variant_size_v<ApplyError::Value>, 32u);
}

}  // namespace
}  // namespace vesk
