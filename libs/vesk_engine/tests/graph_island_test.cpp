/*
 * Checks how flattened modules are grouped into components and put in running order, and which
 * feedback loops are refused. `analyse` flattens a patch and derives the successor lists and cuts,
 * and `run` hands them to the scheduler, which answers with components or a refusal. Both speak in
 * positions in `flat.nodes`, so expectations go through `index_of`. Tests of the ordering steps
 * skip the patch and write successor lists by hand.
 */
#include <gtest/gtest.h>

#include "graph_fixture.hpp"
#include "vesk_engine/graph/island.hpp"

namespace vesk::graph {
namespace {

using test::Patch;
using Kind = Component::Kind;

// The island analysis of a patch document, as the compiler builds its inputs.
struct Analysed {
  FlatGraph flat;
  // Entry i lists the modules that module i feeds, by position in `flat.nodes`; parallel cables
  // give repeated entries.
  Successors successors;
  // Parallel to `flat.nodes`: how the kind at the same position cuts a loop, if it does.
  std::vector<Cut> cuts;
  // Answers in the order the ids are given, because tests compare it with a running order. An id
  // that is not in the flat graph adds nothing, which leaves the result shorter.
  std::vector<size_t> index_of(std::initializer_list<NodeId> ids) const {
    std::vector<size_t> out;
    for (NodeId id : ids)
      for (size_t i = 0; i < flat.nodes.size(); ++i)
        if (flat.nodes[i].id == id) out.push_back(i);
    return out;
  }
};

Analysed analyse(const Patch& p) {
  Analysed a;
  a.flat = flatten(p.doc);
  const auto data = document_data_ports(a.flat.nodes, p.reg);
  // Cables name ports while the scheduler wants modules, so each port is mapped to the position of
  // the module that has it.
  std::unordered_map<PortId, size_t> owner;
  for (size_t i = 0; i < a.flat.nodes.size(); ++i) {
    a.cuts.push_back(p.reg.cut_of(a.flat.nodes[i].record->kind));
    for (const PortEntry& e : a.flat.nodes[i].record->ports.entries) owner.emplace(e.id, i);
  }
  // One list per module must exist before the cables are sorted in, including the modules that
  // feed nothing.
  a.successors.assign(a.flat.nodes.size(), {});
  // Cables leaving a data port are skipped and so impose no order and close no loop.
  for (const FlatEdge& e : a.flat.edges)
    if (!data.contains(e.from)) a.successors[owner.at(e.from)].push_back(owner.at(e.to));
  return a;
}

dorvek::Result<std::vector<Component>, Refusal> run(const Patch& p, const Analysed& a) {
  return schedule(a.successors, a.cuts, p.reg, a.flat.nodes);
}

TEST(GraphIsland, LoopWithoutDelayIsRefused) {
  Patch p;
  const NodeId osc = p.add("sine_osc", "a");
  const NodeId mix = p.add("mixer", "b");
  p.wire(osc, mix, "out", "in 1");
  p.wire(mix, osc, "out", "fm");
  const Analysed a = analyse(p);
  const auto r = run(p, a);
  ASSERT_FALSE(r);
  // The members are the whole loop, in ascending position; the last two fields stay empty because
  // they belong to the refusal of a coarse module.
  EXPECT_EQ(r.error(), (Refusal{Refusal::Kind::Cycle, a.index_of({osc, mix}), {}, 0}));
  EXPECT_EQ(message(r.error(), a.flat.nodes),
            "feedback cycle through [a, b] — every loop needs a delay in it: a unit_delay for one "
            "sample, so the loop runs per sample, or a block_delay for one block");
}

TEST(GraphIsland, UnitDelayMakesAnIslandStartingAfterTheDelay) {
  Patch p;
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId mix = p.add("mixer", "mix");
  const NodeId ud = p.add("unit_delay", "ud");
  p.wire(osc, mix, "out", "in 1");
  p.wire(mix, ud);
  p.wire(ud, osc, "out", "fm");
  const Analysed a = analyse(p);
  const auto r = run(p, a);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  // The delay runs last: `osc` can start on the sample `ud` kept from the round before, and `ud`
  // then takes the new one. It is also listed under the delays.
  EXPECT_EQ((*r)[0], (Component{Kind::Island, a.index_of({osc, mix, ud}), a.index_of({ud})}));
}

TEST(GraphIsland, BlockDelayMakesABlockLoopWithTheDelayFirst) {
  Patch p;
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId mix = p.add("mixer", "mix");
  const NodeId bd = p.add("block_delay", "bd");
  const NodeId out = p.output();
  p.wire(osc, mix, "out", "in 1");
  p.wire(mix, bd);
  p.wire(bd, osc, "out", "fm");
  p.wire(mix, out);
  const Analysed a = analyse(p);
  const auto r = run(p, a);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  // Here the delay leads, because what it puts out comes from the previous block and is ready
  // before `osc` needs it. The delay list stays empty for a block loop.
  EXPECT_EQ((*r)[0], (Component{Kind::BlockLoop, a.index_of({bd, osc, mix}), {}}));
  // The output hears the loop but does not feed it, so it stays a component of its own and comes
  // after.
  EXPECT_EQ((*r)[1], (Component{Kind::Single, a.index_of({out}), {}}));
}

// A single module is normally no loop, so a cable from it to itself has to be noticed separately.
TEST(GraphIsland, ModulesCabledToThemselves) {
  struct Case {
    std::string_view kind;
    std::optional<Kind> component;  // nothing: refused as a cycle
  };
  const Case cases[] = {
      {"unit_delay", Kind::Island}, {"block_delay", Kind::BlockLoop}, {"integrator", Kind::Island},
      {"mixer", std::nullopt},
  };
  for (const Case& c : cases) {
    Patch p;
    const NodeId n = p.add(c.kind, "self");
    // The kinds name their inputs differently, and the fixture reports a test failure for a port
    // that does not exist.
    const std::string_view in = c.kind == "mixer" ? "in 1" : c.kind == "integrator" ? "rate" : "in";
    p.wire(n, n, "out", in);
    const Analysed a = analyse(p);
    const auto r = run(p, a);
    if (!c.component) {
      ASSERT_FALSE(r) << c.kind;
      EXPECT_EQ(r.error().kind, Refusal::Kind::Cycle);
      EXPECT_EQ(r.error().members, std::vector<size_t>{0});
      continue;
    }
    ASSERT_TRUE(r) << c.kind;
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].kind, *c.component) << c.kind;
    EXPECT_EQ((*r)[0].order, std::vector<size_t>{0});
    // The integrator makes an island as well, yet it is not entered in the delay list.
    const bool listed = c.kind == "unit_delay";
    EXPECT_EQ((*r)[0].delays, listed ? std::vector<size_t>{0} : std::vector<size_t>{}) << c.kind;
  }
}

