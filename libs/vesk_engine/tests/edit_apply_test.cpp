// The edit-command interpreter: scopes, node and cable commands, value commands, and one
// transaction per command applied alone.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dorvek_testkit/floats.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/labels.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk {
namespace {

using dorvek::testkit::kInf;
using dorvek::testkit::kNaN;

// Builds an ApplyError holding the alternative V, so a test can compare a whole refusal, payload
// included, with one EXPECT_EQ. The braces refuse narrowing, so the arguments must already fit the
// fields of V.
template <class V, class... A>
ApplyError err(A... a) {
  return ApplyError{V{a...}};
}

// The builder is made from reg, and members are initialised in the order they are declared, so reg
// has to stay above g.
struct Fixture : ::testing::Test {
  const Registry& reg = nodes::shared_registry();
  GraphBuilder g{reg};

  // A failed add is a non-fatal test failure and gives a default NodeId, so the test runs on.
  // Called while a transaction is open, the add becomes part of it instead of an entry of its own.
  NodeId add(std::string_view kind, NodeId scope = kRootId) {
    auto r = g.add_in(scope, kind);
    EXPECT_TRUE(r.has_value()) << kind << ": " << (r ? "" : r.error().text());
    return r ? *r : NodeId{};
  }
  // The id must be live, as the lookup is dereferenced unchecked. The reference points into the
  // current document, so the tests look the node up again after a command instead of keeping it.
  const NodeRecord& node(NodeId n) const { return *g.doc().node(n); }
  PortId port(NodeId n, std::string_view name) const { return *g.doc().port_by_name(n, name); }
  // Looks for the name among outputs, so an input with the same name cannot be picked by mistake.
  PortId out(NodeId n, std::string_view name = "out") const {
    return *g.doc().port_by_name_and_dir(n, name, PortDir::Output);
  }
  PortId in(NodeId n, std::string_view name = "in") const {
    return *g.doc().port_by_name_and_dir(n, name, PortDir::Input);
  }
  ApplyError refuse(const EditCommand& c, NodeId scope = kRootId) {
    auto r = g.apply_in(scope, c);
    EXPECT_FALSE(r.has_value());
    return r ? err<ApplyError::EmptySelection>() : r.error();
  }
  void ok(const EditCommand& c, NodeId scope = kRootId) {
    auto r = g.apply_in(scope, c);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  }
  // The record at the current history position. Call it after a command has committed, since the
  // pointer is not checked.
  const TransactionRecord& last() const { return *g.history().entry(g.history_position()); }
};

using EditApply = Fixture;

// A scope has to be both live and a shell. The loop tries one id that fails each condition, a
// removed subgrid and a live lfo, and both give the same UnknownScope.
TEST_F(EditApply, ScopeMustBeALiveShell) {
  const NodeId shell = add("subgrid");
  const NodeId lfo = add("lfo");
  ok(cmd::RemoveNode{shell});
  for (NodeId scope : {shell, lfo}) {
    const ApplyError e = refuse(cmd::AddNode{ModuleKind{"lfo"}, {}}, scope);
    EXPECT_EQ(e, err<ApplyError::UnknownScope>(GraphId{scope}));
  }
  // The lfo is a live node in the root, yet the refusal names the scope: the scope is checked
  // before the command's own target. The text prints an id as index:generation.
  EXPECT_EQ(refuse(cmd::SetPosition{lfo, {}}, NodeId{5, 0}).text(), "no subgrid 5:0 to edit inside");
}

TEST_F(EditApply, AddNodeTerminalsGrowTheScopesPorts) {
  // A port_in stands for a port on the shell around it, and the root takes none, so the kind is
  // known but the place is wrong.
  EXPECT_EQ(refuse(cmd::AddNode{ModuleKind{"port_in"}, {}}), err<ApplyError::TerminalOutsideSubgrid>());
  EXPECT_EQ(refuse(cmd::AddNode{ModuleKind{"no_such_kind"}, {}}),
            err<ApplyError::UnknownKind>(ModuleKind{"no_such_kind"}));
  const NodeId shell = add("subgrid");
  const NodeId a = add("port_in", shell);
  const NodeId b = add("port_in", shell);
  // Safe to hold as a reference because no command runs before its last use below.
  const auto& ports = node(shell).ports.entries;
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].name, "in 1");
  EXPECT_EQ(ports[1].name, "in 2");
  // The link between the two sides: the terminal inside the shell stores the id of the exterior
  // port that was made for it, in the order the terminals were added.
  EXPECT_EQ(node(a).terminal_port, ports[0].id);
  EXPECT_EQ(node(b).terminal_port, ports[1].id);
  EXPECT_EQ(node(a).owner, shell);

  const NodeId speaker = add("audio_out");
  // A count of one also shows that the refused port_in left no port behind and that the shell's
  // two ports stayed on the shell.
  ASSERT_EQ(node(kRootId).ports.entries.size(), 1u);
  EXPECT_EQ(node(kRootId).ports.entries[0].name, "out 1");
  EXPECT_EQ(node(kRootId).ports.entries[0].dir, PortDir::Output);
  EXPECT_EQ(node(speaker).terminal_port, node(kRootId).ports.entries[0].id);
}

