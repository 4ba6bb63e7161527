// The node and cable edits: labels, placement, companions, the checks before any access, and what
// a human edit landing between two accesses of one call does.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "agent_rig.hpp"
#include "vesk_editor/place/spawn.hpp"
#include "vesk_agent/resolve.hpp"

namespace vesk::agent {
namespace {

using testing::AgentRig;

// Drives the service's block and cable edits over a headless host and checks the reply, the undo
// label and the resulting document. Two host hooks make the timing visible: the access counter
// shows how often a call reached the document, and human_after slips a human edit in after a given
// number of accesses. The rig's own helpers play the human and bypass the service. Error texts are
// compared word for word or by prefix, since they are part of the answer to the caller.
TEST(AddNode, RefusesAnUnknownKindBeforeAnyAccessListingTheRegistry) {
  AgentRig rig;
  const size_t accesses = rig.host->accesses();
  auto r = rig.service->add_node_inner("x", std::nullopt, std::nullopt, true);
  ASSERT_FALSE(r);
  std::string kinds;
  // Built in registry order, so the message has to list the kinds in that same order.
  for (const ModuleSpec* spec : rig.reg.specs()) kinds += (kinds.empty() ? "" : ", ") + std::string(spec->id);
  EXPECT_EQ(r.error().message, "unknown module kind \"x\"; known kinds: " + kinds);
  EXPECT_EQ(rig.host->accesses(), accesses);
}

TEST(AddNode, RefusesANonFinitePosition) {
  AgentRig rig;
  const float inf = std::numeric_limits<float>::infinity();
  // Each call has one bad coordinate and one good one, so the message must name the right axis.
  EXPECT_EQ(rig.service->add_node_inner("gain", inf, 1.0f, true).error().message,
            "x must be a finite number, got inf");
  EXPECT_EQ(rig.service->add_node_inner("gain", 1.0f, std::nanf(""), true).error().message,
            "y must be a finite number, got NaN");
  // The root counts as a node, so a size of 1 means that nothing was added.
  EXPECT_EQ(rig.doc().nodes.size(), 1u);
}

TEST(AddNode, WithBothCoordinatesReadsNothingBeforeItsTransaction) {
  AgentRig rig;
  const size_t accesses = rig.host->accesses();
  auto r = rig.service->add_node_inner("gain", 3.0f, 4.0f, true);
  ASSERT_TRUE(r) << r.error().message;
  // Compared before the rig reads the document again, so the difference holds only what the call
  // itself did.
  EXPECT_EQ(rig.host->accesses(), accesses + 2);  // the transaction and the reply
  const Document doc = rig.doc();
  const NodeRecord* node = doc.node(*resolve_block(doc, r->id));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->pos, (Pos{3, 4}));
  EXPECT_EQ(r->name, node->name);
  ASSERT_EQ(r->ports.size(), node->ports.entries.size());
  EXPECT_EQ(r->ports.front().name, node->ports.entries.front().name);
  EXPECT_EQ(rig.last_label(), "add_node gain");
  // Companions were asked for, but this kind has none, so the list is empty and no error is
  // raised.
  EXPECT_EQ(r->companions.size(), 0u);
}

TEST(AddNode, AMissingCoordinateComesFromTheSpawnCell) {
  AgentRig rig;
  rig.add("gain", "first", Pos{1, 1});
  // Worked out before the add, because the new block takes up room and would change the search.
  const Pos cell = editor::place::spawn_cell_for(rig.doc(), rig.service->geometry(), kRootId);
  auto r = rig.service->add_node_inner("gain", 20.0f, std::nullopt, false);
  ASSERT_TRUE(r) << r.error().message;
  const Document doc = rig.doc();
  // The given x is kept as it is and only the missing y comes from the cell.
  EXPECT_EQ(doc.node(*resolve_block(doc, r->id))->pos, (Pos{20, cell.y}));
  auto both = rig.service->add_node_inner("gain", std::nullopt, std::nullopt, false);
  ASSERT_TRUE(both);
  const Document after = rig.doc();
  // The expected cell is searched in doc, the state before this second add; searching in after
  // would already count the new block.
  EXPECT_EQ(after.node(*resolve_block(after, both->id))->pos, editor::place::spawn_cell_for(doc, rig.service->geometry(), kRootId));
}

TEST(AddNode, AVcaAnswersItsEnvelopeCabledIntoCv) {
  AgentRig rig;
  auto r = rig.service->add_node_inner("vca", 10.0f, 0.0f, true);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->companions.size(), 1u);
  const api::CompanionAdded& env = r->companions.front();
  EXPECT_EQ(env.kind, "adsr_env");
  EXPECT_EQ(env.from_port, "out");
  EXPECT_EQ(env.to_port, "cv");
  EXPECT_EQ(env.amount, 1.0f);
  const Document doc = rig.doc();
  EXPECT_EQ(doc.node(*resolve_block(doc, env.id))->name, env.name);
  // The whole add is one entry: one undo takes both blocks away.
  EXPECT_EQ(rig.last_label(), "add_node vca");
  ASSERT_TRUE(rig.undo());
  EXPECT_EQ(rig.doc().nodes.size(), 1u);

