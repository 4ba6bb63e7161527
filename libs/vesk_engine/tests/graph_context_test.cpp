#include <gtest/gtest.h>

#include "graph_fixture.hpp"
#include "vesk_engine/compile/resolve.hpp"
#include "vesk_engine/graph/context.hpp"

namespace vesk::graph {
namespace {

using test::Patch;

struct Voices {
  compile::Resolution r;
  size_t at(NodeId id) const { return r.resolved.index.at(id); }
  dorvek::Result<Contexts, VoiceViolation> taint() const {
    return graph::taint(r.resolved.roles, r.graph.voice_successors);
  }
};

Voices resolve(const Patch& p) {
  auto r = compile::resolve(p.doc, p.reg, {});
  EXPECT_TRUE(r) << (r ? "" : r.error().text());
  return {std::move(*r)};
}

TEST(GraphContext, NoTerminalsLeavesEverythingGlobal) {
  Patch p;
  const NodeId osc = p.add("sine_osc", "osc");
  p.wire(osc, p.output());
  const Voices v = resolve(p);
  const auto c = v.taint();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->state, std::vector<NodeContext>(2, NodeContext::global()));
  EXPECT_TRUE(c->order.empty());
  EXPECT_EQ(c->phases, (std::vector<size_t>{0, 0}));
}

TEST(GraphContext, KeyboardChainIsOneVoiceSetAndTheOutputTakesTheMix) {
  Patch p;
  const NodeId kb = p.add("keyboard", "kb");
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId filter = p.add("svf", "filter");
  const NodeId out = p.output();
  p.wire(kb, osc, "pitch", "pitch");
  p.wire(osc, filter);
  p.wire(filter, out, "lp", "in");
  const Voices v = resolve(p);
  const auto c = v.taint();
  ASSERT_TRUE(c);
  for (NodeId id : {kb, osc, filter}) EXPECT_EQ(c->state[v.at(id)], NodeContext::voice(0));
  EXPECT_EQ(c->state[v.at(out)], NodeContext::global());
  EXPECT_EQ(c->order, std::vector<size_t>{0});
  EXPECT_TRUE(c->reach.at(v.at(filter), 0));
}

TEST(GraphContext, TwoKeyboardsMeetingInAMixerMakeItAndWhatFollowsPost) {
  Patch p;
  const NodeId a = p.add("keyboard", "A");
  const NodeId b = p.add("keyboard", "B");
  const NodeId oa = p.add("sine_osc", "oa");
  const NodeId ob = p.add("sine_osc", "ob");
  const NodeId mix = p.add("mixer", "mix");
  const NodeId shaper = p.add("drive", "sat");
  p.wire(a, oa, "pitch", "pitch");
  p.wire(b, ob, "pitch", "pitch");
  p.wire(oa, mix, "out", "in 1");
  p.wire(ob, mix, "out", "in 2");
  p.wire(mix, shaper);
  p.wire(shaper, p.output());
  const Voices v = resolve(p);
  const auto c = v.taint();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->state[v.at(oa)], NodeContext::voice(0));
  EXPECT_EQ(c->state[v.at(ob)], NodeContext::voice(1));
  EXPECT_EQ(c->state[v.at(mix)], NodeContext::post());
  EXPECT_EQ(c->state[v.at(shaper)], NodeContext::post());
  EXPECT_EQ(c->order, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(c->phases[v.at(mix)], 2u);  // feeds no voice: after every set
}

TEST(GraphContext, SumOfOneSetFeedingAnotherOrdersTheSets) {
  Patch p;
  const NodeId b = p.add("keyboard", "B");  // set 0 by flat order
  const NodeId a = p.add("keyboard", "A");  // set 1
  const NodeId ob = p.add("sine_osc", "ob");
  const NodeId oa = p.add("sine_osc", "oa");
  const NodeId sum = p.add("voice_sum", "sum");
  p.wire(a, oa, "pitch", "pitch");
  p.wire(oa, sum);
  p.wire(sum, ob, "out", "fm");
  p.wire(b, ob, "pitch", "pitch");
  p.wire(ob, p.output());
  const Voices v = resolve(p);
  const auto c = v.taint();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->state[v.at(sum)], NodeContext::post());
  EXPECT_EQ(c->state[v.at(ob)], NodeContext::voice(0));
  EXPECT_EQ(c->order, (std::vector<size_t>{1, 0}));  // A, then B
  EXPECT_EQ(c->phases[v.at(sum)], 0u);               // right after A, before B
  (void)b;
}

