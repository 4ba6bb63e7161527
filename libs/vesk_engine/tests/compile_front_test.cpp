/*
 * Takes patches through resolve, then hands its resolved document and graph to run, which works
 * out voices, and to schedule, which orders the modules. Two patches of a hundred thousand
 * modules, a straight chain and a single loop, check that size is no obstacle. The third test
 * draws small random documents from a fixed seed and asks for a result or an error that comes out
 * the same on a second run. That comparison sees only what the front helper writes into its
 * string.
 */
#include <random>

#include <gtest/gtest.h>

#include "graph_fixture.hpp"
#include "vesk_engine/compile/resolve.hpp"
#include "vesk_engine/compile/schedule.hpp"
#include "vesk_engine/compile/taint.hpp"
#include "vesk_engine/graph/latency.hpp"

namespace vesk::compile {
namespace {

using test::Patch;

// Resolution, voices and schedule of one document, as text for comparing two runs.
std::string front(const Patch& p) {
  const CompileOptions options;
  const auto r = resolve(p.doc, p.reg, options);
  // A refusal becomes the error's debug text. A success holds only numbers, commas and semicolons,
  // so the random test can tell the two apart by looking for a brace or the bare name NoAudioOut.
  if (!r) return r.error().debug();
  const auto t = run(p.reg, options, r->resolved, r->graph);
  if (!t) return t.error().debug();
  const auto s = schedule(r->resolved, r->graph, p.reg);
  if (!s) return s.error().debug();
  std::string out = std::to_string(r->resolved.latency) + ";";
  for (size_t m : s->order) out += std::to_string(m) + ",";
  for (const SetSpec& set : t->sets) out += ";" + std::to_string(set.slots);
  for (size_t ph : t->phases) out += std::to_string(ph);
  return out;
}

TEST(CompileFront, HundredThousandModuleChain) {
  Patch p;
  const NodeId kb = p.add("keyboard", "kb");
  NodeId last = p.add("sine_osc", "osc");
  p.wire(kb, last, "pitch", "pitch");
  constexpr int kChain = 100000;
  for (int i = 0; i < kChain; ++i) {
    const NodeId next = p.add("unit_delay", "d");
    p.wire(last, next);
    last = next;
  }
  p.wire(last, p.output());
  const auto r = resolve(p.doc, p.reg, {});
  ASSERT_TRUE(r) << r.error().text();
  // Each unit_delay on the path adds one to the latency, and the other three modules add nothing.
  EXPECT_EQ(r->resolved.latency, uint32_t{kChain});
  const auto t = run(p.reg, {}, r->resolved, r->graph);
  ASSERT_TRUE(t) << t.error().text();
  // The voices reach the end of the chain: the keyboard, the oscillator and all 100000 delays
  // count, while the output block does not. The schedule below does include it, hence 3 there.
  EXPECT_EQ(t->per_voice_count, size_t{kChain} + 2);
  const auto s = schedule(r->resolved, r->graph, p.reg);
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->order.size(), size_t{kChain} + 3);
  EXPECT_EQ(front(p), front(p));
}

TEST(CompileFront, HundredThousandModuleLoopIsOneIsland) {
  Patch p;
  const NodeId first = p.add("unit_delay", "d");
  NodeId last = first;
  for (int i = 1; i < 100000; ++i) {
    const NodeId next = p.add("sine_osc", "o");
    p.wire(last, next, "out", "fm");
    last = next;
  }
  // Closes the loop of one unit_delay and 99999 oscillators. The output block only listens to it,
  // so it stays outside the island and is scheduled after it.
  p.wire(last, first);
  p.wire(last, p.output());
  const auto r = resolve(p.doc, p.reg, {});
  ASSERT_TRUE(r);
  const auto s = schedule(r->resolved, r->graph, p.reg);
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->components.front().kind, graph::Component::Kind::Island);
  EXPECT_EQ(s->components.front().order.size(), 100000u);
}

// Random documents. Odd rounds are damaged as a file may be: unknown kinds, random owners
// (cycles, strays, deep chains), cables between arbitrary ports either way, boundary blocks with
// and without exterior ports. Even rounds are sound documents with random cables from outputs to
// inputs (loops, voice conflicts, seams). Each ends in a result or a refusal, the same one twice.
TEST(CompileFront, RandomDocumentsEndInAResultOrARefusal) {
  const std::string_view damaged_kinds[] = {"sine_osc", "mixer", "keyboard", "voice_sum", "unit_delay",
                                            "block_delay", "subgrid", "port_in", "port_out", "audio_out",
                                            "audio_in", "lag_delay", "note_seq", "sampler", "wobble"};
  const std::string_view sound_kinds[] = {"sine_osc", "mixer", "keyboard", "voice_sum", "unit_delay",
                                          "block_delay", "svf", "note_seq", "sampler", "integrator"};
  std::mt19937 rng(1234);
  size_t refused = 0, compiled = 0;
  for (int round = 0; round < 400; ++round) {
    const bool damaged = round % 2 == 1;
    Patch p;
    // Starting with the root means the owner draw below never takes a remainder by zero.
    std::vector<NodeId> nodes{kRootId};
    std::vector<PortId> ports, outs, ins;
    const int count = 2 + static_cast<int>(rng() % 14);
    for (int i = 0; i < count; ++i) {
      const std::string_view kind =
          damaged ? damaged_kinds[rng() % std::size(damaged_kinds)] : sound_kinds[rng() % std::size(sound_kinds)];
      const NodeId owner = damaged ? nodes[rng() % nodes.size()] : kRootId;
      const NodeId n = p.add(kind, "n" + std::to_string(i), owner);
      nodes.push_back(n);
      for (const PortEntry& e : p.doc.node(n)->ports.entries) {
        ports.push_back(e.id);
        (e.dir == PortDir::Output ? outs : ins).push_back(e.id);
      }
      // The extra port is added after the walk over the node's entries, since growing that list
      // during the walk could invalidate it.
      if (damaged && (kind == "subgrid" || rng() % 3 == 0))
        ports.push_back(p.add_port(n, "x", rng() % 2 ? PortDir::Input : PortDir::Output));
    }
    if (damaged) {
      for (NodeId n : nodes) {
        if (n == kRootId || ports.empty()) continue;
        if (rng() % 2) p.doc.set_terminal_port(n, ports[rng() % ports.size()]);
        if (rng() % 5 == 0) p.doc.set_owner(n, nodes[rng() % nodes.size()]);  // may close a cycle
      }
      const int cables = static_cast<int>(rng() % 30);
      for (int i = 0; i < cables && !ports.empty(); ++i)
        p.cable(ports[rng() % ports.size()], rng() % 10 ? ports[rng() % ports.size()] : PortId{9999, 0},
                static_cast<float>(rng() % 5) * 0.5f);
    } else {
      // Sound rounds add their output block here, so ins is never empty and only outs needs a
      // guard. Damaged rounds have one only if audio_out was drawn.
      ins.push_back(p.in(p.output()));
      const int cables = static_cast<int>(rng() % 20);
      for (int i = 0; i < cables && !outs.empty(); ++i)
        p.cable(outs[rng() % outs.size()], ins[rng() % ins.size()]);
    }
    const std::string once = front(p);
    EXPECT_EQ(front(p), once);
    (void)graph::of_document(p.doc, p.reg).grid();
    (once.find('{') != std::string::npos || once == "NoAudioOut" ? refused : compiled)++;
  }
  // Without these two checks the test would still pass if every document were refused, or none.
  EXPECT_GT(refused, 0u);
  EXPECT_GT(compiled, 0u);
}

}  // namespace
}  // namespace vesk::compile