// A variadic kind starts with its fixed ports and knobs, followed by min_count tail lanes. The
// test recomputes that layout from the registry instead of writing down numbers, so it holds when
// the manifest changes.
TEST_F(EditApply, AddNodeBuildsFromTheManifest) {
  const NodeId mixer = add("mixer");
  const VariadicSpec& tail = *reg.variadic("mixer");
  const ModuleSpec& spec = *reg.get("mixer");
  const NodeRecord& m = node(mixer);
  ASSERT_EQ(m.ports.entries.size(), spec.ports.size() + tail.min_count);
  ASSERT_EQ(m.params.size(), spec.params.size() + tail.min_count);
  // Ports and params have separate offsets because the fixed parts can differ in length. With 1
  // fixed port, 0 fixed params and a minimum of 2, the tail would be ports 1 and 2 and params 0
  // and 1.
  for (size_t i = 0; i < tail.min_count; ++i) {
    EXPECT_EQ(m.ports.entries[spec.ports.size() + i].name, tail.port_name(i));
    const ParamValue& knob = m.params[spec.params.size() + i];
    EXPECT_EQ(knob.control, ControlId{*tail.control_id(i)});
    // The knob of a lane shares the name of the lane's port, so both come from port_name(i).
    EXPECT_EQ(knob.name, tail.port_name(i));
    EXPECT_EQ(knob.value, tail.lane_knob_template->default_value);
  }
  EXPECT_TRUE(reg.params_match(spec, m.params));
  EXPECT_TRUE(reg.ports_match(spec, m.ports));

  const NodeId seq = add("step_seq");
  EXPECT_TRUE(reg.arrays_match(*reg.get("step_seq"), node(seq).arrays));
  const NodeId clip = add("clip");
  // A clip is usable at once: it holds one note lane, equal to the default lane of its array spec.
  ASSERT_EQ(node(clip).notes.size(), 1u);
  EXPECT_EQ(node(clip).notes[0].lane, reg.arrays("clip")[0].default_lane());

  // Default names show the index only, whatever the generation.
  // A rolled-back add frees its id; the next block takes the index with a new generation.
  g.begin(Author::human(), "dropped");
  // Added inside the open transaction, so the rollback below takes it away again.
  const NodeId gone = add("lfo");
  g.rollback();
  const NodeId lfo = add("lfo");
  EXPECT_EQ(lfo.index, gone.index);
  EXPECT_GT(lfo.generation, gone.generation);
  EXPECT_EQ(node(lfo).name, "lfo " + std::to_string(lfo.index));
  const NodeId shell = add("subgrid");
  EXPECT_EQ(node(shell).name, "subgrid " + std::to_string(shell.index));
  // The generation 3 is not shown, so two blocks that used the same index in turn can get the same
  // default name.
  EXPECT_EQ(shell_name(NodeId{12, 3}), "subgrid 12");
  EXPECT_EQ(node(mixer).name, "mixer " + std::to_string(mixer.index));
}

