// The graph snapshot of one grid level.

#include <gtest/gtest.h>

#include "vesk_contract/snapshot.hpp"

using namespace vesk;

namespace {

// Top level: osc (3 ports), shell; inside the shell: filt. Cables: osc.out → filt.in (amount 0.5),
// filt.out → osc.fm (from the inner level), osc.out → osc.fm (no stored amount).
struct Patch {
  Document doc = Document::create();
  NodeId osc, shell, filt;
  PortId osc_out, osc_fm, osc_sync, filt_in, filt_out;

  NodeId add(std::string kind, NodeId owner) {
    const NodeId id = doc.node_ids.allocate();
    NodeRecord r;
    r.kind = std::move(kind);
    r.name = r.kind + "-" + std::to_string(id.index);
    r.owner = owner;
    doc.insert_node_raw(id, std::move(r));
    return id;
  }
  PortId port(NodeId n, std::string name, PortDir dir) {
    const PortId p = doc.port_ids.allocate();
    doc.nodes[n].ports.entries.push_back({p, std::move(name), dir});
    doc.port_owners.register_port(p, n);
    return p;
  }

  Patch() {
    osc = add("saw_osc", kRootId);
    shell = add("subgrid", kRootId);
    filt = add("svf", shell);
    osc_out = port(osc, "out", PortDir::Output);
    osc_fm = port(osc, "fm", PortDir::Input);
    osc_sync = port(osc, "sync", PortDir::Input);
    filt_in = port(filt, "in", PortDir::Input);
    filt_out = port(filt, "out", PortDir::Output);
    doc.edges = {{osc_out, filt_in}, {filt_out, osc_fm}, {osc_out, osc_fm}};
    doc.edge_amounts[{osc_out, filt_in}] = 0.5f;
    doc.poly[osc_out] = true;
    doc.summed.insert(osc_fm);
    doc.voice[osc] = shell;
    doc.macros[3] = ParamRef{filt, ControlId{1}};
    NodeRecord& o = doc.nodes[osc];
    o.pos = {2.0f, -1.5f};
    o.params.push_back({ControlId{0}, "freq", 440.0f});
    o.arrays.push_back({ControlId{1}, "steps", {0.5f}});
    o.patterns.push_back({2, "B", {}, {}, {}});
    o.pattern = 0;
    o.pattern_name = "A";
    o.muted = true;
  }
};

}  // namespace

TEST(GraphSnapshot, RootOnly) {
  Document doc = Document::create();
  doc.macros[0] = ParamRef{NodeId(9, 0), ControlId{2}};
  const GraphSnapshot s = GraphSnapshot::of(doc, kRootId);
  EXPECT_TRUE(s.nodes.empty());
  EXPECT_TRUE(s.edges.empty());
  EXPECT_EQ(s.macros, doc.macros);
  EXPECT_EQ(s.shell, kRootId);
  EXPECT_EQ(s.schema_version, kDocumentSchema);
  EXPECT_EQ(s.skipped_edges, 0u);
}

TEST(GraphSnapshot, TopLevel) {
  Patch p;
  const GraphSnapshot s = GraphSnapshot::of(p.doc, kRootId);
  ASSERT_EQ(s.nodes.size(), 2u);
  EXPECT_EQ(s.nodes[0].id, p.osc);
  EXPECT_EQ(s.nodes[1].id, p.shell);

  const NodeSnapshot& o = s.nodes[0];
  EXPECT_EQ(o.kind, "saw_osc");
  EXPECT_EQ(o.name, "saw_osc-1");
  EXPECT_EQ(o.pos, (Pos{2.0f, -1.5f}));
  EXPECT_TRUE(o.muted);
  EXPECT_EQ(o.params, p.doc.nodes[p.osc].params);
  EXPECT_EQ(o.arrays, p.doc.nodes[p.osc].arrays);
  EXPECT_EQ(o.patterns, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(o.pattern_name, "A");
  EXPECT_EQ(o.voiced_by, std::optional<NodeId>(p.shell));
  EXPECT_EQ(o.ports, (std::vector<PortSnapshot>{{p.osc_out, "out", PortDir::Output, true, false},
                                                {p.osc_fm, "fm", PortDir::Input, false, true},
                                                {p.osc_sync, "sync", PortDir::Input, false, false}}));
  // A node without a bank: no patterns, its stored (empty) pattern name.
  EXPECT_TRUE(s.nodes[1].patterns.empty());
  EXPECT_EQ(s.nodes[1].pattern_name, "");
  EXPECT_FALSE(s.nodes[1].voiced_by);

  // Only cables whose source is on this level: into another level is taken, from one is not.
  ASSERT_EQ(s.edges.size(), 2u);
  EXPECT_EQ(s.edges[0], (EdgeSnapshot{{p.osc, "saw_osc-1", p.osc_out, "out"}, {p.filt, "svf-3", p.filt_in, "in"}, 0.5f}));
  EXPECT_EQ(s.edges[1].to.port_name, "fm");
  EXPECT_EQ(s.edges[1].amount, 1.0f);
  EXPECT_EQ(s.macros[3], (ParamRef{p.filt, ControlId{1}}));
  EXPECT_EQ(s.skipped_edges, 0u);
}

TEST(GraphSnapshot, InnerLevel) {
  Patch p;
  const GraphSnapshot s = GraphSnapshot::of(p.doc, p.shell);
  ASSERT_EQ(s.nodes.size(), 1u);
  EXPECT_EQ(s.nodes[0].id, p.filt);
  ASSERT_EQ(s.edges.size(), 1u);
  EXPECT_EQ(s.edges[0].from.port, p.filt_out);
  EXPECT_EQ(s.edges[0].to.node, p.osc);
  EXPECT_EQ(s.shell, p.shell);
}

TEST(GraphSnapshot, IndependentOfTheDocument) {
  Patch p;
  auto doc = std::make_unique<Document>(p.doc);
  const GraphSnapshot s = GraphSnapshot::of(*doc, kRootId);
  const GraphSnapshot before = s;
  doc->set_name(p.osc, "renamed");
  doc->nodes[p.osc].params[0].value = 1.0f;
  doc.reset();
  EXPECT_EQ(s, before);
  EXPECT_EQ(s.nodes[0].name, "saw_osc-1");
  EXPECT_EQ(s.nodes[0].params[0].value, 440.0f);
}

TEST(GraphSnapshot, CablesWithoutLiveOwnersAreSkippedAndCounted) {
  Patch p;
  // A port name missing from the owner's table reads as empty.
  p.doc.port_owners.register_port(PortId(40, 0), p.osc);
  p.doc.edges.push_back({PortId(40, 0), p.filt_in});
  // No owner for the source; an owner that is not in the node map; no owner for the destination.
  p.doc.edges.push_back({PortId(50, 0), p.osc_fm});
  p.doc.port_owners.register_port(PortId(51, 0), NodeId(77, 0));
  p.doc.edges.push_back({PortId(51, 0), p.osc_fm});
  p.doc.edges.push_back({p.osc_out, PortId(52, 0)});
  // Into a missing node from another level: not taken, not counted.
  p.doc.edges.push_back({p.filt_out, PortId(52, 0)});

  const GraphSnapshot s = GraphSnapshot::of(p.doc, kRootId);
  ASSERT_EQ(s.edges.size(), 3u);
  EXPECT_EQ(s.edges[2].from, (EndpointSnapshot{p.osc, "saw_osc-1", PortId(40, 0), ""}));
  EXPECT_EQ(s.skipped_edges, 3u);
}
