/*
 * Checks how a patch document is resolved into tables and a cable graph, and how the schedule
 * stage then treats its loops. The refusal tests build patches with one or more faults and compare
 * the error text, which also pins down which fault is reported first. The others pass the Resolved
 * and Graph from resolve on to schedule, or compare the tables directly. Nodes are found in the
 * tables through resolved.index, because the tables are keyed by flat position and not by NodeId.
 */
#include <gtest/gtest.h>

#include "graph_fixture.hpp"
#include "vesk_engine/compile/resolve.hpp"
#include "vesk_engine/compile/schedule.hpp"

namespace vesk::compile {
namespace {

using test::Patch;

// Gives a string for both outcomes, so a patch that resolves against expectation shows up as
// "resolved" in the mismatch and the error is read only when there is one.
std::string refusal_text(const Patch& p) {
  const auto r = resolve(p.doc, p.reg, {});
  return r ? std::string("resolved") : r.error().text();
}

// The rows must stand in the order of the error's alternatives, because the loop compares each row
// number with discriminant(). A new alternative needs its row at the matching place, or every
// later row fails.
TEST(CompileError, TextsAndDebugForms) {
  const NodeId n{7, 0};
  // The two ports differ in both index and generation, so swapped ends or a dropped generation
  // would show in the texts.
  const PortId a{3, 1}, b{4, 0};
  struct Case {
    CompileError error;
    std::string_view text;
    std::string_view debug;
  };
  // Cycle, CoarseInIsland and SeamPitch carry a finished message that text() returns unchanged,
  // while their debug form also lists the names. The module name with quotes in it checks that
  // both forms escape them.
  const Case cases[] = {
      {CompileError::UnknownKind{n, "wobble"}, "node NodeId { index: 7, generation: 0 } has unregistered kind \"wobble\"",
       "UnknownKind { node: NodeId { index: 7, generation: 0 }, kind: \"wobble\" }"},
      {CompileError::ManifestMismatch{n}, "node NodeId { index: 7, generation: 0 } ports don't match its registered manifest",
       "ManifestMismatch { node: NodeId { index: 7, generation: 0 } }"},
      {CompileError::DanglingEdge{a}, "edge endpoint PortId { index: 3, generation: 1 } is not a port in this scope",
       "DanglingEdge { port: PortId { index: 3, generation: 1 } }"},
      {CompileError::BadEdgeDirection{a, b},
       "edge PortId { index: 3, generation: 1 }→PortId { index: 4, generation: 0 } must run output→input",
       "BadEdgeDirection { from: PortId { index: 3, generation: 1 }, to: PortId { index: 4, generation: 0 } }"},
      {CompileError::NoAudioOut{}, "patch has no audio_out at the root scope", "NoAudioOut"},
      {CompileError::Cycle{{"a", "b"}, "loop"}, "loop", "Cycle { nodes: [\"a\", \"b\"], message: \"loop\" }"},
      {CompileError::CoarseInIsland{{"g"}, "coarse"}, "coarse", "CoarseInIsland { nodes: [\"g\"], message: \"coarse\" }"},
      {CompileError::PolyIntoMono{"osc", "kb \"2\""},
       "per-voice (poly) signal from \"osc\" feeds \"kb \\\"2\\\"\", which plays its own voices and so cannot run "
       "inside one — drive it from a global source instead",
       "PolyIntoMono { from: \"osc\", to: \"kb \\\"2\\\"\" }"},
      {CompileError::SumIntoVoice{"sum", "osc"},
       "\"sum\" hears all voices summed and renders after them, so \"osc\", which renders per voice, cannot read "
       "it in the same block — put a block_delay between them to hand it across one block late",
       "SumIntoVoice { from: \"sum\", to: \"osc\" }"},
      {CompileError::SeamPitch{"osc", "seam"}, "seam", "SeamPitch { node: \"osc\", message: \"seam\" }"},
      {CompileError::UnmappedTerminal{n}, "boundary node NodeId { index: 7, generation: 0 } has no exterior port mapping",
       "UnmappedTerminal { node: NodeId { index: 7, generation: 0 } }"},
      {CompileError::Arena{"slot 9 is outside the arena (limit 4)"},
       "internal: the slot arena refused a step (slot 9 is outside the arena (limit 4))",
       "Arena(\"slot 9 is outside the arena (limit 4)\")"},
  };
  // An arena error converts to a CompileError on assignment; its own text ends up in the brackets
  // of the Arena message.
  const CompileError from_arena = ArenaError::writes_silence();
  EXPECT_EQ(from_arena.text(), "internal: the slot arena refused a step (a step writes the shared silence slot)");
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].error.discriminant(), i);
    EXPECT_EQ(cases[i].error.text(), cases[i].text);
    EXPECT_EQ(cases[i].error.debug(), cases[i].debug);
  }
}

