// The selection: blocks once each in the order given, and dropping what no longer lives in the
// scope.

#include <gtest/gtest.h>

#include "vesk_editor/editor/selection.hpp"

namespace vesk::editor {
namespace {

// A block owned by `owner`.
NodeId put_block(Document& doc, NodeId owner) {
  // The id is allocated before the record goes in under it. The owner decides which scope the
  // block counts as living in, which is what retain_live sorts by in the test below.
  const NodeId id = doc.alloc_node_id();
  NodeRecord record;
  record.kind = "sine_osc";
  record.owner = owner;
  doc.insert_node(id, record);
  return id;
}

TEST(Selection, SetNodesKeepsFirstOccurrencesAndDropsTheCable) {
  Selection s;
  s.cable = Edge{PortId{1, 0}, PortId{2, 0}};
  const NodeId a{1, 0}, b{2, 0}, c{3, 0};
  // Repeats sit before and after c, so b, a, b, c, a must come out as b, a, c: the order of first
  // picks, not the order of the ids.
  const std::vector<NodeId> picked = {b, a, b, c, a};
  s.set_nodes(picked);
  EXPECT_EQ(s.nodes(), (std::vector<NodeId>{b, a, c}));
  EXPECT_TRUE(s.contains(a) && s.contains(c));
  EXPECT_FALSE(s.cable);
  s.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_FALSE(s.contains(a));
}

TEST(Selection, RetainLiveDropsBlocksGoneOrOutsideTheScopeAndADeadCable) {
  Document doc = Document::create();
  const NodeId kept = put_block(doc, kRootId);
  const NodeId removed = put_block(doc, kRootId);
  const NodeId shell = put_block(doc, kRootId);
  const NodeId inner = put_block(doc, shell);
  const NodeId later = put_block(doc, kRootId);
  const PortId out = doc.alloc_port_id(), in = doc.alloc_port_id();
  doc.add_port(kept, out, "out", PortDir::Output);
  doc.add_port(later, in, "in", PortDir::Input);
  doc.add_edge(Edge{out, in});

  Selection s;
  // The removed block fails because the document no longer has it, and inner because its owner is
  // the shell. later stands before kept although it was created after it, so the result must
  // follow the picked order.
  const std::vector<NodeId> picked = {later, removed, inner, kept};
  s.set_nodes(picked);
  s.cable = Edge{out, in};
  doc.remove_node(removed);
  s.retain_live(doc, kRootId);
  EXPECT_EQ(s.nodes(), (std::vector<NodeId>{later, kept}));
  EXPECT_FALSE(s.contains(removed) || s.contains(inner));
  EXPECT_TRUE(s.cable);

  // Both end blocks stay alive and selected here, so the missing edge alone must be enough to drop
  // the cable.
  doc.remove_edge(Edge{out, in});
  s.retain_live(doc, kRootId);
  EXPECT_FALSE(s.cable);

  // Inside the shell only its own blocks stay.
  const std::vector<NodeId> mixed = {kept, inner};
  s.set_nodes(mixed);
  s.retain_live(doc, shell);
  EXPECT_EQ(s.nodes(), (std::vector<NodeId>{inner}));
}

}  // namespace
}  // namespace vesk::editor