TEST(GraphIsland, SamplerDurationBackIntoItselfIsNoLoop) {
  Patch p;
  const NodeId s = p.add("sampler", "smp");
  p.wire(s, s, "duration", "length");
  const Analysed a = analyse(p);
  const auto r = run(p, a);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[0].kind, Kind::Single);
  // `duration` is the sampler's one data port, which is why the cable into `length` never reaches
  // the successor lists.
  EXPECT_EQ(document_data_ports(a.flat.nodes, p.reg), std::unordered_set<PortId>{p.out(s, "duration")});
}

TEST(GraphIsland, AcyclicPatchFollowsItsSourcesHighestReadyFirst) {
  // 0 → 2, 1 → 2, 3 alone: ready [0, 1, 3] taken from the end.
  const Successors succ = {{2}, {2}, {}, {}};
  const auto comp = components_of(succ, 4);
  EXPECT_EQ(comp, (std::vector<size_t>{0, 1, 2, 3}));
  // 3 is taken first, then 1, then 0; 2 becomes ready only when both of its sources are done, so
  // it comes last.
  EXPECT_EQ(condensation_order(comp, 4, succ), (std::vector<size_t>{3, 1, 0, 2}));
}

TEST(GraphIsland, ComponentIdsAreTheSmallestMember) {
  const Successors succ = {{1}, {2}, {1, 3}, {}, {0}};
  // 1 and 2 feed each other and share the id 1. Module 4 leads to 0 and on into the loop, but
  // nothing leads back, so both keep their own ids.
  EXPECT_EQ(components_of(succ, 5), (std::vector<size_t>{0, 1, 1, 3, 4}));
}

