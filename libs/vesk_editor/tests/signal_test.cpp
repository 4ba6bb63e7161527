// The active set (what reaches an audio output), the frame's copy of it through edits, and the
// traced path around a focus.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "editor_fixture.hpp"
#include "vesk_editor/cables/signal.hpp"
#include "vesk_editor/editor.hpp"

namespace vesk::editor::cables {
namespace {

// A document of blocks of named kinds joined by cables from one block's output to another's input.
struct Patch {
  Document doc = Document::create();

  NodeId block(std::string kind, NodeId owner = kRootId) {
    const NodeId id = doc.alloc_node_id();
    NodeRecord record;
    record.kind = std::move(kind);
    record.owner = owner;
    doc.insert_node(id, record);
    return id;
  }
  Edge wire(NodeId from, NodeId to) {
    const PortId out = doc.alloc_port_id(), in = doc.alloc_port_id();
    doc.add_port(from, out, "out", PortDir::Output);
    doc.add_port(to, in, "in", PortDir::Input);
    const Edge e{out, in};
    doc.add_edge(e);
    return e;
  }
};

NodeSet set_of(std::initializer_list<NodeId> ids) { return NodeSet(ids); }

TEST(ActiveNodes, EverythingUpstreamOfATopGridOutput) {
  Patch p;
  const NodeId osc = p.block("sine_osc"), filter = p.block("lowpass"), out = p.block("audio_out");
  const NodeId lfo = p.block("lfo"), idle = p.block("sine_osc"), scope = p.block("scope");
  p.wire(osc, filter);
  p.wire(filter, out);
  p.wire(lfo, filter);
  p.wire(filter, scope);  // fed by an active block, but feeding no output
  // Feedback: the filter's output also comes back into the oscillator.
  p.wire(filter, osc);
  EXPECT_EQ(active_nodes(p.doc), set_of({osc, filter, out, lfo}));
  EXPECT_FALSE(active_nodes(p.doc).contains(idle));
  EXPECT_FALSE(active_nodes(p.doc).contains(scope));
}

TEST(ActiveNodes, WithoutATopGridOutputNothingIsActive) {
  Patch p;
  const NodeId shell = p.block("subgrid");
  const NodeId osc = p.block("sine_osc", shell), inner_out = p.block("audio_out", shell);
  p.wire(osc, inner_out);
  EXPECT_TRUE(active_nodes(p.doc).empty());
}

TEST(ActiveNodes, ASubgridIsActiveOnlyThroughItsShell) {
  Patch p;
  const NodeId out = p.block("audio_out");
  const NodeId live = p.block("subgrid"), dead = p.block("subgrid");
  p.wire(live, out);
  // Inside the live shell: one block reaches its port_out, one an inner audio_out, one neither.
  const NodeId a = p.block("sine_osc", live), port_out = p.block("port_out", live);
  const NodeId b = p.block("noise", live), inner_out = p.block("audio_out", live);
  const NodeId c = p.block("lfo", live);
  p.wire(a, port_out);
  p.wire(b, inner_out);
  // Inside the dead shell, whose shell feeds nothing: an audio_out with a source.
  const NodeId d = p.block("sine_osc", dead), dead_out = p.block("audio_out", dead);
  p.wire(d, dead_out);
  const NodeSet active = active_nodes(p.doc);
  EXPECT_EQ(active, set_of({out, live, a, port_out, b, inner_out}));
  EXPECT_FALSE(active.contains(c) || active.contains(d) || active.contains(dead_out) || active.contains(dead));
}

// The frame's active set after each kind of edit, those the walk reads (cables, kinds, owners,
// ports) and those it does not (a knob, a move, a rename), is the set walked afresh.
TEST(RefreshActive, AfterEveryEditItIsTheSetWalkedAfresh) {
  test::QuietEnv env;
  std::unique_ptr<Editor> e = test::editor_on(test::no_folders());
  GraphBuilder& b = e->builder;
  const NodeId osc = *b.add_node_at(kRootId, "sine_osc", Pos{0, 0});
  const NodeId lfo = *b.add_node_at(kRootId, "lfo", Pos{0, 6});
  const NodeId out = *b.add_node_at(kRootId, "audio_out", Pos{8, 0});
  const auto port = [&](NodeId n, const char* name, PortDir dir) { return *b.doc().port_by_name_and_dir(n, name, dir); };
  const ControlId freq = b.doc().node(osc)->params.front().control;
  struct Edit {
    const char* what;
    std::function<void()> edit;
    std::optional<NodeSet> want;  // where it is plain
  };
  const Edit edits[] = {
      {"nothing yet", [] {}, set_of({out})},
      {"the oscillator into the output",
       [&] { ASSERT_TRUE(b.apply(cmd::Connect{port(osc, "out", PortDir::Output), port(out, "in", PortDir::Input)})); },
       set_of({osc, out})},
      {"a knob turned", [&] { ASSERT_TRUE(b.apply(cmd::SetParam{ParamRef{osc, freq}, 220.0f})); }, set_of({osc, out})},
      {"a move and a rename",
       [&] {
         ASSERT_TRUE(b.apply(cmd::SetPosition{lfo, Pos{2, 8}}));
         ASSERT_TRUE(b.apply(cmd::Rename{lfo, "Wobble"}));
       },
       set_of({osc, out})},
      {"the LFO into the oscillator",
       [&] { ASSERT_TRUE(b.apply(cmd::Connect{port(lfo, "out", PortDir::Output), port(osc, "fm", PortDir::Input)})); },
       set_of({osc, out, lfo})},
      {"the output's kind changed in place", [&] { b.doc_mut().node_mut(out)->kind = "scope"; }, NodeSet{}},
      {"undone and the output removed",
       [&] {
         e->undo();
         ASSERT_TRUE(b.apply(cmd::RemoveNode{out}));
       },
       NodeSet{}},
      {"undone", [&] { e->undo(); }, std::nullopt},
  };
  for (const Edit& step : edits) {
    step.edit();
    refresh_active(*e);
    EXPECT_EQ(e->active, active_nodes(b.doc())) << step.what;
    if (step.want) EXPECT_EQ(e->active, *step.want) << step.what;
  }
}

TEST(SignalPath, WalksUpAndDownAndTracesOnlyThePathsThroughTheFocus) {
  Patch p;
  // src → mid → focus → after → out; src → side (a side branch); feeder → mid.
  const NodeId src = p.block("sine_osc"), mid = p.block("lowpass"), focus = p.block("drive");
  const NodeId after = p.block("delay"), out = p.block("audio_out"), side = p.block("scope");
  const NodeId feeder = p.block("lfo"), tail = p.block("meter");
  for (const auto& [from, to] : {std::pair{src, mid}, {mid, focus}, {focus, after}, {after, out}, {src, side},
                                 {feeder, mid}, {after, tail}})
    p.wire(from, to);
  p.wire(out, src);  // feedback: both walks end

  const std::vector<NodeId> seeds = {focus};
  EXPECT_EQ(path_through(seeds, p.doc, true), set_of({focus, mid, src, feeder, out, after}));
  EXPECT_EQ(path_through(seeds, p.doc, false), set_of({focus, after, out, tail, src, mid, side}));

  // Without the feedback cable the side branch is not traced.
  Patch q;
  const NodeId s2 = q.block("sine_osc"), m2 = q.block("lowpass"), f2 = q.block("drive");
  const NodeId a2 = q.block("delay"), side2 = q.block("scope"), feed2 = q.block("lfo");
  const Edge sm = q.wire(s2, m2), mf = q.wire(m2, f2), fa = q.wire(f2, a2), ss = q.wire(s2, side2);
  const Edge fm = q.wire(feed2, m2);
  const std::vector<NodeId> focus2 = {f2};
  const std::optional<Path> path = path_of(focus2, q.doc);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->upstream, set_of({f2, m2, s2, feed2}));
  EXPECT_EQ(path->downstream, set_of({f2, a2}));
  for (const Edge& traced : {sm, mf, fa, fm}) EXPECT_TRUE(path->traces(q.doc, traced));
  EXPECT_FALSE(path->traces(q.doc, ss));
  // A cable whose ports belong to no block is not traced.
  EXPECT_FALSE(path->traces(q.doc, Edge{PortId{900, 0}, PortId{901, 0}}));
  EXPECT_FALSE(path_of({}, q.doc));
}

}  // namespace
}  // namespace vesk::editor::cables
