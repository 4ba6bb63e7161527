// The editor's placement commands: a cell for a new block from the view, a mixer's cell, and
// packing a set of blocks into rows in signal order as one undo entry.

#include <gtest/gtest.h>

#include <limits>

#include "editor_fixture.hpp"
#include "vesk_editor/place/spawn.hpp"

namespace vesk::editor::test {
namespace {

struct Placing : ::testing::Test {
  QuietEnv env;
  std::unique_ptr<Editor> e = editor_on(no_folders());

  // A 2 × 2 gain block at `at` in the top grid.
  NodeId gain(Pos at) { return *e->builder.add_node_at(kRootId, "gain", at); }
  void wire(NodeId a, NodeId b) {
    const Document& doc = e->builder.doc();
    const auto out = doc.port_by_name_and_dir(a, "out", PortDir::Output);
    const auto in = doc.port_by_name_and_dir(b, "in", PortDir::Input);
    ASSERT_TRUE(out && in);
    ASSERT_TRUE(e->builder.apply(cmd::Connect{*out, *in}).has_value());
  }
  Pos at(NodeId id) const { return e->builder.doc().node(id)->pos; }
  std::string last_label() const {
    const GraphBuilder& b = e->builder;
    const TransactionRecord* entry = b.history().entry(b.history_position());
    return entry ? entry->label : std::string();
  }
};

TEST_F(Placing, PackingPutsAChainInSignalOrder) {
  const NodeId c = gain(Pos{0, 0}), a = gain(Pos{2, 0}), b = gain(Pos{4, 0});
  wire(a, b);
  wire(b, c);
  const std::vector<NodeId> nodes{c, a, b};
  ASSERT_TRUE(e->pack_nodes(nodes));
  EXPECT_EQ(at(a), (Pos{0, 0}));
  EXPECT_EQ(at(b), (Pos{2, 0}));
  EXPECT_EQ(at(c), (Pos{4, 0}));
  EXPECT_EQ(last_label(), "pack 3 blocks");
  // Everything in place: no second entry.
  const size_t position = e->builder.history_position();
  EXPECT_FALSE(e->pack_nodes(nodes));
  EXPECT_EQ(e->builder.history_position(), position);
  // One undo restores the whole arrangement.
  ASSERT_TRUE(e->builder.undo().has_value());
  EXPECT_EQ(at(c), (Pos{0, 0}));
  EXPECT_EQ(at(a), (Pos{2, 0}));
}

TEST_F(Placing, PackingFillsRowsAsWideAsTheSpan) {
  struct Case {
    const char* what;
    std::array<Pos, 4> cells;
    std::array<Pos, 4> packed;
  };
  const Case cases[] = {
      {"spanning 8 cells: one row of four", {Pos{0, 0}, Pos{6, 3}, Pos{2, 5}, Pos{4, 9}},
       {Pos{0, 0}, Pos{2, 0}, Pos{4, 0}, Pos{6, 0}}},
      {"spanning 4 cells: two rows of two", {Pos{0, 0}, Pos{2, 3}, Pos{0, 5}, Pos{2, 9}},
       {Pos{0, 0}, Pos{2, 0}, Pos{0, 2}, Pos{2, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e = editor_on(no_folders());
    std::vector<NodeId> nodes;
    for (const Pos cell : c.cells) nodes.push_back(gain(cell));
    ASSERT_TRUE(e->pack_nodes(nodes));
    for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(at(nodes[i]), c.packed[i]) << i;
  }
}

TEST_F(Placing, PackingACycleStopsAndStillPacks) {
  const NodeId a = gain(Pos{0, 4}), b = gain(Pos{9, 0});
  wire(a, b);
  wire(b, a);
  const std::vector<NodeId> nodes{a, b};
  ASSERT_TRUE(e->pack_nodes(nodes));
  EXPECT_EQ(at(a).y, at(b).y);
}

TEST_F(Placing, PackingOneLiveBlockDoesNothing) {
  const NodeId a = gain(Pos{3, 3});
  const std::vector<NodeId> one{a};
  const std::vector<NodeId> one_alive{a, NodeId{77, 0}};
  EXPECT_FALSE(e->pack_nodes(one));
  EXPECT_FALSE(e->pack_nodes(one_alive));
  e->selection.set_nodes(one);
  EXPECT_FALSE(e->pack_selection());
  EXPECT_EQ(at(a), (Pos{3, 3}));
}

TEST_F(Placing, SpawnCellGoesBesideTheSelectionElseTheVisibleBlocks) {
  const NodeId a = gain(Pos{1, 1});
  gain(Pos{20, 1});  // off screen at first
  const Rect canvas{0, 0, 600, 400};
  // Nothing selected: beside the block the view shows.
  EXPECT_EQ(e->spawn_cell(canvas, Pos{}), (Pos{4, 1}));
  // The view panned right by 648 units shows the far block only.
  e->pan = {-648.0f, 0.0f};
  EXPECT_EQ(e->spawn_cell(canvas, Pos{}), (Pos{23, 1}));
  // A selection anchors the search wherever the view is, inside the visible area.
  e->pan = {0.0f, 0.0f};
  const std::vector<NodeId> selected{a};
  e->selection.set_nodes(selected);
  EXPECT_EQ(e->spawn_cell(canvas, Pos{}), (Pos{4, 1}));
  // Zoomed in so that only a sliver shows: no place beside fits, so the centre of the view.
  e->zoom = 3.0f;
  EXPECT_EQ(e->spawn_cell(Rect{0, 0, 300, 300}, Pos{}), (Pos{1, 1}));  // centre (50, 50)
  // The canvas origin shifts rectangles and cells alike.
  e->zoom = 1.0f;
  EXPECT_EQ(e->spawn_cell(Rect{100, 100, 700, 500}, Pos{100, 100}), (Pos{4, 1}));
}

TEST_F(Placing, SpawnCellInAnEmptyViewIsItsCentre) {
  EXPECT_EQ(e->spawn_cell(Rect{0, 0, 720, 360}, Pos{}), (Pos{10, 5}));
  e->pan = {720.0f, 0.0f};  // the view shows canvas x from -720 to 0
  EXPECT_EQ(e->spawn_cell(Rect{0, 0, 720, 360}, Pos{}), (Pos{-10, 5}));
}

TEST_F(Placing, MixerCellGoesLeftOfTheTargetDownToAFreePlace) {
  const NodeId target = gain(Pos{10, 4});
  const Rect mixer = place::kind_rect(BlockGeometry(*e->registry, *e->seats), "add");
  const float left = 10 - 1 - mixer.width() / kCell;
  EXPECT_EQ(e->mixer_cell(kRootId, target), (Pos{left, 4}));
  gain(Pos{left, 4});  // taken: the next free place down the column
  EXPECT_EQ(e->mixer_cell(kRootId, target), (Pos{left, 6}));
  EXPECT_FALSE(e->mixer_cell(kRootId, NodeId{55, 0}).has_value());
}

TEST_F(Placing, AutoLayoutOfTheSelectionAnchorsAtItsTopLeft) {
  const NodeId a = gain(Pos{6, std::numeric_limits<float>::quiet_NaN()}), b = gain(Pos{9, 4});
  wire(a, b);
  e->selection.set_nodes(std::vector<NodeId>{a});
  EXPECT_FALSE(e->auto_layout_selection());
  e->selection.set_nodes(std::vector<NodeId>{a, b});
  ASSERT_TRUE(e->auto_layout_selection());
  // x from the smallest x (6), y from the smallest y that is a number (4). A gain's output may
  // carry any signal, so the cable is no audio cable: both audio blocks start the path, stacked
  // in one column, the block with no position as tall as ever.
  EXPECT_EQ(at(a), (Pos{6, 4}));
  EXPECT_EQ(at(b), (Pos{6, 7}));
  EXPECT_EQ(last_label(), "auto-layout 2 blocks");
  // Already laid out: no entry.
  const size_t position = e->builder.history_position();
  EXPECT_FALSE(e->auto_layout_selection());
  EXPECT_EQ(e->builder.history_position(), position);
  // None of the selection exists any more: nothing to place from (1, 1) and nothing moves.
  e->selection.set_nodes(std::vector<NodeId>{NodeId{70, 0}, NodeId{71, 0}});
  EXPECT_FALSE(e->auto_layout_selection());
}

TEST_F(Placing, AutoLayoutOfAGridStartsAtCellOne) {
  EXPECT_FALSE(e->auto_layout_scope(kRootId));
  const NodeId a = gain(Pos{0, 0}), b = gain(Pos{0, 0});
  wire(b, a);
  ASSERT_TRUE(e->auto_layout_scope(kRootId));
  EXPECT_EQ(at(a), (Pos{1, 1}));
  EXPECT_EQ(at(b), (Pos{1, 4}));
  ASSERT_TRUE(e->builder.undo().has_value());
  EXPECT_EQ(at(a), (Pos{0, 0}));
  EXPECT_EQ(at(b), (Pos{0, 0}));
}

}  // namespace
}  // namespace vesk::editor::test