TEST(GraphIsland, LongChainsAndLongLoopsNeedNoThreadStack) {
  constexpr size_t kCount = 100000;
  Successors chain(kCount), ring(kCount);
  for (size_t i = 0; i + 1 < kCount; ++i) chain[i].push_back(i + 1);
  ring = chain;
  // This one link turns the chain into a single loop, so all modules must get the id 0.
  ring[kCount - 1].push_back(0);
  const auto chain_comp = components_of(chain, kCount);
  for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(chain_comp[i], i);
  const auto order = condensation_order(chain_comp, kCount, chain);
  EXPECT_EQ(order.front(), 0u);
  EXPECT_EQ(order.back(), kCount - 1);
  const auto ring_comp = components_of(ring, kCount);
  EXPECT_TRUE(std::all_of(ring_comp.begin(), ring_comp.end(), [](size_t c) { return c == 0; }));
  EXPECT_EQ(components_of(ring, kCount), ring_comp);
}

// A small registry with a kind that runs on whole chunks of frames.
struct ChunkKinds {
  static constexpr PortSpec kPorts[] = {
      {.name = "in", .dir = PortDir::Input},
      {.name = "out", .dir = PortDir::Output},
  };
  static constexpr ModuleSpec kChunky{.id = "chunky", .ports = kPorts};
  static constexpr ModuleSpec kUnit{.id = "unit_delay", .ports = kPorts};
  // Holds just the two kinds registered below, which differ in how many frames they need at a
  // time.
  Registry reg;
  ChunkKinds() {
    reg.register_with_arrays(kChunky);
    reg.register_with_arrays(kUnit);
    reg.register_timing(kChunky, Timing{Granularity::at_least(64), 0});
    reg.register_timing(kUnit, Timing{Granularity::any(), 1});
  }
};

TEST(GraphIsland, CoarseMemberOfAnIslandIsRefused) {
  // Declared before the patch, which keeps a reference to this registry.
  ChunkKinds kinds;
  Patch p(kinds.reg);
  const NodeId chunky = p.add("chunky", "grains");
  const NodeId ud = p.add("unit_delay", "z");
  p.wire(chunky, ud);
  p.wire(ud, chunky);
  const Analysed a = analyse(p);
  const auto r = run(p, a);
  ASSERT_FALSE(r);
  // Carries the loop's members, the demand of at least 64 frames, and the position of the module
  // that makes it. A loop through a unit_delay runs one sample at a time, which such a module
  // cannot do.
  EXPECT_EQ(r.error(), (Refusal{Refusal::Kind::Coarse, a.index_of({chunky, ud}), Granularity::at_least(64),
                                a.index_of({chunky})[0]}));
  EXPECT_EQ(message(r.error(), a.flat.nodes),
            "\"grains\" runs on at least 64 frames at a time and the feedback loop through [grains, z] "
            "runs once per sample — take it out of the loop, or close the loop with a block_delay "
            "instead and accept one block of latency");
}

TEST(GraphIsland, BudgetWarnings) {
  // The count of modules alone decides: 150 is still quiet, although 40 modules × 8 voices would
  // be 320.
  EXPECT_EQ(budget_warning(150, 40, 8), std::nullopt);
  // With one voice the text gives the loop's size alone; with more, as below, it multiplies by the
  // voices.
  EXPECT_EQ(budget_warning(151, 40, 1),
            "this patch runs 151 modules once per sample, and its largest feedback loop is 40 of them — "
            "live playback is getting tight above 150, and tighter on a slower machine");
  EXPECT_EQ(budget_warning(501, 40, 8),
            "this patch runs 501 modules once per sample, and its largest feedback loop is 40 modules × "
            "8 voices — it will still render offline, but do not expect it to play live");
}

TEST(GraphIsland, JoinUsesDisplayNames) {
  Patch p;
  p.add("sine_osc", "one");
  p.add("sine_osc", "");
  p.add("sine_osc", "three");
  const FlatGraph g = flatten(p.doc);
  // Follows the given positions, not the node order, and an empty name leaves an empty place
  // between the commas.
  EXPECT_EQ(join({2, 1, 0}, g.nodes), "three, , one");
}

}  // namespace
}  // namespace vesk::graph