TEST(GraphContext, SumsFeedingEachOthersVoicesAreRefusedAndReported) {
  Patch p;
  const test::CrossedSums x = test::crossed_sums(p);
  const Voices v = resolve(p);
  const auto c = v.taint();
  ASSERT_FALSE(c);
  // Blamed: the constraint with the smallest voice module, oa2, fed by sb.
  EXPECT_EQ(c.error(), (VoiceViolation{VoiceViolation::Kind::SumIntoVoice, v.at(x.sb), v.at(x.oa2)}));

  std::vector<VoiceViolation> reports;
  const Contexts all = taint_reporting(v.r.resolved.roles, v.r.graph.voice_successors,
                                       [&](const VoiceViolation& found) { reports.push_back(found); });
  EXPECT_EQ(reports, std::vector<VoiceViolation>{c.error()});
  EXPECT_EQ(all.state[v.at(x.oa2)], NodeContext::post());  // pinned
  EXPECT_EQ(all.state[v.at(x.ob2)], NodeContext::voice(1));
  EXPECT_EQ(all.order, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(all.phases[v.at(x.sa)], 0u);
}

TEST(GraphContext, PerVoiceSignalIntoAnotherTerminalIsRefused) {
  Patch p;
  const NodeId a = p.add("keyboard", "A");
  const NodeId b = p.add("keyboard", "B");
  const NodeId oa = p.add("sine_osc", "oa");
  p.wire(a, oa, "pitch", "pitch");
  p.wire(oa, b, "out", "glide");
  p.wire(oa, p.output());
  const Voices v = resolve(p);
  const auto c = v.taint();
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), (VoiceViolation{VoiceViolation::Kind::PolyIntoMono, v.at(oa), v.at(b)}));
}

TEST(GraphContext, CarriesVoiceOnlyOnANoteTerminalsVoiceOutputs) {
  Patch p;
  const NodeId seq = p.add("note_seq", "seq");
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeRecord& s = *p.doc.node(seq);
  EXPECT_TRUE(carries_voice(p.reg, s, "pitch"));
  EXPECT_TRUE(carries_voice(p.reg, s, "gate"));
  bool some_port_does_not = false;
  for (const PortEntry& e : s.ports.entries)
    if (e.dir == PortDir::Output && !carries_voice(p.reg, s, e.name)) some_port_does_not = true;
  EXPECT_TRUE(some_port_does_not);
  EXPECT_TRUE(carries_voice(p.reg, *p.doc.node(osc), "anything"));
}

TEST(GraphContext, OrderSetsPicksTheSmallestOrderAndBlamesTheSmallestVoice) {
  const auto ok = order_sets({{2, 0, 9, 9}, {2, 1, 9, 9}}, 3);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (std::vector<size_t>{2, 0, 1}));
  const auto self = order_sets({{1, 1, 4, 5}}, 2);
  ASSERT_FALSE(self);
  EXPECT_EQ(self.error(), (SetConstraint{1, 1, 4, 5}));
  const auto cycle = order_sets({{0, 1, 7, 8}, {1, 0, 6, 3}, {1, 0, 5, 3}}, 2);
  ASSERT_FALSE(cycle);
  EXPECT_EQ(cycle.error(), (SetConstraint{1, 0, 5, 3}));
}

TEST(GraphContext, SeamRefusalChoosesTheSummedSocket) {
  Contexts c;
  // 0, 1: voices of sets 0 and 1; 2: post, reached by set 0; 3: post reached by nothing.
  c.state = {NodeContext::voice(0), NodeContext::voice(1), NodeContext::post(), NodeContext::post()};
  c.reach = Reach{2, {1, 0, 0, 1, 1, 0, 0, 0}};
  const auto sock = [](std::string name, std::optional<Signal> s, std::vector<size_t> src) {
    return Socket{std::move(src), std::move(name), s};
  };
  // Two sets: a non-pitch socket bringing the other set wins over a pitch one.
  const std::vector<Socket> two = {sock("pitch", Signal::Pitch, {0}), sock("gate", Signal::Gate, {1}),
                                   sock("fm", Signal::Control, {1})};
  EXPECT_EQ(seam_refusal(c, two), (Seam{true, 1, "pitch", "fm", 0}));
  // One set and its own sum.
  const std::vector<Socket> sum = {sock("fm", Signal::Control, {3}), sock("pitch", Signal::Pitch, {0}),
                                   sock("level", Signal::Control, {2})};
  EXPECT_EQ(seam_refusal(c, sum), (Seam{false, 0, "pitch", "level", 0}));
  // Audio inputs only: nothing to refuse.
  const std::vector<Socket> audio = {sock("in 1", Signal::Audio, {0}), sock("in 2", Signal::Audio, {1})};
  EXPECT_EQ(seam_refusal(c, audio), std::nullopt);
  // A grown tail port has no declared signal.
  const std::vector<Socket> tail = {sock("in 3", std::nullopt, {0}), sock("in 4", std::nullopt, {1})};
  EXPECT_EQ(seam_refusal(c, tail), std::nullopt);
}

}  // namespace
}  // namespace vesk::graph
