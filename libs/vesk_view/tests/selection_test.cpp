// The selection: blocks once each in the order given, and dropping what no longer lives in the
// scope.

#include <gtest/gtest.h>

#include "editor_fixture.hpp"
#include "vesk_editor/editor/selection.hpp"
#include "vesk_editor/layout/seats.hpp"
#include "vesk_view/canvas/selection.hpp"

namespace vesk::editor {
namespace {

// A block owned by `owner`.
NodeId put_block(Document& doc, NodeId owner) {
  // The id comes from the document's own allocator and is taken before the record goes in, so
  // blocks made by successive calls never share an id.
  const NodeId id = doc.alloc_node_id();
  NodeRecord record;
  record.kind = "sine_osc";
  // The owner is the scope a block lives in: kRootId for the top grid, or another block's id for
  // the grid inside that block. retain_live and band_hits both choose by it.
  record.owner = owner;
  doc.insert_node(id, record);
  return id;
}

TEST(Selection, SetNodesKeepsFirstOccurrencesAndDropsTheCable) {
  Selection s;
  // The cable is set first so that set_nodes has one to drop; choosing blocks and keeping a cable
  // selected exclude each other.
  s.cable = Edge{PortId{1, 0}, PortId{2, 0}};
  const NodeId a{1, 0}, b{2, 0}, c{3, 0};
  // b and a come twice. Only their first places count, so {b, a, b, c, a} becomes {b, a, c},
  // neither sorted nor in id order.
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
  // The shell is a plain block like the others; it counts as a shell here only because inner names
  // it as owner.
  const NodeId shell = put_block(doc, kRootId);
  const NodeId inner = put_block(doc, shell);
  const NodeId later = put_block(doc, kRootId);
  const PortId out = doc.alloc_port_id(), in = doc.alloc_port_id();
  doc.add_port(kept, out, "out", PortDir::Output);
  doc.add_port(later, in, "in", PortDir::Input);
  doc.add_edge(Edge{out, in});

  Selection s;
  // later is picked before kept although it was made after it, so the expected {later, kept}
  // proves that the selection's order survives, not the document's.
  const std::vector<NodeId> picked = {later, removed, inner, kept};
  s.set_nodes(picked);
  s.cable = Edge{out, in};
  doc.remove_node(removed);
  // True means that something was dropped: removed is no longer in the document, and inner lives
  // in the shell, not in the root scope. The second call finds nothing to drop and returns false.
  EXPECT_TRUE(s.retain_live(doc, kRootId));
  EXPECT_EQ(s.nodes(), (std::vector<NodeId>{later, kept}));
  EXPECT_FALSE(s.contains(removed) || s.contains(inner));
  EXPECT_TRUE(s.cable);
  EXPECT_FALSE(s.retain_live(doc, kRootId));

  // A cable removed and made again between the same ports stays selected.
  doc.remove_edge(Edge{out, in});
  // retain_live is not called between the removal and this line, so it only sees that an edge
  // joins the same two ports. A cable is known by its ports, not by when it was made.
  doc.add_edge(Edge{out, in});
  EXPECT_FALSE(s.retain_live(doc, kRootId));
  EXPECT_TRUE(s.cable);

  doc.remove_edge(Edge{out, in});
  // The blocks are all still live, so this true comes from the cable alone.
  EXPECT_TRUE(s.retain_live(doc, kRootId));
  EXPECT_FALSE(s.cable);

  // Inside the shell only its own blocks stay.
  const std::vector<NodeId> mixed = {kept, inner};
  // kept still exists but belongs to the root, so with the shell as scope it goes and inner stays,
  // the reverse of the first call.
  s.set_nodes(mixed);
  s.retain_live(doc, shell);
  EXPECT_EQ(s.nodes(), (std::vector<NodeId>{inner}));
}

TEST(Selection, ToggleAppendsAndRemovesKeepingTheOthersInOrder) {
  Selection s;
  const NodeId a{1, 0}, b{2, 0}, c{3, 0};
  s.cable = Edge{PortId{1, 0}, PortId{2, 0}};
  s.toggle(a);
  EXPECT_FALSE(s.cable);
  s.toggle(b);
  s.toggle(c);
  EXPECT_EQ(s.nodes(), (std::vector<NodeId>{a, b, c}));
  // Switching b off closes the gap and leaves a and c in order; switching it on again appends it,
  // giving {a, c, b} and not its old middle place.
  s.toggle(b);
  EXPECT_EQ(s.nodes(), (std::vector<NodeId>{a, c}));
  EXPECT_FALSE(s.contains(b));
  s.toggle(b);
  EXPECT_EQ(s.nodes(), (std::vector<NodeId>{a, c, b}));

  // A base and hits: the base first, a block in both kept at its place in the base.
  const std::vector<NodeId> base = {c, a}, hits = {b, a, c};
  // c and a come from the base in its order, then the hits add only b, since a and c are already
  // in.
  s.set_nodes(base, hits);
  EXPECT_EQ(s.nodes(), (std::vector<NodeId>{c, a, b}));
}

TEST(Selection, BandHitsBlocksInDocumentOrderTouchingEdgesIncluded) {
  // Blocks of a kind the registry does not know are 2 × 2 cells.
  Document doc = Document::create();
  // Positions are in cells of 36 points, so cell 4 starts at 144 and a block 2 cells wide at cell
  // 0 ends at 72.
  auto at = [&](NodeId owner, float x, float y) {
    const NodeId id = put_block(doc, owner);
    doc.node_mut(id)->pos = Pos{x, y};
    return id;
  };
  const NodeId left = at(kRootId, 0, 0);    // 0 … 72
  const NodeId right = at(kRootId, 4, 0);   // 144 … 216
  const NodeId low = at(kRootId, 0, 4);     // y 144 … 216
  // Same position as left but owned by right, so a root band over that spot would report it if the
  // scope were ignored.
  const NodeId inner = at(right, 0, 0);
  const Registry registry;
  // The order of these declarations matters: the seats are built from the registry, and the
  // geometry from both.
  const layout::PlanSeats seats(registry);
  const BlockGeometry geometry(registry, seats);
  const std::map<NodeId, uint8_t> folds;
  struct Case {
    const char* what;
    Rect band;
    std::vector<NodeId> hits;
  };
  // The left block ends at 72 and the right one starts at 144. A band from 72 touches the left
  // edge and counts, while one from 73 to 143 lies wholly in the gap.
  const Case cases[] = {
      {"touching the left block's right edge", Rect{72, 10, 100, 20}, {left}},
      {"between the blocks", Rect{73, 10, 143, 20}, {}},
      {"over both top blocks", Rect{50, 50, 150, 60}, {left, right}},
      {"everything in the top grid", Rect{-10, -10, 300, 300}, {left, right, low}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(canvas::band_hits(doc, geometry, folds, kRootId, c.band, Pos{}), c.hits) << c.what;
  EXPECT_EQ(canvas::band_hits(doc, geometry, folds, right, Rect{0, 0, 10, 10}, Pos{}), std::vector<NodeId>{inner});
}

TEST(Selection, ABandWithShiftKeepsItsBaseAndEscapeRestoresIt) {
  const test::QuietEnv quiet;
  const std::unique_ptr<Editor> e = test::editor_on(test::no_folders());
  // "gain" blocks at cells (0, 0), (4, 0) and (8, 0).
  std::vector<NodeId> b;
  // At 36 points a cell the blocks start at x 0, 144 and 288, so a band to 150 reaches two of them
  // and one to 300 reaches all three.
  for (const float x : {0.0f, 4.0f, 8.0f}) b.push_back(*e->builder.add_node_at(kRootId, "gain", Pos{x, 0}));
  const std::vector<NodeId> first = {b[2]};
  e->selection.set_nodes(first);

  // With true the current selection, b[2], becomes the base; each drive_band then adds its hits
  // after that base.
  canvas::begin_band(*e, true);
  canvas::drive_band(*e, paint::Pt{-5, -5}, paint::Pt{150, 10}, Pos{});
  EXPECT_EQ(e->selection.nodes(), (std::vector<NodeId>{b[2], b[0], b[1]}));
  // Over the base's own block: it stays once, at its earlier place.
  canvas::drive_band(*e, paint::Pt{-5, -5}, paint::Pt{300, 10}, Pos{});
  EXPECT_EQ(e->selection.nodes(), (std::vector<NodeId>{b[2], b[0], b[1]}));

  (void)e->take_outbox();
  e->cancel_marquee();
  EXPECT_EQ(e->selection.nodes(), first);
  // The outbox was emptied just before the cancel, so a matching status can only come from
  // cancel_marquee.
  bool told = false;
  for (const EditorEvent& event : e->take_outbox())
    if (const auto* status = event.get<EditorEvent::Status>()) told = told || status->text == "band cancelled";
  EXPECT_TRUE(told);
  // A cancelled band selects nothing more.
  canvas::drive_band(*e, paint::Pt{-5, -5}, paint::Pt{300, 10}, Pos{});
  EXPECT_EQ(e->selection.nodes(), first);

  // Without Shift the band starts from nothing.
  canvas::begin_band(*e, false);
  canvas::drive_band(*e, paint::Pt{0, 0}, paint::Pt{10, 10}, Pos{});
  // b[2] was still selected when this band began; its absence shows that without Shift the old
  // selection is not taken as a base.
  EXPECT_EQ(e->selection.nodes(), (std::vector<NodeId>{b[0]}));
}

}  // namespace
}  // namespace vesk::editor
