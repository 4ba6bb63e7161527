// The graph view: nodes, cables and the compiler's and validator's facts, for patches that play,
// patches that do not compile, and patches under a viewed subgrid; the document's own mutex is held
// only for short reads.

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent_rig.hpp"

namespace vesk::agent {
namespace {

using testing::AgentRig;

// Returns a pointer into g.nodes, so the view must stay alive while the result is used; the tests
// here keep graph() in a local for that reason. An id that is not in the view gives null.
const api::NodeView* view_of_node(const api::GraphView& g, NodeId id) {
  for (const api::NodeView& n : g.nodes)
    if (n.id == id.text()) return &n;
  return nullptr;
}

TEST(GraphView, ACycleWithoutADelayStillAnswersNodesAndCables) {
  AgentRig rig;
  const NodeId a = rig.add("gain", "a");
  const NodeId b = rig.add("gain", "b");
  ASSERT_TRUE(rig.service->connect(a.text(), "out", b.text(), "in", 0.5f));
  // This cable closes the loop a -> b -> a. It passes no amount, while the first cable sets 0.5.
  ASSERT_TRUE(rig.service->connect(b.text(), "out", a.text(), "in", std::nullopt));
  const api::GraphView g = rig.service->graph();
  ASSERT_EQ(g.nodes.size(), 2u);
  ASSERT_EQ(g.edges.size(), 2u);
  // The checks read the first edge by position, so they also pin that cables are listed in the
  // order they were connected.
  const api::EdgeView& e = g.edges.front();
  EXPECT_EQ(e.from_node, a.text());
  EXPECT_EQ(e.from_node_name, "a");
  EXPECT_EQ(e.from_port, "out");
  EXPECT_EQ(e.to_node, b.text());
  EXPECT_EQ(e.to_node_name, "b");
  EXPECT_EQ(e.to_port, "in");
  EXPECT_EQ(e.amount, 0.5f);
  // An absent value, not zero: a patch with this cycle has no latency figure to report.
  EXPECT_FALSE(g.latency.has_value());
}

TEST(GraphView, ListsTheTopLevelWhateverScopeTheViewIsIn) {
  AgentRig rig;
  const NodeId shell = rig.add("subgrid", "box");
  const NodeId top = rig.add("gain", "top");
  {
    // The guard lives only for this block, so the document is free again before graph() needs it.
    auto guard = rig.host->document();
    ASSERT_TRUE(guard->builder_mut().add_node_at(shell, "lfo", Pos{}));
  }
  rig.service->session.enter(shell);
  const api::GraphView g = rig.service->graph();
  // Three blocks exist by now, but the lfo sits inside the shell, so only the shell and the gain
  // count even though the session has entered the shell.
  ASSERT_EQ(g.nodes.size(), 2u);
  EXPECT_NE(view_of_node(g, shell), nullptr);
  EXPECT_NE(view_of_node(g, top), nullptr);
}

TEST(GraphView, NodesCarryPortsParamsWithLabelsAndNoLatencyWithoutALatentPath) {
  AgentRig rig;
  const NodeId vca = rig.add("vca", "amp");
  const api::GraphView g = rig.service->graph();
  const api::NodeView* n = view_of_node(g, vca);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->kind, "vca");
  EXPECT_EQ(n->name, "amp");
  ASSERT_EQ(n->ports.size(), 5u);
  // Ports and params are read by index from here on, so reordering the vca's declaration breaks
  // these lines without any change in the graph view.
  EXPECT_EQ(n->ports[2].knob, "level");
  ASSERT_EQ(n->params.size(), 2u);
  EXPECT_FALSE(n->params[0].label.has_value());  // level: a plain knob
  EXPECT_TRUE(n->params[1].label.has_value());   // curve: a labelled selector
  EXPECT_FALSE(n->latency.has_value());
  EXPECT_FALSE(g.latency.has_value());
  EXPECT_FALSE(n->owner.has_value());
}

TEST(GraphView, ADeadVcaIsASilenceFinding) {
  AgentRig rig;
  const NodeId osc = rig.add("saw_osc", "osc");
  const NodeId vca = rig.add("vca", "amp");
  const NodeId out = rig.add("audio_out", "out");
  // Only the vca's audio path is wired and nothing drives its other inputs. The finding has to
  // name the vca, not the oscillator before it or the output after it.
  ASSERT_TRUE(rig.service->connect(osc.text(), "out", vca.text(), "in", std::nullopt));
  ASSERT_TRUE(rig.service->connect(vca.text(), "out", out.text(), "in", std::nullopt));
  const api::GraphView g = rig.service->graph();
  // Findings of other kinds are skipped, so without this flag an empty silence list would pass the
  // test.
  bool dead = false;
  for (const api::SilenceView& s : g.silence) {
    if (s.kind != "dead_signal_path") continue;
    dead = true;
    EXPECT_EQ(s.node, vca.text());
    EXPECT_EQ(s.node_name, "amp");
    EXPECT_FALSE(s.message.empty());
  }
  EXPECT_TRUE(dead);
  EXPECT_EQ(g.outputs.size(), 1u);
  EXPECT_TRUE(g.inputs.empty());
}

TEST(GraphView, LatencyIsReadAt48kHzWithoutADeck) {
  AgentRig rig;
  const NodeId lag = rig.add("lag_delay", "lag");
  const NodeId out = rig.add("audio_out", "out");
  ASSERT_TRUE(rig.service->connect(lag.text(), "out", out.text(), "in", std::nullopt));
  const api::GraphView g = rig.service->graph();
  const api::NodeView* n = view_of_node(g, lag);
  ASSERT_NE(n, nullptr);
  ASSERT_TRUE(n->latency.has_value());
  // The exact frame count is left open; it only has to be positive and agree with the other
  // figures.
  const uint32_t frames = n->latency->frames;
  EXPECT_GT(frames, 0u);
  // Milliseconds follow from the frames at 48000 per second: 480 frames would have to read as 10
  // ms.
  EXPECT_FLOAT_EQ(n->latency->ms, static_cast<float>(frames) * 1000.0f / 48000.0f);
  ASSERT_TRUE(g.latency.has_value());
  // There is a single path through a single delay, so the total equals that node's own latency.
  EXPECT_EQ(g.latency->frames, frames);
}

TEST(GraphView, VoiceOwnersAndSummedInputsComeFromTheCompile) {
  AgentRig rig;
  const NodeId keys = rig.add("keyboard", "keys");
  const NodeId osc = rig.add("saw_osc", "osc");
  const NodeId out = rig.add("audio_out", "out");
  // The pitch cable is what ties the oscillator to the keyboard, which the view then names as its
  // owner.
  ASSERT_TRUE(rig.service->connect(keys.text(), "pitch", osc.text(), "pitch", std::nullopt));
  ASSERT_TRUE(rig.service->connect(osc.text(), "out", out.text(), "in", std::nullopt));
  const api::GraphView g = rig.service->graph();
  const api::NodeView* o = view_of_node(g, osc);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->owner, keys.text());
  const api::NodeView* sink = view_of_node(g, out);
  ASSERT_NE(sink, nullptr);
  ASSERT_FALSE(sink->ports.empty());
  EXPECT_TRUE(sink->ports.front().summed);
  // The live document was not written: its voice facts stay as they were.
  EXPECT_FALSE(rig.doc().voiced_by(osc).has_value());
}

