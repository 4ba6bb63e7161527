// Spawn placement: the fit test, the ring beside a group, the column search, and companion cells,
// over block sizes handed in through a `BlockGeometry`.

#include <gtest/gtest.h>

#include <cmath>

#include "vesk_editor/editor/camera.hpp"
#include "vesk_editor/place/spawn.hpp"
#include "vesk_engine/edit/phrase.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::editor::place {
namespace {

// Content as tall as a test says: the seat plan's seam, so sizes come only through the geometry.
struct TallSeats final : SeatHeights {
  float content = 0;
  float content_h(const ModuleSpec&, const NodeRecord&, uint8_t) const override { return content; }
  bool body_fills_block(const ModuleSpec&, const NodeRecord&, uint8_t) const override { return false; }
};

struct Grid {
  const Registry& reg = nodes::shared_registry();
  TallSeats seats;
  BlockGeometry geometry{reg, seats};
  GraphBuilder builder{reg};
  NodeId add(std::string_view kind, Pos at) { return *builder.add_node_at(kRootId, kind, at); }
  const Document& doc() const { return builder.doc(); }
};

TEST(SpawnCell, LandingsPlaceThroughTheSameSearch) {
  Grid g;
  const NodeId keys = g.add("keyboard", Pos{1, 1});
  g.add("svf", Pos{9, 1});
  const SpawnPlaces places(g.geometry);
  EXPECT_EQ(places.spawn_cell_for(g.doc(), kRootId), spawn_cell_for(g.doc(), g.geometry, kRootId));
  CapturedBars bars;
  bars.bars = 1;
  bars.lane.resolution = 3840;
  bars.lane.positions = Positions::Free;
  bars.lane.notes = {NoteEvent{0, 0.5f, 0, std::nullopt, std::nullopt}};
  const Pos beside = cell_beside(g.doc(), g.geometry, kRootId, keys);
  const auto landed = phrase::land_phrase(g.builder, g.reg, places, kRootId, keys, bars);
  ASSERT_TRUE(landed.has_value()) << landed.error();
  EXPECT_EQ(g.doc().node(landed->clip)->pos, beside);
}

TEST(SpawnCell, IsTheOriginInAnEmptyGridAndOneCellRightOfABlock) {
  Grid g;
  EXPECT_EQ(spawn_cell_for(g.doc(), g.geometry, kRootId), (Pos{0, 0}));
  EXPECT_EQ(cell_beside(g.doc(), g.geometry, kRootId, NodeId{3, 0}), (Pos{0, 0}));
  // A shell is two cells square: at cell (1, 1) it covers units 36 to 108.
  const NodeId box = g.add("subgrid", Pos{1, 1});
  EXPECT_EQ(block_rect(g.geometry, *g.doc().node(box)), (Rect{36, 36, 108, 108}));
  EXPECT_EQ(spawn_cell_for(g.doc(), g.geometry, kRootId), (Pos{4, 1}));
  EXPECT_EQ(cell_beside(g.doc(), g.geometry, kRootId, box), (Pos{4, 1}));
}

TEST(SpawnCell, TriesBelowWhenTheRightIsTakenThenMarchesRight) {
  Grid g;
  const NodeId first = g.add("subgrid", Pos{1, 1});
  g.add("subgrid", Pos{4, 1});  // takes the place right of the first
  // The group spans cells 1..6 × 1..3: right of it is free.
  EXPECT_EQ(spawn_cell_for(g.doc(), g.geometry, kRootId), (Pos{7, 1}));
  // Beside the first block alone: its right is taken, so the place below it comes next.
  EXPECT_EQ(cell_beside(g.doc(), g.geometry, kRootId, first), (Pos{1, 4}));
  GridShapes shapes = shapes_of(g.doc(), g.geometry, kRootId);
  const std::vector<Rect> anchor{Rect{36, 36, 108, 108}};
  shapes.blocks.push_back(Rect{0, 144, 72, 216});
  // Below at the left edge is taken, one cell further right is taken by the second box: below,
  // shifted one cell, touches the new rectangle only.
  EXPECT_EQ(ring_beside(shapes, anchor, 72, 72), (Pos{72, 144}));
  shapes.blocks.push_back(Rect{72, 144, 144, 216});  // then two cells right, touching the second box
  EXPECT_EQ(ring_beside(shapes, anchor, 72, 72), (Pos{216, 36}));
}

TEST(SpawnCell, SizesComeFromTheGeometry) {
  Grid g;
  g.seats.content = 5 * kCell;  // every known block five cells tall
  const NodeId gain = g.add("gain", Pos{0, 0});
  const Rect r = block_rect(g.geometry, *g.doc().node(gain));
  EXPECT_EQ(r.height(), 5 * kCell);
  EXPECT_EQ(companion_cell(g.doc(), g.geometry, kRootId, gain,
                           Companion{.kind = "gain", .offset_x = 0, .offset_y = 1}),
            (Pos{0, 6}));  // the offset place overlaps the tall block: the column under it
}

TEST(SlotFits, TouchingFitsOverlappingOrCrossedDoesNot) {
  GridShapes shapes;
  shapes.blocks.push_back(Rect{0, 0, 72, 72});
  EXPECT_TRUE(slot_fits(shapes, 72, 0, 72, 72));
  EXPECT_FALSE(slot_fits(shapes, 71.5f, 0, 72, 72));  // half a unit over
  EXPECT_TRUE(slot_fits(shapes, 71.75f, 0, 72, 72));
  shapes.cables.push_back(Segment{0, 200, 400, 200});
  EXPECT_FALSE(slot_fits(shapes, 150, 170, 72, 72));  // the cable runs through it
  EXPECT_TRUE(slot_fits(shapes, 150, 300, 72, 72));   // parallel, outside
  EXPECT_TRUE(slot_fits(shapes, 150, 201, 72, 72));   // parallel, just above its top edge
  shapes.cables.push_back(Segment{500, 0, 500, 400});  // vertical, through
  EXPECT_FALSE(slot_fits(shapes, 480, 300, 72, 72));
}

TEST(SlotBeside, NeedsAnchorsAndRoomInTheRegion) {
  GridShapes shapes;
  shapes.blocks.push_back(Rect{0, 0, 72, 72});
  const Rect wide{-1000, -1000, 1000, 1000};
  EXPECT_FALSE(slot_beside(shapes, {}, wide).has_value());
  EXPECT_EQ(slot_beside(shapes, shapes.blocks, wide), (Pos{108, 0}));
  EXPECT_FALSE(slot_beside(shapes, shapes.blocks, Rect{100, 0, 150, 50}).has_value());  // smaller than the block
  // A region that ends left of the right place leaves the one below.
  EXPECT_EQ(slot_beside(shapes, shapes.blocks, Rect{0, 0, 150, 300}), (Pos{0, 108}));
}

TEST(FirstFree, WalksTheColumnDownWithinItsRange) {
  GridShapes shapes;
  shapes.blocks.push_back(Rect{0, 0, 72, 72});
  EXPECT_EQ(first_free(shapes, Pos{0, 0}, 0, 12, 72, 72), (Pos{0, 72}));
  EXPECT_EQ(first_free(shapes, Pos{0, 0}, 3, 12, 72, 72), (Pos{0, 108}));
  EXPECT_FALSE(first_free(shapes, Pos{0, 0}, 0, 2, 72, 72).has_value());
}

TEST(CellOf, RoundsHalfAwayFromZeroAndDropsNegativeZero) {
  EXPECT_EQ(cell_of(54, -54), (Pos{2, -2}));
  EXPECT_EQ(cell_of(53, 17), (Pos{1, 0}));
  const Pos zero = cell_of(-10, -0.0f);
  EXPECT_FALSE(std::signbit(zero.x));
  EXPECT_FALSE(std::signbit(zero.y));
}

TEST(CompanionCell, TakesTheOffsetWhenFreeElseTheColumnUnderTheBlock) {
  Grid g;
  const NodeId vca = g.add("vca", Pos{10, 0});
  const Companion env{.kind = "adsr_env", .output = "out", .input = "cv", .offset_x = -9, .offset_y = 20};
  EXPECT_EQ(companion_cell(g.doc(), g.geometry, kRootId, vca, env), (Pos{1, 20}));  // far, but free
  g.add("subgrid", Pos{1, 20});
  const Rect amp = block_rect(g.geometry, *g.doc().node(vca));
  EXPECT_EQ(companion_cell(g.doc(), g.geometry, kRootId, vca, env), (Pos{10, amp.y1 / kCell + 1}));
  EXPECT_EQ(companion_cell(g.doc(), g.geometry, kRootId, NodeId{40, 0}, env), (Pos{0, 0}));
}

TEST(CompanionCell, FallsBackToTheOffsetWhenTheColumnIsFull) {
  Grid g;
  const NodeId vca = g.add("vca", Pos{0, 0});
  const Rect amp = block_rect(g.geometry, *g.doc().node(vca));
  const Companion env{.kind = "adsr_env", .offset_x = 0, .offset_y = 0};  // on the main block itself
  // A wall of shells down the column under the main block.
  for (int k = 0; k < 30; ++k) g.add("subgrid", Pos{0, amp.y1 / kCell + static_cast<float>(k)});
  EXPECT_EQ(companion_cell(g.doc(), g.geometry, kRootId, vca, env), (Pos{0, 0}));
}

TEST(AddPlaced, AddsTheBlockAndItsCompanionsAsOneEntry) {
  Grid g;
  const size_t before = g.doc().nodes.size();
  const NewId added = add_placed(g.builder, g.reg, g.geometry, kRootId, "vca", Pos{3, 3});
  ASSERT_TRUE(added);
  EXPECT_EQ(g.doc().nodes.size(), before + 2);  // the vca and its envelope
  ASSERT_TRUE(g.builder.undo().has_value());
  EXPECT_EQ(g.doc().nodes.size(), before);
}

}  // namespace
}  // namespace vesk::editor::place
