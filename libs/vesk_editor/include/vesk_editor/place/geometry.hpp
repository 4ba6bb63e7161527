#pragma once
// The size of a block on the grid, in canvas units (one cell is 36 units): the rectangle every
// caller that sizes blocks (camera fits, placement, the canvas) asks for, so that all of them
// agree to the unit. The height of a block's content (knob shelf and body) comes from its seat
// plan through the `SeatHeights` seam; `BlockGeometry` adds the port rows, the footprint and the
// position.

#include <cstdint>
#include <optional>
#include <string_view>

#include "vesk_contract/node_record.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_node/spec.hpp"

namespace vesk::editor {

inline constexpr float kCell = 36.0f;

// An axis-aligned rectangle from (x0, y0) to (x1, y1).
struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  bool operator==(const Rect&) const = default;
};

// What the seat plan says of one block of a known kind, for a fold mask (bit i: fold i open).
class SeatHeights {
 public:
  virtual ~SeatHeights() = default;
  // The height of the block's content in canvas units.
  virtual float content_h(const ModuleSpec& spec, const NodeRecord& node, uint8_t open_folds) const = 0;
  // True when the seat plan has no rows and the kind's body fills the whole block.
  virtual bool body_fills_block(const ModuleSpec& spec, const NodeRecord& node, uint8_t open_folds) const = 0;
  // The index of the kind's foldable knob group of that name, counted in the seat plan's order;
  // nothing for a group the kind does not fold (and for every group of a plan without folds).
  virtual std::optional<uint32_t> fold_index(const ModuleSpec& spec, std::string_view group) const {
    (void)spec;
    (void)group;
    return std::nullopt;
  }
};

class BlockGeometry {
 public:
  // Both must outlive the geometry.
  BlockGeometry(const Registry& registry, const SeatHeights& seats) : registry_(&registry), seats_(&seats) {}

  // The block's rectangle for a fold mask, with grid cell (0, 0) at `origin`:
  // - a kind the registry does not know: 2 cells wide, max(2, inputs, outputs) cells tall;
  // - a known kind: as wide as its footprint; as tall as the largest of its content height (in
  //   whole cells), 2, its footprint height and the port rows: none while the node has no more
  //   inputs and outputs than the kind declares, else the larger of the inputs and outputs past
  //   the declared ports that carry a knob (all of them when the body fills a block without rows);
  // - at origin + 36 × the node's position.
  // Port counts stop at 255.
  Rect block_rect_as(const NodeRecord& node, uint8_t open_folds, Pos origin) const;

 private:
  const Registry* registry_;
  const SeatHeights* seats_;
};

}  // namespace vesk::editor
