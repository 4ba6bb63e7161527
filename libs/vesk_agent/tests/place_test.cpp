// Spawn placement: the ring beside a grid's blocks, the fit test, and companion cells.

#include <gtest/gtest.h>

#include "agent_rig.hpp"
#include "vesk_agent/place.hpp"

namespace vesk::agent::place {
namespace {

using testing::AgentRig;

TEST(SpawnCell, IsTheOriginInAnEmptyGridAndOneCellRightOfABlock) {
  AgentRig rig;
  EXPECT_EQ(spawn_cell_for(rig.doc(), rig.reg, kRootId), (Pos{0, 0}));
  // A shell is two cells square: at cell (1, 1) it covers units 36 to 108.
  rig.add("subgrid", "box", Pos{1, 1});
  EXPECT_EQ(block_rect(rig.reg, *rig.doc().node(NodeId{1, 0})), (Rect{36, 36, 108, 108}));
  EXPECT_EQ(spawn_cell_for(rig.doc(), rig.reg, kRootId), (Pos{4, 1}));
}

TEST(SpawnCell, TriesBelowWhenTheRightIsTakenThenMarchesRight) {
  AgentRig rig;
  rig.add("subgrid", "box", Pos{1, 1});
  rig.add("subgrid", "right", Pos{4, 1});  // takes the place right of the first
  // The group now spans cells 1..6 × 1..3: right of it is free.
  EXPECT_EQ(spawn_cell_for(rig.doc(), rig.reg, kRootId), (Pos{7, 1}));
  GridShapes shapes = shapes_of(rig.doc(), rig.reg, kRootId);
  const std::vector<Rect> anchor{Rect{36, 36, 108, 108}};
  // Right of the first block is taken, so the place below it comes next.
  EXPECT_EQ(ring_beside(shapes, anchor, 72, 72), (Pos{36, 144}));
  shapes.blocks.push_back(Rect{36, 144, 108, 216});
  EXPECT_EQ(ring_beside(shapes, anchor, 72, 72), (Pos{216, 36}));  // touching the second box
  EXPECT_FALSE(ring_beside(shapes, {}, 72, 72).has_value());
}

TEST(SlotFits, TouchingFitsOverlappingOrCrossedDoesNot) {
  GridShapes shapes;
  shapes.blocks.push_back(Rect{0, 0, 72, 72});
  EXPECT_TRUE(slot_fits(shapes, 72, 0, 72, 72));
  EXPECT_FALSE(slot_fits(shapes, 71, 0, 72, 72));
  EXPECT_FALSE(slot_fits(shapes, 71.5f, 0, 72, 72));  // half a unit over
  EXPECT_TRUE(slot_fits(shapes, 71.75f, 0, 72, 72));
  shapes.cables.push_back(Segment{0, 200, 400, 200});
  EXPECT_FALSE(slot_fits(shapes, 150, 170, 72, 72));
  EXPECT_TRUE(slot_fits(shapes, 150, 300, 72, 72));
}

TEST(CompanionCell, TakesTheOffsetWhenFreeElseTheColumnUnderTheBlock) {
  AgentRig rig;
  const NodeId vca = rig.add("vca", "amp", Pos{10, 0});
  const Companion env{.kind = "adsr_env", .output = "out", .input = "cv", .offset_x = -5, .offset_y = 0};
  EXPECT_EQ(companion_cell(rig.doc(), rig.reg, kRootId, vca, env), (Pos{5, 0}));
  rig.add("subgrid", "in the way", Pos{5, 0});
  const Pos under = companion_cell(rig.doc(), rig.reg, kRootId, vca, env);
  const Rect amp = block_rect(rig.reg, *rig.doc().node(vca));
  EXPECT_EQ(under, (Pos{10, amp.y1 / 36 + 1}));
  EXPECT_EQ(companion_cell(rig.doc(), rig.reg, kRootId, NodeId{40, 0}, env), (Pos{0, 0}));
}

}  // namespace
}  // namespace vesk::agent::place