// The signal runs deep, exit, the port of inner, outer_exit, the port of outer, speaker. Removing
// outer must therefore clear nodes two levels down and cables in three grids, including the one in
// the root.
TEST_F(EditApply, RemoveNodeTakesDescendantsAndTheirCables) {
  EXPECT_EQ(refuse(cmd::RemoveNode{kRootId}).text(),
            "the root is the patch itself — it has no owner to be removed from");
  const NodeId outer = add("subgrid");
  const NodeId inner = add("subgrid", outer);
  const NodeId deep = add("lfo", inner);
  const NodeId exit = add("port_out", inner);
  const NodeId speaker = add("audio_out");
  const NodeId keep = add("lfo");
  // A cable joins ports of one grid, so each of the three is connected in the scope that holds
  // both of its ends.
  ok(cmd::Connect{out(deep), in(exit)}, inner);
  // This port exists only because the terminal exit was added to inner, so it can't be read any
  // earlier.
  const PortId inner_out = node(inner).ports.entries[0].id;
  const NodeId outer_exit = add("port_out", outer);
  ok(cmd::Connect{inner_out, in(outer_exit)}, outer);
  ok(cmd::Connect{node(outer).ports.entries[0].id, in(speaker)});
  // The node is live but sits inside inner, and the command is applied in the root. Removal does
  // not reach into other grids, unlike renaming or muting.
  EXPECT_EQ(refuse(cmd::RemoveNode{deep}), err<ApplyError::OutOfScope>(deep));
  EXPECT_EQ(refuse(cmd::RemoveNode{NodeId{99, 0}}), err<ApplyError::UnknownNode>(NodeId{99, 0}));

  ok(cmd::RemoveNode{outer});
  for (NodeId n : {outer, inner, deep, exit, outer_exit}) EXPECT_EQ(g.doc().node(n), nullptr);
  // The last cable ended at speaker, which survives. It goes because its source was a port of
  // outer.
  EXPECT_TRUE(g.doc().edges.empty());
  EXPECT_NE(g.doc().node(keep), nullptr);
  EXPECT_NE(g.doc().node(speaker), nullptr);
}

// The cable lies in the root while the terminal is removed inside the shell, so the effect crosses
// a scope: terminal, exterior port, then the cable on that port.
TEST_F(EditApply, RemovingATerminalTakesItsExteriorPort) {
  const NodeId shell = add("subgrid");
  const NodeId exit = add("port_out", shell);
  const NodeId speaker = add("audio_out");
  ok(cmd::Connect{node(shell).ports.entries[0].id, in(speaker)});
  ok(cmd::RemoveNode{exit}, shell);
  EXPECT_TRUE(node(shell).ports.entries.empty());
  EXPECT_TRUE(g.doc().edges.empty());
  // One undo brings back both the port and its cable, as the removal was a single transaction.
  EXPECT_TRUE(g.undo().has_value());
  EXPECT_EQ(node(shell).ports.entries.size(), 1u);
  EXPECT_EQ(g.doc().edges.size(), 1u);
}

TEST_F(EditApply, RemoveNodeSurvivesAnOwnershipCycle) {
  const NodeId scope = add("subgrid");
  const NodeId shell = add("subgrid", scope);
  // A damaged document: the scope is owned by the shell it holds.
  g.doc_mut().node_mut(scope)->owner = shell;
  // Walking down from shell finds scope, and from scope finds shell again, so the walk must stop
  // at a node it has already met or it would not end. The scope the command runs in is itself
  // among the nodes removed.
  ok(cmd::RemoveNode{shell}, scope);
  EXPECT_EQ(g.doc().node(shell), nullptr);
  EXPECT_EQ(g.doc().node(scope), nullptr);
}