  auto bare = rig.service->add_node_inner("vca", 10.0f, 0.0f, false);
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->companions.empty());
  // The root and the vca alone, as the companion was declined.
  EXPECT_EQ(rig.doc().nodes.size(), 2u);
}

// A run of adds places every block, companions included, where measuring the whole patch afresh
// before each would (the editor's own search, as the service used to run it), while it measures
// the patch once for the run: again only after the human changed it, and after an add it could not
// follow.
TEST(AddNode, ARunOfAddsPlacesAsAFreshSearchWouldMeasuringThePatchOnce) {
  // One add of the run. A set x tests a half-given position, and human_moves_first changes the
  // patch behind the service's back just before the add.
  struct Step {
    const char* kind;
    std::optional<float> x;
    bool with_companion = true;
    bool human_moves_first = false;
  };
  std::vector<Step> steps;
  // The kinds rotate vca, sampler, lfo, and three special steps follow the adds numbered 20, 30
  // and 40, which makes 63 steps in all.
  for (int i = 0; i < 60; ++i) {
    steps.push_back({i % 3 == 0 ? "vca" : (i % 3 == 1 ? "sampler" : "lfo")});
    if (i == 20) steps.push_back({"vca", std::nullopt, true, true});
    if (i == 30) steps.push_back({"vca", 4.0f});
    if (i == 40) steps.push_back({"sampler", std::nullopt, false});
  }
  // Without this check the run could pass while never placing a companion.
  ASSERT_FALSE(AgentRig().reg.companions("vca").empty()) << "a kind with companions is in the run";
  AgentRig served;
  AgentRig reference;
  const editor::BlockGeometry sizes = reference.service->geometry();
  // Read before the first add, so the initial measurement is part of the difference checked at the
  // end.
  const uint64_t measured = served.service->placement_remeasures();
  std::optional<NodeId> first;
  for (const Step& step : steps) {
    if (step.human_moves_first) {
      // Both rigs get the same move, otherwise their documents would differ for a reason unrelated
      // to placement. The move comes at index 21 of the run, long after first was filled.
      for (AgentRig* rig : {&served, &reference}) {
        auto guard = rig->host->document();
        ASSERT_TRUE(guard->builder_mut().apply(cmd::SetPosition{*first, Pos{-9, -9}}));
      }
    }
    const auto added = served.service->add_node_inner(step.kind, step.x, std::nullopt, step.with_companion);
    ASSERT_TRUE(added) << added.error().message;
    if (!first) {
      // The id is parsed from the served rig's reply but used in both. That works because both
      // documents go through the same edits and hand out the same ids.
      const auto parsed = parse_id(added->id);
      ASSERT_TRUE(parsed);
      first = NodeId{parsed->first, parsed->second};
    }
    auto guard = reference.host->document();
    GraphBuilder& b = guard->builder_mut();
    // The reference searches the whole document again at every step, which is the slow but plain
    // result the service has to match.
    const Pos cell = editor::place::spawn_cell_for(b.doc(), sizes, kRootId);
    const Pos at{step.x ? *step.x : cell.x, cell.y};
    // Opens one transaction around the block and its companions, closed by the commit below.
    b.begin(Author::by_agent("mcp"), "add");
    if (step.with_companion) ASSERT_TRUE(editor::place::add_placed(b, reference.reg, sizes, kRootId, step.kind, at));
    else ASSERT_TRUE(b.apply(cmd::AddNode{ModuleKind{step.kind}, at}));
    b.commit();
  }
  const Document got = served.doc();
  const Document want = reference.doc();
  ASSERT_EQ(got.nodes.size(), want.nodes.size());
  for (const auto& [id, node] : want.nodes) {
    // Looked up by the reference's id, so a difference in the order in which ids are handed out
    // fails here as well.
    const NodeRecord* placed = got.node(id);
    ASSERT_NE(placed, nullptr) << id.text();
    EXPECT_EQ(placed->kind, node.kind) << id.text();
    EXPECT_EQ(placed->pos, node.pos) << id.text() << " " << node.kind;
  }
  EXPECT_EQ(got.edges, want.edges);
  // Once for the run, once after the human's move.
  EXPECT_EQ(served.service->placement_remeasures() - measured, 2u);
}

