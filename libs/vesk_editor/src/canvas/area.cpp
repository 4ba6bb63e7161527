// Block areas: the scope's blocks, their names and where they are pinned.

#include "vesk_editor/canvas/area.hpp"

#include <charconv>

#include "vesk_editor/canvas/camera.hpp"

namespace vesk::editor::canvas {

// Replaces the contents of `out`. `records`, when given, runs parallel to it and points into the
// document, so it must not outlive those records.
void scope_blocks(const Document& document, NodeId scope, std::vector<NodeId>& out,
                  std::vector<const NodeRecord*>* records) {
  out.clear();
  if (records) records->clear();
  for (const auto& [id, record] : document.nodes) {
    if (!record.owner || *record.owner != scope) continue;
    out.push_back(id);
    if (records) records->push_back(&record);
  }
}

std::string area_name(NodeId node) { return "node " + node.text(); }

// Reads "node 12:3" as index 12, generation 3; another prefix or a missing colon gives nothing.
std::optional<NodeId> area_node(std::string_view name) {
  constexpr std::string_view kPrefix = "node ";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  uint32_t index = 0, generation = 0;
  const char* end = name.data() + colon;
  // The number must end exactly at the colon, so "node 1x:2" is refused.
  if (std::from_chars(name.data(), end, index).ptr != end) return std::nullopt;
  const char* gen_end = name.data() + name.size();
  if (std::from_chars(end + 1, gen_end, generation).ptr != gen_end) return std::nullopt;
  return NodeId{index, generation};
}

// The block's top left corner on screen. The dragged block itself gets no pin; other selected
// blocks shift with it, but only if it is selected too.
std::optional<Pt> pin_of(const Camera& camera, const Rect& rect, NodeId node, const Selection& selection,
                         const std::optional<BlockDrag>& drag) {
  Pt at = to_screen(camera, Pt{rect.x0, rect.y0});
  if (drag) {
    if (drag->node == node) return std::nullopt;
    if (selection.contains(drag->node) && selection.contains(node)) {
      // Added after the mapping, so the offset counts in screen units.
      at.x += drag->offset.x;
      at.y += drag->offset.y;
    }
  }
  return at;
}

}  // namespace vesk::editor::canvas