// Cable rules: output to input, both ends in the same grid, no exact duplicate. An input may take
// several sources.
TEST_F(EditApply, ConnectTests) {
  const NodeId a = add("lfo");
  const NodeId b = add("lfo");
  const NodeId mixer = add("mixer");
  const NodeId shell = add("subgrid");
  const NodeId hidden = add("lfo", shell);
  const PortId to = port(mixer, "in 1");
  ok(cmd::Connect{out(a), to});
  const ApplyError again = refuse(cmd::Connect{out(a), to});
  EXPECT_EQ(again, err<ApplyError::DuplicateEdge>(out(a), to));
  EXPECT_NE(again.text().find("already exists"), std::string::npos);
  // A second source into the same input is accepted. A duplicate means the same pair of ports, not
  // an input that is already in use.
  ok(cmd::Connect{out(b), to});
  EXPECT_EQ(g.doc().edges.size(), 2u);

  // First an input is used as the source, then an output as the destination; either end alone is
  // enough for BadDirection.
  EXPECT_EQ(refuse(cmd::Connect{to, port(mixer, "in 2")}), err<ApplyError::BadDirection>(to, port(mixer, "in 2")));
  EXPECT_EQ(refuse(cmd::Connect{out(a), out(b)}), err<ApplyError::BadDirection>(out(a), out(b)));
  EXPECT_EQ(refuse(cmd::Connect{out(hidden), to}), err<ApplyError::CrossScope>(out(hidden), to));
  // Compares the kind of error and not its ports, which is why the expected value can hold empty
  // ids.
  EXPECT_EQ(refuse(cmd::Connect{out(a), in(hidden, "rate")}).discriminant(),
            err<ApplyError::CrossScope>(PortId{}, PortId{}).discriminant());
  const PortId stray{999, 0};
  EXPECT_EQ(refuse(cmd::Connect{stray, to}), err<ApplyError::UnknownPortId>(stray));
  EXPECT_EQ(refuse(cmd::Connect{out(a), stray}), err<ApplyError::UnknownPortId>(stray));
  // The root's own ports belong to no grid.
  add("audio_out");
  const PortId root_port = node(kRootId).ports.entries[0].id;
  EXPECT_EQ(refuse(cmd::Connect{root_port, to}), err<ApplyError::UnknownPortId>(root_port));

  ok(cmd::Disconnect{Edge{out(b), to}});
  // The first Disconnect took the cable away, so the same edge is now unknown, although both of
  // its ports still exist.
  EXPECT_EQ(refuse(cmd::Disconnect{Edge{out(b), to}}), err<ApplyError::UnknownEdge>(out(b), to));
}

TEST_F(EditApply, CableAmountsAndNodeFacts) {
  const NodeId a = add("lfo");
  const NodeId mixer = add("mixer");
  const Edge e{out(a), port(mixer, "in 1")};
  ok(cmd::Connect{e.from, e.to});
  // A full copy, so the comparison after the refusal covers the whole document and not just the
  // cable.
  const Document before = g.doc();
  const size_t at = g.history_position();
  // NaN is refused before anything is written: neither the document nor the history position
  // moves.
  EXPECT_EQ(refuse(cmd::SetEdgeAmount{e, kNaN}), err<ApplyError::NonFiniteAmount>(e.from, e.to));
  EXPECT_EQ(g.doc(), before);
  EXPECT_EQ(g.history_position(), at);
  // Both ports are real but no cable joins them, and an amount belongs to a cable.
  EXPECT_EQ(refuse(cmd::SetEdgeAmount{Edge{out(a), port(mixer, "in 2")}, 0.5f}),
            err<ApplyError::UnknownEdge>(out(a), port(mixer, "in 2")));
  // A negative amount is legal. -0.5 is exact in binary, so the value can be compared with ==.
  ok(cmd::SetEdgeAmount{e, -0.5f});
  EXPECT_EQ(g.doc().edge_amount(e), -0.5f);
  EXPECT_EQ(last().label, command_label(cmd::SetEdgeAmount{e, -0.5f}));

  EXPECT_EQ(refuse(cmd::SurfaceMacro{}).text(), "SurfaceMacro is not supported");
  EXPECT_EQ(refuse(cmd::SetMuted{kRootId, true}).text(),
            "a root mute is transport state, not an authored default — poke the running plan with "
            "Plan::set_muted instead");

  // Names, colours, mutes and positions reach any grid.
  const NodeId shell = add("subgrid");
  const NodeId inner = add("lfo", shell);
  // Applied in the root although inner lives in the shell. An empty name is accepted and stored as
  // it is, with no default put in its place.
  ok(cmd::Rename{inner, ""});
  ok(cmd::SetMuted{inner, true});
  ok(cmd::SetColor{inner, Color{1, 2, 3}});
  ok(cmd::SetPosition{inner, Pos{3, 4}});
  EXPECT_EQ(node(inner).name, "");
  EXPECT_TRUE(node(inner).muted);
  EXPECT_EQ(node(inner).color, (Color{1, 2, 3}));
  EXPECT_EQ(node(inner).pos, (Pos{3, 4}));
  const NodeId ghost{77, 0};
  for (const EditCommand& c : {EditCommand{cmd::Rename{ghost, "x"}}, EditCommand{cmd::SetMuted{ghost, true}},
                               EditCommand{cmd::SetColor{ghost, {}}}, EditCommand{cmd::SetPosition{ghost, {}}}})
    EXPECT_EQ(refuse(c), err<ApplyError::UnknownNode>(ghost));

  // Renaming a terminal renames the exterior port it stands for.
  const NodeId entry = add("port_in", shell);
  // The port is entries[0] because entry is the shell's one terminal. The command is applied in
  // the root, so the rename reaches the exterior port from outside the shell too.
  ok(cmd::Rename{entry, "pitch"});
  EXPECT_EQ(node(shell).ports.entries[0].name, "pitch");
}