TEST(AddNode, ASubgridIsAnEmptyTopLevelShellWhereverTheViewIs) {
  AgentRig rig;
  const NodeId outer = rig.add("subgrid", "outer");
  // The session now looks inside the outer subgrid. The new block must still belong to the root,
  // which the owner check below confirms.
  rig.service->session.enter(outer);
  auto r = rig.service->add_node_inner("subgrid", std::nullopt, std::nullopt, true);
  ASSERT_TRUE(r) << r.error().message;
  const Document doc = rig.doc();
  const NodeRecord* shell = doc.node(*resolve_block(doc, r->id));
  EXPECT_EQ(shell->kind, "subgrid");
  EXPECT_EQ(shell->owner, kRootId);
  EXPECT_TRUE(r->ports.empty());
  EXPECT_EQ(rig.last_label(), "add_node subgrid");
}

TEST(AddNode, ANodeRemovedBeforeItCouldBeReadIsAnErrorSayingTheEditLanded) {
  AgentRig rig;
  // The human deletes the new block between the transaction and the reply's read.
  rig.host->human_after(1, [](GraphBuilder& b) {
    // The document holds just the root and the new block, so whichever node is not the root is the
    // one to remove.
    NodeId last{};
    for (const auto& [id, node] : b.doc().nodes)
      if (id != kRootId) last = id;
    ASSERT_TRUE(b.apply(cmd::RemoveNode{last}));
  });
  // With both coordinates given there is no read before the transaction, so the transaction is the
  // first access and the human's removal lands right after it. The caller has to learn that the
  // edit went in, or it might add the block again.
  auto r = rig.service->add_node_inner("gain", 1.0f, 1.0f, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "node 1:0 was added (the edit landed), but it is no longer in the graph \u2014 it was removed since; "
            "see get_graph");
}

TEST(RemoveNode, AnswersTheNameAndLabelsWithIt) {
  AgentRig rig;
  const NodeId osc = rig.add("saw_osc", "osc");
  auto r = rig.service->remove_node(osc.text());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "osc");
  EXPECT_EQ(rig.last_label(), "remove_node osc");
  EXPECT_EQ(rig.doc().node(osc), nullptr);
  // Text that is not an id at all and a well-formed id with no block behind it get different
  // errors.
  EXPECT_EQ(rig.service->remove_node("osc").error().message,
            "malformed node id \"osc\" (expected \"index:generation\", e.g. \"3:0\")");
  EXPECT_EQ(rig.service->remove_node("5:0").error().message, "no node 5:0 in the graph (see get_graph)");
}

TEST(RemoveNode, ABlockRemovedBetweenResolutionAndTransactionIsRejected) {
  AgentRig rig;
  const NodeId osc = rig.add("saw_osc", "osc");
  const size_t position = rig.position();
  // The first access is the one that resolves the id, so the block vanishes after it was found and
  // before the transaction starts. The edit layer then has to refuse.
  rig.host->human_after(1, [osc](GraphBuilder& b) { ASSERT_TRUE(b.apply(cmd::RemoveNode{osc})); });
  auto r = rig.service->remove_node(osc.text());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("edit rejected: ", 0), 0u) << r.error().message;
  // The human's removal is the only new entry.
  EXPECT_EQ(rig.position(), position + 1);
}

TEST(RenameNode, TrimsKeepsASameNameOutOfHistoryAndRefusesBlanks) {
  AgentRig rig;
  const NodeId lfo = rig.add("lfo", "lfo");
  auto r = rig.service->rename_node(lfo.text(), "  lfo 2\t");
  ASSERT_TRUE(r);
  // The reply is the previous name, and the new one shows in the label and the document.
  EXPECT_EQ(*r, "lfo");
  EXPECT_EQ(rig.last_label(), "rename lfo \u2192 lfo 2");
  EXPECT_EQ(rig.doc().node(lfo)->name, "lfo 2");
  const size_t position = rig.position();
  // The count spans both calls below. The unchanged name costs one access to resolve the block,
  // and the blank name must be refused without any.
  const size_t accesses = rig.host->accesses();
  EXPECT_EQ(*rig.service->rename_node(lfo.text(), "lfo 2 "), "lfo 2");
  EXPECT_EQ(rig.service->rename_node(lfo.text(), "   ").error().message, "a block needs a name");
  EXPECT_EQ(rig.host->accesses(), accesses + 1);  // the resolution alone
  EXPECT_EQ(rig.position(), position);
}

// The base rig is built before these members, so its host is ready when they call add. They are
// initialised in declaration order, so osc is always added first.
struct CableRig : AgentRig {
  NodeId osc = add("saw_osc", "osc 1");
  NodeId gain = add("gain", "gain 2");
};