// The unregistered kind is added first, so naming the audio_out instead shows that terminals are
// checked before any kind is looked up.
TEST(CompileResolve, UnmappedTerminalComesBeforeEverything) {
  Patch p;
  p.add("wobble", "unknown");
  const NodeId out = p.add("audio_out", "main");  // no root port
  EXPECT_EQ(refusal_text(p), CompileError(CompileError::UnmappedTerminal{out}).text());

  Patch q;
  q.output();
  const NodeId sg = q.shell("sub");
  // The root output is in order here, so the only fault is a port_in inside the shell that was
  // added without an exterior port.
  const NodeId pin = q.add("port_in", "x", sg);
  EXPECT_EQ(refusal_text(q), "boundary node " + pin.debug() + " has no exterior port mapping");
}

// With two unregistered kinds the first in flat order is named, so the refusal does not change
// from run to run.
TEST(CompileResolve, KindsAndManifestsAreCheckedInFlatOrder) {
  Patch p;
  const NodeId first = p.add("wobble", "w1");
  p.add("wobble", "w2");
  p.output();
  EXPECT_EQ(refusal_text(p), "node " + first.debug() + " has unregistered kind \"wobble\"");

  // Both checks are made node by node: the oscillator with a port missing comes before the unknown
  // kind and is the one reported. A pass over all kinds ahead of the manifests would name "w"
  // instead.
  Patch q;
  const NodeId osc = q.add("sine_osc", "osc");
  q.add("wobble", "w");
  q.doc.remove_port(osc, q.in(osc, "fm"));
  q.output();
  EXPECT_EQ(refusal_text(q), "node " + osc.debug() + " ports don't match its registered manifest");
}

TEST(CompileResolve, MissingOutputComesBeforeCableFaults) {
  Patch p;
  const NodeId osc = p.add("sine_osc", "osc");
  // This cable ends at a port that does not exist, but the patch also lacks an output, and that is
  // the refusal expected.
  p.cable(p.out(osc), PortId{999, 0});
  EXPECT_EQ(refusal_text(p), "patch has no audio_out at the root scope");
}

TEST(CompileResolve, CableFaults) {
  Patch p;
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId out = p.output();
  // Both ends are inputs and both exist, so only the direction can be refused.
  p.cable(p.in(osc, "pitch"), p.in(out));
  EXPECT_EQ(refusal_text(p), "edge " + p.in(osc, "pitch").debug() + "→" + p.in(out).debug() + " must run output→input");

  Patch q;
  const NodeId o = q.add("sine_osc", "osc");
  q.output();
  const NodeId sg = q.shell("sub");
  // The port exists on the shell in the document, but with no boundary block behind it, it leads
  // to nothing inside. The cable is therefore refused as dangling even though the id itself is
  // valid.
  const PortId shell_in = q.add_port(sg, "x", PortDir::Input);  // no boundary block maps it
  q.cable(q.out(o), shell_in);
  EXPECT_EQ(refusal_text(q), "edge endpoint " + shell_in.debug() + " is not a port in this scope");
}

