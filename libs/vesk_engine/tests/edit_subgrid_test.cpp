// Subgrid shells, their port names and the pass-through test; building a patch by kind and port
// names, with companions.

#include <gtest/gtest.h>

#include "edit_grid_fixture.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/labels.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk {
namespace {

// Adds access to a shell's exterior ports to the shared fixture. The two aliases below split the
// tests into a group for shells and pass-through and a group for building by name, both on the
// same setup. Shells gain ports when terminals are added inside them, so a test places the
// terminal first and asks for the exterior port afterwards.
struct Grid : grid::Fixture {
  // The index follows the order of the shell's entries and must be in range, so a terminal has to
  // exist inside the shell before the call.
  PortId exterior(NodeId shell, size_t i = 0) const { return node(shell).ports.entries[i].id; }
};

using EditSubgrid = Grid;

TEST_F(EditSubgrid, ShellsAndPortNames) {
  g.begin(Author::human(), "shell");
  // Without a given name the shell gets the one that shell_name derives from its id; a given name,
  // as for the next shell, is taken as it stands.
  const NodeId shell = g.insert_subgrid_shell(kRootId, std::nullopt, Pos{2, 3});
  const NodeId named = g.insert_subgrid_shell(shell, std::string("bass"), Pos{});
  g.commit();
  EXPECT_EQ(node(shell).kind, "subgrid");
  EXPECT_EQ(node(shell).name, shell_name(shell));
  EXPECT_EQ(node(shell).pos, (Pos{2, 3}));
  EXPECT_TRUE(node(shell).ports.entries.empty());
  EXPECT_EQ(node(named).name, "bass");
  EXPECT_EQ(node(named).owner, shell);

  // The ports are put on the shell directly, without terminals, so that nothing but the search for
  // a free name is tested.
  for (const char* name : {"in", "in_2"}) g.doc_mut().add_port(shell, g.doc_mut().alloc_port_id(), name, PortDir::Input);
  // "in" and "in_2" are taken, so the next number is 3. A free name such as "out" comes back
  // without a suffix.
  EXPECT_EQ(g.unique_port_name(shell, "in"), "in_3");
  EXPECT_EQ(g.unique_port_name(shell, "out"), "out");

  const NodeId entry = add("port_in", shell);
  EXPECT_EQ(g.single_port(entry), node(entry).ports.entries[0].id);
  EXPECT_EQ(*terminal_kind(reg, "port_out"), reg.get("port_out"));
  EXPECT_EQ(terminal_kind(reg, "port_sideways").error(),
            ApplyError{ApplyError::UnknownKind{ModuleKind{"port_sideways"}}});
}

// A shell inside a shell: the outer one's `port_in` feeds the inner shell's exterior input.
TEST_F(EditSubgrid, PassThroughCollapse) {
  const NodeId outer = add("subgrid");
  const NodeId entry = add("port_in", outer);
  const NodeId inner = add("subgrid", outer);
  // This terminal is what gives inner the exterior input that the cable needs; the node itself is
  // not used again.
  const NodeId inner_entry = add("port_in", inner);
  (void)inner_entry;
  const PortId from = g.single_port(entry);
  const PortId port = exterior(inner);
  ASSERT_TRUE(g.apply_in(outer, cmd::Connect{from, port}).has_value());
  const Edge edge{from, port};

  // An amount of 0.5 keeps the cable from counting as a plain pass-through. Only once it is back
  // at 1 can terminal and cable be collapsed.
  ASSERT_TRUE(g.apply_in(outer, cmd::SetEdgeAmount{edge, 0.5f}).has_value());
  EXPECT_EQ(g.pass_through_collapse(outer, "port_in", true, port), std::nullopt);
  ASSERT_TRUE(g.apply_in(outer, cmd::SetEdgeAmount{edge, 1.0f}).has_value());
  const auto collapse = g.pass_through_collapse(outer, "port_in", true, port);
  ASSERT_TRUE(collapse.has_value());
  EXPECT_EQ(collapse->edge, edge);
  EXPECT_EQ(collapse->terminal, entry);
  // The result names the port on the outer shell, the one that would stand in for the inner port.
  EXPECT_EQ(collapse->terminal_port, exterior(outer));
  // The wrong kind, the wrong side, a second cable on either end.
  EXPECT_EQ(g.pass_through_collapse(outer, "port_out", true, port), std::nullopt);
  EXPECT_EQ(g.pass_through_collapse(outer, "port_in", false, port), std::nullopt);
  // The second cable leaves the same terminal. Collapsing would now take away the mixer's source
  // too, so the answer is none.
  const NodeId mixer = add("mixer", outer);
  ASSERT_TRUE(g.apply_in(outer, cmd::Connect{from, node(mixer).ports.entries.back().id}).has_value());
  EXPECT_EQ(g.pass_through_collapse(outer, "port_in", true, port), std::nullopt);
}

// The cable has the same shape as in the collapsing case, at its default amount and alone on both
// ends, but it starts at an lfo instead of a port_in.
TEST_F(EditSubgrid, AnOrdinaryNodeIsNoPassThrough) {
  const NodeId outer = add("subgrid");
  const NodeId lfo = add("lfo", outer);
  const NodeId inner = add("subgrid", outer);
  add("port_in", inner);
  ASSERT_TRUE(g.apply_in(outer, cmd::Connect{*g.doc().port_by_name(lfo, "out"), exterior(inner)}).has_value());
  EXPECT_EQ(g.pass_through_collapse(outer, "port_in", true, exterior(inner)), std::nullopt);
}

using EditConstruct = Grid;

TEST_F(EditConstruct, AddPutsBlocksAtTheRootOrigin) {
  auto speaker = g.add("audio_out");
  ASSERT_TRUE(speaker.has_value());
  EXPECT_EQ(node(*speaker).owner, kRootId);
  EXPECT_EQ(node(*speaker).pos, (Pos{0, 0}));
  EXPECT_EQ(g.add("port_in").error(), ApplyError{ApplyError::TerminalOutsideSubgrid{}});
  // The scope is looked up as well: no node with index 40 exists, so the add is refused before a
  // block is made.
  EXPECT_EQ(g.add_in(NodeId{40, 0}, "lfo").error(), (ApplyError{ApplyError::UnknownScope{{NodeId{40, 0}}}}));
}

TEST_F(EditConstruct, ConnectByNames) {
  const NodeId lfo = add("lfo");
  const NodeId vca = add("vca");
  const NodeId ghost{70, 0};
  // A name that exists only as an input resolves, and the cable is refused for its direction.
  EXPECT_EQ(g.connect_in(kRootId, {lfo, "rate"}, {vca, "cv"}).error().discriminant(),
            (ApplyError{ApplyError::BadDirection{{}, {}}}.discriminant()));
  // The error lists the port names in the node's own order, so the expected list is read from the
  // entries and not written out.
  std::vector<std::string> names;
  for (const PortEntry& p : node(lfo).ports.entries) names.push_back(p.name);
  EXPECT_EQ(g.connect_in(kRootId, {lfo, "nope"}, {vca, "cv"}).error(),
            (ApplyError{ApplyError::UnknownPort{lfo, "nope", names}}));
  // Both the node and the port name are bad here; the missing node is the error reported.
  EXPECT_EQ(g.connect_in(kRootId, {ghost, "out"}, {ghost, "nope"}).error(), ApplyError{ApplyError::UnknownNode{ghost}});
  EXPECT_EQ(g.connect_in(kRootId, {lfo, "out"}, {ghost, "in"}).error(), ApplyError{ApplyError::UnknownNode{ghost}});

  EXPECT_TRUE(g.connect_in(kRootId, {lfo, "out"}, {vca, "cv"}).has_value());
  const Edge e{*g.doc().port_by_name(lfo, "out"), *g.doc().port_by_name(vca, "cv")};
  EXPECT_TRUE(g.set_edge_amount_in(kRootId, {lfo, "out"}, {vca, "cv"}, 0.25f).has_value());
  EXPECT_EQ(g.doc().edge_amount(e), 0.25f);
  // Both ports exist but no cable joins them, so the refusal concerns the edge and not a name.
  const Edge loose{e.from, *g.doc().port_by_name(vca, "level")};
  EXPECT_EQ(g.set_edge_amount_in(kRootId, {lfo, "out"}, {vca, "level"}, 0.5f).error(),
            (ApplyError{ApplyError::UnknownEdge{loose.from, loose.to}}));

  EXPECT_TRUE(g.set_param(ParamRef{vca, ControlId{0}}, 0.75f).has_value());
  EXPECT_EQ(node(vca).param(ControlId{0}), 0.75f);
}

// Adding a vca also adds an adsr_env and the cable from its "out" to "cv", all under one history
// entry labelled like a plain add.
TEST_F(EditConstruct, AVcaArrivesWithItsEnvelope) {
  const size_t before = g.history_position();
  auto vca = g.add_with_companions_by(kRootId, "vca", reg, Pos{10, 4}, kRootId);
  ASSERT_TRUE(vca.has_value());
  EXPECT_EQ(g.history_position(), before + 1);
  const TransactionRecord& entry = *g.history().entry(g.history_position());
  EXPECT_EQ(entry.label, command_label(cmd::AddNode{ModuleKind{"vca"}, Pos{10, 4}}));
  EXPECT_EQ(entry.label, "add vca");
  // Root, vca and envelope.
  ASSERT_EQ(g.doc().nodes.size(), 3u);
  const NodeId env = *g.doc().first_of_kind_in(kRootId, "adsr_env");
  // By default the companion stands 5 to the left of its block, in the same row: 10 - 5 = 5.
  EXPECT_EQ(node(env).pos, (Pos{5, 4}));
  ASSERT_EQ(g.doc().edges.size(), 1u);
  EXPECT_EQ(g.doc().edges[0], (Edge{*g.doc().port_by_name(env, "out"), *g.doc().port_by_name(*vca, "cv")}));
  // The companion's cable has no stored amount of its own.
  EXPECT_TRUE(g.doc().edge_amounts.empty());
  // One undo takes all of it.
  EXPECT_TRUE(g.undo().has_value());
  EXPECT_EQ(g.doc().nodes.size(), 1u);
}

TEST_F(EditConstruct, CompanionsJoinAnOpenTransaction) {
  g.begin(Author::human(), "build");
  const size_t before = g.history_position();
  // A placement function replaces the default position. The fixed (-1, -1) cannot be mistaken for
  // the default, which would be (-5, 0) here.
  auto placed = [](const Document&, const Registry&, NodeId, NodeId, const Companion&) { return Pos{-1, -1}; };
  auto vca = g.add_with_companions_by(kRootId, "vca", reg, Pos{}, kRootId, placed);
  ASSERT_TRUE(vca.has_value());
  // The call joins the open transaction instead of committing its own, so the position moves only
  // at the commit below, under the label "build".
  EXPECT_EQ(g.history_position(), before);
  EXPECT_EQ(node(*g.doc().first_of_kind_in(kRootId, "adsr_env")).pos, (Pos{-1, -1}));
  g.commit();
  EXPECT_EQ(g.history().entry(g.history_position())->label, "build");

  // Without companions it is a plain add; a refusal leaves nothing behind.
  auto lfo = g.add_with_companions_by(kRootId, "lfo", reg, Pos{}, kRootId);
  ASSERT_TRUE(lfo.has_value());
  EXPECT_EQ(g.history().entry(g.history_position())->label, command_label(cmd::AddNode{ModuleKind{"lfo"}, Pos{}}));
  // The whole document is copied, so the comparison after the refusal covers cables and the rest
  // as well as nodes.
  const Document doc = g.doc();
  const size_t at = g.history_position();
  EXPECT_FALSE(g.add_with_companions_by(NodeId{90, 0}, "vca", reg, Pos{}, kRootId).has_value());
  EXPECT_EQ(g.doc(), doc);
  EXPECT_EQ(g.history_position(), at);
}

// The compiled plan tells which ports are polyphonic and which node voices a block. annotate_poly
// writes this into the document without a history entry and without leaving operations in the
// journal.
TEST_F(EditConstruct, VoiceFactsAreWrittenBackUnrecorded) {
  const NodeId kb = add("keyboard");
  const NodeId osc = add("sine_osc");
  const NodeId speaker = add("audio_out");
  ASSERT_TRUE(g.connect_in(kRootId, {kb, "pitch"}, {osc, "pitch"}).has_value());
  ASSERT_TRUE(g.connect_in(kRootId, {osc, "out"}, {speaker, "in"}).has_value());
  auto plan = compile::compile(g.doc(), reg, {});
  ASSERT_TRUE(plan.has_value()) << plan.error().text();
  const size_t at = g.history_position();
  g.annotate_poly(*plan);
  EXPECT_TRUE(g.doc().is_poly(*g.doc().port_by_name(osc, "out")));
  // The oscillator takes its pitch from the keyboard, so the keyboard is the node that voices it.
  EXPECT_EQ(g.doc().voiced_by(osc), kb);
  EXPECT_EQ(g.history_position(), at);
  EXPECT_TRUE(g.doc().journal.ops.empty());
}

TEST(EditSlug, Cases) {
  // Each run of other characters becomes one underscore, and none is kept at either end: "  a--b
  // " gives "a_b". Bytes outside ASCII count as such characters, so the two bytes between x and y
  // leave one underscore, and a text made only of them gives an empty slug.
  const std::pair<const char*, const char*> cases[] = {
      {"Osc 2 (Saw)", "Osc_2_Saw"}, {"___", ""}, {"Filter Cutoff", "Filter_Cutoff"},
      {"  a--b  ", "a_b"},          {"\xc3\xa9\xc3\xa8", ""}, {"x\xc3\xa9y", "x_y"}, {"", ""}};
  for (const auto& [in, want] : cases) EXPECT_EQ(slug(in), want) << in;
}

}  // namespace
}  // namespace vesk