TEST_F(EditApply, RefusalAloneLeavesNothingInABatchKeepsTheEarlier) {
  add("lfo");
  const Document before = g.doc();
  const size_t at = g.history_position();
  // With no transaction open, the command gets one of its own, and the refusal drops it without a
  // history entry.
  EXPECT_FALSE(g.apply(cmd::AddNode{ModuleKind{"nope"}, {}}).has_value());
  EXPECT_EQ(g.doc(), before);
  EXPECT_EQ(g.history_position(), at);

  // Inside a caller's transaction the refusal leaves the earlier commands and the transaction open.
  g.begin(Author::human(), "batch");
  const NodeId first = add("lfo");
  EXPECT_FALSE(g.apply(cmd::RemoveNode{kRootId}).has_value());
  // Asserted, not expected, because the pointer is dereferenced below.
  ASSERT_NE(g.open_transaction(), nullptr);
  EXPECT_NE(g.doc().node(first), nullptr);
  EXPECT_EQ(g.open_transaction()->scope, kRootId);
  g.commit();
  // The add of first joined the batch, so the newest entry carries the caller's label and not one
  // made for the command.
  EXPECT_EQ(last().label, "batch");
  EXPECT_NE(g.doc().node(first), nullptr);
}

TEST_F(EditApply, CommandsNotYetInterpretedAreRefused) {
  // The command is filled in here, so the refusal does not depend on empty fields. The error
  // carries the command's name.
  EXPECT_EQ(refuse(cmd::SurfaceMacro{ParamRef{kRootId, ControlId{0}}, 0}),
            err<ApplyError::Unsupported>(std::string("SurfaceMacro")));
}

// ---- Values ----

using EditValues = Fixture;

TEST_F(EditValues, SetParam) {
  const ParamRef missing{NodeId{50, 0}, ControlId{0}};
  // The same missing node gives two different errors: an infinite value is refused before the node
  // is looked up, and a finite one gets as far as UnknownNode.
  EXPECT_EQ(refuse(cmd::SetParam{missing, kInf}), err<ApplyError::NonFiniteParam>(missing));
  EXPECT_EQ(refuse(cmd::SetParam{missing, 1}), err<ApplyError::UnknownNode>(missing.node));
  const NodeId vca = add("vca");
  EXPECT_EQ(refuse(cmd::SetParam{ParamRef{vca, ControlId{40}}, 1}),
            err<ApplyError::UnknownParam>(vca, ControlId{40}));
  ok(cmd::SetParam{ParamRef{vca, ControlId{0}}, 0.25f});
  EXPECT_EQ(node(vca).param(ControlId{0}), 0.25f);
}