TEST(CompileResolve, TablesOfAResolvedPatch) {
  Patch p;
  const NodeId in = p.root_audio("audio_in", "side");
  const NodeId kb = p.add("keyboard", "kb");
  const NodeId smp = p.add("sampler", "smp");
  const NodeId ud = p.add("unit_delay", "ud");
  const NodeId bd = p.add("block_delay", "bd");
  const NodeId out = p.output("main");
  p.wire(kb, smp, "pitch", "pitch");
  // A cable from the sampler to itself between data ports. It would be a loop if it counted as
  // signal flow, so the checks below follow it through each table.
  p.wire(smp, smp, "duration", "length", 0.5f);
  p.wire(in, ud);
  p.wire(ud, bd);
  p.wire(smp, out);
  p.wire(bd, out);
  const auto r = resolve(p.doc, p.reg, {});
  ASSERT_TRUE(r) << r.error().text();
  const Resolved& res = r->resolved;
  const Graph& g = r->graph;
  // Flat positions are looked up instead of assumed, which keeps the checks independent of how
  // flattening orders the nodes.
  const size_t i_kb = res.index.at(kb), i_smp = res.index.at(smp), i_ud = res.index.at(ud),
               i_bd = res.index.at(bd), i_out = res.index.at(out), i_in = res.index.at(in);
  EXPECT_EQ(res.outputs, std::vector<size_t>{i_out});
  EXPECT_EQ(res.output_names, std::vector<std::string>{"main"});
  EXPECT_EQ(res.input_names, std::vector<std::string>{"side"});
  EXPECT_EQ(res.input_of.at(i_in), 0u);
  EXPECT_TRUE(res.is_output[i_out]);
  EXPECT_EQ(res.latency, 1u);
  // Both delay kinds cut a loop, but they are recorded as different cuts since one works per
  // sample and the other per block.
  EXPECT_EQ(res.cuts[i_ud], Cut::UnitDelay);
  EXPECT_EQ(res.cuts[i_bd], Cut::BlockDelay);
  using graph::VoiceRole;
  EXPECT_EQ(res.roles[i_kb], VoiceRole::Terminal);
  EXPECT_EQ(res.roles[i_bd], VoiceRole::Sink);
  EXPECT_EQ(res.roles[i_out], VoiceRole::Sink);
  EXPECT_EQ(res.roles[i_smp], VoiceRole::Plain);
  EXPECT_TRUE(res.terminal[i_kb]);
  // The last field tells outputs from inputs. The position stored for "length", 3, is the same
  // number g.sources takes below to find the cables into that input.
  EXPECT_EQ(res.ports.at(p.out(smp, "duration")), (PortRef{i_smp, 2, true}));
  EXPECT_EQ(res.ports.at(p.in(smp, "length")), (PortRef{i_smp, 3, false}));
  // The data port's cable is an input like any other but neither a successor nor a loop.
  EXPECT_EQ(g.sources(i_smp, 3), (std::vector<Source>{{p.out(smp, "duration"), 0.5f, 1}}));
  EXPECT_EQ(g.successors[i_smp], std::vector<size_t>{i_out});
  // The two successor lists differ on purpose: the sampler's cable to itself is left out of
  // successors, which order the rendering, but stays in voice_successors, so the list reads
  // sampler, then output.
  EXPECT_EQ(g.voice_successors[i_smp], (std::vector<size_t>{i_smp, i_out}));
  EXPECT_EQ(g.voice_successors[i_kb], std::vector<size_t>{i_smp});

  const auto s = schedule(res, g, p.reg);
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->order.size(), res.flat.nodes.size());
  // Only the block_delay is flagged. The unit_delay is a cut as well, but of the other kind, and
  // must not be taken for a hand-over between blocks.
  EXPECT_TRUE(s->is_block_delay[i_bd]);
  EXPECT_FALSE(s->is_block_delay[i_ud]);
}

