/*
 * Builds small patches with the fixture, flattens them and compares the plain graph that comes
 * out: modules in visiting order, cables that run from module to module, the members of the
 * shells, and the root's inputs and outputs. Shells and resolved boundary blocks vanish from the
 * node list, and the cables through them are joined into one whose amount is the product along the
 * way. Expected lists depend on the order in which a test adds its nodes, because the ids follow
 * it. Two tests work below that level, on the role lookup and on a single splice.
 */
#include <gtest/gtest.h>

#include "graph_fixture.hpp"
#include "vesk_engine/graph/flatten.hpp"

namespace vesk::graph {
namespace {

using test::Patch;

// Keeps the order of `g.nodes`, so comparing the result with a written list checks the visiting
// order as well as the membership.
std::vector<NodeId> ids(const FlatGraph& g) {
  std::vector<NodeId> out;
  for (const FlatNode& n : g.nodes) out.push_back(n.id);
  return out;
}

TEST(GraphFlatten, RolesOfBoundaryKinds) {
  struct Case {
    std::string_view kind;
    bool nested;
    FlatRole role;
  };
  // The audio kinds depend on where they stand: inside a shell they are terminals just like
  // port_in and port_out, while at the root they stay modules, since the flat graph's outputs name
  // them. The port kinds are terminals in both places.
  const Case cases[] = {
      {"port_out", false, FlatRole::ExitTerminal},  {"port_in", false, FlatRole::EntryTerminal},
      {"port_out", true, FlatRole::ExitTerminal},   {"port_in", true, FlatRole::EntryTerminal},
      {"audio_out", true, FlatRole::ExitTerminal},  {"audio_in", true, FlatRole::EntryTerminal},
      {"audio_out", false, FlatRole::Module},       {"audio_in", false, FlatRole::Module},
      {"subgrid", false, FlatRole::Subgrid},        {"sine_osc", true, FlatRole::Module},
  };
  for (const Case& c : cases) EXPECT_EQ(flat_role(c.kind, c.nested), c.role) << c.kind << c.nested;
  // This form takes the owner instead of a flag; an owner other than the root counts as nested.
  EXPECT_EQ(flat_role("audio_out", NodeId{3, 0}), FlatRole::ExitTerminal);
  EXPECT_EQ(flat_role("audio_out", kRootId), FlatRole::Module);
  // The number itself is pinned, so reordering the enumerators fails here.
  EXPECT_EQ(static_cast<int>(FlatRole::Module), 3);
}

TEST(GraphFlatten, PatchWithoutSubgridsKeepsEveryModuleAndCable) {
  Patch p;
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId out = p.output();
  const Edge e = p.wire(osc, out, "out", "in", 0.3f);
  const FlatGraph g = flatten(p.doc);
  EXPECT_EQ(ids(g), (std::vector<NodeId>{osc, out}));
  ASSERT_EQ(g.edges.size(), 1u);
  // A cable that crosses no boundary keeps its document edge as the single entry of its path, and
  // its amount as written.
  EXPECT_EQ(g.edges[0], (FlatEdge{{e}, e.from, e.to, 0.3f}));
  EXPECT_TRUE(g.subgrids.empty());
  EXPECT_TRUE(g.unmapped.empty());
  ASSERT_EQ(g.outputs.size(), 1u);
  EXPECT_EQ(g.outputs[0].second, out);
}

TEST(GraphFlatten, ChainThroughSubgridInputMultipliesDepthsOuterFirst) {
  Patch p;
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId sg = p.shell("sub");
  const auto [pin, ext] = p.boundary("port_in", sg, "x");
  const NodeId inner = p.add("svf", "filter", sg);
  const Edge outer = p.cable(p.out(osc), ext, 0.5f);
  const Edge inside = p.cable(p.out(pin), p.in(inner), 0.5f);
  const FlatGraph g = flatten(p.doc);
  ASSERT_EQ(g.edges.size(), 1u);
  // The path lists the outer cable before the inner one, and the amount is 0.5 × 0.5 = 0.25. The
  // ends are real module ports; neither `ext` nor the block's own port is left in the edge.
  EXPECT_EQ(g.edges[0], (FlatEdge{{outer, inside}, p.out(osc), p.in(inner), 0.25f}));
  EXPECT_EQ(ids(g), (std::vector<NodeId>{osc, inner}));
  ASSERT_EQ(g.subgrids.size(), 1u);
  // The member list leaves out the port_in block, which was dissolved into the joined cable.
  EXPECT_EQ(g.subgrids[0], (std::pair<NodeId, std::vector<NodeId>>{sg, {inner}}));
}

TEST(GraphFlatten, FanInAndFanOutThroughOneBoundary) {
  Patch p;
  const NodeId a = p.add("sine_osc", "a");
  const NodeId b = p.add("sine_osc", "b");
  const NodeId sg = p.shell("sub");
  const auto [pin, ext] = p.boundary("port_in", sg, "x");
  const NodeId f1 = p.add("svf", "f1", sg);
  const NodeId f2 = p.add("svf", "f2", sg);
  p.cable(p.out(a), ext, 2.0f);
  p.cable(p.out(b), ext, 3.0f);
  p.cable(p.out(pin), p.in(f1), 0.5f);
  p.cable(p.out(pin), p.in(f2), 0.25f);
  const FlatGraph g = flatten(p.doc);
  // Two cables in and two out give 2 × 2 joined cables, one for each pairing.
  ASSERT_EQ(g.edges.size(), 4u);
  std::vector<std::tuple<PortId, PortId, float>> got;
  for (const FlatEdge& e : g.edges) got.emplace_back(e.from, e.to, e.amount);
  // The cables leaving the boundary set the outer order and the feeding ones the inner order. The
  // amounts are 2 × 0.5, 3 × 0.5, 2 × 0.25 and 3 × 0.25, which floats hold exactly, so plain
  // equality is enough.
  EXPECT_EQ(got, (std::vector<std::tuple<PortId, PortId, float>>{{p.out(a), p.in(f1), 1.0f},
                                                                 {p.out(b), p.in(f1), 1.5f},
                                                                 {p.out(a), p.in(f2), 0.5f},
                                                                 {p.out(b), p.in(f2), 0.75f}}));
}

// With nothing cabled to the exterior port there is no source to join to, so the inside cable must
// disappear instead of starting at a port that belongs to no flat module.
TEST(GraphFlatten, UnfedBoundaryRemovesTheCablesBehindIt) {
  Patch p;
  const NodeId sg = p.shell("sub");
  const auto [pin, ext] = p.boundary("port_in", sg, "x");
  const NodeId f = p.add("svf", "f", sg);
  p.cable(p.out(pin), p.in(f));
  EXPECT_TRUE(flatten(p.doc).edges.empty());
}

TEST(GraphFlatten, ThreeLevelsCollapseToOneCableAndWalkDepthFirstHighestShellFirst) {
  Patch p;
  const NodeId src = p.add("sine_osc", "src");
  const NodeId s1 = p.shell("s1");
  const NodeId s2 = p.shell("s2", s1);
  const NodeId other = p.shell("other");  // a later root shell: visited first
  const NodeId m_other = p.add("svf", "m_other", other);
  const auto [in1, ext1] = p.boundary("port_in", s1, "x");
  const auto [in2, ext2] = p.boundary("port_in", s2, "y");
  const NodeId deep = p.add("svf", "deep", s2);
  const NodeId m1 = p.add("svf", "m1", s1);
  const NodeId out = p.output();
  const Edge c1 = p.cable(p.out(src), ext1, 0.5f);
  const Edge c2 = p.cable(p.out(in1), ext2, 0.5f);
  const Edge c3 = p.cable(p.out(in2), p.in(deep), 0.5f);
  const FlatGraph g = flatten(p.doc);
  ASSERT_EQ(g.edges.size(), 1u);
  EXPECT_EQ(g.edges[0].via, (std::vector<Edge>{c1, c2, c3}));
  EXPECT_FLOAT_EQ(g.edges[0].amount, 0.125f);
  // Root modules come first, then the waiting shells are taken from the end: `other` before `s1`,
  // and `s2` only once `s1` has been opened and found to contain it.
  EXPECT_EQ(ids(g), (std::vector<NodeId>{src, out, m_other, m1, deep}));
  // Shells are listed when they are found, not when they are opened, so `s1` precedes `other` here
  // although its modules come later in the node list.
  ASSERT_EQ(g.subgrids.size(), 3u);
  EXPECT_EQ(g.subgrids[0].first, s1);
  EXPECT_EQ(g.subgrids[1].first, other);
  EXPECT_EQ(g.subgrids[1].second, std::vector<NodeId>{m_other});
  EXPECT_EQ(g.subgrids[2].first, s2);
  EXPECT_EQ(g.subgrids[0].second, (std::vector<NodeId>{m1, deep}));  // the outer shell lists the inner one's
  EXPECT_EQ(g.subgrids[2].second, std::vector<NodeId>{deep});
}

TEST(GraphFlatten, AudioBlocksInsideASubgridActAsItsPorts) {
  Patch p;
  const NodeId sg = p.shell("voice");
  const NodeId osc = p.add("sine_osc", "osc", sg);
  const auto [aout, ext] = p.boundary("audio_out", sg, "out");
  const NodeId out = p.output();
  p.cable(p.out(osc), p.in(aout), 0.5f);
  p.cable(ext, p.in(out), 0.5f);
  const FlatGraph g = flatten(p.doc);
  // `out` leads although `osc` has the lower id, because the root's own modules are emitted before
  // those of a shell.
  EXPECT_EQ(ids(g), (std::vector<NodeId>{out, osc}));
  ASSERT_EQ(g.edges.size(), 1u);
  EXPECT_EQ(g.edges[0].from, p.out(osc));
  EXPECT_EQ(g.edges[0].to, p.in(out));
  EXPECT_FLOAT_EQ(g.edges[0].amount, 0.25f);
}

TEST(GraphFlatten, UnresolvedBoundariesAreListedInOrder) {
  Patch p;
  const NodeId stray_out = p.add("audio_out", "no port");   // root output without a root port
  const NodeId out = p.output();
  const NodeId stray_in = p.add("audio_in", "no port in");
  // A terminal port that the root does not have must count the same as no terminal port at all.
  p.doc.set_terminal_port(stray_in, PortId{999, 0});        // names no root port
  const NodeId sg = p.shell("sub");
  const NodeId pin = p.add("port_in", "unset", sg);          // no terminal port
  const FlatGraph g = flatten(p.doc);
  // The order is that of the walk, root blocks first and then the block inside the shell. Being
  // listed here also keeps the two stray audio blocks out of `outputs` and `inputs`.
  EXPECT_EQ(g.unmapped, (std::vector<NodeId>{stray_out, stray_in, pin}));
  ASSERT_EQ(g.outputs.size(), 1u);
  EXPECT_EQ(g.outputs[0].second, out);
  EXPECT_TRUE(g.inputs.empty());
}

TEST(GraphFlatten, OutputsFollowRootPortOrderAndSharedPortsKeepIdOrder) {
  Patch p;
  const PortId left = p.add_port(kRootId, "left", PortDir::Output);
  const PortId right = p.add_port(kRootId, "right", PortDir::Output);
  const NodeId a = p.add("audio_out", "a");
  const NodeId b = p.add("audio_out", "b");
  const NodeId c = p.add("audio_out", "c");
  p.doc.set_terminal_port(a, right);
  p.doc.set_terminal_port(b, left);
  p.doc.set_terminal_port(c, right);
  const FlatGraph g = flatten(p.doc);
  // The root's port order wins over node ids, so `b` on the left port precedes `a`. The two blocks
  // sharing the right port both stay, lower id first.
  EXPECT_EQ(g.outputs, (std::vector<std::pair<PortId, NodeId>>{{left, b}, {right, a}, {right, c}}));
}

TEST(GraphFlatten, OwnershipCyclesAndStrayOwnersAreNeverVisited) {
  Patch p;
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId a = p.shell("a");
  const NodeId b = p.shell("b", a);
  p.add("svf", "lost", b);
  // The walk starts at the root and goes down through owned nodes, so it never enters this pair
  // and needs no cycle check to end.
  p.doc.set_owner(a, b);  // a ↔ b: neither is reachable from the root
  const NodeId self = p.shell("self");
  p.doc.set_owner(self, self);
  p.add("svf", "orphan", NodeId{4000, 0});
  const FlatGraph g = flatten(p.doc);
  EXPECT_EQ(ids(g), std::vector<NodeId>{osc});
  // Unreached shells are not listed either, which also covers the shell owning itself and the
  // module whose owner does not exist.
  EXPECT_TRUE(g.subgrids.empty());
}

TEST(GraphFlatten, DeepNestingNeedsNoThreadStack) {
  Patch p;
  NodeId shell = kRootId;
  // A walk that called itself once per level would need 20000 nested frames here.
  constexpr int kDepth = 20000;
  for (int i = 0; i < kDepth; ++i) shell = p.shell("s", shell);
  const NodeId leaf = p.add("svf", "leaf", shell);
  const FlatGraph g = flatten(p.doc);
  EXPECT_EQ(ids(g), std::vector<NodeId>{leaf});
  ASSERT_EQ(g.subgrids.size(), size_t{kDepth});
  // Membership reaches through all levels: the single leaf is listed by each of the 20000 shells
  // around it.
  for (const auto& [id, members] : g.subgrids) EXPECT_EQ(members, std::vector<NodeId>{leaf});
}

TEST(GraphFlatten, ChainThroughDeepNestingBecomesOneCable) {
  Patch p;
  const NodeId src = p.add("sine_osc", "src");
  PortId feed = p.out(src);
  NodeId shell = kRootId;
  constexpr size_t kDepth = 2000;
  for (size_t i = 0; i < kDepth; ++i) {
    shell = p.shell("s", shell);
    const auto [pin, ext] = p.boundary("port_in", shell, "x");
    p.cable(feed, ext);
    // Moves the feed inside the new shell, so the next round's cable starts from this block. The
    // cable above has to be made first, while `feed` still names the outer port.
    feed = p.out(pin);
  }
  const NodeId leaf = p.add("svf", "leaf", shell);
  p.cable(feed, p.in(leaf));
  const FlatGraph g = flatten(p.doc);
  ASSERT_EQ(g.edges.size(), 1u);
  EXPECT_EQ(g.edges[0].from, p.out(src));
  EXPECT_EQ(g.edges[0].to, p.in(leaf));
  // One cable per shell plus the last one into the leaf: 2001 steps in the path.
  EXPECT_EQ(g.edges[0].via.size(), kDepth + 1);
}

TEST(GraphFlatten, SpliceDescendingOrdersIndicesFromTheEnd) {
  const PortId ext{1, 0}, own{2, 0}, a{3, 0}, b{4, 0}, x{5, 0};
  std::vector<FlatEdge> edges = {
      {{{own, x}}, own, x, 1.0f},   // 0: leaves the boundary
      {{{a, ext}}, a, ext, 0.5f},   // 1: feeds it
      {{{b, x}}, b, x, 1.0f},       // 2: untouched
      {{{own, b}}, own, b, 2.0f},   // 3: leaves it
  };
  // Joins what arrives at `ext` to what leaves `own`. Edge 1 is the only feed, so it is dropped,
  // and edges 0 and 3 are each replaced by a joined version of themselves.
  const Splice s = splice_terminal(edges, true, ext, own);
  EXPECT_EQ(s.dropped, std::vector<size_t>{1});
  ASSERT_EQ(s.replaced.size(), 2u);
  // Edge 3 becomes a → b through both cables, at 0.5 × 2.0 = 1.0.
  EXPECT_EQ(s.replaced[1].second, (std::vector<FlatEdge>{{{{a, ext}, {own, b}}, a, b, 1.0f}}));
  // Drops and replacements are merged from the highest index down, here 3, 1, 0. Applied in that
  // order, an edit that changes the length of the list cannot shift the indices still to come. A
  // drop is an entry without replacement edges.
  const auto d = s.descending();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].first, 3u);
  EXPECT_EQ(d[1].first, 1u);
  EXPECT_FALSE(d[1].second.has_value());
  EXPECT_EQ(d[2].first, 0u);
}

TEST(GraphFlatten, SameDocumentFlattensIdentically) {
  Patch p;
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId sg = p.shell("sub");
  const auto [pin, ext] = p.boundary("port_in", sg, "x");
  const auto [pout, ext_out] = p.boundary("port_out", sg, "y");
  const NodeId f = p.add("svf", "f", sg);
  const NodeId out = p.output();
  p.cable(p.out(osc), ext);
  p.cable(p.out(pin), p.in(f));
  p.cable(p.out(f, "lp"), p.in(pout));
  p.cable(ext_out, p.in(out));
  // Two runs over one untouched document must agree in order too, since equality of the vectors is
  // sensitive to it.
  const FlatGraph one = flatten(p.doc), two = flatten(p.doc);
  EXPECT_EQ(ids(one), ids(two));
  EXPECT_EQ(one.edges, two.edges);
  // Four cables become two: into the filter through `pin`, and out of it through `pout`, each made
  // of two document cables.
  ASSERT_EQ(one.edges.size(), 2u);
  EXPECT_EQ(one.edges[1].via.size(), 2u);
}

}  // namespace
}  // namespace vesk::graph
