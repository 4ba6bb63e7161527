/*
 * Works out a block's rectangle on the canvas from its kind's spec, the ports it really has and
 * the height its content asks for. The height is the largest of several minimums in cells, scaled
 * by kCell at the end.
 */
#include "vesk_editor/place/geometry.hpp"

#include <algorithm>
#include <cmath>

namespace vesk::editor {

namespace {

struct PortCounts {
  uint32_t inputs = 0;
  uint32_t outputs = 0;
};

// By direction, each stopping at 255.
PortCounts count_ports(const NodeRecord& node) {
  PortCounts c;
  for (const PortEntry& port : node.ports.entries) {
    uint32_t& n = port.dir == PortDir::Input ? c.inputs : c.outputs;
    n = std::min<uint32_t>(n + 1, 255);
  }
  return c;
}

}  // namespace

Rect BlockGeometry::block_rect_as(const NodeRecord& node, uint8_t open_folds, Pos origin) const {
  const PortCounts ports = count_ports(node);
  uint32_t width = 2, height = 0;
  if (const ModuleSpec* spec = registry_->get(node.kind)) {
    const float content = seats_->content_h(*spec, node, open_folds);
    // Raised to 0 before the cast, because converting a negative float to an unsigned integer is
    // undefined.
    const auto content_cells = static_cast<uint32_t>(std::max(0.0f, std::ceil(content / kCell)));
    const auto declared_in = static_cast<uint32_t>(spec->input_count());
    const auto declared_out = static_cast<uint32_t>(spec->output_count());
    uint32_t port_rows = 0;
    // Port rows come into play only once the block has more ports than its kind declares.
    if (ports.inputs > declared_in || ports.outputs > declared_out) {
      if (seats_->body_fills_block(*spec, node, open_folds)) {
        port_rows = std::max(ports.inputs, ports.outputs);
      } else {
        uint32_t knob_in = 0, knob_out = 0;
        for (const PortSpec& port : spec->ports) {
          if (!port.knob) continue;
          (port.dir == PortDir::Input ? knob_in : knob_out) += 1;
        }
        // Ports with a knob take no extra row: 6 inputs, 2 of them knobs, need 4. The comparison
        // keeps the unsigned subtraction from wrapping.
        const uint32_t extra_in = ports.inputs > knob_in ? ports.inputs - knob_in : 0;
        const uint32_t extra_out = ports.outputs > knob_out ? ports.outputs - knob_out : 0;
        port_rows = std::max(extra_in, extra_out);
      }
    }
    height = std::max({port_rows, content_cells, uint32_t{2}, uint32_t{spec->height}});
    width = spec->width;
  } else {
    height = std::max({uint32_t{2}, ports.inputs, ports.outputs});
  }
  const float x0 = origin.x + kCell * node.pos.x;
  const float y0 = origin.y + kCell * node.pos.y;
  return Rect{x0, y0, x0 + kCell * static_cast<float>(width), y0 + kCell * static_cast<float>(height)};
}

}  // namespace vesk::editor