TEST_F(EditValues, SetArrayChecksEverythingFirst) {
  const NodeId seq = add("step_seq");
  const ParamRef steps{seq, ControlId{0}};
  const ArraySpec& spec = *reg.array_spec("step_seq", 0);
  const Document before = g.doc();
  // One value fewer than the minimum. This needs min_len to be at least 1, as the subtraction has
  // no useful result at 0. The error reports the length given and both limits.
  EXPECT_EQ(refuse(cmd::SetArray{steps, std::vector<float>(spec.min_len - 1, 0.0f)}),
            err<ApplyError::ArrayLength>(steps, spec.min_len - 1, spec.min_len, spec.max_len));
  std::vector<float> bad(4, 0.5f);
  // The bad value is last, so a check that looked at just the first elements would miss it.
  bad.back() = kNaN;
  EXPECT_EQ(refuse(cmd::SetArray{steps, bad}), err<ApplyError::NonFiniteArray>(steps));
  EXPECT_EQ(refuse(cmd::SetArray{ParamRef{seq, ControlId{9}}, {1}}), err<ApplyError::UnknownArray>(seq, ControlId{9}));
  EXPECT_EQ(refuse(cmd::SetArray{ParamRef{NodeId{60, 0}, ControlId{0}}, {1}}),
            err<ApplyError::UnknownNode>(NodeId{60, 0}));
  // One comparison covers the five refusals above.
  EXPECT_EQ(g.doc(), before);
}

// A plain array and a sequence are rival contents for one control, so writing the array removes
// the sequence. The cycle knob is set to the array's length in the same transaction.
TEST_F(EditValues, SetArrayDropsTheSequenceAndFollowsTheCycle) {
  const NodeId seq = add("step_seq");
  const ParamRef steps{seq, ControlId{0}};
  const ParamRef cycle{seq, ControlId{*reg.array_spec("step_seq", 0)->cycle_knob}};
  ok(cmd::SetSequence{steps, Sequence{}});
  ASSERT_NE(node(seq).sequence(ControlId{0}), nullptr);
  EXPECT_EQ(node(seq).sequences[0].name, "steps");
  // 16 differs from the 12 values written next, so the knob has to move and its op can be counted.
  ok(cmd::SetParam{cycle, 16});

  ok(cmd::SetArray{steps, std::vector<float>(12, 0.5f)});
  EXPECT_EQ(node(seq).sequence(ControlId{0}), nullptr);
  EXPECT_EQ(*node(seq).array(ControlId{0}), std::vector<float>(12, 0.5f));
  EXPECT_EQ(node(seq).param(cycle.control), 12.0f);
  EXPECT_EQ(last().ops.size(), 3u);  // sequence removed, steps, cycle knob

  // New values but the same length: the sequence is already gone and the knob reads 12, which
  // leaves just the op for the steps.
  ok(cmd::SetArray{steps, std::vector<float>(12, 0.25f)});
  EXPECT_EQ(last().ops.size(), 1u);  // the knob already reads 12
}

// A note lane and a step array are both addressed by a control, but each takes its own command.
// The flag in WrongArrayKind is true when the control is a note lane, and the text names the
// command to use instead.
TEST_F(EditValues, ArrayKindsAreNotInterchangeable) {
  const NodeId seq = add("step_seq");
  const NodeId clip = add("clip");
  const ParamRef lane{clip, ControlId{reg.arrays("clip")[0].control}};
  const ApplyError on_lane = refuse(cmd::SetSequence{lane, Sequence{}});
  EXPECT_EQ(on_lane, err<ApplyError::WrongArrayKind>(lane, true));
  EXPECT_NE(on_lane.text().find("set_notes"), std::string::npos);
  const ParamRef steps{seq, ControlId{0}};
  const ApplyError on_steps = refuse(cmd::SetNotes{steps, NoteLane{}});
  EXPECT_EQ(on_steps, err<ApplyError::WrongArrayKind>(steps, false));
  EXPECT_NE(on_steps.text().find("set_sequence"), std::string::npos);
  // A control that holds no array is unknown rather than of the wrong kind.
  EXPECT_EQ(refuse(cmd::SetNotes{ParamRef{seq, ControlId{9}}, NoteLane{}}),
            err<ApplyError::UnknownArray>(seq, ControlId{9}));

  NoteLane fresh = reg.arrays("clip")[0].default_lane();
  ok(cmd::SetNotes{lane, fresh});
  EXPECT_EQ(*node(clip).note_lane(lane.control), fresh);
}

