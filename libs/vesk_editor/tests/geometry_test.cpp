// Block rectangles: unknown kinds sized by their ports, known kinds by their footprint, content
// and the port rows grown past the kind's declaration, placed by their grid position.

#include <gtest/gtest.h>

#include <array>

#include "vesk_editor/place/geometry.hpp"

namespace vesk::editor {
namespace {

// The seat plan's answers, as a test sets them.
struct FakeSeats final : SeatHeights {
  // Cells are 36 units, so the fake answers in units: 72 is exactly two cells, and 100 is a little
  // under three.
  float content = 0;
  bool fills = false;
  // Mutable because content_h is const. It keeps the mask of the latest call, which lets the test
  // see what the geometry passed on.
  mutable uint8_t folds_seen = 0;
  float content_h(const ModuleSpec&, const NodeRecord&, uint8_t open_folds) const override {
    folds_seen = open_folds;
    return content;
  }
  bool body_fills_block(const ModuleSpec&, const NodeRecord&, uint8_t) const override { return fills; }
};

// Three cells wide, two tall: two inputs with knobs, one without, one output.
const std::array<PortSpec, 4> kMixPorts = {
    PortSpec{.knob = KnobSpec{.name = "level 1", .control = 0}, .name = "in 1"},
    PortSpec{.knob = KnobSpec{.name = "level 2", .control = 1}, .name = "in 2"},
    PortSpec{.name = "mod"},
    PortSpec{.name = "out", .dir = PortDir::Output},
};
const ModuleSpec kMix{.id = "test_mix", .ports = kMixPorts, .width = 3, .height = 2};

// Port ids run on from the inputs into the outputs, so no two ports of a node share one. The
// counts are free of the kind's declaration, which is how a test grows a block past its declared
// ports.
NodeRecord node_of(std::string kind, uint32_t inputs, uint32_t outputs, Pos pos) {
  NodeRecord n;
  n.kind = std::move(kind);
  n.pos = pos;
  uint32_t id = 0;
  for (uint32_t i = 0; i < inputs; ++i) n.ports.entries.push_back({PortId{id++, 0}, "in", PortDir::Input});
  for (uint32_t i = 0; i < outputs; ++i) n.ports.entries.push_back({PortId{id++, 0}, "out", PortDir::Output});
  return n;
}

TEST(BlockGeometry, SizesBlocksByKindContentAndPorts) {
  Registry registry;
  registry.register_with_arrays(kMix);
  FakeSeats seats;
  const BlockGeometry geometry(registry, seats);
  struct Case {
    const char* what;
    std::string kind;
    uint32_t inputs, outputs;
    float content;
    bool fills;
    float width_cells, height_cells;
  };
  // Known kinds take the largest of footprint, content and port rows. Content 100 / 36 = 2.8
  // becomes 3 cells. Six inputs less the two with knobs give 4 rows, but all 6 count once the body
  // fills the block. Content 200 / 36 = 5.6 becomes 6 and beats those 4 rows.
  const Case cases[] = {
      {"unknown kind: 2 wide, its larger port count tall", "gone", 1, 5, 0, false, 2, 5},
      {"unknown kind with few ports: at least 2", "gone", 1, 0, 0, false, 2, 2},
      {"content rounded up to whole cells", "test_mix", 3, 1, 100, false, 3, 3},
      {"content exactly two cells", "test_mix", 3, 1, 72, false, 3, 2},
      {"small content: the footprint", "test_mix", 3, 1, 10, false, 3, 2},
      {"declared ports: no port rows even with a filling body", "test_mix", 3, 1, 0, true, 3, 2},
      {"grown inputs past the knob-carrying ones", "test_mix", 6, 1, 10, false, 3, 4},
      {"grown inputs, a filling body: every port", "test_mix", 6, 1, 10, true, 3, 6},
      {"grown outputs count whole", "test_mix", 3, 5, 10, false, 3, 5},
      {"content above the port rows", "test_mix", 6, 1, 200, false, 3, 6},
  };
  for (const Case& c : cases) {
    seats.content = c.content;
    seats.fills = c.fills;
    const NodeRecord n = node_of(c.kind, c.inputs, c.outputs, Pos{2, 3});
    const Rect r = geometry.block_rect_as(n, 5, Pos{10, 20});
    // The corner is origin plus cell times 36: 10 + 2 * 36 = 82 and 20 + 3 * 36 = 128.
    EXPECT_EQ(r, (Rect{82, 128, 82 + 36 * c.width_cells, 128 + 36 * c.height_cells})) << c.what;
  }
  EXPECT_EQ(seats.folds_seen, 5);
}

TEST(BlockGeometry, PortCountsStopAt255) {
  Registry registry;
  FakeSeats seats;
  const BlockGeometry geometry(registry, seats);
  // 300 does not fit in eight bits. Wrapping would leave 44 rows, so a height of 255 cells shows
  // that the count saturates.
  const NodeRecord n = node_of("gone", 300, 0, Pos{0, 0});
  EXPECT_EQ(geometry.block_rect_as(n, 0, Pos{}).height(), 36.0f * 255);
}

}  // namespace
}  // namespace vesk::editor