TEST(Connect, LabelsWithDisplayNamesAndLandsTheAmountInTheSameEntry) {
  CableRig rig;
  const size_t position = rig.position();
  ASSERT_TRUE(rig.service->connect(rig.osc.text(), "out", rig.gain.text(), "in", 0.25f));
  EXPECT_EQ(rig.last_label(), "connect osc 1.out -> gain 2.in");
  // An edge is a pair of port ids, so the names have to be resolved before the amount can be
  // looked up.
  const Edge edge{rig.port(rig.osc, "out"), rig.port(rig.gain, "in")};
  EXPECT_EQ(rig.doc().edge_amount(edge), 0.25f);
  EXPECT_EQ(rig.position(), position + 1);
  // A single undo must take the cable and its amount away together.
  ASSERT_TRUE(rig.undo());
  EXPECT_TRUE(rig.doc().edges.empty());
}

TEST(Connect, ChecksTheAmountAfterResolution) {
  CableRig rig;
  const float nan = std::nanf("");
  // Both the block and the amount are bad here, and the missing block is reported, which fixes the
  // order of the checks.
  EXPECT_EQ(rig.service->connect("9:0", "out", rig.gain.text(), "in", nan).error().message,
            "no node 9:0 in the graph (see get_graph)");
  EXPECT_EQ(rig.service->connect(rig.osc.text(), "out", rig.gain.text(), "in", nan).error().message,
            "amount must be finite, got NaN");
  EXPECT_TRUE(rig.doc().edges.empty());
  // An amount above 1 is stored as given, not clamped.
  ASSERT_TRUE(rig.service->connect(rig.osc.text(), "out", rig.gain.text(), "in", 2.0f));
  EXPECT_EQ(rig.doc().edge_amount(Edge{rig.port(rig.osc, "out"), rig.port(rig.gain, "in")}), 2.0f);
  // A second identical cable is the edit layer's refusal.
  EXPECT_EQ(rig.service->connect(rig.osc.text(), "out", rig.gain.text(), "in", std::nullopt)
                .error()
                .message.rfind("edit rejected: ", 0),
            0u);
}

TEST(Connect, AnUnknownPortListsTheNodesPorts) {
  CableRig rig;
  auto r = rig.service->connect(rig.osc.text(), "nope", rig.gain.text(), "in", std::nullopt);
  ASSERT_FALSE(r);
  // The message uses the block's display name, although the caller passed an id.
  EXPECT_EQ(r.error().message.rfind("node osc 1 has no port \"nope\"; its ports are: ", 0), 0u) << r.error().message;
}

TEST(SetModulationAmount, NeedsTheCableAndUsesTheCallersTexts) {
  CableRig rig;
  // The refusal repeats the ids as the caller wrote them, whereas the undo label further down uses
  // display names.
  EXPECT_EQ(rig.service->set_modulation_amount(rig.osc.text(), "out", rig.gain.text(), "in", 0.5f).error().message,
            "no cable " + rig.osc.text() + ".out -> " + rig.gain.text() + ".in to set an amount on");
  ASSERT_TRUE(rig.service->connect(rig.osc.text(), "out", rig.gain.text(), "in", std::nullopt));
  EXPECT_EQ(rig.service->set_modulation_amount(rig.osc.text(), "out", rig.gain.text(), "in",
                                               std::numeric_limits<float>::infinity())
                .error()
                .message,
            "amount must be finite, got inf");
  // Negative amounts are accepted and kept with their sign.
  ASSERT_TRUE(rig.service->set_modulation_amount(rig.osc.text(), "out", rig.gain.text(), "in", -0.5f));
  EXPECT_EQ(rig.last_label(), "set amount on osc 1.out -> gain 2.in");
  EXPECT_EQ(rig.doc().edge_amount(Edge{rig.port(rig.osc, "out"), rig.port(rig.gain, "in")}), -0.5f);
}

TEST(Disconnect, RemovesTheCableAsOneEntry) {
  CableRig rig;
  ASSERT_TRUE(rig.service->connect(rig.osc.text(), "out", rig.gain.text(), "in", std::nullopt));
  ASSERT_TRUE(rig.service->disconnect(rig.osc.text(), "out", rig.gain.text(), "in"));
  EXPECT_EQ(rig.last_label(), "disconnect osc 1.out -> gain 2.in");
  EXPECT_TRUE(rig.doc().edges.empty());
  // With the cable gone the ports still resolve, so the refusal comes from the edit itself and
  // carries its prefix.
  EXPECT_EQ(rig.service->disconnect(rig.osc.text(), "out", rig.gain.text(), "in").error().message.rfind(
                "edit rejected: ", 0),
            0u);
}

}  // namespace
}  // namespace vesk::agent