TEST_F(EditValues, SequenceLaneTail) {
  const NodeId curve = add("cv_curve");
  const VariadicSpec& tail = *reg.variadic("cv_curve");
  // Two tail ports.
  while (node(curve).ports.entries.size() < reg.get("cv_curve")->ports.size() + 2) {
    // Index of the next tail lane: the ports present minus the fixed ones. With one tail port in
    // place i is 1, so the second lane's name is added and the loop ends.
    const size_t i = node(curve).ports.entries.size() - reg.get("cv_curve")->ports.size();
    g.doc_mut().add_port(curve, g.doc_mut().alloc_port_id(), tail.port_name(i), tail.dir);
  }
  const uint16_t base = *tail.control_base;
  // Lane n has control base + n. Two tail ports give base and base + 1, so base + 2 has no lane
  // and is refused. The cast is needed because adding an int widens the uint16_t and the braces
  // refuse to narrow it back.
  const ParamRef third{curve, ControlId{static_cast<uint16_t>(base + 2)}};
  EXPECT_EQ(refuse(cmd::SetSequence{third, Sequence{}}), err<ApplyError::UnknownArray>(curve, third.control));
  ok(cmd::SetSequence{ParamRef{curve, ControlId{base}}, Sequence{}});
  const ParamRef second{curve, ControlId{static_cast<uint16_t>(base + 1)}};
  ok(cmd::SetSequence{second, Sequence{}});
  // At least two and not exactly two, so sequences the block may already hold don't break the
  // test.
  ASSERT_GE(node(curve).sequences.size(), 2u);
  // The sequence set last stands first in the list, so index 0 is not lane 0 here.
  EXPECT_EQ(node(curve).sequences[0].control, second.control);
  EXPECT_EQ(node(curve).sequences[0].name, tail.port_name(1));
}

TEST_F(EditValues, SamplesSetAndClear) {
  const NodeId sampler = add("sampler");
  const uint16_t control = reg.samples("sampler")[0].control;
  const ParamRef ref{sampler, ControlId{control}};
  SampleRef kick;
  kick.name = "drums/kick";
  kick.frames = 100;
  kick.channels = 1;
  kick.sample_rate = 48000;
  ok(cmd::SetSample{ref, kick});
  ASSERT_NE(node(sampler).sample(ref.control), nullptr);
  EXPECT_EQ(*node(sampler).sample(ref.control), kick);
  // An empty optional clears the slot, after which the lookup gives null.
  ok(cmd::SetSample{ref, std::nullopt});
  EXPECT_EQ(node(sampler).sample(ref.control), nullptr);
  // Control 0 is not a sample slot of this kind, so even a valid sample is refused.
  EXPECT_EQ(refuse(cmd::SetSample{ParamRef{sampler, ControlId{0}}, kick}),
            err<ApplyError::UnknownSample>(sampler, ControlId{0}));
  // A name the patch file would not read back is refused, leaving the sample as it was.
  ok(cmd::SetSample{ref, kick});
  SampleRef outside = kick;
  outside.name = "drums/../../etc/kick";
  EXPECT_EQ(refuse(cmd::SetSample{ref, outside}).text(),
            "library: sample name \"drums/../../etc/kick\" has a `..` segment \u2014 name a file inside the library, "
            "such as \"drums/kick\"");
  outside.name = "/kick";
  // Checks only the start of the message, leaving the advice that follows free to change.
  EXPECT_TRUE(refuse(cmd::SetSample{ref, outside}).text().starts_with("library: sample name \"/kick\" has a leading slash"));
  EXPECT_EQ(*node(sampler).sample(ref.control), kick);
}

// The command is applied in the root and the vca sits inside the shell; values can be set across
// grids.
TEST_F(EditValues, ValuesReachAnyGrid) {
  const NodeId shell = add("subgrid");
  const NodeId vca = add("vca", shell);
  ok(cmd::SetParam{ParamRef{vca, ControlId{0}}, 0.5f});
  EXPECT_EQ(node(vca).param(ControlId{0}), 0.5f);
}

}  // namespace
}  // namespace vesk
