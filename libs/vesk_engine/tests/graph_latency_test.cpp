/*
 * Checks the latency, in frames, that builds up along the cables of a patch. `of_document`
 * flattens nothing visible to the caller: it answers per node, for a shell as for a module, and
 * `grid` gives the figure at the outputs. Delay chains from `delays` supply known amounts, one
 * frame per unit_delay. The last test feeds `propagate` hand-written links to see what a loop does
 * with and without a cut.
 */
#include <gtest/gtest.h>

#include "graph_fixture.hpp"
#include "vesk_engine/graph/latency.hpp"

namespace vesk::graph {
namespace {

using test::Patch;

// A chain of `n` unit_delays between two modules; returns (first, last).
std::pair<NodeId, NodeId> delays(Patch& p, int n, NodeId owner = kRootId) {
  // The first delay is made outside the loop, so both ends name the same node when `n` is 1.
  NodeId first = p.add("unit_delay", "d", owner), last = first;
  for (int i = 1; i < n; ++i) {
    const NodeId next = p.add("unit_delay", "d", owner);
    p.wire(last, next);
    last = next;
  }
  return {first, last};
}

TEST(GraphLatency, LagDelayThenUnitDelayAddsUp) {
  Patch p;
  const NodeId in = p.root_audio("audio_in", "in");
  const NodeId lag = p.add("lag_delay", "lag");
  const NodeId ud = p.add("unit_delay", "ud");
  const NodeId out = p.output();
  p.wire(in, lag);
  p.wire(lag, ud);
  p.wire(ud, out);
  // Asked of the registry instead of written down, since more than one length is accepted; the
  // sums below build on whichever it is.
  const uint32_t lag_frames = p.reg.latency_of("lag_delay", *p.doc.node(lag));
  EXPECT_TRUE(lag_frames == 2047 || lag_frames == 4095) << lag_frames;
  const Latency l = of_document(p.doc, p.reg);
  EXPECT_EQ(l.node(out), lag_frames + 1);
  EXPECT_EQ(l.grid(), lag_frames + 1);
  EXPECT_EQ(l.own[l.index.at(ud)], 1u);
  EXPECT_TRUE(l.opens[l.index.at(ud)]);
  // Latency alone does not open a loop: the lag_delay has far more of it than the unit_delay, yet
  // only the latter is marked.
  EXPECT_FALSE(l.opens[l.index.at(lag)]);
}

TEST(GraphLatency, SlowestPathIntoAMixerCounts) {
  Patch p;
  const NodeId src = p.add("sine_osc", "src");
  const NodeId mix = p.add("mixer", "mix");
  const auto [a0, a1] = delays(p, 3);
  const auto [b0, b1] = delays(p, 5);
  p.wire(src, a0);
  p.wire(src, b0);
  p.wire(a1, mix, "out", "in 1");
  p.wire(b1, mix, "out", "in 2");
  const Latency l = of_document(p.doc, p.reg);
  // Paths that meet count by the longest, max(3, 5) = 5, and are not added up.
  EXPECT_EQ(l.node(mix), 5u);
  EXPECT_EQ(l.grid(), 0u);  // no audio_out
}

TEST(GraphLatency, FeedbackLoopIsCountedOnceUpToItsDelay) {
  Patch p;
  const NodeId src = p.add("sine_osc", "src");
  const NodeId mix = p.add("mixer", "mix");
  const NodeId ud = p.add("unit_delay", "ud");
  const NodeId out = p.output();
  p.wire(src, mix, "out", "in 1");
  p.wire(mix, ud);
  p.wire(ud, mix, "out", "in 2");
  p.wire(mix, out);
  const Latency l = of_document(p.doc, p.reg);
  // The way back from `ud` is cut, so its one frame does not return to the mixer; otherwise the
  // total would grow with each trip round.
  EXPECT_EQ(l.node(mix), 0u);
  EXPECT_EQ(l.node(ud), 1u);
  EXPECT_EQ(l.grid(), 0u);
}

TEST(GraphLatency, SubgridReportsItsExitsOrEveryMember) {
  Patch p;
  const NodeId sg = p.shell("sub");
  const auto [d0, d1] = delays(p, 2, sg);
  const NodeId tail = p.add("unit_delay", "tail", sg);  // fed inside, feeding nothing outside
  p.wire(d1, tail);
  p.wire(tail, p.add("unit_delay", "x", sg));
  const auto [pout, ext] = p.boundary("port_out", sg, "o");
  const NodeId out = p.output();
  p.wire(d1, pout);
  p.cable(ext, p.in(out));
  const Latency l = of_document(p.doc, p.reg);
  // `tail` stands at 3 and the delay behind it at 4, but neither is heard outside.
  EXPECT_EQ(l.node(sg), 2u);  // only d1 leaves the shell
  EXPECT_EQ(l.grid(), 2u);

  // A shell without exits falls back on its members, whose totals here run 1, 2, 3, 4. A shell
  // with no members has no answer at all, which differs from an answer of zero.
  Patch q;
  const NodeId closed = q.shell("closed");
  delays(q, 4, closed);  // two chained delays inside the closed shell
  const NodeId empty = q.shell("empty");
  const Latency m = of_document(q.doc, q.reg);
  EXPECT_EQ(m.node(closed), 4u);  // nothing leaves: the largest of all members
  EXPECT_EQ(m.node(empty), std::nullopt);
  EXPECT_EQ(m.node(kRootId), std::nullopt);
  EXPECT_EQ(m.node(NodeId{77, 0}), std::nullopt);
}

TEST(GraphLatency, DataPortCarriesNoLatency) {
  Patch p;
  const auto [d0, d1] = delays(p, 3);
  const NodeId sampler = p.add("sampler", "smp");
  const NodeId mix = p.add("mixer", "mix");
  p.wire(d1, sampler, "out", "scan");
  p.wire(sampler, mix, "duration", "in 1");
  const Latency l = of_document(p.doc, p.reg);
  EXPECT_EQ(l.node(sampler), 3u);
  // The mixer hears the sampler through its data port alone, so the sampler's 3 frames stop there.
  EXPECT_EQ(l.node(mix), 0u);
  // Two links inside the chain and one into `scan`; the data cable makes none.
  EXPECT_EQ(l.links.size(), 3u);
}

TEST(GraphLatency, Labels) {
  struct Case {
    uint32_t frames;
    float rate;
    std::string_view text;
  };
  // 130 frames at 48000 are 2.708 ms, shown with one decimal, while 10 ms and 12 ms go without.
  // Two frames at 96000 would round to 0.0 ms, so frames are shown instead, as they are when the
  // rate is 0 and there is nothing to divide by.
  const Case cases[] = {
      {48, 48000, "1.0 ms"}, {480, 48000, "10 ms"},   {576, 48000, "12 ms"}, {130, 48000, "2.7 ms"},
      {1, 0, "1 frame"},     {3, 0, "3 frames"},      {0, 48000, "0 frames"}, {2, 96000, "2 frames"},
  };
  for (const Case& c : cases) EXPECT_EQ(label(c.frames, c.rate), c.text) << c.frames << " at " << c.rate;
}

TEST(GraphLatency, LongChainIsLinearAndSafe) {
  Patch p;
  constexpr int kChain = 100000;
  const auto [first, last] = delays(p, kChain);
  const NodeId out = p.output();
  p.wire(last, out);
  const Latency l = of_document(p.doc, p.reg);
  EXPECT_EQ(l.grid(), uint32_t{kChain});
  // A second run must give the same totals for all modules.
  EXPECT_EQ(of_document(p.doc, p.reg).total, l.total);
}

TEST(GraphLatency, UncutLoopKeepsOwnLatency) {
  const std::vector<std::pair<size_t, size_t>> links = {{0, 1}, {1, 2}, {2, 1}, {2, 3}};
  const auto total = propagate(links, 4, {1, 1, 1, 1}, {0, 0, 0, 0});
  // 1 hears 0 before the uncut loop stalls; 2 and 3 are never reached and keep their own.
  EXPECT_EQ(total, (std::vector<uint32_t>{1, 2, 1, 1}));
  // Marking 2 cuts its link back to 1 but not the one on to 3, so the totals run through: 1, 2, 3,
  // 4.
  const auto cut = propagate(links, 4, {1, 1, 1, 1}, {0, 0, 1, 0});
  EXPECT_EQ(cut, (std::vector<uint32_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace vesk::graph