TEST(CompileSchedule, LoopRefusalsBecomeCompileErrors) {
  Patch p;
  const NodeId osc = p.add("sine_osc", "a");
  const NodeId mix = p.add("mixer", "b");
  p.wire(osc, mix, "out", "in 1");
  // Closes the loop a to b to a with no delay in it. Resolving still succeeds, since a loop is
  // only refused by the schedule.
  p.wire(mix, osc, "out", "fm");
  p.wire(mix, p.output());
  const auto r = resolve(p.doc, p.reg, {});
  ASSERT_TRUE(r);
  const auto s = schedule(r->resolved, r->graph, p.reg);
  ASSERT_FALSE(s);
  const auto* cycle = s.error().as<CompileError::Cycle>();
  // as() gives null when the error is of another kind, so this must stop the test before the names
  // are read.
  ASSERT_NE(cycle, nullptr);
  EXPECT_EQ(cycle->nodes, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.error().text(),
            "feedback cycle through [a, b] — every loop needs a delay in it: a unit_delay for one sample, "
            "so the loop runs per sample, or a block_delay for one block");
}

// A block_delay counts as a block-late hand-over only outside islands. Here osc, ud and bd form
// one loop, and ud also feeds osc directly, so the loop survives even when the path through bd is
// cut. The whole group then runs as an island with the block_delay inside it.
TEST(CompileSchedule, BlockDelayInsideAnIslandIsNoHandOver) {
  Patch p;
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId ud = p.add("unit_delay", "ud");
  const NodeId bd = p.add("block_delay", "bd");
  p.wire(osc, ud);
  p.wire(ud, bd);
  p.wire(bd, osc, "out", "fm");
  p.wire(osc, ud, "out", "in");
  p.wire(ud, osc, "out", "pitch");  // a per-frame path around the block_delay
  p.wire(osc, p.output());
  const auto r = resolve(p.doc, p.reg, {});
  ASSERT_TRUE(r);
  const auto s = schedule(r->resolved, r->graph, p.reg);
  ASSERT_TRUE(s) << s.error().text();
  ASSERT_EQ(s->components[0].kind, graph::Component::Kind::Island);
  // The same kind of module is flagged true in the table test above, where it sits on a straight
  // path; being inside the island is what changes the answer.
  EXPECT_FALSE(s->is_block_delay[r->resolved.index.at(bd)]);
}

// Resolving twice must give equal tables, element by element and in the same order, so later
// stages can rely on positions. The shell adds flattening to what has to be repeatable.
TEST(CompileResolve, SameDocumentResolvesIdentically) {
  Patch p;
  const NodeId kb = p.add("keyboard", "kb");
  const NodeId sg = p.shell("voice");
  // Each boundary call gives two ends: the block inside the shell and the port on its outside.
  // Root cables use the outer port, and cables within the shell use the block's own port.
  const auto [pin, ext] = p.boundary("port_in", sg, "pitch");
  const auto [pout, ext_out] = p.boundary("port_out", sg, "out");
  const NodeId osc = p.add("sine_osc", "osc", sg);
  const NodeId out = p.output();
  p.cable(p.out(kb, "pitch"), ext);
  p.cable(p.out(pin), p.in(osc, "pitch"));
  p.cable(p.out(osc), p.in(pout));
  p.cable(ext_out, p.in(out));
  const auto one = resolve(p.doc, p.reg, {});
  const auto two = resolve(p.doc, p.reg, {});
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->graph.voice_successors, two->graph.voice_successors);
  EXPECT_EQ(one->graph.successors, two->graph.successors);
  EXPECT_EQ(one->graph.cable_inputs, two->graph.cable_inputs);
  EXPECT_EQ(one->resolved.ports, two->resolved.ports);
  EXPECT_EQ(one->resolved.roles, two->resolved.roles);
}

}  // namespace
}  // namespace vesk::compile