TEST(GraphView, HoldsTheDocumentForLessThanAMillisecondAt500Blocks) {
  AgentRig rig;
  {
    auto guard = rig.host->document();
    GraphBuilder& b = guard->builder_mut();
    std::optional<NodeId> last;
    for (int i = 0; i < 500; ++i) {
      // Even numbers make an lfo and odd ones a gain, laid out 25 to a row and 3 apart: block 26
      // is an lfo at (3, 3).
      const NodeId id = *b.add_node_at(kRootId, i % 2 ? "gain" : "lfo", Pos{float(i % 25) * 3, float(i / 25) * 3});
      // Each gain is fed by the lfo made just before it, which gives 250 separate pairs and no
      // long chain.
      if (last && i % 2) (void)b.connect_in(kRootId, PortEnd{*last, "out"}, PortEnd{id, "in"});
      last = id;
    }
  }
  // Other builds share this machine: a hold stretched by the scheduler once is not the code's.
  std::chrono::nanoseconds best = std::chrono::hours(1);
  // The shortest of three attempts is judged, so one slow run does not fail the test but three do.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Clears the record first, so that longest_hold() reflects this attempt and not the building
    // of the patch or an earlier round.
    rig.host->reset_holds();
    const api::GraphView g = rig.service->graph();
    ASSERT_EQ(g.nodes.size(), 500u);
    best = std::min(best, rig.host->longest_hold());
  }
  EXPECT_LT(best, std::chrono::milliseconds(1)) << best.count() << " ns";
}

TEST(GraphView, ReadsRunSideBySideOnAConstService) {
  AgentRig rig;
  const NodeId a = rig.add("saw_osc", "osc");
  const NodeId out = rig.add("audio_out", "out");
  ASSERT_TRUE(rig.service->connect(a.text(), "out", out.text(), "in", std::nullopt));
  // Going through a const reference makes the compiler reject any call here that is not a const
  // method.
  const GridService& service = *rig.service;
  // Both vectors get their full size before the threads start. Each thread then writes only its
  // own slot, so no lock is needed and nothing reallocates under a reader.
  std::vector<size_t> nodes(4, 0);
  std::vector<std::string> texts(4);
  std::vector<std::thread> readers;
  for (size_t i = 0; i < nodes.size(); ++i)
    readers.emplace_back([&, i] {
      for (int k = 0; k < 5; ++k) {
        nodes[i] = service.graph().nodes.size();
        texts[i] = service.document_json().dump();
      }
    });
  // The slots may be read only after every thread has been joined.
  for (std::thread& t : readers) t.join();
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(nodes[i], 2u);
    // Nobody edits the document during the reads, so all four threads must end with the same text.
    EXPECT_EQ(texts[i], texts[0]);
  }
}

}  // namespace
}  // namespace vesk::agent
